#!/usr/bin/env python3
"""Kills the real soravel with SIGKILL at random points of an evening and checks that nothing the
program had written is lost.

The program runs on an X display (xvfb-run) in the Traktor listener's file mode, with its own
folders kept for the whole campaign. Each round starts it, sometimes kills it while it is still
starting, otherwise feeds it now-playing lines at random intervals and, in some rounds, clicks a
candidate in the Live tab's Correction table as the DJ does; then it is killed at a random moment.
A row counts as acknowledged once it can be read from the session file. After every kill:

- every session file passes PRAGMA integrity_check;
- every acknowledged row is still there (matched by its evening's start time and its sequence),
  except in an evening that held nothing but cortinas outside any tanda: the start-up clean-up
  removes such a file on purpose;
- the next start closes the killed evening (an end time, a readable name) and records a new one.

Usage: kill_campaign.py SORAVEL RECORDINGS_DB [--kills N] [--seed S] [--keep DIR]
The test suite runs a short campaign (10 kills); scripts/kill-campaign.sh runs the full one.
"""

import argparse
import glob
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import CONTROL_TITLE, X11, fail, toml_string, wait_for  # noqa: E402

LINES = [
    "Francisco Canaro - Poema",
    "Carlos Di Sarli - Bahía Blanca",
    "Juan D'Arienzo - Paciencia",
    "Some Band - C-Cortina",
    "Osvaldo Pugliese - La yumba",
    "Anibal Troilo - Toda mi vida",
    "Ricardo Tanturi - Recuerdo",
    "Other Band - C-Cortina",
    "Rodolfo Biagi - Quejas de bandoneón",
    "Miguel Caló - Milonga que peina canas",
]


def session_files(folder):
    return sorted(glob.glob(os.path.join(folder, "**", "*.db"), recursive=True))


def connect(path):
    return sqlite3.connect("file:" + path + "?mode=ro", uri=True, timeout=2)


def read_rows(path):
    """{(evening start, sequence): is a cortina outside any tanda} of one file, or None while it
    cannot be read."""
    try:
        con = connect(path)
        try:
            started = con.execute("SELECT started_at FROM sessions").fetchall()
            if len(started) != 1:
                return {}
            rows = con.execute("SELECT session_sequence, is_cortina AND tanda_id IS NULL "
                               "FROM tracks").fetchall()
            return {(started[0][0], seq): bool(loose) for seq, loose in rows}
        finally:
            con.close()
    except sqlite3.Error:
        return None


def all_rows(folder):
    rows = {}
    for path in session_files(folder):
        found = read_rows(path)
        if found:
            rows.update(found)
    return rows


def check_files(folder, acknowledged, round_no):
    for path in session_files(folder):
        con = connect(path)
        try:
            verdict = con.execute("PRAGMA integrity_check").fetchall()
        finally:
            con.close()
        if verdict != [("ok",)]:
            fail("round %d: %s fails the integrity check: %r" % (round_no, path, verdict))
    present = all_rows(folder)
    evenings = {key[0] for key in present}
    by_evening = {}
    for key, loose in acknowledged.items():
        by_evening.setdefault(key[0], []).append(loose)
    # Cortinas alone are no record of an evening; the clean-up at start-up removes that file.
    removed_on_purpose = {evening for evening, rows in by_evening.items()
                          if evening not in evenings and all(rows)}
    lost = [key for key in acknowledged
            if key not in present and key[0] not in removed_on_purpose]
    if lost:
        fail("round %d: acknowledged rows lost after the kill: %r" % (round_no, lost))


def live_file(folder):
    live = [p for p in session_files(folder) if os.path.basename(p).startswith("session_")]
    return live[0] if len(live) == 1 else None


def check_closed(folder, round_no):
    """Once the next run's window is up, no evening but the live one is left unclosed."""
    for path in session_files(folder):
        if os.path.basename(path).startswith("session_"):
            continue
        con = connect(path)
        try:
            ended = con.execute("SELECT ended_at FROM sessions").fetchall()
        finally:
            con.close()
        if len(ended) != 1 or not ended[0][0]:
            fail("round %d: %s was not closed at the next start: %r" % (round_no, path, ended))


