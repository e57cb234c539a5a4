"""A build on a machine without one of the system libraries stops with a message naming the
packages to install, not with CMake's own search report."""

import os
import shutil
import subprocess
import sys
import sysconfig

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tool(name):
    # The project's environment holds cmake and ninja; a plain checkout may have them on PATH.
    return shutil.which(name, path=os.pathsep.join([sysconfig.get_path("scripts"), os.environ.get("PATH", "")]))


@pytest.mark.parametrize(
    "package, expected",
    [
        ("TBB", "velkarin needs oneTBB (libtbb-dev), which was not found."),
        ("ICU", "velkarin needs ICU (libicu-dev), which was not found."),
        ("absl", "velkarin needs abseil (libabsl-dev), which was not found."),
        ("Python", "apt-get install python3-dev."),
    ],
)
def test_missing_library_names_the_packages(tmp_path, package, expected):
    cmake, ninja = tool("cmake"), tool("ninja")
    if cmake is None or ninja is None:
        pytest.skip("cmake and ninja are not installed")
    configure = subprocess.run(
        [cmake, "-S", ROOT, "-B", str(tmp_path), "-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}",
         f"-DPython_EXECUTABLE={sys.executable}", f"-DCMAKE_DISABLE_FIND_PACKAGE_{package}=ON"],
        capture_output=True, text=True,
    )
    assert configure.returncode != 0
    # CMake wraps long messages: compare the words.
    message = " ".join(configure.stderr.split())
    assert expected in message
    if package != "Python":
        assert "apt-get install g++ libtbb-dev libicu-dev libabsl-dev" in message
    assert "Could not find a package configuration file" not in message
