#!/usr/bin/env python3
"""The doors of files, kept by the build.

A file is read, written, renamed, removed, made or measured, a link read, a
picture or a settings file loaded by name and a code page converted only in
the homes below, and each home only in the kinds its reason names: the one
reader reads, the one writer writes, the record appends, the text coding
converts. Everywhere else such a call is a second road around a home; the
check fails on it and names the home to call instead.

A new home goes onto HOMES with its reason and its kinds, never a caller: a
caller that needs a kind of door calls the home that has it.

  doorcheck.py SOURCE_DIR    check the program's sources, exit 1 on a door outside its homes
"""
import bisect
import copy
import os
import re
import sys

# The program's folders (tools/, tests/ and bench/ are not the program).
PROGRAM = ["foundation", "platform", "machine", "items", "document", "scripting", "formkit", "editor",
           "operator", "app"]

# Every suffix a source of C or C++ may have: a door in any of them is a door.
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".c++", ".c", ".h", ".hh", ".hpp", ".hxx", ".h++", ".inc", ".inl",
                   ".ipp", ".tcc", ".tpp", ".ixx", ".cppm")

# The kinds of doors: what a call of the kind does, and the home to call for it.
KINDS = {
    "reads": ("reads a file",
              "ReadExistingFile or TFileReader (foundation/filereader.h); a text file: ReadTextFile (foundation/textread.h)"),
    "writes": ("writes a file", "WriteFileAtomic or TAtomicFile (foundation/classes.h)"),
    "appends": ("appends to a file", "TRecordWriter or AppendWholeLines (foundation/recordlog.h)"),
    "cuts": ("cuts a file short", "WriteFileAtomic (foundation/classes.h); a record's half line: AppendWholeLines "
                                  "(foundation/recordlog.h)"),
    "renames": ("renames a file", "MoveFileInPlace (foundation/writeplace.h)"),
    "removes": ("removes a file by name", "DeleteFileIfExists or RemoveRegularFile (foundation/writeplace.h)"),
    "removes its own": ("removes an entry of a folder it holds open",
                        "DeleteFileIfExists or RemoveRegularFile (foundation/writeplace.h)"),
    "makes a folder": ("makes a folder", "MakeFolders or MakePrivateFolder (foundation/writeplace.h)"),
    "makes a link": ("makes a link, a pipe or a device node", "none: the station makes none; a unit that must "
                                                              "is a new home"),
    "changes": ("changes a file's mode, owner or times",
                "WriteFileAtomic (foundation/classes.h), which keeps a replaced file's mode; CopyFileKeepDate "
                "(foundation/classes.h) keeps the times; SetReadOnlyFile (foundation/writeplace.h)"),
    "measures": ("measures a file or asks whether it is there",
                 "FileExists, FolderExists or FileFactsOf (foundation/paths.h)"),
    "reads a link": ("reads where a link leads", "LinkTarget (foundation/paths.h)"),
    "temporary": ("makes a temporary file", "TAtomicFile (foundation/classes.h)"),
    "converts": ("converts a code page", "TTextCoding (foundation/codepage.h)"),
    "reads a picture": ("reads a picture by name", "ReadPicture (foundation/picturefile.h)"),
    "writes a picture": ("writes a picture by name",
                         "WriteFileAtomic (foundation/classes.h) with the picture's bytes"),
    "settings": ("opens a settings file", "TMemIniFile or TMyIniFile (foundation/fastini.h)"),
    "archive": ("opens an archive", "WriteBackupArchive (operator/modules/backupzip.h) or the restore "
                                    "(operator/modules/restorezip.h)"),
    "locks": ("locks a file", "TSingleInstance (app/singleinst.h)"),
    "records a refusal": ("records a file refused at load", "RefuseFileContent (foundation/filereader.h)"),
}

