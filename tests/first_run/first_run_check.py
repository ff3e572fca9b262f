#!/usr/bin/env python3
"""A new user's first run, as the README tells it.

Clones this checkout into a fresh folder, runs the README's command
`scripts/run` there on a virtual X display (Xvfb) with a time limit, and checks
what the user meets: the bundled catalogue service answered, the main window
shows the service's home text and the demo exchange rates, and once the main
window is closed the script has stopped the service it started. Then, with
port 18080 held by a program that is no catalogue service, scripts/run must say
so in one line and end without opening a window.

    tests/first_run/first_run_check.py

Environment: FIRST_RUN_TIME_LIMIT (seconds, default 2700) bounds the whole
run, build included; FIRST_RUN_SCREENSHOT names a PNG file to keep a picture of
the screen with the main window; FIRST_RUN_CLONE names the clone a failed run
kept, to look into it again without a new build (its config.ini is removed
first, so the run is a first start again). Needs port 18080 free, git, Xvfb, xdotool,
xclip and ImageMagick (scripts/install-deps installs them).
"""

import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PORT = 18080
SCREEN = (1920, 1080)
TIME_LIMIT = float(os.environ.get("FIRST_RUN_TIME_LIMIT", "2700"))

MAIN_TITLE_PREFIX = "Vellora v"
# Places the program gives its controls, relative to the main window's central
# area (below the menu bar): the detail box and the euro rate box.
DETAIL_BOX = (454, 0, 538, 768)
EURO_RATE_BOX = (3, 590, 64, 32)
MAIN_WINDOW_AT = (50, 50)


class CheckFailed(Exception):
    pass


def say(text):
    print(f"first run: {text}", flush=True)


def port_open(port):
    with socket.socket() as sock:
        sock.settimeout(1)
        return sock.connect_ex(("127.0.0.1", port)) == 0


class Display:
    """An Xvfb server on a free display number and the tools that act on it."""

    def __init__(self, work):
        for number in range(90, 200):
            if Path(f"/tmp/.X11-unix/X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists():
                continue
            self.name = f":{number}"
            log = open(work / "xvfb.log", "wb")
            self.server = subprocess.Popen(
                ["Xvfb", self.name, "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                stdout=log, stderr=subprocess.STDOUT)
            for _ in range(100):
                if self.server.poll() is not None:
                    break
                if Path(f"/tmp/.X11-unix/X{number}").exists() and self.tool(["xdotool", "getdisplaygeometry"]).returncode == 0:
                    return
                time.sleep(0.1)
            self.stop()
        raise CheckFailed("no free X display for Xvfb between :90 and :199")

    def stop(self):
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()

    def env(self):
        env = dict(os.environ, DISPLAY=self.name)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def tool(self, arguments, stdin=None):
        return subprocess.run(arguments, env=self.env(), capture_output=True, input=stdin, timeout=30)

    def windows(self):
        """Visible top-level windows: (id, title, x, y, width, height)."""
        found = self.tool(["xdotool", "search", "--onlyvisible", "--name", ""])
        result = []
        for line in found.stdout.decode().split():
            geometry = self.tool(["xdotool", "getwindowgeometry", "--shell", line])
            name = self.tool(["xdotool", "getwindowname", line])
            if geometry.returncode != 0 or name.returncode != 0:
                continue
            values = dict(item.split("=", 1) for item in geometry.stdout.decode().split() if "=" in item)
            try:
                result.append((int(line), name.stdout.decode("utf-8", "replace").strip(), int(values["X"]),
                               int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])))
            except (KeyError, ValueError):
                continue
        return result

    def press(self, window_id, *keys):
        self.tool(["xdotool", "windowfocus", str(window_id)])
        self.tool(["xdotool", "key", "--clearmodifiers", *keys])

    def click(self, x, y):
        self.tool(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])

    def clipboard(self):
        result = self.tool(["xclip", "-o", "-selection", "clipboard"])
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None

    def screenshot(self):
        """The screen as rows of (r, g, b)."""
        raw = self.tool(["import", "-window", "root", "-depth", "8", "rgb:-"]).stdout
        width, height = SCREEN
        if len(raw) != width * height * 3:
            raise CheckFailed("could not take a screenshot of the virtual display")
        return lambda x, y: tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3])

    def save_picture(self, path):
        self.tool(["import", "-window", "root", str(path)])

    def request_close(self, window_id):
        """WM_DELETE_WINDOW, as a window manager sends for the close button."""
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

        connection = xlib.XOpenDisplay(self.name.encode())
        if not connection:
            raise CheckFailed("cannot connect to the virtual display")
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window_id
        event.client.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        xlib.XSendEvent(connection, window_id, 0, 0, ctypes.byref(event))
        xlib.XSync(connection, 0)
        xlib.XCloseDisplay(connection)


