#!/usr/bin/env python3
"""Writes the example BBS tree under examples/.

Every DOS text file gets CR LF line ends; QUORVANE.MNU is code page 437;
PCBOARD.SYS and USERS are the binary records the door reads (the offsets are
listed in examples/bbs/PCB/README.md and in the constants below).

    scripts/make_examples.py            rewrite examples/ in this checkout
    scripts/make_examples.py --out DIR  write the same tree into DIR
"""

import argparse
import os
import struct
import sys

BBS_NAME = "Example BBS"
SYSOP = "Sysop Example"

# The caller of the remote examples, and the sysop who logs on locally.
CALLER = {"first": "Mara", "last": "Quill", "city": "Lisbon, Portugal",
          "level": 20, "minutes": 45, "record": 2}
LOCAL = {"first": "Sysop", "last": "Example", "city": "Example City",
         "level": 255, "minutes": 60, "record": 1}

MENU = [
    "English,0", "Deutsch,0", "Espa\u00f1ol,0", "Fran\u00e7ais,0", "Portugu\u00eas,0",
    "Italiano,0", "Nederlands,0", "Svenska,0", "Norsk,0", "Dansk,0", "Suomi,0",
    "T\u00fcrk\u00e7e,0", "Polski,0", "Magyar,0", "Catal\u00e0,0", "Galego,0",
    "Euskara,0", "Afrikaans,0", "Kiswahili,0", "Bahasa Indonesia,0", "Latina,10",
    "Esperanto,10", "Cymraeg,0", "Gaeilge,0", "Klingon,50", "Pirate Speak,100",
    "Sysop's Own,255",
]

# PCBOARD.SYS: one 128-byte record; the bytes the door reads.
PCB_SIZE = 128
PCB_GRAPHICS = 11      # 1 byte, "Y" = ANSI
PCB_CONNECT = 18       # 5 bytes, connect speed as text ("Local" = no caller line)
PCB_RECORD = 23        # 16-bit little-endian, caller's record in USERS (from 1)
PCB_NAME = 84          # 25 bytes, full name, blank padded
PCB_MINUTES = 109      # 16-bit little-endian, minutes left
PCB_PORT = 125         # 1 byte, COM port as a digit ("0" = none)

# USERS: 400-byte records, record 1 first.
USERS_SIZE = 400
USERS_NAME = 0         # 25 bytes; only for orientation, the door does not read it
USERS_LEVEL = 107      # 1 byte, security level 0..255

USERS = [("SYSOP EXAMPLE", 255), ("MARA QUILL", 20), ("OTTO NOVAK", 0)]


