"""The sendinput pointer output under Wine: a Windows window over the whole screen receives the moves,
clicks, drag, dwell click and wheel that `orv replay PROFILE SESSION --pointer print` prints, at the same
places (to a pixel: SendInput's 0 to 65535 coordinates are rounded to pixels by Windows), and a button held
in a drag comes up when orv gets Ctrl+C.

Run as: sendinput_pointer_check.py ORV_EXE POINTER_LOGGER_EXE WORK_DIR WINE_COMMAND...
Starts its own X server (Xvfb) and Wine prefix under WORK_DIR as the key test does (tests/support/wine_desktop.py).
Exits 77 (skipped) when Xvfb is not installed.
"""
import json
import pathlib
import signal
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "support"))
from wine_desktop import WineDesktop, windows_path, xvfb_missing  # noqa: E402

SKIP = 77
BUTTONS = {"left": 1, "middle": 2, "right": 3}

# Two raised-hand inputs; the profiles around them move the pointer with the nose.
HANDS = {"schema_version": 2, "inputs": [
    {"id": hand + "_up", "name": hand + " hand up", "action": hand + "_up", "keyboard": [{"keys": [key]}],
     "steps": [{"id": "up", "constraints": [{"id": "up", "landmark": hand + "_wrist", "cell": cell,
                                             "type": "required", "priority": "high"}]}]}
    for hand, key, cell in (("left", 32, [5, -6, 5, 5]), ("right", 13, [0, -6, 5, 5]))]}

# Each scene: the profile's pointer and a motion script. Clicks: a click, a drag and a dwell click, and no
# move while the shoulders are out of sight. Buttons: a right click, a middle click, wheel lines up. Double:
# a double click (two left clicks) and wheel lines down.
SCENES = {
    "clicks": ({"source": "nose", "area": [2, -1.5, 6.5, 2.5], "dwell": {"radius": 0.03, "time_ms": 800},
                "clicks": [{"input": "left_up"}, {"input": "right_up", "hold": True}]},
               "at 0\nat 300\nnose 4.5 0.5\nleft_wrist 7 -4\nat 600\nleft_wrist 7.6 10\nright_wrist 2 -4\n"
               "at 900\nright_wrist 2 -4\nnose 6 0.5\nat 1200\nright_wrist 1.4 10\nnose 6 0.5\n"
               "at 2600\nnose 6 0.5\nhide left_shoulder\nat 2700\nnose 4 0.5\nat 3500\nnose 4 0.5\n"
               "show left_shoulder\nend 4000\n"),
    "buttons": ({"source": "nose", "area": [2, -1.5, 6.5, 2.5], "clicks": [{"input": "right_up", "button": "right"},
                                                                          {"input": "left_up", "button": "middle"}],
                 "scroll": [{"input": "left_up", "lines": -3}]},
                "at 0\nat 300\nnose 3 0\nright_wrist 2 -4\nat 600\nright_wrist 1.4 10\nnose 5 1\n"
                "at 900\nleft_wrist 7 -4\nat 1200\nleft_wrist 7.6 10\nnose 6 2\nend 2000\n"),
    "double": ({"source": "nose", "area": [2, -1.5, 6.5, 2.5], "clicks": [{"input": "right_up", "button": "double"}],
                "scroll": [{"input": "left_up", "lines": 2}]},
               "at 0\nat 300\nnose 6 -1\nright_wrist 2 -4\nat 600\nright_wrist 1.4 10\nnose 3 2\n"
               "at 900\nleft_wrist 7 -4\nat 1200\nleft_wrist 7.6 10\nend 1600\n"),
}
# A drag held by the right hand up, for the Ctrl+C check.
DRAG = ({"source": "nose", "clicks": [{"input": "right_up", "hold": True}]},
        "at 0\nat 300\nnose 4.5 0.5\nright_wrist 2 -4\nat 600\nright_wrist 2 -4\nend 8000\n")


def expected_events(printed):
    """The printed pointer lines as ("move", x, y) in fractions, ("press"|"release", button), ("wheel", lines)."""
    events = []
    for line in printed.splitlines():
        record = json.loads(line)
        if "pointer" in record:
            events.append(("move", record["pointer"]["x"], record["pointer"]["y"]))
        elif "button" in record:
            events.append(("press" if record["down"] else "release", BUTTONS[record["button"]]))
        elif "scroll" in record:
            events.append(("wheel", record["scroll"]))
    return events