# The homes: why each may open doors, and the kinds it may open; no other kind.
HOMES = {
    "foundation/paths.cpp": ("names looked up on disk: FileExists, FileFactsOf, LinkTarget, the program's own name",
                             {"measures", "reads a link"}),
    "foundation/pathresolver.cpp": ("the folders of a run measured once, their walks taken once", {"measures"}),
    "foundation/filereader.cpp": ("the one reader: ReadExistingFile, TFileReader", {"reads", "measures"}),
    "foundation/classes.cpp": ("TAtomicFile, the one writer's file written under a temporary name and put in "
                               "place, its leftovers removed, and the copy that keeps the mode and times",
                               {"writes", "measures", "removes its own", "changes"}),
    "foundation/writeplace.cpp": ("the one writer's rule (WritePlace): what it replaces, renames (a link and an "
                                  "unlink where the file system has no rename that never replaces), removes, makes "
                                  "and measures, and the lines it opens to append",
                                  {"reads", "writes", "appends", "renames", "makes a link", "removes",
                                   "removes its own", "makes a folder", "changes", "measures", "reads a link"}),
    "foundation/recordlog.cpp": ("whole lines appended through OpenToAppend, a half line taken back",
                                 {"measures", "cuts"}),
    "foundation/codepage.cpp": ("the text coding: the only conversion of code pages", {"converts"}),
    # no files of the user: sockets, the one-instance lock
    "platform/dde/ddesocket.cpp": ("the control link's private socket folder, made and measured",
                                   {"makes a folder", "measures"}),
    "app/singleinst.cpp": ("the private folder of the one-instance socket and its lock", {"locks"}),
    "app/singleinst.h": ("the one-instance lock", {"locks"}),
    # the file dialogs: Qt's own view of the folders the operator browses
    "formkit/filedlg.cpp": ("the file dialogs' view of the folders browsed", {"measures"}),
    "formkit/filedlg.h": ("the file dialogs' view of the folders browsed", {"measures"}),
    # the archive library opens the archive it reads or writes, and the restore
    # its staging folder; what it unpacks and the archive it made are put in
    # place by the one writer
    "operator/modules/backupzip.cpp": ("the archive library's own archive, made under a temporary name in the "
                                       "folder held and removed there when it fails; the files it stores, read "
                                       "and measured as they go in",
                                       {"archive", "reads", "measures", "removes its own"}),
    "operator/modules/restorezip.cpp": ("the restore's staging folder: made, its files written and timed (its "
                                        "leftovers go by the one writer's sweep); the archive handed to the "
                                        "library from the one reader",
                                        {"reads", "writes", "changes", "measures", "temporary"}),
}

# Doors with homes of their own, kept in every other file, the homes above too.
# The record of files refused at load is written only by the one reader: a
# reader that refuses what a file holds says so through RefuseFileContent.
OWN_DOORS = {
    "records a refusal": {"foundation/filereader.cpp", "foundation/refusedfiles.cpp", "foundation/refusedfiles.h"},
}

RULE = ("a new home goes onto HOMES in tools/doorcheck.py with its reason and its kinds, never a caller: "
        "call the home named")


# --- the code read ------------------------------------------------------------------------------------------

_TOKENS = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|^[ \t]*#[ \t]*include\b[^\n]*'
                     r'|(?<!\w)(?:u8|u|U|L)?R"(?P<delim>[^(\s"]*)\(.*?(?:\)(?P=delim)"|\Z)'
                     r'|(?<!\w)(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"?'
                     r"|\b\d[\w.']*"
                     r"|(?<!\w)(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'?", re.S | re.M)


