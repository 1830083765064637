#!/usr/bin/env python3
"""The doors of files, kept by the build.

A file is opened, read, written, renamed, removed, made or measured only in
its homes: the one reader, the one writer, the names' lookup and the few
units that speak to what is no file of the user (sockets, serial devices).
Code pages are converted only by the text coding, and the record of files
refused at load is written only by the one reader. Everywhere else such a
call is a second road around a home, and this check fails on it.

  doorcheck.py SOURCE_DIR    check the program's sources, exit 1 on a call outside its homes
  doorcheck.py --selftest    add a raw open outside the homes to a copy and expect the check to see it
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The program's folders (tools/, tests/ and bench/ are not the program).
PROGRAM = ["foundation", "platform", "machine", "items", "document", "scripting", "formkit", "editor",
           "operator", "app"]

# The homes, and what each may do that nobody else does.
HOMES = {
    "foundation/paths.cpp": "names looked up on disk (ResolvePath, FileExists)",
    "foundation/pathresolver.cpp": "the folders of a run listed once, their walks taken once",
    "foundation/filereader.cpp": "the one reader (ReadExistingFile, TFileReader)",
    "foundation/classes.cpp": "TAtomicFile, the one writer's file written piece by piece, and the copy",
    "foundation/textread.cpp": "the text read",
    "foundation/writeplace.cpp": "the one writer (WritePlace) and what it removes, makes and measures",
    "foundation/fdwrite.cpp": "whole writes to a descriptor the writer opened",
    "foundation/recordlog.cpp": "whole lines appended through OpenToAppend",
    "foundation/codepage.cpp": "the text coding: the only conversion of code pages",
    # no files of the user: sockets, serial devices, the signal pipe, the one-instance lock
    "platform/dde/ddesocket.cpp": "the control link's socket",
    "platform/dde/ddeserver.h": "the control link's socket",
    "platform/dde/ddeclient.h": "the control link's socket",
    "operator/modules/serialport.cpp": "a serial device, no file",
    "app/singleinst.cpp": "the private folder of the one-instance socket and its lock",
    "app/singleinst.h": "the one-instance lock",
    "app/signalend.cpp": "the signal pipe",
    # the file dialogs: Qt's own view of the folders the operator browses
    "formkit/filedlg.cpp": "the file dialogs' view of the folders browsed",
    "formkit/filedlg.h": "the file dialogs' view of the folders browsed",
    # the archive library opens the archive it reads or writes, and the restore
    # its staging folder; what it unpacks and the archive it made are put in
    # place by the one writer
    "operator/modules/backupzip.cpp": "the archive library's own archive",
    "operator/modules/restorezip.cpp": "the archive library's own archive and the restore's staging folder",
}

# What a door is: (what it does, pattern). Comments and strings are taken out first.
DOORS = [
    ("opens", r"(?<![\w.>])(::)?(open|openat|openat2|fopen|freopen|creat)\s*\("),
    ("opens", r"\bstd::(i|o)?fstream\b|\b(QFile|QSaveFile|QTemporaryFile|QTemporaryDir|QLockFile)\b"),
    ("opens", r"\bzip_open\b"),
    ("renames", r"(?<![\w.>])(::)?(rename|renameat|renameat2)\s*\(|\b(std::filesystem|fs)::rename\b"),
    ("removes", r"(?<![\w.>])(::)?(unlink|unlinkat|rmdir)\s*\(|(?<![\w.>])::remove\s*\("),
    ("removes", r"\b(std::filesystem|fs)::remove(_all)?\b|\.removeRecursively\s*\("),
    ("makes", r"(?<![\w.>])(::)?(mkdir|mkdirat|mkfifo|mknod|link|linkat|symlink|symlinkat)\s*\("),
    ("makes", r"\b(std::filesystem|fs)::(create_director(y|ies)|copy_file|copy|create_symlink|resize_file|permissions)\b|\.mkpath\s*\(|\.mkdir\s*\("),
    ("changes", r"(?<![\w.>])(::)?(truncate|chmod|fchmod|fchmodat|chown|utimensat|futimens|utime|utimes)\s*\("),
    ("measures", r"(?<![\w.>])(::)?(stat|lstat|fstat|fstatat|statx|access|faccessat|realpath|readlink)\s*\("),
    ("measures", r"\b(std::filesystem|fs)::(file_size|exists|is_regular_file|is_directory|is_symlink|status|"
                 r"symlink_status|last_write_time|canonical|weakly_canonical)\b|\bQFileInfo\b|\bQStorageInfo\b"),
    ("converts a code page", r"\b(QTextCodec|QStringDecoder|QStringEncoder|QStringConverter|iconv\w*)\b|"
                             r"\b(fromLocal8Bit|toLocal8Bit)\s*\("),
]

_DOORS = [(what, re.compile(rx)) for what, rx in DOORS]

# Doors with homes of their own, kept in every other file, the homes above too.
# The record of files refused at load is written only by the one reader: a
# reader that refuses what a file holds says so through RefuseFileContent.
OWN_DOORS = [
    ("records a refusal", re.compile(r"\b(RecordRefusedFile|ForgetRefusedFile)\s*\("),
     {"foundation/filereader.cpp", "foundation/refusedfiles.cpp", "foundation/refusedfiles.h"}),
]


def strip(text):
    """The code without comments, string and character literals (newlines kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check(root):
    faults = []
    for top in PROGRAM:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                doors = [(what, rx) for what, rx, homes in OWN_DOORS if rel not in homes]
                if rel not in HOMES:
                    doors += _DOORS
                if not doors:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    code = strip(f.read())
                for number, line in enumerate(code.split("\n"), 1):
                    for what, rx in doors:
                        m = rx.search(line)
                        if m:
                            faults.append(f"{rel}:{number}: {what} outside its homes: {m.group(0).strip()}")
                            break
    return faults


def selftest(root):
    """A copy of the program with one raw open added outside the homes must fail."""
    with tempfile.TemporaryDirectory() as tmp:
        for top in PROGRAM:
            src = os.path.join(root, top)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(tmp, top))
        clean = check(tmp)
        if clean:
            print("the sources fail already:\n" + "\n".join(clean))
            return 1
        victim = os.path.join(tmp, "items", "doorcheck_selftest.cpp")
        with open(victim, "w") as f:
            f.write('#include <fcntl.h>\n// ::open( in a comment is no call\nint Peek() { return ::open("x", O_RDONLY); }\n')
        faults = check(tmp)
        if not any("doorcheck_selftest.cpp:3: opens" in x for x in faults):
            print("a raw open outside the homes was not seen:", faults)
            return 1
        # the record of refusals is kept in the homes of files too
        os.remove(victim)
        textread = os.path.join(tmp, "foundation", "textread.cpp")
        with open(textread) as f:
            kept = f.read()
        with open(textread, "a") as f:
            f.write('\nvoid SelfTest() { RecordRefusedFile("x", "y"); }\n')
        if not any(x.startswith("foundation/textread.cpp:") and "records a refusal" in x for x in check(tmp)):
            print("a refusal recorded past the one reader was not seen")
            return 1
        with open(textread, "w") as f:
            f.write(kept)
        with open(victim, "w") as f:
            f.write('#include <fcntl.h>\nint Peek() { return ::open("x", O_RDONLY); }\n')
        # a home may open
        os.replace(victim, os.path.join(tmp, "foundation", "classes.cpp"))
        if check(tmp):
            print("a home's open was refused")
            return 1
    print("doorcheck self-test: a raw open outside the homes is seen, a home's is not; "
          "a refusal recorded past the one reader is seen")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--selftest":
        return selftest(argv[2])
    if len(argv) != 2:
        print(__doc__)
        return 2
    faults = check(argv[1])
    for x in faults:
        print(x)
    if faults:
        print(f"{len(faults)} file operations outside their homes (tools/doorcheck.py names the homes)")
        return 1
    print("every file operation is in its home")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
