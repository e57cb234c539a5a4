"""A tour of velkarin: run it after installing the package."""
import velkarin

print("default_process('Hello, World!') ->", repr(velkarin.default_process("Hello, World!")))
print("default_process(b'Caf\\xe9')        ->", repr(velkarin.default_process(b"Caf\xe9")))
print()
print(len(velkarin.__all__), "names:", ", ".join(velkarin.__all__))
