"""Pictures of orv: `orv draw` of every example and of a configuration at the format's limits, and
`orv replay --timeline` of every example session, read back as XML and rendered by headless Chromium;
and the pictures committed in docs/pictures are what docs/pictures/make-pictures.sh draws today."""

import filecmp
import json
import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

SOURCE = Path(os.environ.get("ORV_SOURCE_DIR", Path(__file__).resolve().parents[2]))
ORV = os.environ.get("ORV_TOOL", str(SOURCE / "build/release/orv"))
SVG = "{http://www.w3.org/2000/svg}"
EXAMPLES = sorted((SOURCE / "examples").glob("*/*.json"))

# Expected replays of the example sessions: events (input, t_ms) and, for the sessions that must not
# fire, the step (1-based) the input stalled on.
SESSIONS = {
    "wave/wave.jsonl": ([("wave", 2500)], None),
    "wave/raise.jsonl": ([], 2),
    "swipe/right_hand.jsonl": ([("swipe", 2267)], None),
    "swipe/left_hand.jsonl": ([("swipe", 2267)], None),
    "swipe/backhand.jsonl": ([], 2),  # it ends in the start region, then waits for the far side
    "hands_up/hands_up.jsonl": ([("hands_up", 2367)], None),
    "hands_up/too_short.jsonl": ([], 1),
    "fist/grab.jsonl": ([("grab", 2400)], None),
    "fist/open_hand.jsonl": ([], 1),
    "lane/uppercut.jsonl": ([("uppercut", 2200)], None),
    "lane/reversed.jsonl": ([], 1),
    "squat/crouch.jsonl": ([("squat", 2067)], None),
    "squat/nod.jsonl": ([], 1),
    "squat/squats.jsonl": ([("squat", 1600), ("squat", 6200), ("squat", 11200)], None),
}

# What the timeline of each session that must not fire says, in the lane of the input it is about.
NEGATIVES = {
    "wave/raise.jsonl": ("wave", "never fired: stalled at step 2 “out”"),
    "swipe/backhand.jsonl": ("swipe", "never fired: stalled at step 2 “finish”"),
    "hands_up/too_short.jsonl": ("hands_up", "never fired: “up” held 366 of 500 ms"),
    "fist/open_hand.jsonl": ("grab", "never fired: stalled at step 1 “grab”"),
    "lane/reversed.jsonl": ("uppercut", "never fired: stalled at step 1 “swing”"),
    "squat/nod.jsonl": ("squat", "never fired: stalled at step 1 “down”"),
    "platformer/sway.jsonl": ("lean_left", "never fired: stalled at step 1 “leaning”"),
    "platformer/body_sway.jsonl": ("lean_left", "never fired: “leaning” held 134 of 200 ms"),
    "platformer/side_step.jsonl": ("lean_left", "never fired: forbidden region left_shoulder [9,-9,9,27]"),
    "platformer/shrug.jsonl": ("jump", "never fired: time limit 300 ms"),
    "platformer/tiptoe.jsonl": ("jump", "never fired: time limit 300 ms"),
}


# A pointer moved by the nose: the left hand up clicks and scrolls, the right hand up drags, a stay clicks.
POINTER_HANDS = {"schema_version": 2, "inputs": [
    {"id": hand + "_up", "name": hand + " hand up", "action": hand + "_up",
     "steps": [{"id": "up", "constraints": [{"id": "up", "landmark": hand + "_wrist", "cell": cell,
                                             "type": "required", "priority": "high"}]}]}
    for hand, cell in (("left", [5, -6, 5, 5]), ("right", [0, -6, 5, 5]))]}
POINTER_PROFILE = {"profile": 1, "configuration": "hands.json", "keys": "none",
                   "pointer": {"source": "nose", "area": [2, -1.5, 6.5, 2.5],
                               "dwell": {"radius": 0.03, "time_ms": 800},
                               "clicks": [{"input": "left_up"}, {"input": "right_up", "hold": True}],
                               "scroll": [{"input": "left_up", "lines": 2}]}}
