"""Python binding of the orv library: body-tracking frames in, input events out.

    import orv

    with orv.Tracker(open("examples/wave/wave.json").read()) as tracker:
        for frame in orv.read_session("examples/wave/wave.jsonl"):
            for event in tracker.update(frame):
                print(frame.t_ms, event.id, event.action)

Only the standard library is used (ctypes). The shared library is found through $ORV_LIBRARY, a build
tree next to this package (build/release), the library folders of the Python prefix, or the system's
library path.
"""

import ctypes
import json
import math
from collections import namedtuple

from . import _native
from ._version import __version__

__all__ = ["__version__", "OrvError", "Event", "Frame", "Tracker", "read_session", "abi_version",
           "IMAGE", "WORLD", "WORLD_Y_UP", "LEFT", "RIGHT"]

IMAGE, WORLD, WORLD_Y_UP = 0, 1, 2  # coordinate spaces
LEFT, RIGHT = 0, 1  # hand sides

Event = namedtuple("Event", ["id", "action"])


class OrvError(Exception):
    """A call the library refused; the message is the library's own text."""


def abi_version():
    return _native.library().orv_abi_version()


def _last_error():
    return _native.library().orv_last_error().decode("utf-8", "replace")


def _numbers(point, sizes, what):
    if not isinstance(point, (list, tuple)) or len(point) not in sizes:
        raise ValueError("%s must have %s numbers" % (what, " or ".join(str(s) for s in sizes)))
    out = []
    for value in point:
        if value is None:
            out.append(math.nan)
        elif isinstance(value, bool) or not isinstance(value, (int, float)):
            raise ValueError("%s must hold numbers" % what)
        else:
            out.append(float(value))
    return out


class Frame:
    """One camera frame as plain lists, in the layout of the session files (docs/session-format.md).

    body: 33 landmarks, each [x, y, z, visibility] or [x, y, z, visibility, wx, wy, wz] or None (not
    tracked), or an empty list when no person was found. z may be None (unknown depth).
    hands: up to two hands of 21 points, each [x, y, z] or [x, y, z, wx, wy, wz].
    sequence: None lets the tracker number the frames itself.
    """

    def __init__(self, t_ms, body, hands=(), aspect=16 / 9, sequence=None):
        if isinstance(t_ms, bool) or not isinstance(t_ms, int) or t_ms < 0:
            raise ValueError("t_ms must be a whole number of milliseconds, 0 or more")
        if sequence is not None and (isinstance(sequence, bool) or not isinstance(sequence, int)
                                     or sequence < 0):
            raise ValueError("sequence must be a whole number, 0 or more")
        if len(body) not in (0, 33):
            raise ValueError("body must hold 33 landmarks, or none when no person was found")
        if len(hands) > 2:
            raise ValueError("at most 2 hands")
        self.t_ms = t_ms
        self.sequence = sequence
        self.fused = []
        self.aspect = float(aspect)
        self.body = [None if p is None else _numbers(p, (4, 7), "body landmark %d" % i)
                     for i, p in enumerate(body)]
        self.hands = []
        for h, hand in enumerate(hands):
            if len(hand) != 21:
                raise ValueError("hand %d must hold 21 points" % h)
            points = [_numbers(p, (3, 6), "hand %d point %d" % (h, j)) for j, p in enumerate(hand)]
            if len({len(p) for p in points}) != 1:
                raise ValueError("hand %d: world coordinates on some points but not all" % h)
            self.hands.append(points)

    @classmethod
    def from_json(cls, line):
        """A frame from one line of a session file."""
        data = json.loads(line) if isinstance(line, str) else line
        if not isinstance(data, dict):
            raise ValueError("a session line must be a JSON object")
        unknown = set(data) - {"t_ms", "sequence", "aspect", "body", "hands", "fused"}
        if unknown:
            raise ValueError("unknown key %r" % sorted(unknown)[0])
        frame = cls(data["t_ms"], data["body"], data.get("hands", ()), data["aspect"], data.get("sequence"))
        # Body wrists the host placed from the hand tracker (docs/session-format.md); kept, not checked
        # beyond their names: the packet carries the points themselves.
        fused = data.get("fused", [])
        if not isinstance(fused, list) or any(name not in ("left_wrist", "right_wrist") for name in fused):
            raise ValueError('"fused" may name only "left_wrist" and "right_wrist"')
        frame.fused = list(fused)
        return frame

    def packet(self, sequence):
        p = _native.Packet()
        p.timestamp_ms = self.t_ms
        p.sequence = sequence
        p.aspect = self.aspect
        for i, point in enumerate(self.body):
            if point is None:
                continue
            record = p.body[i]
            record.x, record.y, record.z, record.visibility = point[:4]
            if len(point) == 7 and not any(math.isnan(v) for v in point[4:]):
                record.world_x, record.world_y, record.world_z = point[4:]
                record.world_flag = 1.0
        p.hand_count = len(self.hands)
        for h, hand in enumerate(self.hands):
            if len(hand[0]) == 6:
                p.hand_world_mask |= 1 << h
            for j, point in enumerate(hand):
                landmark = p.hands[h].landmarks[j]
                landmark.x, landmark.y, landmark.z = point[:3]
                if len(point) == 6:
                    landmark.world_x, landmark.world_y, landmark.world_z = point[3:]
        return p


