"""A Wine desktop of its own for the Windows output tests: an X server (Xvfb) for Wine's windows, a Wine
prefix under the test's work folder, and the logger windows (key or pointer logger) that record what a
window receives.

    if xvfb_missing("the key logger's window"):
        return SKIP
    with WineDesktop(wine, work) as desktop:
        window = desktop.window(logger, "name")   # up, with the focus; .finish() returns its log
        subprocess.run(wine + [orv, ...], env=desktop.env)
"""
import os
import pathlib
import shutil
import subprocess
import time


def xvfb_missing(what):
    """True, having said why, when Xvfb is not installed: Wine then has no display for `what`."""
    if shutil.which("Xvfb") is not None:
        return False
    print(f"Xvfb is not installed (package xvfb): Wine has no display for {what}")
    return True


def windows_path(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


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
    """A logger's window, with the focus; its log is read after it has been told to finish."""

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
                print(f"{pathlib.Path(logger).name}, attempt {attempt + 1}: {error} (exit status {self.process.returncode}, "
                      f"display {env.get('DISPLAY')})")
                if attempt == 4:
                    raise
                time.sleep(2)

    def wait_for(self, line):
        deadline = time.monotonic() + 120
        while not (self.log.exists() and line + "\n" in self.log.read_text()):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.close()
                raise RuntimeError(f"the logger did not log {line!r}")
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




class WineDesktop:
    """The display and the Wine prefix, made on entering and ended (the Wine server killed, the display
    closed) on leaving; `env` is the environment to run Wine programs in."""

    def __init__(self, wine, work):
        self.wine = wine
        self.work = pathlib.Path(work)
        self.work.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=str(self.work / "wine-prefix"),
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.display = None

    def __enter__(self):
        self.display = Display(shutil.which("Xvfb"), self.env)
        try:
            # A new prefix is made by the first program Wine starts, and Wine restarts its server at the end
            # of that: make it first and wait for the server to end, so that a logger's window stays up.
            subprocess.run(self.wine + ["wineboot", "--init"], env=self.env, check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env, check=True, timeout=300)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def window(self, logger, name):
        return Window(self.wine, str(logger), self.work, name, self.env, self.display)

    def __exit__(self, *exception):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        self.display.close()
        return False