def blank(text):
    """Comments, and the insides of string and character literals, made blanks.

    Every character keeps its place (newlines stay), so a place found in the
    code is the place in the text: `code` has neither comments nor literals'
    contents, `literal` keeps the literals and drops only the comments."""
    code, literal, last = [], [], 0

    def blanks(part):
        return re.sub(r"[^\n]", " ", part)

    for m in _TOKENS.finditer(text):
        token = m.group(0)
        if token[0].isdigit():
            continue  # a number, its digit separators (1'000) no literal
        code.append(text[last:m.start()])
        literal.append(text[last:m.start()])
        if token.startswith(("//", "/*")) or token.lstrip(" \t").startswith("#"):
            code.append(blanks(token))
            literal.append(blanks(token))
        else:
            quote = next(k for k, ch in enumerate(token) if ch in "\"'")
            if token[quote - 1:quote] == "R" and token[quote] == '"':
                open_at = token.index("(", quote)
                close_at = token.rindex(")") if token.endswith('"') else len(token)
                code.append(token[:open_at + 1] + blanks(token[open_at + 1:close_at]) + token[close_at:])
            else:
                end = len(token) - 1 if len(token) > quote + 1 and token[-1] == token[quote] else len(token)
                code.append(token[:quote + 1] + blanks(token[quote + 1:end]) + token[end:])
            literal.append(token)
        last = m.end()
    code.append(text[last:])
    literal.append(text[last:])
    return "".join(code), "".join(literal)