class LogFollower:
    """Prints the lines the run adds to its log, so a long build shows its progress."""

    def __init__(self, path):
        self.path = path
        self.offset = 0

    def follow(self):
        with open(self.path, "rb") as log:
            log.seek(self.offset)
            added = log.read()
        self.offset += len(added)
        for line in added.decode("utf-8", "replace").splitlines():
            print(f"  | {line}", flush=True)


def wait_until(condition, seconds, what, run=None, follower=None):
    deadline = min(time.monotonic() + seconds, START + TIME_LIMIT)
    while time.monotonic() < deadline:
        if follower:
            follower.follow()
        value = condition()
        if value:
            return value
        if run is not None and run.poll() is not None:
            if follower:
                follower.follow()
            raise CheckFailed(f"scripts/run ended (status {run.returncode}) before {what}")
        time.sleep(0.5)
    raise CheckFailed(f"timed out waiting for {what}")


def expected_euro_rate(clone):
    rates = json.loads((clone / "service/data/rates.json").read_text(encoding="utf-8"))
    for quotation in rates["quotations"]:
        if quotation["pjname"] == "1326":
            return "%.13g" % (float(quotation["rows"][0][2]) / 100)
    raise CheckFailed("the demo data has no euro rate")


def client_top(shot, main):
    """The first row below the menu bar, found in the column through the detail box."""
    _, _, x, y, _, _ = main
    column = x + DETAIL_BOX[0] + DETAIL_BOX[2] // 2
    menu_bar = shot(column, y + 1)
    for row in range(y + 2, y + 80):
        if shot(column, row) != menu_bar:
            return row
    raise CheckFailed("cannot find the main window's menu bar on the screen")