class Campaign:
    def __init__(self, soravel, store, root, rng):
        self.soravel = soravel
        self.rng = rng
        self.config_dir = os.path.join(root, "config")
        self.data_dir = os.path.join(root, "data")
        self.sessions = os.path.join(root, "sessions")
        self.now_playing = os.path.join(root, "nowplaying.txt")
        self.out_path = os.path.join(root, "soravel.out")
        for folder in (self.config_dir, self.data_dir, self.sessions):
            os.makedirs(folder, exist_ok=True)
        with open(self.now_playing, "w", encoding="utf-8"):
            pass
        with open(os.path.join(self.config_dir, "config.toml"), "w", encoding="utf-8") as f:
            f.write("dj_name = \"Test DJ\"\nvenue = \"Salon\"\nmilonga_name = \"Prueba\"\n\n"
                    "[listeners]\nactive = \"traktor\"\n\n"
                    "[listeners.traktor]\nmode = \"file\"\nfile_path = "
                    + toml_string(self.now_playing) + "\n\n[database]\npath = "
                    + toml_string(store) + "\n\n[session]\nlog_dir = "
                    + toml_string(self.sessions) + "\n")
        self.env = dict(os.environ)
        self.env.update({"SORAVEL_CONFIG_DIR": self.config_dir, "SORAVEL_DATA_DIR": self.data_dir,
                         "QT_QPA_PLATFORM": "xcb", "HOME": root})
        self.x11 = X11()
        self.xdotool = shutil.which("xdotool")
        self.acknowledged = {}
        self.fed = 0
        self.stats = {"kills": 0, "during start-up": 0, "while tracks arrive": 0,
                      "during a correction": 0, "corrections clicked": 0}

    def start(self):
        out = open(self.out_path, "a")
        proc = subprocess.Popen([self.soravel], env=self.env, stdout=out, stderr=subprocess.STDOUT)
        out.close()
        return proc

    def wait_window(self, proc):
        return wait_for(lambda: proc.poll() is None and self.x11.find(CONTROL_TITLE), 60,
                        "the Control window")

    def acknowledge(self):
        rows = all_rows(self.sessions)
        self.acknowledged.update(rows)
        return rows

    def feed_line(self):
        # A changed line is a new track; the counter keeps two plays of one line apart.
        line = LINES[self.fed % len(LINES)]
        self.fed += 1
        with open(self.now_playing, "w", encoding="utf-8") as f:
            f.write(line + "\n")

    def rows_in_live(self):
        path = live_file(self.sessions)
        return len(read_rows(path) or {}) if path else 0

    def click_candidate(self, window):
        """Live tab, then one of the first candidates of the newest lookup, as the DJ does."""
        if not self.xdotool:
            return False
        w = str(window)
        subprocess.run([self.xdotool, "windowsize", w, "1040", "660"], check=False)
        subprocess.run([self.xdotool, "windowactivate", "--sync", w], check=False,
                       stderr=subprocess.DEVNULL)
        subprocess.run([self.xdotool, "mousemove", "--window", w, "106", "35", "click", "1"],
                       check=False)
        time.sleep(0.3)
        row_y = str(self.rng.choice([273, 303, 333]))
        subprocess.run([self.xdotool, "mousemove", "--window", w, "640", row_y, "click", "1"],
                       check=False)
        self.stats["corrections clicked"] += 1
        return True

    def round(self, round_no):
        proc = self.start()
        kind = self.rng.choices(["start-up", "tracks", "correction"], [2, 5, 3])[0]
        try:
            if kind == "start-up":
                time.sleep(self.rng.uniform(0.0, 2.5))
                self.stats["during start-up"] += 1
            else:
                window = self.wait_window(proc)
                # The killed evening is closed by this start, before its window shows.
                check_closed(self.sessions, round_no)
                for _ in range(self.rng.randint(1, 3)):
                    have = self.rows_in_live()
                    self.feed_line()
                    if self.rng.random() < 0.3:
                        # Kill while this track may be on its way into the file.
                        time.sleep(self.rng.uniform(0.0, 1.2))
                        break
                    wait_for(lambda: self.rows_in_live() > have, 30, "the new track's row")
                    self.acknowledge()
                if kind == "correction" and self.rows_in_live() > 0:
                    self.click_candidate(window)
                    time.sleep(self.rng.uniform(0.0, 0.6))
                    self.stats["during a correction"] += 1
                else:
                    self.stats["while tracks arrive"] += 1
                self.acknowledge()
        finally:
            if proc.poll() is None:
                proc.send_signal(signal.SIGKILL)
            proc.wait()
        self.stats["kills"] += 1
        check_files(self.sessions, self.acknowledged, round_no)

    def finish(self):
        """A normal evening after the last kill: it starts, records and closes as usual."""
        proc = self.start()
        try:
            window = self.wait_window(proc)
            check_closed(self.sessions, -1)
            have = self.rows_in_live()
            self.feed_line()
            wait_for(lambda: self.rows_in_live() > have, 30, "a row of the new evening")
            self.x11.close(window)
            code = proc.wait(timeout=30)
            if code != 0:
                fail("the last run exited with status %d" % code)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        check_files(self.sessions, self.acknowledged, -1)
        if live_file(self.sessions):
            fail("the last evening was not closed under a readable name")
        check_closed(self.sessions, -1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("soravel")
    parser.add_argument("store")
    parser.add_argument("--kills", type=int, default=10)
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("--keep", help="run in this folder and keep it")
    args = parser.parse_args()
    if not os.path.exists(args.store):
        fail("no recordings store at " + args.store)
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="soravel-kill-") as tmp:
        root = args.keep or tmp
        os.makedirs(root, exist_ok=True)
        campaign = Campaign(args.soravel, args.store, root, rng)
        for n in range(1, args.kills + 1):
            campaign.round(n)
        campaign.finish()
        files = session_files(campaign.sessions)
        print("ok: %s; %d acknowledged rows, none lost; %d session files, all intact"
              % (", ".join("%s %d" % kv for kv in campaign.stats.items()),
                 len(campaign.acknowledged), len(files)))


if __name__ == "__main__":
    main()
