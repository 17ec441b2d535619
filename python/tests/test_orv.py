"""Tests of the Python binding; run with python3 -m unittest discover -s python/tests -t python."""

import json
import math
import unittest
from pathlib import Path

import orv

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def config(name):
    return (EXAMPLES / name).read_text(encoding="utf-8")


def standing_body(left_wrist=(0.6, 0.7), right_wrist=(0.4, 0.7)):
    body = [[0.5, 0.5, 0.0, 1.0, 0.0, 0.0, 0.0] for _ in range(33)]
    body[11] = [0.6, 0.3, 0.0, 1.0, 0.2, -0.5, 0.0]
    body[12] = [0.4, 0.3, 0.0, 1.0, -0.2, -0.5, 0.0]
    body[15] = [left_wrist[0], left_wrist[1], 0.0, 1.0]
    body[16] = [right_wrist[0], right_wrist[1], None, 1.0]
    return body


class ReplayTest(unittest.TestCase):
    def replay(self, config_name, session_name):
        events = []
        with orv.Tracker(config(config_name)) as tracker:
            for frame in orv.read_session(EXAMPLES / session_name):
                events.extend((frame.t_ms, e.id, e.action) for e in tracker.update(frame))
        return events

    def test_wave_fires_once(self):
        self.assertEqual(self.replay("wave/wave.json", "wave/wave.jsonl"), [(2500, "wave", "wave")])

    def test_raise_without_wave_stays_silent(self):
        self.assertEqual(self.replay("wave/wave.json", "wave/raise.jsonl"), [])

    def test_mirrored_swipe_fires_for_the_left_hand(self):
        self.assertEqual(self.replay("swipe/swipe.json", "swipe/left_hand.jsonl"), [(2267, "swipe", "next")])

    def test_activity_follows_the_held_pose(self):
        with orv.Tracker(config("hands_up/hands_up.json")) as tracker:
            self.assertEqual(tracker.input_count, 1)
            changes, was = [], False
            for frame in orv.read_session(EXAMPLES / "hands_up/hands_up.jsonl"):
                tracker.update(frame)
                now = tracker.active(0)
                if now != was:
                    changes.append((frame.t_ms, now))
                    was = now
            self.assertEqual(changes[0], (2367, True))
            self.assertEqual(changes[-1][1], False)
            with self.assertRaises(IndexError):
                tracker.active(1)


class TrackerTest(unittest.TestCase):
    def test_invalid_configuration_carries_the_library_message(self):
        with self.assertRaises(orv.OrvError) as caught:
            orv.Tracker('{"schema_version": 2, "inputs": [], "bogus": 1}')
        self.assertEqual(str(caught.exception), "Unknown configuration field: bogus")

    def test_export_load_and_failed_load_keeps_the_old_configuration(self):
        with orv.Tracker(json.loads(config("wave/wave.json"))) as tracker:
            exported = tracker.export()
            self.assertTrue(exported.endswith("\n"))
            self.assertEqual(json.loads(exported)["inputs"][0]["id"], "wave")
            tracker.load(config("squat/squat.json"))
            self.assertEqual(json.loads(tracker.export())["inputs"][0]["id"], "squat")
            with self.assertRaises(orv.OrvError):
                tracker.load("{")
            self.assertEqual(json.loads(tracker.export())["inputs"][0]["id"], "squat")

    def test_coordinates_of_the_last_frame(self):
        with orv.Tracker(config("squat/squat.json")) as tracker:
            self.assertIsNone(tracker.coordinate(11))
            tracker.update(orv.Frame(0, standing_body(), aspect=1.0))
            x, y, z, visibility = tracker.coordinate(11)
            self.assertAlmostEqual(x, 0.6, places=6)
            self.assertAlmostEqual(y, 0.3, places=6)
            self.assertEqual(visibility, 1.0)
            self.assertAlmostEqual(tracker.coordinate(11, orv.WORLD_Y_UP)[1], 0.5, places=6)
            self.assertIsNone(tracker.coordinate(15, orv.WORLD))  # no world coordinates given
            self.assertIsNone(tracker.coordinate(16))  # depth unknown: no image coordinate
            self.assertIsNone(tracker.coordinate(34))
            self.assertIsNone(tracker.hand_coordinate(orv.LEFT, 0))

    def test_hand_coordinates_follow_side_assignment(self):
        hand = [[0.6 + 0.001 * j, 0.7 - 0.004 * j, 0.0] for j in range(21)]
        with orv.Tracker(config("fist/fist.json")) as tracker:
            tracker.update(orv.Frame(0, standing_body(), hands=[hand], aspect=1.0))
            x, y, z, weight = tracker.hand_coordinate(orv.LEFT, 0)
            self.assertAlmostEqual(x, 0.6, places=6)
            self.assertEqual(weight, 1.0)
            self.assertIsNone(tracker.hand_coordinate(orv.RIGHT, 0))
            self.assertIsNone(tracker.hand_coordinate(orv.LEFT, 0, orv.WORLD))

    def test_sequence_numbers_count_up_unless_given(self):
        with orv.Tracker(config("squat/squat.json")) as tracker:
            tracker.update(orv.Frame(0, standing_body()))
            tracker.update(orv.Frame(33, standing_body()))
            self.assertEqual(tracker._sequence, 2)
            tracker.update(orv.Frame(66, standing_body(), sequence=10))
            tracker.update(orv.Frame(99, standing_body()))
            self.assertEqual(tracker._sequence, 11)

    def test_closed_tracker_refuses_calls(self):
        tracker = orv.Tracker(config("squat/squat.json"))
        tracker.close()
        tracker.close()
        with self.assertRaises(orv.OrvError):
            tracker.update(orv.Frame(0, []))

    def test_reset_clears_activity(self):
        with orv.Tracker(config("hands_up/hands_up.json")) as tracker:
            for frame in orv.read_session(EXAMPLES / "hands_up/hands_up.jsonl"):
                tracker.update(frame)
                if tracker.active(0):
                    break
            self.assertTrue(tracker.active(0))
            tracker.reset()
            self.assertFalse(tracker.active(0))
            tracker.reset(recalibrate=True)

    def test_abi_version(self):
        self.assertEqual(orv.abi_version(), 1)


