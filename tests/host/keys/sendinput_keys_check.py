"""The sendinput key output under Wine: a Windows window that has the focus receives exactly the keys that
`orv replay --keys print` prints, for every session of the platformer example that presses keys, and a
held key comes up when orv gets Ctrl+C.

Run as: sendinput_keys_check.py ORV_EXE KEY_LOGGER_EXE SOURCE_DIR WORK_DIR WINE_COMMAND...
Starts its own X server (Xvfb) for Wine's windows and its own Wine prefix under WORK_DIR, so that Wine's
desktop has that display (tests/support/wine_desktop.py). Exits 77 (skipped) when Xvfb is not installed.
"""
import json
import pathlib
import signal
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "support"))
from wine_desktop import WineDesktop, windows_path, xvfb_missing  # noqa: E402

SKIP = 77
# The sessions that press keys: a single press, a hold, a repeat and a text.
SESSIONS = ["jump.jsonl", "lean.jsonl", "fire.jsonl", "cheer.jsonl"]
VK_PACKET = 0xE7
# Text characters that the back end sends as their keys.
TEXT_KEYS = {"\n": 13, "\t": 9, "\b": 8}


def expected_events(printed):
    """The messages a window gets from the printed key lines: key downs and ups by virtual-key code, each
    character of a text as WM_CHAR code units (line feed, tab, backspace as their keys)."""
    events = []
    for line in printed.splitlines():
        record = json.loads(line)
        if "code" in record:
            events.append(("down" if record["down"] else "up", record["code"]))
        elif "text" in record:
            for c in record["text"]:
                if c in TEXT_KEYS:
                    events += [("down", TEXT_KEYS[c]), ("up", TEXT_KEYS[c])]
                else:
                    units = c.encode("utf-16-le")
                    events += [("char", int.from_bytes(units[i:i + 2], "little")) for i in range(0, len(units), 2)]
    return events


def received_events(log):
    """The logged messages that carry the keys: key downs and ups other than VK_PACKET (which carries the
    characters of KEYEVENTF_UNICODE input), and the characters those VK_PACKET downs bring."""
    events = []
    in_packet = False
    for line in log.splitlines():
        if line == "ready":
            continue
        kind, value = line.split()
        value = int(value)
        if kind in ("down", "up") and value == VK_PACKET:
            in_packet = kind == "down"
            continue
        if kind == "char":
            if in_packet:
                events.append(("char", value))
            continue
        in_packet = False
        events.append((kind, value))
    return events


def main():
    orv, logger, source, work = sys.argv[1:5]
    wine = sys.argv[5:]
    if xvfb_missing("the key logger's window"):
        return SKIP
    failures = []
    with WineDesktop(wine, work) as desktop:
        env = desktop.env
        platformer = pathlib.Path(source) / "examples" / "platformer"
        for session in SESSIONS:
            arguments = ["replay", "--quiet", windows_path(platformer / "platformer.json"),
                         windows_path(platformer / session)]
            printed = subprocess.run(wine + [orv] + arguments + ["--keys", "print"], env=env, capture_output=True,
                                     check=True, timeout=120).stdout.decode("utf-8")
            window = desktop.window(logger, session)
            try:
                sent = subprocess.run(wine + [orv] + arguments + ["--keys", "sendinput"], env=env, capture_output=True,
                                      timeout=120)
            finally:
                log = window.finish()
            expected = expected_events(printed)
            received = received_events(log)
            print(f"{session}: printed {len(expected)} key events, the window received {len(received)}")
            if sent.returncode != 0:
                failures.append(f"{session}: orv --keys sendinput exited {sent.returncode}: {sent.stderr.decode()}")
            if expected != received or not expected:
                failures.append(f"{session}: expected {expected}\n  received {received}")
        # Ctrl+C while Left is held (the replay at its own pace): Left comes up before orv ends.
        window = desktop.window(logger, "interrupted")
        replay = subprocess.Popen(wine + [orv, "replay", "--quiet", "--realtime", "--keys", "sendinput",
                                          windows_path(platformer / "platformer.json"),
                                          windows_path(platformer / "lean.jsonl")],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window.wait_for("down 37")
            replay.send_signal(signal.SIGINT)
            status = replay.wait(timeout=60)
        finally:
            if replay.poll() is None:
                replay.kill()
                replay.wait()
            received = received_events(window.finish())
        print(f"Ctrl+C while Left is held: orv exited with {status}, the window received {received}")
        if received != [("down", 37), ("up", 37)]:
            failures.append(f"Ctrl+C while Left is held: the window received {received}")
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
