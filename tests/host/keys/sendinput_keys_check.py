"""The sendinput key output under Wine: a Windows window that has the focus receives exactly the keys that
`orv replay --keys print` prints, for every session of the platformer example that presses keys, and a
held key comes up when orv gets Ctrl+C.

Run as: sendinput_keys_check.py ORV_EXE KEY_LOGGER_EXE SOURCE_DIR WORK_DIR WINE_COMMAND...
Starts its own X server (Xvfb) for Wine's windows and its own Wine prefix under WORK_DIR, so that Wine's
desktop has that display. Exits 77 (skipped) when Xvfb is not installed.
"""
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77
# The sessions that press keys: a single press, a hold, a repeat and a text.
SESSIONS = ["jump.jsonl", "lean.jsonl", "fire.jsonl", "cheer.jsonl"]
VK_PACKET = 0xE7
# Text characters that the back end sends as their keys.
TEXT_KEYS = {"\n": 13, "\t": 9, "\b": 8}


def windows_path(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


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


class Display:
    """An X server (Xvfb) of its own for Wine's windows, in `env["DISPLAY"]`; started again by `ensure()`
    when it is gone or never came up."""

    def __init__(self, xvfb, env):
        self.xvfb = xvfb
        self.env = env
        self.server = None
        self.ensure()

    def start(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen([self.xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                                        "800x600x24"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 32)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        number = number.decode().strip()
        if not number or self.server.poll() is not None:
            self.close()
            return False
        self.env["DISPLAY"] = ":" + number
        return True

    def ensure(self):
        """True when the display had to be started (again)."""
        if self.server is not None and self.server.poll() is None:
            return False
        for attempt in range(3):
            if self.start():
                return True
            print(f"Xvfb, attempt {attempt + 1}: no display came up")
            time.sleep(1)
        raise RuntimeError("Xvfb did not start")

    def close(self):
        if self.server is None:
            return
        if self.server.poll() is None:
            self.server.terminate()
        try:
            self.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.server = None


class Window:
    """The key logger's window, with the focus; its log is read after it has been told to finish."""

    def __init__(self, wine, logger, work, name, env, display):
        self.log = work / (name + ".log")
        self.stop = work / (name + ".stop")
        for path in (self.log, self.stop):
            if path.exists():
                path.unlink()
        # A window Wine opens while it is still setting up its desktop may be gone at once, and a window
        # without a display cannot open: tried five times, each on a display that is up, and after a first
        # failure with Wine's error messages shown.
        for attempt in range(5):
            if display.ensure() and attempt > 0:
                print("Xvfb was gone: started again, with a new Wine server for its display")
                subprocess.run(["wineserver", "-k"], env=env, check=False)
                subprocess.run(["wineserver", "-w"], env=env, check=False, timeout=300)
            attempt_env = env if attempt == 0 else dict(env, WINEDEBUG="err+all")
            self.process = subprocess.Popen(wine + [logger, windows_path(self.log), windows_path(self.stop)],
                                            env=attempt_env)
            try:
                self.wait_for("ready")
                return
            except RuntimeError as error:
                print(f"key logger, attempt {attempt + 1}: {error} (exit status {self.process.returncode}, "
                      f"display {env.get('DISPLAY')})")
                if attempt == 4:
                    raise
                time.sleep(2)

    def wait_for(self, line):
        deadline = time.monotonic() + 120
        while not (self.log.exists() and line + "\n" in self.log.read_text()):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.close()
                raise RuntimeError(f"the key logger did not log {line!r}")
            time.sleep(0.05)

    def finish(self):
        self.stop.touch()
        try:
            self.process.wait(timeout=60)
        finally:
            self.close()
        return self.log.read_text()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def main():
    orv, logger, source, work = sys.argv[1:5]
    wine = sys.argv[5:]
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        print("Xvfb is not installed (package xvfb): Wine has no display for the key logger's window")
        return SKIP
    work = pathlib.Path(work)
    work.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=str(work / "wine-prefix"), WINEDLLOVERRIDES="mscoree,mshtml=")
    display = Display(xvfb, env)
    failures = []
    try:
        # A new prefix is made by the first program Wine starts, and Wine restarts its server at the end of
        # that: make it first and wait for the server to end, so that the logger's window stays up.
        subprocess.run(wine + ["wineboot", "--init"], env=env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=300)
        platformer = pathlib.Path(source) / "examples" / "platformer"
        for session in SESSIONS:
            arguments = ["replay", "--quiet", windows_path(platformer / "platformer.json"),
                         windows_path(platformer / session)]
            printed = subprocess.run(wine + [orv] + arguments + ["--keys", "print"], env=env, capture_output=True,
                                     check=True, timeout=120).stdout.decode("utf-8")
            window = Window(wine, logger, work, session, env, display)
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
        window = Window(wine, logger, work, "interrupted", env, display)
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
    finally:
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        display.close()
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
