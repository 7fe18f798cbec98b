#!/usr/bin/env python3
"""Installs the build tree into a temporary prefix, as the Debian package takes it, and checks what
lands there: the programs, the broadcast helper in the application's own program folder, the
shipped data, the theme icons at the sizes they claim, and a desktop entry and AppStream metainfo
that name what is installed and that the desktop's own validators accept. The installed programs
must run from that prefix and use the data installed with them.

Exits 77 (skipped) when the validators are not installed, after every other check passed.

Usage: install_tree.py BUILD_DIR
"""

import configparser
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

APP_ID = "io.github.soravel.Soravel"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)
    if result.returncode != 0:
        fail("%s exited with %d:\n%s%s" % (" ".join(command), result.returncode, result.stdout,
                                          result.stderr))
    return result.stdout


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        fail(path + " is not a PNG file")
    return struct.unpack(">II", head[16:24])


def check_files(prefix):
    expected = [
        "bin/soravel", "bin/soravel-cli", "libexec/soravel/traktor_nowplaying",
        "share/soravel/recordings.db",
        "share/soravel/source/title.csv", "share/soravel/source/orchestra.csv",
        "share/soravel/source/singer.csv", "share/soravel/source/exceptions.csv",
        "share/soravel/licenses/tango-discographies/LICENSE",
        "share/soravel/licenses/tango-discographies/NOTICE",
        "share/soravel/icons/Soravel_128.png",
        "share/applications/%s.desktop" % APP_ID, "share/metainfo/%s.metainfo.xml" % APP_ID,
        "share/icons/hicolor/scalable/apps/soravel.svg",
        "share/doc/soravel/copyright",
    ]
    missing = [p for p in expected if not os.path.isfile(os.path.join(prefix, p))]
    if missing:
        fail("not installed: " + ", ".join(missing))
    for program in ("bin/soravel", "bin/soravel-cli", "libexec/soravel/traktor_nowplaying"):
        if not os.access(os.path.join(prefix, program), os.X_OK):
            fail(program + " is not executable")
    # On everyone's PATH a program only soravel starts would be one more command to trip over.
    if os.path.exists(os.path.join(prefix, "bin/traktor_nowplaying")):
        fail("the broadcast helper is installed in bin")
    for size in ICON_SIZES:
        icon = os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/soravel.png" % (size, size))
        if not os.path.isfile(icon):
            fail("no %dpx theme icon" % size)
        if png_size(icon) != (size, size):
            fail("the %dpx theme icon is %dx%d" % ((size,) + png_size(icon)))


def check_desktop_entry(prefix):
    path = os.path.join(prefix, "share/applications/%s.desktop" % APP_ID)
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    group = entry["Desktop Entry"]
    program = group["Exec"].split()[0]
    if not os.path.isfile(os.path.join(prefix, "bin", program)):
        fail("the desktop entry starts %s, which is not installed in bin" % program)
    if group["Icon"] != "soravel":
        fail("the desktop entry names the icon %s, the theme has soravel" % group["Icon"])
    return path


def check_metainfo(prefix, version):
    path = os.path.join(prefix, "share/metainfo/%s.metainfo.xml" % APP_ID)
    root = ET.parse(path).getroot()
    if root.findtext("id") != APP_ID:
        fail("the metainfo's id is %s" % root.findtext("id"))
    launchable = root.findtext("launchable")
    if not os.path.isfile(os.path.join(prefix, "share/applications", launchable)):
        fail("the metainfo launches %s, which is not installed" % launchable)
    releases = root.findall("releases/release")
    if not releases or releases[0].get("version") != version:
        fail("the metainfo's newest release is %s, the program is %s" %
             (releases[0].get("version") if releases else "missing", version))
    if not root.findall("screenshots/screenshot/image"):
        fail("the metainfo shows no screenshot")
    return path


def check_programs_run(prefix, home):
    """The installed programs start from the prefix and resolve with the data installed there."""
    env = dict(os.environ)
    env.update({"HOME": home, "SORAVEL_CONFIG_DIR": os.path.join(home, "config"),
                "SORAVEL_DATA_DIR": os.path.join(home, "data"), "QT_QPA_PLATFORM": "offscreen"})
    version = run([os.path.join(prefix, "bin/soravel"), "--version"], env=env, cwd=home).split()
    if len(version) < 2 or version[0] != "Soravel":
        fail("soravel --version printed %r" % " ".join(version))
    # An installed program takes the store installed beside it before any other.
    out = run([os.path.join(prefix, "bin/soravel-cli"), "resolve", "--no-user-data",
               "--title", "Poema", "--artist", "Francisco Canaro"], env=env, cwd=home)
    lines = [line for line in out.splitlines() if line.strip()]
    if len(lines) != 1:
        fail("soravel-cli resolve printed %r" % out)
    result = json.loads(lines[0])
    if result.get("record_id") is None or "Canaro" not in (result.get("orchestra") or ""):
        fail("the installed soravel-cli did not find the recording in its store: %r" % result)
    return version[1]


def main():
    if len(sys.argv) != 2:
        fail("usage: install_tree.py BUILD_DIR")
    build = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="soravel-install-") as tmp:
        prefix = os.path.join(tmp, "prefix")
        run(["cmake", "--install", build, "--prefix", prefix])
        check_files(prefix)
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        version = check_programs_run(prefix, home)
        desktop = check_desktop_entry(prefix)
        metainfo = check_metainfo(prefix, version)

        validators = [("desktop-file-validate", [desktop]),
                      ("appstreamcli", ["validate", "--no-net", "--explain", metainfo])]
        missing = [name for name, _ in validators if not shutil.which(name)]
        for name, args in validators:
            if name not in missing:
                print(run([name] + args).strip())
        if missing:
            print("SKIPPED: not installed: " + ", ".join(missing))
            sys.exit(77)
    print("install tree OK")


if __name__ == "__main__":
    main()