class FrameTest(unittest.TestCase):
    def test_bad_frames_are_refused_before_the_library_sees_them(self):
        cases = [
            dict(t_ms=-1, body=[]),
            dict(t_ms=1.5, body=[]),
            dict(t_ms=0, body=[[0, 0, 0, 1]] * 32),
            dict(t_ms=0, body=[[0, 0, 0]] * 33),
            dict(t_ms=0, body=[["a", 0, 0, 1]] * 33),
            dict(t_ms=0, body=[], hands=[[[0, 0, 0]] * 21] * 3),
            dict(t_ms=0, body=[], hands=[[[0, 0, 0]] * 20]),
            dict(t_ms=0, body=[], hands=[[[0, 0, 0, 1, 1, 1]] + [[0, 0, 0]] * 20]),
        ]
        for case in cases:
            with self.subTest(case=str(case)[:60]), self.assertRaises(ValueError):
                orv.Frame(**case)

    def test_packet_carries_world_flags_and_missing_depth(self):
        frame = orv.Frame(5, standing_body(), hands=[[[0.1, 0.2, 0.3, 1, 2, 3]] * 21], aspect=0.75)
        packet = frame.packet(7)
        self.assertEqual((packet.timestamp_ms, packet.sequence, packet.hand_count, packet.hand_world_mask),
                         (5, 7, 1, 1))
        self.assertEqual(packet.body[11].world_flag, 1.0)
        self.assertEqual(packet.body[15].world_flag, 0.0)
        self.assertTrue(math.isnan(packet.body[16].z))
        self.assertAlmostEqual(packet.hands[0].landmarks[20].world_z, 3.0)

    def test_session_reader_names_the_bad_line(self):
        bad = Path("/tmp/orv_python_bad_session.jsonl")
        bad.write_text('{"t_ms": 0, "aspect": 1, "body": []}\n\n{"t_ms": 1, "aspect": 1, "body": [1]}\n')
        try:
            with self.assertRaises(ValueError) as caught:
                orv.read_session(bad)
            self.assertTrue(str(caught.exception).startswith(str(bad) + ":3: "))
        finally:
            bad.unlink()

    def test_fused_wrists_are_read_and_kept(self):
        body = [[0.5, 0.5, 0, 1]] * 33
        frame = orv.Frame.from_json({"t_ms": 0, "aspect": 1, "body": body, "fused": ["right_wrist"]})
        self.assertEqual(frame.fused, ["right_wrist"])
        self.assertEqual(orv.Frame.from_json({"t_ms": 0, "aspect": 1, "body": body}).fused, [])
        with self.assertRaises(ValueError):
            orv.Frame.from_json({"t_ms": 0, "aspect": 1, "body": body, "fused": ["nose"]})

    def test_real_footage_reads_as_it_stands(self):
        frames = orv.read_session(EXAMPLES / "squat/squats.jsonl")
        self.assertEqual(len(frames), 65)
        self.assertEqual(frames[-1].t_ms, 12800)
        self.assertEqual(len(frames[0].hands), 2)


if __name__ == "__main__":
    unittest.main()


class LibrarySearchTest(unittest.TestCase):
    def test_windows_finds_the_dll_on_path_and_posix_the_shared_object(self):
        import os
        import tempfile
        from unittest import mock

        from orv import _native

        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "liborv-c-1.dll").write_bytes(b"")
            (Path(folder) / "liborv-c.so.1").write_bytes(b"")
            environment = {k: v for k, v in os.environ.items() if k != "ORV_LIBRARY"}
            environment["PATH"] = folder
            with mock.patch.dict(os.environ, environment, clear=True):
                windows = list(_native._candidates("nt"))
                posix = list(_native._candidates("posix"))
        self.assertIn(str(Path(folder) / "liborv-c-1.dll"), windows)
        self.assertEqual(windows[-1], "liborv-c-1.dll")
        self.assertFalse(any(c.endswith(".dll") for c in posix))
        self.assertEqual(posix[-1], "liborv-c.so.1")

    def test_posix_finds_the_library_that_build_sh_installed_into_the_user_prefix(self):
        import os
        import site
        import tempfile
        from unittest import mock

        from orv import _native

        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "lib").mkdir()
            (Path(folder) / "lib" / "liborv-c.so.1").write_bytes(b"")
            environment = {k: v for k, v in os.environ.items() if k != "ORV_LIBRARY"}
            with mock.patch.dict(os.environ, environment, clear=True), mock.patch.object(site, "USER_BASE", folder):
                posix = list(_native._candidates("posix"))
        self.assertIn(str(Path(folder) / "lib" / "liborv-c.so.1"), posix)