# A click, a drag while the nose moves, a stay long enough to dwell, and the shoulder out of sight.
POINTER_MOTION = ("at 0\nat 300\nnose 4.5 0.5\nleft_wrist 7 -4\nat 600\nleft_wrist 7.6 10\nright_wrist 2 -4\n"
                  "at 900\nright_wrist 2 -4\nnose 6 0.5\nat 1200\nright_wrist 1.4 10\nnose 6 0.5\n"
                  "at 2600\nnose 6 0.5\nhide left_shoulder\nat 2700\nnose 4 0.5\nat 3500\nnose 4 0.5\n"
                  "show left_shoulder\nend 4000\n")

def run(*args, check=True):
    result = subprocess.run([ORV, *map(str, args)], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"orv {' '.join(map(str, args))}: {result.stderr}")
    return result


def canonical(landmark):
    return {"left_hand": "left_wrist", "right_hand": "right_wrist"}.get(landmark, landmark)


def mirrored(landmark):
    landmark = canonical(landmark)
    if landmark.startswith("left_"):
        return "right_" + landmark[5:]
    if landmark.startswith("right_"):
        return "left_" + landmark[6:]
    return landmark


def cell_of(cell):
    return tuple(cell) if len(cell) == 4 else (cell[0], cell[1], 1, 1)


def limits_configuration():
    """The largest configuration the limits allow in every dimension that a picture shows."""
    hands = ["left", "right"]
    fingers = ["thumb", "index", "middle", "ring", "pinky"]
    ten_fingers = [{"hand": h, "finger": f, "pose": "extended", "stable_ms": 500, "grace_ms": 300} for h in hands for f in fingers]
    lanes = ["left_wrist", "right_wrist", "left_elbow", "right_elbow", "left_knee", "right_knee", "left_ankle", "head"]

    def long_id(text):
        return (text + "_" * 80)[:80]

    steps = []
    for s in range(64):
        constraints = []
        for j in range(16):
            x = -9 + (s * 3 + j * 5) % 24
            y = -9 + (s * 7 + j * 3) % 24
            constraints.append({"id": long_id(f"s{s}c{j}"), "landmark": lanes[j % 8],
                                "cell": [x, y, 1 + j % 3, 1 + (j + s) % 4], "type": "required", "priority": "high",
                                "order": 1024 if j >= 8 else 1})
        constraints.append({"id": long_id(f"s{s}low"), "landmark": lanes[0], "cell": [-9, -9, 27, 27], "type": "required",
                            "priority": "low", "tolerance_for": long_id(f"s{s}c0")})
        constraints.append({"id": long_id(f"s{s}no"), "landmark": "nose", "cell": [17, 17], "type": "forbidden", "priority": "high"})
        step = {"id": long_id(f"step{s}"), "mode": "ordered", "hold_ms": 1000, "constraints": constraints, "fingers": ten_fingers}
        steps.append(step)
    steps[63]["constraints"].append({"id": "touch", "landmark": "right_index", "cell": [0, 0, 18, 18], "type": "interaction",
                                     "priority": "high", "order": 7,
                                     "interaction": {"hand": "right", "gesture": "ok", "hold_ms": 60000},
                                     "fingers": ten_fingers})
    big = {"id": long_id("big"), "name": "n" * 80, "action": "a" * 80,
           "keyboard": [{"keys": [17, 18, 65]}] + [{"text": "\u00e9t\u00e9"}] * 255,
           "action_mode": "repeat", "repeat_interval_ms": 60000, "mirror": True, "space": "body",
           "max_duration_ms": 10000, "cooldown_ms": 10000,
           "constraints": [{"id": "stay", "landmark": "left_hip", "cell": [-9, -9, 27, 27], "type": "required", "priority": "high"},
                           {"id": "never", "landmark": "right_foot", "cell": [-9, 17, 27, 1], "type": "forbidden", "priority": "low"}],
           "fingers": ten_fingers, "steps": steps,
           "recordings": [{"landmark": "left_wrist", "points": [[-9 + (k % 27), 17.5] for k in range(2048)]}]}
    names = ["nose", "head", "left_shoulder", "right_shoulder", "left_elbow", "right_elbow", "left_wrist", "right_wrist",
             "left_hip", "right_hip", "left_knee", "right_knee", "left_ankle", "right_ankle", "left_eye_inner", "left_eye",
             "left_eye_outer", "right_eye_inner", "right_eye", "right_eye_outer", "left_ear", "right_ear", "left_mouth",
             "right_mouth", "left_pinky", "right_pinky", "left_index", "right_index", "left_thumb", "right_thumb",
             "left_heel", "right_heel", "left_foot", "right_foot"]
    wide = {"id": "wide", "name": "1024 constraints in one step", "action": "wide",
            "steps": [{"id": "all", "constraints": [
                {"id": f"c{k}", "landmark": names[k % len(names)], "cell": [-9 + k % 27, -9 + (k // 27) % 27],
                 "type": "required", "priority": "high"} for k in range(1024)]}]}
    small = [{"id": f"i{k}", "name": "", "action": "", "steps": [{"id": "s", "constraints": [
        {"id": "c", "landmark": "nose", "cell": [-9, -9, 27, 27] if k % 2 else [17, 17], "type": "required", "priority": "high"}]}]}
        for k in range(62)]
    return {"schema_version": 2, "tracking": {"hands": True},
            "controls": {"restart": {"gesture": "fist", "hand": "left"}, "recalibrate": {"gesture": "v", "hand": "left"},
                         "record_toggle": {"gesture": "ok", "hand": "right"}, "validation_ms": 1000},
            "inputs": [big, wide] + small}


class Scratch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="orv_pictures_"))
        cls.limits = cls.dir / "limits.json"
        cls.limits.write_text(json.dumps(limits_configuration()))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)