def received_events(log):
    """The screen's size and the logged messages as ("move", px, py), ("press"|"release", button, px, py) and
    ("wheel", lines downwards); repeated motions at one place are one."""
    size = None
    events = []
    for line in log.splitlines():
        words = line.split()
        if words[0] == "size":
            size = (int(words[1]), int(words[2]))
        elif words[0] == "motion":
            move = ("move", int(words[1]), int(words[2]))
            if not events or events[-1] != move:
                events.append(move)
        elif words[0] in ("press", "release"):
            events.append((words[0], int(words[1]), int(words[2]), int(words[3])))
        elif words[0] == "wheel":
            events.append(("wheel", -int(words[1]) // 120))
    return size, events


def compare(expected, size, received):
    """What differs between the printed events and the window's, as a list of texts."""
    width, height = size

    def pixel(x, y):
        return round(x * (width - 1)), round(y * (height - 1))

    def near(a, b):
        return abs(a[0] - b[0]) <= 1 and abs(a[1] - b[1]) <= 1

    problems = []
    others_expected = [e for e in expected if e[0] != "move"]
    others_received = [e[:2] for e in received if e[0] != "move"]
    if others_expected != others_received:
        problems.append(f"buttons and wheel: printed {others_expected}, received {others_received}")
        return problems
    # The window's first move may be where the pointer already was when it opened: not one of orv's.
    if received and received[0][0] == "move":
        received = received[1:]
    # Before each button or wheel event and at the end, the last printed place is where the window saw the
    # pointer last, and every place the window saw was printed.
    position = None
    seen = None
    e = iter(expected)
    for event in received + [("end",)]:
        if event[0] == "move":
            seen = event[1:3]
            continue
        for printed in e:
            if printed[0] != "move":
                break
            position = pixel(printed[1], printed[2])
        if position is None:
            continue
        if len(event) == 4:
            # A button message carries the place itself; Wine may fold the move just before it into it.
            if not near(event[2:4], position):
                problems.append(f"{event} away from the printed place {position}")
            seen = event[2:4]
        elif seen is None or not near(seen, position):
            problems.append(f"before {event}: the pointer was at {seen}, printed at {position}")
    for event in received:
        if event[0] == "move" and not any(near(event[1:3], pixel(p[1], p[2])) for p in expected if p[0] == "move"):
            problems.append(f"a move to {event[1:3]} that was not printed")
    return problems


def write_scene(work, name, pointer, motion, wine, orv, env):
    folder = work / name
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "hands.json").write_text(json.dumps(HANDS))
    (folder / "scene.profile.json").write_text(json.dumps({"profile": 1, "configuration": "hands.json",
                                                           "pointer": pointer}))
    (folder / "moves.motion").write_text(motion)
    subprocess.run(wine + [orv, "synth", windows_path(folder / "moves.motion"), "-o",
                           windows_path(folder / "moves.jsonl")], env=env, check=True, timeout=120,
                   capture_output=True)
    return ["replay", "--quiet", "--keys", "none", windows_path(folder / "scene.profile.json"),
            windows_path(folder / "moves.jsonl")]


def main():
    orv, logger, work = sys.argv[1:4]
    wine = sys.argv[4:]
    if xvfb_missing("the pointer logger's window"):
        return SKIP
    work = pathlib.Path(work)
    failures = []
    with WineDesktop(wine, work) as desktop:
        env = desktop.env
        for name, (pointer, motion) in SCENES.items():
            arguments = write_scene(work, name, pointer, motion, wine, orv, env)
            printed = subprocess.run(wine + [orv] + arguments + ["--pointer", "print"], env=env,
                                     capture_output=True, check=True, timeout=120).stdout.decode("utf-8")
            window = desktop.window(logger, name)
            try:
                # At the session's own pace, as from a camera: Wine hands each move to the X server, whose
                # pointer must have got there before the next button comes.
                sent = subprocess.run(wine + [orv] + arguments + ["--realtime", "--pointer", "sendinput"], env=env,
                                      capture_output=True, timeout=120)
            finally:
                log = window.finish()
            expected = expected_events(printed)
            size, received = received_events(log)
            print(f"{name}: printed {len(expected)} pointer events, the window received {len(received)} "
                  f"on a {size[0]}x{size[1]} screen")
            if sent.returncode != 0:
                failures.append(f"{name}: orv --pointer sendinput exited {sent.returncode}: {sent.stderr.decode()}")
            if b'"button"' in sent.stdout:
                failures.append(f"{name}: orv --pointer sendinput printed its buttons instead of sending them")
            if not any(e[0] == "press" for e in expected):
                failures.append(f"{name}: the scene printed no click: {printed}")
            failures += [f"{name}: {problem}" for problem in compare(expected, size, received)]
        # Ctrl+C in the middle of a drag (the replay at its own pace): the button comes up before orv ends.
        arguments = write_scene(work, "drag", *DRAG, wine, orv, env)
        window = desktop.window(logger, "interrupted")
        replay = subprocess.Popen(wine + [orv] + arguments + ["--realtime", "--pointer", "sendinput"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 120
            while "press 1 " not in window.log.read_text():
                if time.monotonic() > deadline or replay.poll() is not None:
                    raise RuntimeError("the drag's button never came down in the window")
                time.sleep(0.05)
            replay.send_signal(signal.SIGINT)
            status = replay.wait(timeout=60)
        finally:
            if replay.poll() is None:
                replay.kill()
                replay.wait()
            _, received = received_events(window.finish())
        buttons = [e[:2] for e in received if e[0] != "move"]
        print(f"Ctrl+C while dragging: orv exited with {status}, the window received {buttons}")
        if buttons != [("press", 1), ("release", 1)]:
            failures.append(f"Ctrl+C while dragging: the window received {buttons}")
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