def check_first_run(work):
    clone = work / "vellora"
    reuse = os.environ.get("FIRST_RUN_CLONE")
    if reuse:
        clone = Path(reuse)
        say(f"using the earlier clone {clone}")
        (clone / "build/Release/config.ini").unlink(missing_ok=True)
    else:
        say(f"cloning {ROOT} into {clone}")
        subprocess.run(["git", "clone", "-q", str(ROOT), str(clone)], check=True)
    if port_open(PORT):
        raise CheckFailed(f"port {PORT} is in use; the first run needs it free")

    display = Display(work)
    run_log = work / "run.log"
    run = None
    try:
        say(f"running scripts/run on display {display.name} (time limit {int(TIME_LIMIT)} s, build included)")
        with open(run_log, "wb") as log:
            run = subprocess.Popen([str(clone / "scripts/run")], cwd=clone, env=display.env(), stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        follower = LogFollower(run_log)

        def main_window():
            for window in display.windows():
                if window[1].startswith(MAIN_TITLE_PREFIX):
                    return window
            return None

        main = wait_until(main_window, TIME_LIMIT, "the main window", run, follower)
        say(f"the main window is open: {main[1]}")

        # A first run shows the disclaimer (a message box with one button) and
        # then the update log, one after the other; the user closes each.
        # Untitled windows are not the program's (Xvfb's root shows as one).
        dismissed = set()

        def dialogs_dismissed():
            others = [w for w in display.windows() if w[0] != main[0] and w[1]]
            for window in others:
                dismissed.add(window[0])
                display.request_close(window[0])
            return not others and len(dismissed) >= 2

        wait_until(dialogs_dismissed, 60, "the disclaimer and the update log of a first start", run, follower)
        say(f"closed the {len(dismissed)} windows of a first start (the disclaimer and the update log)")

        service_log = clone / "build/Release/vellora-service.log"

        def home_text_served():
            text = service_log.read_text(encoding="utf-8", errors="replace") if service_log.exists() else ""
            return any("POST /index/api/watch_api_index 200" in line and "主页说明" in line
                       for line in text.splitlines())

        wait_until(home_text_served, 10, "the service to answer the home text's request")
        say("the bundled service answered the home text's request")

        main = main_window() or main
        shot = display.screenshot()
        top = client_top(shot, main)
        left = main[2] + DETAIL_BOX[0]
        background = shot(left + 3, top + DETAIL_BOX[3] - 4)
        inked = sum(1 for y in range(top + 4, top + DETAIL_BOX[3] - 4, 2) for x in range(left + 4, left + DETAIL_BOX[2] - 20, 2)
                    if shot(x, y) != background)
        if inked < 1500:
            raise CheckFailed(f"the detail box is empty ({inked} sampled pixels of text); the home text is missing")
        say(f"the detail box shows the home text ({inked} sampled pixels of text)")

        expected = expected_euro_rate(clone)

        def euro_rate():
            display.click(main[2] + EURO_RATE_BOX[0] + EURO_RATE_BOX[2] // 2, top + EURO_RATE_BOX[1] + EURO_RATE_BOX[3] // 2)
            display.press(main[0], "ctrl+a", "ctrl+c")
            text = display.clipboard()
            return text if text == expected else None

        wait_until(euro_rate, 20, f"the euro rate box to show the demo rate {expected}")
        say(f"the euro rate box shows {expected}")

        picture = os.environ.get("FIRST_RUN_SCREENSHOT")
        if picture:
            display.save_picture(picture)
            say(f"screenshot in {picture}")

        display.request_close(main[0])
        try:
            status = run.wait(60)
        except subprocess.TimeoutExpired:
            raise CheckFailed("scripts/run did not end within a minute of closing the main window")
        follower.follow()
        if status != 0:
            raise CheckFailed(f"scripts/run ended with status {status}")
        if port_open(PORT):
            raise CheckFailed(f"something still listens on port {PORT}: the service was not stopped")
        service_text = service_log.read_text(encoding="utf-8", errors="replace")
        if "vellora-service: stopping" not in service_text:
            raise CheckFailed("the service's log does not show it stopping")
        leftovers = [p for p in Path("/proc").glob("[0-9]*") if _exe_of(p).startswith(str(clone))]
        if leftovers:
            raise CheckFailed(f"processes of the clone still run: {[p.name for p in leftovers]}")
        say("closing the main window ended scripts/run, and the service it started has stopped")

        check_port_taken(clone, display)
    except CheckFailed:
        if run_log.exists():
            print("---- scripts/run output ----", flush=True)
            print(run_log.read_text(encoding="utf-8", errors="replace")[-6000:], flush=True)
        raise
    finally:
        if run is not None and run.poll() is None:
            os.killpg(run.pid, signal.SIGTERM)
            try:
                run.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
        display.stop()


def check_port_taken(clone, display):
    """Port 18080 held by something that is not a catalogue service: one clear line, no window."""
    with socket.socket() as foreign:
        foreign.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        foreign.bind(("127.0.0.1", PORT))
        foreign.listen(8)
        foreign.settimeout(0.2)
        run = subprocess.Popen([str(clone / "scripts/run")], cwd=clone, env=display.env(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
        deadline = time.monotonic() + 300
        while run.poll() is None and time.monotonic() < deadline:
            try:
                connection, _ = foreign.accept()
                connection.recv(65536)
                connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello")
                connection.close()
            except socket.timeout:
                pass
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGTERM)
            run.wait()
            raise CheckFailed("with port 18080 taken, scripts/run did not end")
        errors = run.stderr.read().decode("utf-8", "replace")
    said = [line for line in errors.splitlines() if "18080" in line]
    if run.returncode == 0 or len(said) != 1 or "not a Vellora catalogue service" not in said[0]:
        raise CheckFailed(f"with port 18080 taken, scripts/run ended with {run.returncode} and said: {errors!r}")
    say(f"with port 18080 taken by another program, scripts/run says: {said[0]}")


def _exe_of(process):
    try:
        return os.readlink(process / "exe")
    except OSError:
        return ""


START = time.monotonic()


def main():
    work = Path(tempfile.mkdtemp(prefix="vellora-first-run-"))
    try:
        check_first_run(work)
    except (CheckFailed, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
        say(f"FAILED: {failure}")
        say(f"the clone and the logs are kept in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    say("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
