# The project's version; CMake refuses to configure when this differs from its own (CMakeLists.txt).
__version__ = "1.0.0"
