#!/usr/bin/env python3
"""Runs the real soravel executable on an X display (xvfb-run) with its own configuration and
data folders, feeds it three now-playing lines through the Traktor listener's file mode, closes
it through its window (a WM_DELETE_WINDOW client message, which Qt turns into a close event) and
checks the session file it leaves: renamed, three rows, one tanda, an end time. A second run
ends with SIGTERM (a desktop log-out) and must leave the same kind of file. A third run starts on
a damaged configuration file, whose box waits for the DJ before any window exists; a SIGTERM then
must still end the program in order, and the log must tell what happened to the file. The first
run keeps its exception memo in Latin-1, as a spreadsheet saves it: the lookups must still name the
orchestra.

Usage: end_to_end.py SORAVEL_EXECUTABLE RECORDINGS_DB
"""

import ctypes
import ctypes.util
import glob
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

LINES = [
    "Francisco Canaro - Poema",
    "Carlos Di Sarli - Bahía Blanca",
    "Some Band - C-Cortina",
]
CONTROL_TITLE = "Soravel — Control"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def track_rows(folder):
    """Number of track rows in the single session file under folder, or None."""
    files = glob.glob(os.path.join(folder, "**", "*.db"), recursive=True)
    if len(files) != 1:
        return None
    try:
        con = sqlite3.connect("file:" + files[0] + "?mode=ro", uri=True, timeout=1)
        try:
            return con.execute("SELECT COUNT(*) FROM tracks").fetchone()[0]
        finally:
            con.close()
    except sqlite3.Error:
        return None


class ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


class X11:
    """Just enough Xlib, through ctypes, to find a top-level window by title and ask it to close."""

    def __init__(self):
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        self.lib = ctypes.CDLL(name)
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = lib.XOpenDisplay(None)
        if not self.dpy:
            fail("cannot open the X display " + os.environ.get("DISPLAY", "(unset)"))

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name.encode(), 0)

    def title(self, window):
        kind = ctypes.c_ulong()
        fmt = ctypes.c_int()
        count = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(
            self.dpy, window, self.atom("_NET_WM_NAME"), 0, 1024, 0, self.atom("UTF8_STRING"),
            ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
            ctypes.byref(data))
        if status != 0 or not data.value:
            return ""
        text = ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
        self.lib.XFree(data)
        return text

    def find(self, title, window=None, prefix=False):
        if window is None:
            window = self.lib.XDefaultRootWindow(self.dpy)
        root = ctypes.c_ulong()
        parent = ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.lib.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return None
        found = None
        ids = [children[i] for i in range(count.value)]
        if children:
            self.lib.XFree(children)
        for child in ids:
            name = self.title(child)
            if name == title or (prefix and name.startswith(title)):
                return child
            found = self.find(title, child, prefix)
            if found:
                return found
        return found

    def close(self, window):
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW")
        event.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.dpy)


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    soravel, store = sys.argv[1], sys.argv[2]
    if not os.path.exists(store):
        fail("no recordings store at " + store)
    run_round(soravel, store, LINES, "window", latin1_memo=True)
    # A log-out sends SIGTERM: the evening must be closed and renamed the same way.
    run_round(soravel, store, LINES[:1], "sigterm")
    run_startup_signal_round(soravel, store)


