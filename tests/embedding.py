"""C programs that embed the running interpreter, built at test time against its shared library, with
only the module under test and its package on the embedded interpreter's path."""

import os
import shutil
import subprocess
import sys
import sysconfig

import pytest

import _velkarin
import velkarin


def build_embedding_program(folder, name, source):
    """Compiles the C `source` into `folder`/`name` and puts the module and its package beside it;
    skips the test where this Python has no shared library to embed or there is no C compiler."""
    compiler = shutil.which("cc")
    library = sysconfig.get_config_var("LDLIBRARY") or ""
    libdir = sysconfig.get_config_var("LIBDIR")
    if not sysconfig.get_config_var("Py_ENABLE_SHARED") or not library.endswith(".so"):
        pytest.skip("this Python has no shared library to embed")
    if compiler is None:
        pytest.skip("no C compiler")
    (folder / (name + ".c")).write_text(source)
    library_name = library[len("lib"):-len(".so")]
    subprocess.run([compiler, "-o", str(folder / name), str(folder / (name + ".c")),
                    "-I" + sysconfig.get_config_var("INCLUDEPY"), "-L" + libdir, "-l" + library_name,
                    "-Wl,-rpath," + libdir], check=True, timeout=300)
    for target in [_velkarin.__file__, os.path.dirname(velkarin.__file__)]:
        link = folder / os.path.basename(target)
        if not link.exists():
            link.symlink_to(target)
    return folder / name


def embedding_environment(folder):
    """The environment under which a program built in `folder` finds the interpreter's library and
    only the module under test."""
    return dict(os.environ, PYTHONPATH=str(folder), PYTHONHOME=sys.base_prefix + os.pathsep + sys.base_exec_prefix)
