#!/usr/bin/env python3
"""Writes the zip archives the restore tests unpack: made with Python's zipfile,
an independent writer, with good entries and hostile ones (path traversal,
absolute names, drives, links, special files, damaged data).

    python3 tools/make_restore_archives.py   # writes tests/operator/data/restore/*.zip
"""
import os
import stat
import zipfile

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "operator", "data", "restore")
WHEN = (2025, 3, 3, 14, 7, 0)


def entry(name, mode=stat.S_IFREG | 0o644, system=3):
    info = zipfile.ZipInfo(name, WHEN)
    info.create_system = system
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def userdata():
    with zipfile.ZipFile(os.path.join(OUT, "userdata.zip"), "w") as z:
        z.writestr(entry("conf/Korvane.pal"), "[Palette]\r\nCount=1\r\n")
        z.writestr(entry("conf/KORVANE.GLB"), "var Dicke: Double;\r\n")
        z.writestr(entry("ldf/", stat.S_IFDIR | 0o755), "")
        z.writestr(entry("ldf/P1.LDF"), "panel one")
        z.writestr(entry("ldf/sub/P2.LDF"), "panel two")
        # the older archives kept a leading program folder and Windows separators
        z.writestr(entry("KORVANE\\ldf\\P3.LDF", system=0), "panel three")
        z.writestr(entry("ldf/empty.LDF"), "")


def hostile():
    with zipfile.ZipFile(os.path.join(OUT, "hostile.zip"), "w") as z:
        for name in ["../x.LDF", "/abs.LDF", "ldf/../../b.LDF", "ldf/a/../../../c.LDF",
                     "C:/win.LDF", "ldf\\..\\..\\d.LDF", "ldf/\x01ctl.LDF", "Backup/OLD.ZIP"]:
            z.writestr(entry(name), "escaped: " + name)
        z.writestr(entry("ldf/link.LDF", stat.S_IFLNK | 0o777), "/etc/passwd")
        z.writestr(entry("ldf/fifo.LDF", stat.S_IFIFO | 0o644), "")
        # not refused, but never written by a restore
        z.writestr(entry("conf/EXTRAS.MNU"), "[Items]\r\nCount=1\r\nCommand1=/bin/sh\r\n")
        z.writestr(entry("BIN/korvane", stat.S_IFREG | 0o755), "#!/bin/sh\n")
        z.writestr(entry("ldf/tool.exe"), "MZ")
        z.writestr(entry("ldf/GOOD.LDF"), "good")


def damaged():
    path = os.path.join(OUT, "damaged.zip")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(entry("ldf/OK.LDF"), "fine")
        bad = entry("ldf/BAD.LDF")
        bad.compress_type = zipfile.ZIP_STORED
        z.writestr(bad, "0123456789")
    data = bytearray(open(path, "rb").read())
    at = data.find(b"0123456789")
    data[at + 3] ^= 0x55  # the stored bytes no longer match their CRC
    open(path, "wb").write(bytes(data))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    userdata()
    hostile()
    damaged()