def run_startup_signal_round(soravel, store):
    with tempfile.TemporaryDirectory(prefix="soravel-e2e-") as tmp:
        config_dir = os.path.join(tmp, "config")
        data_dir = os.path.join(tmp, "data")
        sessions = os.path.join(tmp, "sessions")
        os.makedirs(config_dir)
        os.makedirs(data_dir)
        config = os.path.join(config_dir, "config.toml")
        damaged = ("dj_name = \"Test DJ\"\n[database]\npath = " + toml_string(store) +
                   "\n[session]\nlog_dir = " + toml_string(sessions) + "\n[display\n")
        with open(config, "w", encoding="utf-8") as f:
            f.write(damaged)
        env = dict(os.environ)
        env.update({"SORAVEL_CONFIG_DIR": config_dir, "SORAVEL_DATA_DIR": data_dir,
                    "QT_QPA_PLATFORM": "xcb", "HOME": tmp})
        out = open(os.path.join(tmp, "soravel.out"), "w+")
        proc = subprocess.Popen([soravel], env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            x11 = X11()
            wait_for(lambda: proc.poll() is None and x11.find("Settings", prefix=True), 60,
                     "the box about the damaged settings")
            if x11.find(CONTROL_TITLE):
                fail("the Control window exists while the start-up box waits")
            proc.send_signal(signal.SIGTERM)
            try:
                code = proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                fail("soravel did not end after SIGTERM during start-up")
            if code != 0:
                fail("soravel ended with status %d after SIGTERM during start-up" % code)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            out.close()
        log_path = os.path.join(data_dir, "logs", "soravel.log")
        if not os.path.exists(log_path):
            fail("no soravel.log at " + log_path)
        with open(log_path, encoding="utf-8") as f:
            log = f.read()
        if "not valid TOML" not in log or "config.toml.bad" not in log:
            fail("the damaged settings file is not reported in soravel.log:\n" + log)
        if "Signal 15 received" not in log:
            fail("the signal is not in soravel.log:\n" + log)
        with open(config + ".bad", encoding="utf-8") as f:
            if f.read() != damaged:
                fail("config.toml.bad does not hold the damaged file")
        # Nothing of the evening was begun, so nothing is left half-done.
        if glob.glob(os.path.join(sessions, "**", "session_*"), recursive=True):
            fail("a session file was left unfinished")
        print("ok (sigterm during start-up)")


def run_round(soravel, store, lines, how, latin1_memo=False):
    with tempfile.TemporaryDirectory(prefix="soravel-e2e-") as tmp:
        config_dir = os.path.join(tmp, "config")
        data_dir = os.path.join(tmp, "data")
        sessions = os.path.join(tmp, "sessions")
        now_playing = os.path.join(tmp, "nowplaying.txt")
        os.makedirs(config_dir)
        os.makedirs(data_dir)
        if latin1_memo:
            with open(os.path.join(data_dir, "user_exceptions.csv"), "wb") as f:
                f.write("title;artist;action;payload\r\nCorazón de oro;;cortina;\r\n"
                        .encode("latin-1"))
        with open(now_playing, "w", encoding="utf-8") as f:
            f.write("")
        with open(os.path.join(config_dir, "config.toml"), "w", encoding="utf-8") as f:
            f.write("dj_name = \"Test DJ\"\nvenue = \"Salon\"\nmilonga_name = \"Prueba\"\n\n"
                    "[listeners]\nactive = \"traktor\"\n\n"
                    "[listeners.traktor]\nmode = \"file\"\nfile_path = " + toml_string(now_playing)
                    + "\n\n[database]\npath = " + toml_string(store) + "\n\n"
                    "[session]\nlog_dir = " + toml_string(sessions) + "\n")
        env = dict(os.environ)
        env.update({"SORAVEL_CONFIG_DIR": config_dir, "SORAVEL_DATA_DIR": data_dir,
                    "QT_QPA_PLATFORM": "xcb", "HOME": tmp})
        log = open(os.path.join(tmp, "soravel.out"), "w+")
        proc = subprocess.Popen([soravel], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            x11 = X11()
            window = wait_for(lambda: proc.poll() is None and x11.find(CONTROL_TITLE), 60,
                              "the Control window")
            for n, line in enumerate(lines, start=1):
                with open(now_playing, "w", encoding="utf-8") as f:
                    f.write(line + "\n")
                wait_for(lambda: (track_rows(sessions) or 0) >= n, 30,
                         "row %d (%s) in the session file" % (n, line))
            if how == "window":
                x11.close(window)
            else:
                proc.send_signal(signal.SIGTERM)
            try:
                code = proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                fail("soravel did not end after its window was closed")
            if code != 0:
                fail("soravel exited with status %d" % code)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            log.seek(0)
            output = log.read()
            log.close()
        files = glob.glob(os.path.join(sessions, "**", "*.db"), recursive=True)
        if len(files) != 1:
            print(output, file=sys.stderr)
            fail("expected one session file, found %r" % files)
        path = files[0]
        if os.path.basename(path).startswith("session_"):
            fail("the session file was not renamed: " + path)
        con = sqlite3.connect("file:" + path + "?mode=ro", uri=True)
        rows = con.execute("SELECT title, is_cortina, orchestra FROM tracks "
                           "ORDER BY session_sequence").fetchall()
        tandas = con.execute("SELECT COUNT(*) FROM tandas").fetchone()[0]
        ended = con.execute("SELECT ended_at FROM sessions").fetchall()
        con.close()
        expected = [line.endswith("C-Cortina") for line in lines]
        if [bool(r[1]) for r in rows] != expected:
            fail("expected %d rows (cortinas: %r), found %r" % (len(lines), expected, rows))
        if tandas != 1:
            fail("expected one tanda, found %d" % tandas)
        if lines[0] == "Francisco Canaro - Poema" and "Canaro" not in (rows[0][2] or ""):
            fail("Poema was not identified with its orchestra: %r" % (rows[0],))
        if len(ended) != 1 or not ended[0][0]:
            fail("the session has no end time: %r" % ended)
        print("ok (%s): %s with %d rows, %d tanda" % (how, os.path.basename(path), len(rows), tandas))


if __name__ == "__main__":
    main()