def read_session(path):
    """The frames of a session file; ValueError names the line of a malformed one."""
    frames = []
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            if not line.strip():
                continue
            try:
                frames.append(Frame.from_json(line))
            except (ValueError, KeyError, TypeError) as error:
                raise ValueError("%s:%d: %s" % (path, number, error)) from None
    return frames


def _text(configuration):
    if isinstance(configuration, (dict, list)):
        configuration = json.dumps(configuration)
    if not isinstance(configuration, str):
        raise TypeError("configuration must be JSON text or a dict")
    if "\0" in configuration:
        raise ValueError("configuration contains a zero character")
    return configuration.encode("utf-8")


class Tracker:
    """One configuration and its recognition state. Use it from one thread at a time."""

    def __init__(self, configuration):
        self._lib = _native.library()
        handle = self._lib.orv_create(_text(configuration))
        if not handle:
            raise OrvError(_last_error())
        self._handle = handle
        self._sequence = 0
        self._inputs = self._input_count()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        self.close()

    def close(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._lib.orv_destroy(handle)

    def _live(self):
        if not self._handle:
            raise OrvError("Tracker is closed")
        return self._handle

    def _input_count(self):
        return len(json.loads(self.export())["inputs"])

    def update(self, frame):
        """Feeds one Frame; returns the list of Events it produced (possibly empty)."""
        handle = self._live()
        sequence = frame.sequence if frame.sequence is not None else self._sequence + 1
        self._sequence = sequence
        packet = frame.packet(sequence)
        count = self._lib.orv_update(handle, ctypes.byref(packet))
        if count < 0:
            raise OrvError(_last_error())
        events = []
        for index in range(count):
            events.append(Event(self._lib.orv_event_id(handle, index).decode("utf-8", "replace"),
                                self._lib.orv_event_action(handle, index).decode("utf-8", "replace")))
        return events

    def active(self, input_index):
        """Whether input number input_index completed and its end pose is still held."""
        if not 0 <= input_index < self._inputs:
            raise IndexError("no input %d" % input_index)
        return self._lib.orv_active(self._live(), input_index) == 1

    @property
    def input_count(self):
        return self._inputs

    def coordinate(self, point, space=IMAGE):
        """(x, y, z, visibility) of body point 0..33 (33: head) in the last frame, or None."""
        out = (ctypes.c_float * 4)()
        if point < 0 or space < 0 or not self._lib.orv_coordinate(self._live(), point, space, out):
            return None
        return tuple(out)

    def hand_coordinate(self, side, landmark, space=IMAGE):
        """(x, y, z, 1.0) of hand landmark 0..20 of side LEFT or RIGHT in the last frame, or None."""
        out = (ctypes.c_float * 4)()
        if min(side, landmark, space) < 0 or not self._lib.orv_hand_coordinate(self._live(), side, landmark,
                                                                               space, out):
            return None
        return tuple(out)

    def export(self):
        """The configuration in its canonical JSON rendering."""
        handle = self._live()
        size = self._lib.orv_export(handle, None, 0)
        if size == 0:
            raise OrvError(_last_error())
        buffer = ctypes.create_string_buffer(size)
        if self._lib.orv_export(handle, buffer, size) != size:
            raise OrvError(_last_error())
        return buffer.value.decode("utf-8")

    def load(self, configuration):
        """Replaces the configuration; on failure the tracker stays exactly as it was."""
        if self._lib.orv_load(self._live(), _text(configuration)) != 0:
            raise OrvError(_last_error())
        self._inputs = self._input_count()

    def reset(self, recalibrate=False):
        """Drops running attempts; with recalibrate the user is measured again."""
        self._lib.orv_reset(self._live(), 1 if recalibrate else 0)