def closing(code, at):
    """The place of the bracket closing the one opened at `at` (len(code) when none)."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for k in range(at, len(code)):
        c = code[k]
        if c in pairs:
            stack.append(pairs[c])
        elif c in ")]}":
            if not stack or stack.pop() != c:
                return k
            if not stack:
                return k
    return len(code)


def arguments(code, at):
    """The arguments' (start, end) places of the call whose "(" is at `at`."""
    end = closing(code, at)
    args, depth, start = [], 0, at + 1
    for k in range(at + 1, end):
        c = code[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            args.append((start, k))
            start = k + 1
    if code[start:end].strip() or args:
        args.append((start, end))
    return args


class Source:
    """A source file read once: its code, its literals and its lines."""

    def __init__(self, rel, text, names=None, blanked=None):
        self.rel = rel
        self.code, self.literal = blanked or blank(text)
        self.lines = [m.start() for m in re.finditer("\n", text)]
        # names the file and the headers it includes give pictures, byte
        # strings and the file system's namespace
        self.names = names if names is not None else Names(self.code)

    def line(self, at):
        return bisect.bisect_left(self.lines, at) + 1

    def args(self, paren):
        return [(a, b, self.code[a:b].strip(), self.literal[a:b].strip()) for a, b in arguments(self.code, paren)]


PICTURE_TYPES = r"(?:QImage|QPixmap|QBitmap|QPicture)"


class Names:
    """What a file's declarations make of its names: the pictures it holds
    (members declared in its header too), the names it gives the file system."""

    def __init__(self, code):
        self.pictures = set()
        if re.search(PICTURE_TYPES, code):
            for m in re.finditer(r"(?:\b" + PICTURE_TYPES + r"|<\s*" + PICTURE_TYPES + r"\s*>)\s*([*&\s]*(?:const\s+)?"
                                 r"\w+(?:\s*,\s*[*&]*\s*\w+)*)\s*(?=[;,)=({\[])", code):
                self.pictures |= set(re.findall(r"\w+", m.group(1))) - {"const"}
        self.fs = {"std::filesystem", "std::experimental::filesystem", "fs"}
        self.fs_bare = set()
        if "filesystem" in code:
            self.fs |= set(re.findall(r"\bnamespace\s+(\w+)\s*=\s*(?:::)?\s*std\s*::\s*(?:experimental\s*::\s*)?"
                                      r"filesystem\b", code))
            self.fs_bare = set(re.findall(r"\busing\s+(?:::)?std::(?:experimental::)?filesystem::(\w+)\s*;", code))
            if re.search(r"\busing\s+namespace\s+(?:::)?std::(?:experimental::)?filesystem\b", code):
                self.fs_bare.add("*")

    def add(self, other):
        self.pictures = self.pictures | other.pictures
        self.fs = self.fs | other.fs
        self.fs_bare = self.fs_bare | other.fs_bare


# --- the doors ----------------------------------------------------------------------------------------------

# name: kind, or a function of (source, match, paren) giving the kind (None: no door)
def open_kind(src, name, paren):
    args = src.args(paren)
    flags = " ".join(a[2] for a in args[1:])
    if "O_TMPFILE" in flags:
        return "temporary"
    if "O_APPEND" in flags:
        return "appends"
    if re.search(r"\bO_(WRONLY|RDWR|CREAT|TRUNC)\b", flags):
        return "writes"
    if re.search(r"\bO_(PATH|DIRECTORY)\b", flags):
        return "measures"  # a handle on what is there, or a folder held to be walked
    return "reads"


def fopen_kind(src, name, paren):
    args = src.args(paren)
    if len(args) < 2 or not re.fullmatch(r'"[a-z+ ]*"', args[1][3]):
        return "writes"  # a mode made at run time may be any
    mode = args[1][3].strip('"')
    if "a" in mode:
        return "appends"
    if "w" in mode or "+" in mode or "x" in mode:
        return "writes"
    return "reads"


def one_argument(kind):
    """The C library's remove(path): one argument (std::remove(first, last, value) is the algorithm)."""
    def judge(src, name, paren):
        return kind if len(src.args(paren)) == 1 else None
    return judge


C_DOORS = {name: kind for names, kind in [
    ("open|open64|openat|openat2|creat|creat64|__open|__openat", open_kind),
    ("fopen|fopen64|freopen|fdopen", fopen_kind),
    ("mkstemp|mkstemps|mkostemp|mkostemps|mkdtemp|mktemp|tmpfile|tmpfile64|tmpnam|tmpnam_r|tempnam", "temporary"),
    ("rename|renameat|renameat2", "renames"),
    ("unlink|rmdir", "removes"),
    ("remove", one_argument("removes")),
    ("unlinkat", "removes its own"),
    ("mkdir|mkdirat", "makes a folder"),
    ("mkfifo|mkfifoat|mknod|mknodat|link|linkat|symlink|symlinkat", "makes a link"),
    ("truncate|truncate64", "writes"),
    ("ftruncate|ftruncate64", "cuts"),
    ("chmod|fchmod|fchmodat|lchmod|chown|fchown|lchown|fchownat|utimensat|futimens|futimesat|utime|utimes|lutimes",
     "changes"),
    ("stat|stat64|lstat|lstat64|fstat|fstat64|fstatat|fstatat64|statx|access|faccessat|euidaccess|eaccess|"
     "realpath|canonicalize_file_name|statfs|statvfs|fstatfs|fstatvfs", "measures"),
    ("readlink|readlinkat", "reads a link"),
    ("iconv|iconv_open|mbstowcs|wcstombs|mbrtowc|wcrtomb", "converts"),
    ("flock|lockf", "locks"),
    ("zip_open|zip_fdopen|zip_source_file|zip_source_file_create", "archive"),
] for name in names.split("|")}

FS_CALLS = {
    "read_symlink": "reads a link",
    "exists": "measures", "file_size": "measures", "is_regular_file": "measures", "is_directory": "measures",
    "is_symlink": "measures", "is_empty": "measures", "is_fifo": "measures", "is_socket": "measures",
    "is_block_file": "measures", "is_character_file": "measures", "is_other": "measures", "status": "measures",
    "symlink_status": "measures", "canonical": "measures", "weakly_canonical": "measures", "equivalent": "measures",
    "space": "measures", "hard_link_count": "measures", "relative": "measures", "proximate": "measures",
    "last_write_time": "measures",
    "remove": "removes", "remove_all": "removes",
    "rename": "renames",
    "create_directory": "makes a folder", "create_directories": "makes a folder",
    "create_symlink": "makes a link", "create_directory_symlink": "makes a link", "create_hard_link": "makes a link",
    "copy_file": "writes", "copy": "writes", "copy_symlink": "writes", "resize_file": "writes",
    "permissions": "changes",
}

# Qt's and the standard library's classes that are doors whole: whatever is
# done with them touches the disk or converts a code page.
CLASSES = {name: kind for names, kind in [
    ("QFile|QSaveFile|QFileDevice", "writes"),
    ("QTemporaryFile|QTemporaryDir", "temporary"),
    ("QLockFile", "locks"),
    ("QFileInfo|QStorageInfo", "measures"),
    ("QSettings", "settings"),
    ("QImageReader|QMovie", "reads a picture"),
    ("QImageWriter", "writes a picture"),
    ("QTextCodec|QStringDecoder|QStringEncoder|QStringConverter|QTextDecoder|QTextEncoder", "converts"),
    ("ifstream|basic_ifstream", "reads"),
    ("ofstream|basic_ofstream|fstream|basic_fstream|filebuf|basic_filebuf|wfilebuf|stdio_filebuf", "writes"),
    ("wstring_convert|wbuffer_convert|codecvt_byname|codecvt_utf8|codecvt_utf16|codecvt_utf8_utf16", "converts"),
    ("fromLocal8Bit|toLocal8Bit", "converts"),
] for name in names.split("|")}

QDIR_METHODS = {
    "exists": "measures", "isReadable": "measures", "isEmpty": "measures", "count": "measures",
    "canonicalPath": "measures", "remove": "removes", "rmdir": "removes", "rmpath": "removes",
    "removeRecursively": "removes", "rename": "renames", "mkdir": "makes a folder", "mkpath": "makes a folder",
    "setCurrent": "changes",
}

PICTURES = {"QImage", "QPixmap", "QBitmap", "QPicture"}

# The signs of a code page table made by hand: code points that only the
# bytes 0x80..0x9F of Windows-1252 and 1250 stand for (punctuation, no letter
# of any case table), written as numbers or escapes.
CODE_PAGE_SIGNS = {0x20AC, 0x201A, 0x201E, 0x2026, 0x2020, 0x2021, 0x2030, 0x2039, 0x203A, 0x2018, 0x2019, 0x201C,
                   0x201D, 0x2022, 0x2013, 0x2014, 0x2122, 0x02C6, 0x02DC}
_SIGN = re.compile(r"(?:\b0[xX]|\\[uU])0*(" + "|".join("%X" % v for v in CODE_PAGE_SIGNS) + r")\b", re.I)

_IDENT = re.compile(r"[A-Za-z_]\w*")


def member(code, at):
    """Whether the name at `at` is a member (x.name, x->name)."""
    k = at
    while k > 0 and code[k - 1] in " \t\n":
        k -= 1
    return code[k - 1:k] == "." or code[k - 2:k] == "->"


def qualifier(code, at):
    """The names before `::name` at `at` ("std::filesystem"), "" for none, "::" for the global one."""
    parts, k = [], at
    while True:
        while k > 0 and code[k - 1] in " \t\n":
            k -= 1
        if code[k - 2:k] != "::":
            break
        k -= 2
        j = k
        while j > 0 and (code[j - 1].isalnum() or code[j - 1] == "_"):
            j -= 1
        if j == k:
            return "::" if not parts else "::".join(reversed(parts))
        parts.append(code[j:k])
        k = j
    return "::".join(reversed(parts))


def call_after(code, at, name):
    """The place of "(" when `name` at `at` is called, else -1."""
    m = re.compile(r"\s*\(").match(code, at + len(name))
    return m.end() - 1 if m else -1


def doors_of(src):
    """(place, kind, what) for each door of the source."""
    code, found = src.code, []
    idents = {}
    for m in _IDENT.finditer(code):
        idents.setdefault(m.group(0), []).append(m.start())

    def add(at, kind, what):
        if kind:
            found.append((at, kind, " ".join(what.split())))

    # the C library's calls
    for name in C_DOORS.keys() & idents.keys():
        kind = C_DOORS[name]
        for at in idents[name]:
            paren = call_after(code, at, name)
            if paren < 0 or member(code, at) or qualifier(code, at) not in ("", "::", "std"):
                continue
            add(at, kind(src, name, paren) if callable(kind) else kind, code[at:paren + 1])

    # the file system's library, by any of its names
    aliases = src.names.fs
    for name in FS_CALLS.keys() & idents.keys():
        for at in idents[name]:
            if member(code, at):
                continue
            q = qualifier(code, at)
            last = q.split("::")[-1]
            if q in aliases or last == "filesystem" or (not q and ("*" in src.names.fs_bare or name in src.names.fs_bare)
                                                        and name not in C_DOORS and call_after(code, at, name) >= 0):
                add(at, FS_CALLS[name], (q + "::" if q else "") + name)

    for name in CLASSES.keys() & idents.keys():
        for at in idents[name]:
            if not member(code, at):
                add(at, CLASSES[name], name)

    # a folder asked through QDir: a temporary, QDir::current() and its kin, or a variable
    methods = "|".join(QDIR_METHODS)
    after_call = re.compile(r"\s*\.\s*(" + methods + r")\s*\(")
    for at in idents.get("QDir", []):
        m = re.compile(r"QDir\s*(?:::\s*(\w+)\s*)?(\(|\{)").match(code, at)
        if not m:
            continue
        if m.group(1) in QDIR_METHODS:
            add(at, QDIR_METHODS[m.group(1)], "QDir::" + m.group(1))
            continue
        after = after_call.match(code, closing(code, m.end() - 1) + 1)
        if after:
            add(at, QDIR_METHODS[after.group(1)], "QDir(...)." + after.group(1) + "(")
    if "QDir" in idents:
        rx = re.compile(r"\s*(?:\.|->)\s*(" + methods + r")\s*\(")
        for name in set(re.findall(r"\bQDir\s*[*&]*\s*(\w+)\s*(?=[;,)=({])", code)) & idents.keys():
            for at in idents[name]:
                m = rx.match(code, at + len(name))
                if m and not member(code, at):
                    add(at, QDIR_METHODS[m.group(1)], name + "." + m.group(1) + "(")

    # pictures: loaded or saved by name, or made from a name
    load_save = re.compile(r"\s*(?:\.|->|::)\s*(load|save)\s*\(")
    for name in (src.names.pictures | PICTURES) & idents.keys():
        for at in idents[name]:
            m = load_save.match(code, at + len(name))
            if m and not member(code, at):
                add(at, "reads a picture" if m.group(1) == "load" else "writes a picture", code[at:m.end()])
    made = re.compile(r"\s*(?:\w+\s*)?(\(|\{)")
    for name in (PICTURES | {"QIcon"}) & idents.keys():
        for at in idents[name]:
            m = made.match(code, at + len(name))
            if not m or member(code, at):
                continue
            paren = m.end() - 1
            args = src.args(paren)
            if args and named_file(args[0][2], args[0][3]):
                add(at, "reads a picture", code[at:paren + 1] + args[0][3] + ")")
            elif name in PICTURES:
                saved = re.compile(r"\s*\.\s*save\s*\(").match(code, closing(code, paren) + 1)
                if saved:
                    add(at, "writes a picture", name + "(...).save(")

    # bytes of a file made text through Latin-1: a code page conversion
    for name in {"fromLatin1", "QLatin1String", "QLatin1StringView"} & idents.keys():
        for at in idents[name]:
            paren = call_after(code, at, name)
            args = src.args(paren) if paren >= 0 else []
            if args and (len(args) > 1 or bytes_of(code, at, args[0][2])):
                add(at, "converts", name + "(" + args[0][2] + ")")

    # a code page's table made by hand
    signs = {}
    for text in (code, src.literal):
        for m in _SIGN.finditer(text):
            signs.setdefault(int(m.group(1), 16), m.start())
    if len(signs) >= 3:
        add(min(signs.values()), "converts",
            "a code page's table (" + ", ".join("U+%04X" % v for v in sorted(signs)[:4]) + " ...)")

    # the record of files refused at load
    for name in {"RecordRefusedFile", "ForgetRefusedFile"} & idents.keys():
        for at in idents[name]:
            if call_after(code, at, name) >= 0:
                add(at, "records a refusal", name + "(")
    return found


def named_file(code_arg, literal_arg):
    """Whether a constructor's first argument names a file (a picture made from it is read)."""
    if re.fullmatch(r"(?:const\s+)?[\w:<>]+(?:\s*[*&]+\s*|\s+)\w+(?:\s*=.*)?", code_arg, re.S):
        return False  # a parameter: a function declared, returning a picture
    if literal_arg.startswith(('":/', '":', '"qrc:')):
        return False  # Qt's resources, built into the program
    if '"' in literal_arg:
        return True
    return bool(re.search(r"\bQString\b|\bfromStdString\b|\bfromUtf8\b|\bQStringLiteral\b|\bQ\s*\(|\bc_str\s*\(", code_arg))


def bytes_of(code, at, arg):
    """Whether an argument is bytes held (read from a file), not a name's letters: its
    name's last declaration before the call says."""
    if re.search(r"\.\s*(data|c_str|constData)\s*\(", arg):
        return True
    root = re.match(r"[*&]?\s*(\w+)\s*$", arg)
    if not root:
        return False
    declared = None
    for m in re.compile(r"\b" + re.escape(root.group(1)) + r"\b(?=\s*[;,)=({\[])").finditer(code, 0, at):
        before = re.search(r"([\w:>]+)\s*[*&]*\s*(?:const\s*)?[*&]*\s*$", code[max(0, m.start() - 80):m.start()])
        if before and before.group(1) not in ("return", "case", "else"):
            declared = before.group(1)
    return bool(declared and re.fullmatch(r"QByteArray\w*|(std::)?string(_view)?|>|vector", declared))


# --- the check ----------------------------------------------------------------------------------------------

def sources(root, tops=PROGRAM):
    for top in tops:
        for folder, subs, files in os.walk(os.path.join(root, top)):
            subs.sort()
            for name in sorted(files):
                if name.lower().endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def check(root, tops=PROGRAM):
    texts = {rel: read(path) for rel, path in sources(root, tops)}
    blanked = {rel: blank(text) for rel, text in texts.items()}
    own = {rel: Names(b[0]) for rel, b in blanked.items()}
    faults = []
    for rel, text in texts.items():
        names = copy.copy(own[rel])
        # what the headers it includes declare (a member picture, an alias of the file system)
        for inc in re.findall(r'^\s*#\s*include\s*"([^"]+)"', text, re.M):
            if inc in own and inc != rel:
                names.add(own[inc])
        src = Source(rel, text, names, blanked[rel])
        home = HOMES.get(rel)
        seen = set()
        for at, kind, what in sorted(doors_of(src)):
            number = src.line(at)
            if number in seen:
                continue
            if kind in OWN_DOORS:
                if rel in OWN_DOORS[kind]:
                    continue
            elif home and kind in home[1]:
                continue
            seen.add(number)
            does, call = KINDS[kind]
            if home and kind not in OWN_DOORS:
                where = f"{does}, which its home may not ({home[0]}: {', '.join(sorted(home[1]))})"
            else:
                where = f"{does} outside its homes"
            faults.append(f"{rel}:{number}: {where}: {what} -- call {call}")
    return faults


def stale_homes(root, tops=PROGRAM):
    """Homes that are allowed a kind they never open, or are no file: the list stays true."""
    stale = []
    present = dict(sources(root, tops))
    for rel, (why, kinds) in HOMES.items():
        if rel not in present:
            continue
        used = {kind for _, kind, _ in doors_of(Source(rel, read(present[rel])))}
        for kind in sorted(kinds - used):
            stale.append(f"{rel}: its home is allowed a door that {KINDS[kind][0]} and opens none: "
                         f"take the kind off HOMES")
    return stale


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        print(__doc__)
        return 2
    faults = check(argv[1]) + stale_homes(argv[1])
    for x in faults:
        print(x)
    if faults:
        print(f"{len(faults)} doors outside their homes: {RULE}")
        return 1
    print(f"every door is in its home ({len(HOMES)} homes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
