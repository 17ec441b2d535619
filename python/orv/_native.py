"""ctypes declarations of the orv C interface (include/orv.h)."""

import ctypes
import ctypes.util
import os
import site
import sys
import sysconfig
from pathlib import Path


class BodyLandmark(ctypes.Structure):
    _fields_ = [("x", ctypes.c_float), ("y", ctypes.c_float), ("z", ctypes.c_float),
                ("visibility", ctypes.c_float), ("world_x", ctypes.c_float),
                ("world_y", ctypes.c_float), ("world_z", ctypes.c_float),
                ("world_flag", ctypes.c_float)]


class HandLandmark(ctypes.Structure):
    _fields_ = [("x", ctypes.c_float), ("y", ctypes.c_float), ("z", ctypes.c_float),
                ("world_x", ctypes.c_float), ("world_y", ctypes.c_float),
                ("world_z", ctypes.c_float)]


class Hand(ctypes.Structure):
    _fields_ = [("landmarks", HandLandmark * 21)]


class Packet(ctypes.Structure):
    _fields_ = [("timestamp_ms", ctypes.c_int64), ("sequence", ctypes.c_uint64),
                ("aspect", ctypes.c_float), ("hand_count", ctypes.c_uint32),
                ("hand_world_mask", ctypes.c_uint32), ("body", BodyLandmark * 33),
                ("hands", Hand * 2), ("reserved", ctypes.c_uint8 * 4)]


assert ctypes.sizeof(Packet) == 2096, "orv_packet layout"


# The library's file: the shared object's SONAME, or on Windows the DLL (named as MinGW and libtool name
# it), which an install puts into bin/ next to the programs.
LIBRARY_NAMES = {"posix": "liborv-c.so.1", "nt": "liborv-c-1.dll"}
LIBRARY_NAME = LIBRARY_NAMES.get(os.name, LIBRARY_NAMES["posix"])


def _prefix_dirs(system=os.name):
    """Library folders of the Python prefixes: where `cmake --install --prefix` next to a venv put it, and
    of the user's own prefix (~/.local), where ./build.sh installs it."""
    seen = []
    subs = ("bin", "lib") if system == "nt" else (
        "lib", "lib64", os.path.join("lib", sysconfig.get_config_var("MULTIARCH") or ""))
    for prefix in (sys.prefix, sys.base_prefix, site.getuserbase(), "/usr/local"):
        for sub in subs:
            folder = Path(prefix) / sub
            if folder not in seen:
                seen.append(folder)
    return seen


def _candidates(system=os.name):
    """Where the library may be: $ORV_LIBRARY, a build tree next to this package, the install prefix,
    the system's library path (on Windows the folders of PATH, which Python no longer searches for DLLs)."""
    explicit = os.environ.get("ORV_LIBRARY")
    if explicit:
        yield explicit
        return
    name = LIBRARY_NAMES.get(system, LIBRARY_NAMES["posix"])
    root = Path(__file__).resolve().parent.parent.parent
    builds = ("build/windows", "build") if system == "nt" else ("build/release", "build")
    for build in builds:
        candidate = root / build / name
        if candidate.exists():
            yield str(candidate)
    for folder in _prefix_dirs(system):
        candidate = folder / name
        if candidate.exists():
            yield str(candidate)
    if system == "nt":
        for folder in os.environ.get("PATH", "").split(os.pathsep):
            if folder and (Path(folder) / name).exists():
                yield str(Path(folder) / name)
    else:
        found = ctypes.util.find_library("orv-c")
        if found:
            yield found
    yield name


def _load():
    errors = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(str(error))
    raise OSError(f"cannot load {LIBRARY_NAME} (set ORV_LIBRARY to its path): " + "; ".join(errors))


_lib = None


def library():
    """The loaded library with its function signatures declared (loaded on first use)."""
    global _lib
    if _lib is not None:
        return _lib
    lib = _load()
    tracker = ctypes.c_void_p
    floats4 = ctypes.c_float * 4
    signatures = {
        "orv_abi_version": (ctypes.c_int, []),
        "orv_packet_size": (ctypes.c_int, []),
        "orv_last_error": (ctypes.c_char_p, []),
        "orv_create": (tracker, [ctypes.c_char_p]),
        "orv_load": (ctypes.c_int, [tracker, ctypes.c_char_p]),
        "orv_destroy": (None, [tracker]),
        "orv_export": (ctypes.c_size_t, [tracker, ctypes.c_char_p, ctypes.c_size_t]),
        "orv_reset": (None, [tracker, ctypes.c_int]),
        "orv_update": (ctypes.c_int, [tracker, ctypes.POINTER(Packet)]),
        "orv_event_count": (ctypes.c_int, [tracker]),
        "orv_event_id": (ctypes.c_char_p, [tracker, ctypes.c_uint]),
        "orv_event_action": (ctypes.c_char_p, [tracker, ctypes.c_uint]),
        "orv_active": (ctypes.c_int, [tracker, ctypes.c_uint]),
        "orv_coordinate": (ctypes.c_int, [tracker, ctypes.c_uint, ctypes.c_uint, floats4]),
        "orv_hand_coordinate": (ctypes.c_int, [tracker, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                               floats4]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    if lib.orv_packet_size() != ctypes.sizeof(Packet):
        raise OSError(f"{LIBRARY_NAME} uses a different frame packet layout")
    _lib = lib
    return lib