class Draw(Scratch):
    def draw(self, config, *extra):
        out = self.dir / (Path(config).stem + "".join(extra) + ".svg")
        run("draw", config, "-o", out, *extra)
        return ET.parse(out).getroot()

    def rectangles(self, config_path, root):
        """Checks every drawn rectangle against its grid; returns (expected, drawn), keyed by step,
        constraint and mirrored side, valued by cell, landmark and type."""
        config = json.loads(Path(config_path).read_text())
        drawn = {}
        for grid in root.iter(SVG + "g"):
            if grid.get("class") != "grid":
                continue
            x0, y0 = int(grid.get("data-x0")), int(grid.get("data-y0"))
            left, top, px = float(grid.get("data-left")), float(grid.get("data-top")), float(grid.get("data-cell-px"))
            for rect in grid.iter(SVG + "rect"):
                if not (rect.get("class") or "").startswith("constraint"):
                    continue
                x, y, w, h = map(int, rect.get("data-cell").split())
                # The rectangle is drawn where the grid puts those cells.
                self.assertAlmostEqual(float(rect.get("x")), left + (x - x0) * px, places=1)
                self.assertAlmostEqual(float(rect.get("y")), top + (y - y0) * px, places=1)
                self.assertAlmostEqual(float(rect.get("width")), w * px, places=1)
                self.assertAlmostEqual(float(rect.get("height")), h * px, places=1)
                key = (rect.get("data-step"), rect.get("data-constraint"), rect.get("data-mirrored"))
                self.assertNotIn(key, drawn, f"{config_path}: {key} drawn twice")
                drawn[key] = ((x, y, w, h), rect.get("data-landmark"), rect.get("data-type"))
        expected = {}
        for inp in config["inputs"]:
            scopes = [("all", inp.get("constraints", []))] + [(str(s + 1), st["constraints"]) for s, st in enumerate(inp["steps"])]
            for step, constraints in scopes:
                for c in constraints:
                    cell = cell_of(c["cell"])
                    expected[(step, c["id"], "0")] = (cell, canonical(c["landmark"]), c["type"])
                    if inp.get("mirror"):
                        x, y, w, h = cell
                        expected[(step, c["id"], "1")] = ((9 - x - w, y, w, h), mirrored(c["landmark"]), c["type"])
        return expected, drawn

    def test_every_example_draws_each_constraint_at_the_cells_it_names(self):
        self.assertGreaterEqual(len(EXAMPLES), 6)
        for config in EXAMPLES:
            with self.subTest(config=config.name):
                root = self.draw(config)
                expected, drawn = self.rectangles(config, root)
                self.assertEqual(drawn, expected)
                panel = next(g for g in root.iter(SVG + "g") if g.get("class") == "panel")
                data = json.loads(config.read_text())["inputs"][0]
                self.assertEqual(panel.get("data-input"), data["id"])
                self.assertEqual(panel.get("data-space"), data.get("space", "calibrated"))
                # The reference body marks every landmark the constraints name.
                marked = {c.get("data-landmark") for c in root.iter(SVG + "circle") if c.get("class") == "landmark"}
                for step in data["steps"]:
                    for c in step["constraints"]:
                        self.assertIn(canonical(c["landmark"]), marked)

    def test_the_title_names_action_mode_and_keys_and_the_legend_hold_times(self):
        root = self.draw(SOURCE / "examples/hands_up/hands_up.json")
        texts = [t.text or "" for t in root.iter(SVG + "text")]
        self.assertTrue(any("hold: keys stay down" in t and "Pause" in t for t in texts), texts)
        self.assertIn("\u201cup\u201d \u00b7 hold 500 ms", " ".join(texts))
        root = self.draw(SOURCE / "examples/fist/fist.json")
        texts = " ".join(t.text or "" for t in root.iter(SVG + "text"))
        self.assertIn("right hand fist, held 300 ms", texts)
        self.assertIn("Control+C", texts)  # key names from the key table

    def test_one_input_is_drawn_alone_and_an_unknown_one_is_refused(self):
        root = self.draw(self.limits, "--input", "wide")
        panels = [g for g in root.iter(SVG + "g") if g.get("class") == "panel"]
        self.assertEqual({p.get("data-input") for p in panels}, {"wide"})
        result = run("draw", self.limits, "--input", "nothing", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn('no input "nothing"', result.stderr)
        self.assertEqual(result.stdout, "")

    def test_a_refused_configuration_draws_nothing_and_says_why(self):
        bad = self.dir / "bad.json"
        bad.write_text('{"schema_version": 2, "inputs": [{"id": "x", "name": "", "action": "", "steps": []}]}')
        out = self.dir / "bad.svg"
        result = run("draw", bad, "-o", out, check=False)
        self.assertEqual(result.returncode, 1)
        # The place in the document, as orv check names it.
        self.assertIn(f"{bad}: inputs[0].steps: Generic inputs need 1..64 steps", result.stderr)
        self.assertFalse(out.exists())
        # Without -o the picture goes to standard output.
        self.assertTrue(run("draw", SOURCE / "examples/wave/wave.json").stdout.startswith("<?xml"))

    def test_the_limits_configuration_is_valid_and_drawn_in_readable_panels(self):
        self.assertLessEqual(self.limits.stat().st_size, 1 << 20)
        self.assertEqual(run("check", self.limits).stdout, "ok\n")
        config = json.loads(self.limits.read_text())
        for inp in config["inputs"][:2]:
            with self.subTest(input=inp["id"][:8]):
                root = self.draw(self.limits, "--input", inp["id"])
                single = dict(config, inputs=[inp])
                path = self.dir / "single.json"
                path.write_text(json.dumps(single))
                expected, drawn = self.rectangles(path, root)
                self.assertEqual(drawn, expected)
                for panel in (g for g in root.iter(SVG + "g") if g.get("class") == "panel"):
                    rects = [r for r in panel.iter(SVG + "rect") if r.get("class") == "constraint"]
                    self.assertLessEqual(len(rects), 12)
                    # No two labels on the grid start at the same place.
                    tags = [(t.get("x"), t.get("y")) for t in panel.iter(SVG + "text") if t.get("class") == "constraint-tag"]
                    self.assertEqual(len(tags), len(set(tags)))


def expected_events(output):
    return [(e["event"], e["t_ms"]) for e in map(json.loads, output.splitlines()) if "event" in e]


class Timeline(Scratch):
    def test_event_marks_sit_at_the_events_times_and_stalls_name_the_step(self):
        for name, (events, stalled) in SESSIONS.items():
            with self.subTest(session=name):
                session = SOURCE / "examples" / name
                config = next(session.parent.glob("*.json"))
                out = self.dir / (name.replace("/", "_") + ".svg")
                lead_in = "2000" if name.endswith("squats.jsonl") else "0"
                result = run("replay", "--quiet", "--lead-in", lead_in, config, session, "--timeline", out)
                self.assertEqual(expected_events(result.stdout), events)
                root = ET.parse(out).getroot()
                axis = next(g for g in root.iter(SVG + "g") if g.get("class") == "timeline")
                t0, left, scale = int(axis.get("data-t0")), float(axis.get("data-left")), float(axis.get("data-px-per-ms"))
                marks = [g for g in root.iter(SVG + "g") if g.get("class") == "event"]
                self.assertEqual([(m.get("data-input"), int(m.get("data-t-ms"))) for m in marks], events)
                for m in marks:
                    line = m.find(SVG + "line")
                    self.assertAlmostEqual(float(line.get("x1")), left + (int(m.get("data-t-ms")) - t0) * scale, places=1)
                lane = next(g for g in root.iter(SVG + "g") if g.get("class") == "lane")
                spans = [r for r in lane.iter(SVG + "rect") if r.get("class") == "step-span"]
                if stalled is not None:
                    self.assertEqual(int(lane.get("data-stalled-step")), stalled)
                    self.assertEqual(int(lane.get("data-events")), 0)
                    reached = max([int(r.get("data-step")) for r in spans], default=1)
                    self.assertEqual(reached, stalled)
                bands = [r for r in root.iter(SVG + "rect") if r.get("class") == "track-span"]
                self.assertEqual(bands[0].get("data-state"), "calibrating")
                self.assertIn("tracking", {b.get("data-state") for b in bands})

    def test_each_session_that_must_not_fire_says_why_in_words(self):
        for name, (input_id, words) in NEGATIVES.items():
            with self.subTest(session=name):
                session = SOURCE / "examples" / name
                config = next(session.parent.glob("*.json"))
                out = self.dir / (name.replace("/", "_") + ".svg")
                result = run("replay", "--quiet", config, session, "--timeline", out)
                self.assertEqual(expected_events(result.stdout), [])
                root = ET.parse(out).getroot()
                lane = next(g for g in root.iter(SVG + "g") if g.get("class") == "lane" and g.get("data-input") == input_id)
                said = [t for t in lane.iter(SVG + "text") if t.get("class") == "stalled"]
                self.assertEqual(len(said), 1)
                full = said[0].get("data-reason")
                self.assertEqual("never fired: " + full if full else said[0].text, words)
                self.assertTrue(words.startswith(said[0].text.rstrip("…")))
        # Every example session that fires nothing is in the table.
        quiet = set()
        for session in sorted((SOURCE / "examples").glob("*/*.jsonl")):
            config = next(session.parent.glob("*.json"))
            lead_in = "2000" if session.name == "squats.jsonl" else "0"
            if not expected_events(run("replay", "--quiet", "--lead-in", lead_in, config, session).stdout):
                quiet.add(f"{session.parent.name}/{session.name}")
        self.assertEqual(quiet, set(NEGATIVES))

    def test_controls_are_marked_at_their_times(self):
        out = self.dir / "grab.svg"
        result = run("replay", SOURCE / "examples/fist/fist.json", SOURCE / "examples/fist/grab.jsonl", "--timeline", out)
        controls = [(e["control"], e["t_ms"]) for e in map(json.loads, result.stdout.splitlines()) if "control" in e]
        self.assertEqual(controls, [("record_toggle", 3367)])
        root = ET.parse(out).getroot()
        marks = [(g.get("data-control"), int(g.get("data-t-ms"))) for g in root.iter(SVG + "g") if g.get("class") == "control"]
        self.assertEqual(marks, controls)
        active = [r for r in root.iter(SVG + "rect") if r.get("class") == "active-span"]
        self.assertEqual([(int(r.get("data-from-ms")), int(r.get("data-to-ms"))) for r in active], [(2400, 2700)])

    def test_the_pointer_is_drawn_where_and_when_print_puts_it(self):
        """A profile's pointer on the timeline of a motion script: its path, clicks, drag, wheel, dwell click
        and the time tracking was lost, each at the times `--pointer print` gives."""
        folder = self.dir / "pointer"
        folder.mkdir(exist_ok=True)
        (folder / "hands.json").write_text(json.dumps(POINTER_HANDS))
        (folder / "desk.profile.json").write_text(json.dumps(POINTER_PROFILE))
        (folder / "moves.motion").write_text(POINTER_MOTION)
        run("synth", folder / "moves.motion", "-o", folder / "moves.jsonl")
        out = folder / "pointer.svg"
        result = run("replay", "--quiet", "--keys", "none", folder / "desk.profile.json", folder / "moves.jsonl",
                     "--timeline", out)
        printed = [json.loads(line) for line in result.stdout.splitlines()]
        moves = [(p["t_ms"], p["pointer"]["x"], p["pointer"]["y"]) for p in printed if "pointer" in p]
        root = ET.parse(out).getroot()
        axis = next(g for g in root.iter(SVG + "g") if g.get("class") == "timeline")
        t0, left, scale = int(axis.get("data-t0")), float(axis.get("data-left")), float(axis.get("data-px-per-ms"))

        # The path of each axis: a point per frame it followed, at the place printed last by then.
        for a, name in ((1, "x"), (2, "y")):
            lane = next(g for g in root.iter(SVG + "g") if g.get("class") == "pointer-axis" and g.get("data-axis") == name)
            top, height = float(lane.get("data-top")), float(lane.get("data-height"))
            points = []
            for path in lane.iter(SVG + "polyline"):
                for pair in path.get("points").split():
                    px, py = map(float, pair.split(","))
                    points.append((round(t0 + (px - left) / scale), (py - top) / height))
            self.assertTrue(points)
            for t, value in points:
                last = [m for m in moves if m[0] <= t][-1]
                self.assertAlmostEqual(value, last[a], delta=0.001, msg=f"{name} at {t} ms")
            drawn = {t for t, _ in points}
            self.assertEqual([m[0] for m in moves if m[0] not in drawn], [])

        # Buttons: a down and an up in one frame is a click, apart they are a held button; the wheel.
        downs = {}
        clicks, held = [], []
        for p in (p for p in printed if "button" in p):
            key = (p["button"], p["t_ms"])
            if p["down"]:
                downs[p["button"]] = p["t_ms"]
            elif downs.get(p["button"]) == p["t_ms"]:
                clicks.append(key)
            else:
                held.append((p["button"], downs[p["button"]], p["t_ms"]))
        self.assertEqual(len(clicks), 2)
        self.assertEqual(len(held), 1)
        marks = [g for g in root.iter(SVG + "g") if g.get("class") == "pointer-click"]
        self.assertEqual([(g.get("data-button"), int(g.get("data-t-ms"))) for g in marks], clicks)
        spans = [r for r in root.iter(SVG + "rect") if r.get("class") == "pointer-held"]
        self.assertEqual([(r.get("data-button"), int(r.get("data-from-ms")), int(r.get("data-to-ms"))) for r in spans],
                         held)
        wheel = [(int(g.get("data-t-ms")), int(g.get("data-lines"))) for g in root.iter(SVG + "g")
                 if g.get("class") == "pointer-scroll"]
        self.assertEqual(wheel, [(p["t_ms"], p["scroll"]) for p in printed if "scroll" in p])
        self.assertEqual(len(wheel), 1)

        # The dwell click is the click after the stay; its ramp ends there.
        dwelt = [int(g.get("data-t-ms")) for g in marks if g.get("data-dwell") == "1"]
        self.assertEqual(len(dwelt), 1)
        ramps = [p for p in root.iter(SVG + "polygon") if p.get("class") == "dwell" and p.get("data-clicked") == "1"]
        self.assertEqual([int(p.get("data-to-ms")) for p in ramps], dwelt)
        self.assertGreaterEqual(dwelt[0] - int(ramps[0].get("data-from-ms")), POINTER_PROFILE["pointer"]["dwell"]["time_ms"] - 40)

        # Still while the shoulder was hidden (from 3600 to 4500 ms: the script's times after its lead-in of
        # 1000 ms) until tracking came back, and said why; no point of the path in that time.
        frozen = [(r.get("data-reason"), int(r.get("data-from-ms")), int(r.get("data-to-ms")))
                  for r in root.iter(SVG + "rect") if r.get("class") == "pointer-frozen"]
        lost = [f for f in frozen if f[0] == "tracking lost" and 3600 <= f[1] < 4500]
        self.assertEqual(len(lost), 1, frozen)
        self.assertGreaterEqual(lost[0][2], 4500)
        self.assertFalse([m for m in moves if lost[0][1] <= m[0] < lost[0][2]])
        self.assertEqual(moves[0][0], frozen[0][2])  # still until the first move

    def test_a_timeline_without_a_pointer_has_no_pointer_lanes(self):
        out = self.dir / "wave-plain.svg"
        run("replay", "--quiet", SOURCE / "examples/wave/wave.json", SOURCE / "examples/wave/wave.jsonl", "--timeline", out)
        self.assertFalse([g for g in ET.parse(out).getroot().iter(SVG + "g") if g.get("class") == "pointer"])


class Chromium(Scratch):
    """Every picture opens in headless Chromium without an XML error and lays out its elements."""

    def test_every_picture_renders(self):
        browser = shutil.which("chromium") or shutil.which("chromium-browser")
        if browser is None:
            self.skipTest("chromium is not installed")
        pictures = self.dir / "pictures"
        subprocess.run([SOURCE / "docs/pictures/make-pictures.sh", ORV, pictures], check=True, capture_output=True)
        run("draw", self.limits, "-o", pictures / "limits.svg")
        files = sorted(p.name for p in pictures.glob("*.svg"))
        self.assertGreaterEqual(len(files), 20)
        frames = "".join(f'<iframe src="{name}" width="50" height="50"></iframe>' for name in files)
        (pictures / "index.html").write_text(
            "<!doctype html><html><body>" + frames + "<pre id='out'></pre><script>"
            "window.addEventListener('load', () => { const lines = [];"
            " for (const f of document.querySelectorAll('iframe')) { const d = f.contentDocument;"
            "  if (!d) { lines.push(f.getAttribute('src') + ' NOACCESS'); continue; }"
            "  const err = d.querySelector('parsererror'); const svg = d.documentElement;"
            "  lines.push(f.getAttribute('src') + (err ? ' ERROR ' + err.textContent :"
            "   ' OK ' + svg.nodeName + ' ' + Math.round(svg.getBBox().width))); }"
            " document.getElementById('out').textContent = lines.join('\\n'); });"
            "</script></body></html>")
        profile = tempfile.mkdtemp(prefix="orv_chromium_")
        try:
            result = subprocess.run(
                [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run", "--allow-file-access-from-files",
                 f"--user-data-dir={profile}", "--virtual-time-budget=60000", "--dump-dom",
                 (pictures / "index.html").as_uri()],
                capture_output=True, text=True, timeout=300)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        if "<pre" not in result.stdout:
            self.skipTest(f"chromium did not start: {result.stderr[-500:]}")
        report = result.stdout.split('<pre id="out">', 1)[1].split("</pre>", 1)[0]
        lines = dict(line.split(" ", 1) for line in report.strip().splitlines())
        self.assertEqual(sorted(lines), files)
        for name, verdict in lines.items():
            self.assertTrue(verdict.startswith("OK svg "), f"{name}: {verdict}")
            self.assertGreater(int(verdict.split()[-1]), 100, name)


class CommittedPictures(Scratch):
    def test_docs_pictures_are_what_the_script_draws_today(self):
        fresh = self.dir / "fresh"
        subprocess.run([SOURCE / "docs/pictures/make-pictures.sh", ORV, fresh], check=True, capture_output=True)
        committed = SOURCE / "docs/pictures"
        names = sorted(p.name for p in fresh.glob("*.svg"))
        self.assertEqual(sorted(p.name for p in committed.glob("*.svg")), names,
                         "run docs/pictures/make-pictures.sh and commit docs/pictures")
        stale = [n for n in names if not filecmp.cmp(fresh / n, committed / n, shallow=False)]
        self.assertEqual(stale, [], "out of date; run docs/pictures/make-pictures.sh and commit docs/pictures")

    def test_the_examples_readme_links_every_picture(self):
        readme = (SOURCE / "examples/README.md").read_text()
        for picture in sorted((SOURCE / "docs/pictures").glob("*.svg")):
            self.assertIn(f"(../docs/pictures/{picture.name})", readme)


if __name__ == "__main__":
    unittest.main()