def dos_text(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def door_record(label, language):
    assert len(label) == 10
    record = label.encode("ascii") + struct.pack("<h", language) + \
        b"Quorvane example door record. "
    assert len(record) == 42
    return record


def callers_log(title):
    return dos_text([title])


def door_cfg(kind, base, locked):
    return dos_text([kind, base, BBS_NAME, "Quorvane language selector", str(locked)])


def full(who):
    return who["first"] + " " + who["last"]


def door_sys(remote):
    who = CALLER if remote else LOCAL
    return dos_text([
        "COM1:" if remote else "COM0:",
        "28800" if remote else "0",
        "8", "1",
        "38400" if remote else "0",
        "Y", "N", "N", "N",
        full(who), who["city"], "555-0142", "555-0143", "NOT-USED",
        str(who["level"]), "12", "12-20-26", str(who["minutes"] * 60), str(who["minutes"]),
        "GR", "24", "N", "1", "1", "12-31-27", str(who["record"]), "Z",
        "0", "0", "0", "9999",
    ])


def dorinfo1_def(remote):
    who = CALLER if remote else LOCAL
    return dos_text([
        BBS_NAME.upper(), "SYSOP", "EXAMPLE",
        "COM1" if remote else "COM0",
        "19200 BAUD,N,8,1" if remote else "0 BAUD,N,8,1",
        "0", who["first"].upper(), who["last"].upper(), who["city"].upper(),
        "1", str(who["level"]), str(who["minutes"]),
    ])


def callinfo_bbs(remote):
    who = CALLER if remote else LOCAL
    lines = [full(who), "4" if remote else "5", who["city"], str(who["level"]),
             str(who["minutes"]), "COLOR"]
    lines += ["0"] * 22                         # lines 7-28
    lines.append("COM1" if remote else "COM0")  # line 29
    lines += ["0"] * 5                          # lines 30-34
    lines.append("0")                           # line 35
    return dos_text(lines)


def sfdoors_dat(remote):
    who = CALLER if remote else LOCAL
    lines = [str(who["record"]), full(who), "NOT-USED", who["first"],
             "19200" if remote else "0", "1" if remote else "0",
             str(who["minutes"]), "0", "0", "TRUE", str(who["level"])]
    lines += ["0"] * 12                         # lines 12-23
    lines.append("0")                           # line 24
    return dos_text(lines)


def tribbs_sys(remote):
    who = CALLER if remote else LOCAL
    return dos_text([
        str(who["record"]), full(who), "NOT-USED", str(who["level"]), "N", "Y",
        str(who["minutes"]), "555-0142", who["city"], "01/31/90", "1",
        "1" if remote else "0", "19200" if remote else "0", "38400" if remote else "0",
        "Y", "Y", "Y", BBS_NAME, SYSOP,
    ])


def chain_txt(remote):
    who = CALLER if remote else LOCAL
    return dos_text([
        str(who["record"]), who["first"].upper(), full(who), "", "36", "F", "0",
        "12/20/26", "80", "25", str(who["level"]), "0", "0" if remote else "1",
        "1", "1" if remote else "0",
        # WWIV writes the seconds with a fraction; the door drops it.
        "%d.00" % (who["minutes"] * 60) if remote else str(who["minutes"] * 60),
        "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "20261221.LOG",
        "19200" if remote else "0", "1" if remote else "0",
        BBS_NAME, SYSOP,
    ])


def door32_sys(remote):
    who = CALLER if remote else LOCAL
    return dos_text([
        "2" if remote else "0",      # comm type
        "5" if remote else "0",      # socket handle
        "38400" if remote else "0",  # speed
        "Example BBS 1.0",
        str(who["record"]), full(who),
        "Quill" if remote else "Sysop",
        str(who["level"]), str(who["minutes"]), "1", "1",
    ])


def pcboard_sys(remote):
    who = CALLER if remote else LOCAL
    record = bytearray(b" " * PCB_SIZE)
    record[PCB_GRAPHICS] = ord("Y")
    record[PCB_CONNECT:PCB_CONNECT + 5] = b"19200" if remote else b"Local"
    record[PCB_RECORD:PCB_RECORD + 2] = struct.pack("<h", who["record"])
    record[PCB_NAME:PCB_NAME + 25] = full(who).upper().encode("ascii").ljust(25)
    record[PCB_MINUTES:PCB_MINUTES + 2] = struct.pack("<h", who["minutes"])
    record[PCB_PORT] = ord("1" if remote else "0")
    return bytes(record)


def users_file():
    data = bytearray()
    for name, level in USERS:
        record = bytearray(USERS_SIZE)
        record[USERS_NAME:USERS_NAME + 25] = name.encode("ascii").ljust(25)
        record[USERS_LEVEL] = level
        data += record
    return bytes(data)


# BBS type, drop files, locked speed of the remote variant.
KINDS = [
    ("GAP", [("DOOR.SYS", door_sys)], 38400),
    ("PCB", [("PCBOARD.SYS", pcboard_sys), ("USERS", lambda remote: users_file())], 0),
    ("SF", [("SFDOORS.DAT", sfdoors_dat)], 0),
    ("RBBS", [("DORINFO1.DEF", dorinfo1_def)], 0),
    ("WC", [("CALLINFO.BBS", callinfo_bbs)], 0),
    ("TRIBBS", [("TRIBBS.SYS", tribbs_sys)], 0),
    ("WWIV", [("CHAIN.TXT", chain_txt)], 0),
    ("DOOR32", [("DOOR32.SYS", door32_sys)], 0),
]


def tree():
    """Path (relative, with /) -> bytes, for every generated file."""
    files = {
        "door.cfg": dos_text(["GAP", ".", BBS_NAME, "Quorvane language selector", "0"]),
        "DOOR.SYS": dos_text([
            "COM0:", "0", "8", "1", "19200", "Y", "Y", "Y", "Y", SYSOP, "Example City",
            "555-0100", "555-0101", "secret-not-used", "10", "1", "12-21-26", "3600",
            "60", "GR", "23", "Y", "", "", "0", "0", "0", "0", "0", "0", "12-21-26", "0",
        ]),
        "QUORVANE.MNU": dos_text(MENU),
        "NWORK/DOORS.TMP": door_record("NODE01USER", 1),
        "NWORK/CALLERS.LOG": callers_log("Example BBS callers log"),
    }
    for kind, drops, locked in KINDS:
        for variant, remote in (("remote", True), ("local", False)):
            folder = "bbs/%s/%s/" % (kind, variant)
            base = "BBS\\%s\\%s" % (kind, variant.upper())
            files[folder + "door.cfg"] = door_cfg(kind, base, locked if remote else 0)
            for name, make in drops:
                files[folder + name] = make(remote)
            label = ("%s %s" % (kind, variant.upper()))[:10].ljust(10)
            files[folder + "NWORK/DOORS.TMP"] = door_record(label, 1 if remote else 2)
            files[folder + "NWORK/CALLERS.LOG"] = callers_log(
                "%s callers log, %s %s node" % (BBS_NAME, kind, variant))
    return files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "examples"),
                        help="directory to write the tree into (default: examples/)")
    out = parser.parse_args().out
    for path, data in sorted(tree().items()):
        target = os.path.join(out, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
