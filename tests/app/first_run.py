#!/usr/bin/env python3
"""Runs the real soravel executable on an X display (xvfb-run) with an empty configuration folder,
so that it starts as on a new computer: the setup wizard must come before any other window.
Closing the wizard, or a SIGTERM (a log-out) while it waits, must end the program with status 0
and leave no configuration file, so the next launch asks again. A further launch goes through the
wizard with the keyboard (Enter moves on, the arrow keys pick French in the language list), with
VirtualDJ's data folder present: the wizard must switch to French at once, Finish must write the
choices, and the Control window must open in French.

Usage: first_run.py SORAVEL_EXECUTABLE
"""

import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time
import tomllib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import X11, fail, wait_for  # noqa: E402

WIZARD_TITLE = "Soravel — Setup"
WIZARD_TITLE_FR = "Soravel — Configuration"
CONTROL_TITLE = "Soravel — Control"
CONTROL_TITLE_FR = "Soravel — Contrôle"
DEFAULT_CYCLE = ["Tango", "Tango", "Vals", "Tango", "Tango", "Milonga"]


class KeyEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
        ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
        ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
        ("state", ctypes.c_uint), ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int),
    ]


class KeyXEvent(ctypes.Union):
    _fields_ = [("xkey", KeyEvent), ("pad", ctypes.c_long * 24)]


class Keyboard(X11):
    """Types keys into a window the way a window manager hands them over: sent to the window
    itself, so no window manager or input extension is needed on the test display."""

    KEY_PRESS, KEY_RELEASE = 2, 3

    def __init__(self):
        super().__init__()
        lib = self.lib
        lib.XStringToKeysym.restype = ctypes.c_ulong
        lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

    def key(self, window, name):
        code = self.lib.XKeysymToKeycode(self.dpy, self.lib.XStringToKeysym(name.encode()))
        if not code:
            fail("no key code for " + name)
        for kind, mask in ((self.KEY_PRESS, 1), (self.KEY_RELEASE, 2)):
            event = KeyXEvent()
            event.xkey.type = kind
            event.xkey.window = window
            event.xkey.root = self.lib.XDefaultRootWindow(self.dpy)
            event.xkey.time = 0
            event.xkey.keycode = code
            event.xkey.same_screen = 1
            self.lib.XSendEvent(self.dpy, window, 1, mask, ctypes.byref(event))
        self.lib.XFlush(self.dpy)
        # One key at a time, as a hand types: each reaches the page it was meant for.
        time.sleep(0.3)


def start(soravel, tmp):
    config_dir = os.path.join(tmp, "config")
    data_dir = os.path.join(tmp, "data")
    os.makedirs(data_dir, exist_ok=True)
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
        env.pop(name, None)
    env.update({"SORAVEL_CONFIG_DIR": config_dir, "SORAVEL_DATA_DIR": data_dir,
                "QT_QPA_PLATFORM": "xcb", "HOME": tmp})
    out = open(os.path.join(tmp, "soravel.out"), "w+")
    proc = subprocess.Popen([soravel], env=env, stdout=out, stderr=subprocess.STDOUT)
    return proc, out, os.path.join(config_dir, "config.toml")


def finish(proc, out, what):
    try:
        code = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        fail("soravel did not end after " + what)
    finally:
        out.seek(0)
        output = out.read()
        out.close()
    if code != 0:
        print(output, file=sys.stderr)
        fail("soravel ended with status %d after %s" % (code, what))


def cancel_round(soravel, how):
    with tempfile.TemporaryDirectory(prefix="soravel-first-run-") as tmp:
        proc, out, config = start(soravel, tmp)
        try:
            x11 = Keyboard()
            wizard = wait_for(lambda: proc.poll() is None and x11.find(WIZARD_TITLE), 60,
                              "the setup wizard")
            if x11.find(CONTROL_TITLE) or x11.find("Soravel — Now Playing"):
                fail("another window is open while the wizard waits")
            if how == "window":
                x11.close(wizard)
            else:
                # A log-out while the wizard waits.
                proc.send_signal(signal.SIGTERM)
            finish(proc, out, "the wizard was ended by " + how)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if os.path.exists(config):
            fail("a cancelled first run wrote " + config)
        print("ok (wizard ended by %s: status 0, no configuration file)" % how)


def finish_round(soravel):
    with tempfile.TemporaryDirectory(prefix="soravel-first-run-") as tmp:
        # VirtualDJ's own data folder: the wizard finds it and offers it first.
        os.makedirs(os.path.join(tmp, ".local", "share", "VirtualDJ"))
        proc, out, config = start(soravel, tmp)
        try:
            x11 = Keyboard()
            wizard = wait_for(lambda: proc.poll() is None and x11.find(WIZARD_TITLE), 60,
                              "the setup wizard")
            x11.key(wizard, "Return")           # welcome → language
            x11.key(wizard, "Down")             # System default → English
            x11.key(wizard, "Down")             # English → Français, applied at once
            wait_for(lambda: x11.find(WIZARD_TITLE_FR), 10, "the wizard in French")
            if os.path.exists(config):
                fail("the configuration was written before Finish")
            x11.key(wizard, "Return")           # language → DJ application
            x11.key(wizard, "Return")           # DJ application → tanda cycle
            x11.key(wizard, "Return")           # Finish
            control = wait_for(lambda: proc.poll() is None and x11.find(CONTROL_TITLE_FR), 60,
                               "the Control window in French")
            with open(config, "rb") as f:
                saved = tomllib.load(f)
            found = (saved.get("language"), saved.get("listeners", {}).get("active"),
                     saved.get("tanda", {}).get("cycle"))
            if found != ("fr", "virtualdj", DEFAULT_CYCLE):
                fail("config.toml holds %r, not the choices made" % (found,))
            x11.close(control)
            finish(proc, out, "the Control window was closed")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        print("ok (wizard finished in French: choices saved, Control window opened)")


def main():
    if len(sys.argv) != 2:
        fail(__doc__)
    cancel_round(sys.argv[1], "window")
    cancel_round(sys.argv[1], "sigterm")
    finish_round(sys.argv[1])


if __name__ == "__main__":
    main()
