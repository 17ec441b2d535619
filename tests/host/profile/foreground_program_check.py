"""Profiles that follow the foreground program, under Wine: `orv.exe live PROFILE` watches which program's
window is in the foreground, switches to the configuration its profile lists for that program (by its file
name, with or without ".exe", in any case) and back to its own for a program it does not list, telling
the page which runs and why; at each switch every held key and button comes up, although the page goes on
holding the pose that holds them.

Run as: foreground_program_check.py ORV_EXE KEY_LOGGER_EXE NODE WORK_DIR WINE_COMMAND...
The windows are the key logger's (it takes the foreground when it starts), copied under three program
names; the page is page_frames.mjs over the WebSocket. Starts its own X server (Xvfb) and Wine prefix
under WORK_DIR as the key test does (tests/support/wine_desktop.py). Exits 77 (skipped) when Xvfb is not installed.
"""
import json
import ntpath
import pathlib
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "support"))
from wine_desktop import WineDesktop, windows_path, xvfb_missing  # noqa: E402

SKIP = 77
HERE = pathlib.Path(__file__).resolve().parent

# The right hand up holds Enter down (a held key) and, in the profile, the left button (a drag).
HANDS = {"schema_version": 2, "inputs": [
    {"id": "right_up", "name": "right hand up", "action": "right_up", "action_mode": "hold",
     "keyboard": [{"keys": [13]}],
     "steps": [{"id": "up", "constraints": [{"id": "up", "landmark": "right_wrist", "cell": [0, -6, 5, 5],
                                             "type": "required", "priority": "high"}]}]}]}
PROFILE = {"profile": 1, "configuration": "hands.json",
           "pointer": {"source": "nose", "area": [2.5, -1.5, 6.5, 2.5],
                       "clicks": [{"input": "right_up", "hold": True}]},
           "programs": [{"class": "Browser", "configuration": "browse.json"},
                        {"class": "EDITOR.EXE", "configuration": "edit.json"}]}
RAISE = "at 0\nat 300\nnose 4.5 0.5\nright_wrist 2 -4\nat 900\nnose 6 0.5\nend 1200\n"
# Each switch: the program brought to the foreground, the configuration then in use and why.
SWITCHES = [("browser", "Browser", "browse.json", "Browser is focused"),
            ("editor", "EDITOR.EXE", "edit.json", "EDITOR.EXE is focused"),
            ("terminal", None, "hands.json", "terminal.exe is focused, which the profile does not list"),
            ("browser", "Browser", "browse.json", "Browser is focused")]


class Lines:
    """A process's output lines as they come, read by a thread of its own."""

    def __init__(self, stream):
        self.lines = []
        self.queue = queue.Queue()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.lines.append(line)
            self.queue.put(line)

    def next(self, matching, seconds):
        deadline = time.monotonic() + seconds
        while True:
            try:
                line = self.queue.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if matching(line):
                return line


def held_counts(lines):
    """Keys and buttons held after each printed line: +1 per down, -1 per up."""
    keys = buttons = 0
    counts = []
    for line in lines:
        if line.startswith('{"t_ms"'):
            record = json.loads(line)
            if "key" in record:
                keys += 1 if record["down"] else -1
            if "button" in record:
                buttons += 1 if record["down"] else -1
        counts.append((keys, buttons))
    return counts


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def main():
    orv, logger, node, work = sys.argv[1:5]
    wine = sys.argv[5:]
    if xvfb_missing("the programs' windows"):
        return SKIP
    work = pathlib.Path(work)
    failures = []
    live = page = None
    windows = []
    with WineDesktop(wine, work) as desktop:
        env = desktop.env
        try:
            programs = {}
            for name in ("browser", "editor", "terminal"):
                programs[name] = work / (name + ".exe")
                shutil.copyfile(logger, programs[name])
            for name in ("hands", "browse", "edit"):
                (work / (name + ".json")).write_text(json.dumps(HANDS))
            (work / "desk.profile.json").write_text(json.dumps(PROFILE))
            (work / "raise.motion").write_text(RAISE)
            subprocess.run(wine + [orv, "synth", windows_path(work / "raise.motion"), "-o", windows_path(work / "raise.jsonl")],
                           env=env, check=True, timeout=120, capture_output=True)

            windows.append(desktop.window(programs["terminal"], "terminal-0"))
            live = subprocess.Popen(wine + [orv, "live", windows_path(work / "desk.profile.json"), "--port", "0",
                                            "--keys", "print", "--pointer", "print"],
                                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out = Lines(live.stdout)
            errors = Lines(live.stderr)
            opened = out.next(lambda line: line.startswith("orv live: open "), 120)
            if opened is None:
                raise RuntimeError(f"orv live did not start: {errors.lines}")
            address = opened.split()[3]
            page = subprocess.Popen([node, "--experimental-websocket", "--no-warnings", str(HERE / "page_frames.mjs"), address],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            told = Lines(page.stdout)
            if told.next(lambda line: line == "open", 60) is None:
                raise RuntimeError(f"the page did not connect: {page.stderr.read().decode()}")

            for n, (program, listed, configuration, why) in enumerate(SWITCHES):
                step = f"switch {n + 1} to {program}.exe"
                page.stdin.write(f"hold {work / 'raise.jsonl'}\n".encode())
                page.stdin.flush()
                if not wait_until(lambda: held_counts(out.lines)[-1:] == [(1, 1)], 60):
                    failures.append(f"{step}: the raised hand did not hold the key and the button: {out.lines[-6:]}")
                    break
                mark = len(out.lines)
                windows.append(desktop.window(programs[program], f"{program}-{n + 1}"))
                windows.pop(0).finish()  # the one before closes with the new one in the foreground
                message = told.next(lambda line: line.startswith("{"), 30)
                if message is None:
                    failures.append(f"{step}: the page was not told within 30 s; orv said {errors.lines[-4:]}")
                    break
                message = json.loads(message)
                print(f"{step}: the page was told {message}")
                if message.get("program") != listed or ntpath.basename(message.get("configuration", "")) != configuration \
                        or message.get("why") != why:
                    failures.append(f"{step}: told {message}, expected {listed}, {configuration}, {why!r}")
                # The pose is still held and the page still sends it: only the switch lets them go.
                if not wait_until(lambda: (0, 0) in held_counts(out.lines)[mark:], 10):
                    failures.append(f"{step}: keys and buttons still held: {out.lines[mark:]}")
            page.stdin.write(b"quiet\n")
            page.stdin.flush()
            live.send_signal(signal.SIGINT)
            live.wait(timeout=60)
            print(f"orv live exited with {live.returncode}; it said {errors.lines[-3:]}")
            refused = [line for line in errors.lines if "refused" in line]
            if refused:
                failures.append(f"orv live refused the page's frames: {refused[:3]}")
            if held_counts(out.lines)[-1] != (0, 0):
                failures.append(f"held when orv live stopped: {out.lines[-6:]}")
        finally:
            for process in (page, live):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()
            for window in windows:
                window.close()
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
