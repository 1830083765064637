#!/usr/bin/env python3
"""The door check against doors made on purpose: each row puts one door in a
small tree of the program's folders and says what the check must answer.

  doorcheck_test.py [ROW]    every row, or the one whose name is given
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorcheck  # noqa: E402

# (row, file, code, the line of the door, what the check says it does, the home it names);
# no line: the check lets it pass.
DOORS = [
    ("raw open", "items/peek.cpp",
     '#include <fcntl.h>\n// ::open( in a comment is no call\nint Peek() { return ::open("x", O_RDONLY); }\n',
     3, "reads a file", "ReadExistingFile"),
    ("std::ifstream", "machine/peek.cpp",
     '#include <fstream>\nvoid Peek(const std::string& p) {\n    std::ifstream in(p);\n}\n',
     3, "reads a file", "ReadExistingFile"),
    ("fopen to read", "document/peek.cpp",
     'void Peek(const std::string& p) {\n    FILE* f = fopen(p.c_str(), "rb");\n}\n',
     2, "reads a file", "ReadTextFile"),
    ("resize_file", "document/cut.cpp",
     '#include <filesystem>\nvoid Cut(const std::string& p) { std::filesystem::resize_file(p, 0); }\n',
     2, "writes a file", "WriteFileAtomic"),
    ("C's remove()", "operator/gone.cpp",
     '#include <cstdio>\nvoid Gone(const std::string& p) {\n    remove(p.c_str());\n}\n',
     3, "removes a file by name", "DeleteFileIfExists"),
    ("std::remove(path)", "operator/gone.cpp",
     '#include <cstdio>\nvoid Gone(const std::string& p) {\n    std::remove(p.c_str());\n}\n',
     3, "removes a file by name", "DeleteFileIfExists"),
    ("std::filesystem::remove through an alias", "editor/gone.cpp",
     '#include <filesystem>\nnamespace stdfs = std::filesystem;\nvoid Gone(const stdfs::path& p) {\n'
     '    std::error_code ec;\n    stdfs::remove(p, ec);\n}\n',
     5, "removes a file by name", "DeleteFileIfExists"),
    ("QDir().remove", "formkit/gone.cpp",
     'void Gone(const QString& p) { QDir().remove(p); }\n',
     1, "removes a file by name", "DeleteFileIfExists"),
    ("QDir().rename", "formkit/moved.cpp",
     'void Moved(const QString& a, const QString& b) {\n    QDir().rename(a, b);\n}\n',
     2, "renames a file", "MoveFileInPlace"),
    ("QDir().rmdir", "formkit/gone.cpp",
     'void Gone(const QString& p) {\n    QDir().rmdir(p);\n}\n',
     2, "removes a file by name", "DeleteFileIfExists"),
    ("QDir().exists", "formkit/there.cpp",
     'bool There(const QString& p) { return QDir().exists(p); }\n',
     1, "measures a file", "FileExists"),
    ("mkstemp", "app/scratch.cpp",
     '#include <cstdlib>\nint Scratch() {\n    char name[] = "/tmp/kvXXXXXX";\n    return mkstemp(name);\n}\n',
     4, "makes a temporary file", "TAtomicFile"),
    ("fdopen", "app/stream.cpp",
     '#include <cstdio>\nFILE* Stream(int fd) { return ::fdopen(fd, "w"); }\n',
     2, "writes a file", "WriteFileAtomic"),
    ("std::filebuf::open", "items/buffer.cpp",
     '#include <fstream>\nvoid Buffer(const std::string& p) {\n    std::filebuf b;\n    b.open(p, std::ios::out);\n}\n',
     3, "writes a file", "WriteFileAtomic"),
    ("QImage::save", "editor/shot.cpp",
     'void Shot(const std::string& p) {\n    QImage image(8, 8, QImage::Format_RGB32);\n'
     '    image.save(QString::fromStdString(p));\n}\n',
     3, "writes a picture by name", "WriteFileAtomic"),
    ("QPixmap::load", "operator/glyph.cpp",
     'QPixmap Glyph(const QString& name) {\n    QPixmap pixmap;\n    pixmap.load(name);\n    return pixmap;\n}\n',
     3, "reads a picture by name", "ReadPicture"),
    ("QSettings on an INI path", "operator/kept.cpp",
     'void Kept(const std::string& p) {\n    QSettings s(QString::fromStdString(p), QSettings::IniFormat);\n}\n',
     2, "opens a settings file", "TMemIniFile"),
    ("a Windows-1252 table made by hand", "formkit/letters.cpp",
     '// the bytes 0x80.. of Windows-1252\nstatic const char16_t k1252[] = {\n'
     '    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021};\n',
     3, "converts a code page", "TTextCoding"),
    ("QString::fromLatin1 on a file's bytes", "operator/shown.cpp",
     'QString Shown(const QByteArray& bytes) {\n    return QString::fromLatin1(bytes);\n}\n',
     2, "converts a code page", "TTextCoding"),
    ("a door in a .inc file", "foundation/table.inc",
     '#include <unistd.h>\ninline void Gone(const char* p) { ::unlink(p); }\n',
     2, "removes a file by name", "DeleteFileIfExists"),
    ("a door in a .hpp file", "items/writer.hpp",
     '#include <fstream>\ninline void Write(const std::string& p) { std::ofstream out(p); }\n',
     2, "writes a file", "WriteFileAtomic"),
    ("::unlink of any path in the backup's archive", "operator/modules/backupzip.cpp",
     '#include <unistd.h>\nvoid Gone(const std::string& p) {\n    ::unlink(p.c_str());\n}\n',
     3, "removes a file by name, which its home may not", "DeleteFileIfExists"),
    ("QTextCodec in the text read", "foundation/textread.cpp",
     '#include <QTextCodec>\nQString Text(const QByteArray& b) {\n'
     '    return QTextCodec::codecForName("Windows-1252")->toUnicode(b);\n}\n',
     3, "converts a code page", "TTextCoding"),
    ("fopen to write in the record log", "foundation/recordlog.cpp",
     '#include <cstdio>\nvoid Log(const std::string& p) {\n    FILE* f = fopen(p.c_str(), "w");\n}\n',
     3, "writes a file, which its home may not", "WriteFileAtomic"),
    ("std::filesystem::read_symlink", "operator/modules/leads.cpp",
     '#include <filesystem>\nstd::string Leads(const std::string& p) {\n    std::error_code ec;\n'
     '    return std::filesystem::read_symlink(p, ec).string();\n}\n',
     4, "reads where a link leads", "LinkTarget"),
    ("QDir(...).exists()", "operator/config/folder.cpp",
     'bool Folder(const std::string& p) {\n    return QDir(QString::fromStdString(p)).exists();\n}\n',
     2, "measures a file", "FolderExists"),
    ("a refusal recorded past the one reader", "foundation/textread.cpp",
     'void Refused() { RecordRefusedFile("x", "y"); }\n',
     1, "records a file refused at load", "RefuseFileContent"),
    # what passes
    ("a door in tools/", "tools/peek.cpp",
     '#include <fcntl.h>\nint Peek() { return ::open("x", O_RDONLY); }\n', None, None, None),
    ("the home's own kind", "foundation/writeplace.cpp",
     '#include <unistd.h>\nvoid Gone(const char* p) { ::unlink(p); }\n', None, None, None),
    ("std::remove, the algorithm", "items/list.cpp",
     '#include <algorithm>\nvoid Drop(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 0), v.end()); }\n',
     None, None, None),
    ("fromLatin1 of a name's letters", "editor/named.cpp",
     'void Named(QWidget* w, const char* name) {\n    w->setObjectName(QString::fromLatin1(name));\n'
     '    w->setToolTip(QString::fromLatin1("ok"));\n}\n', None, None, None),
    ("a picture made, not read", "editor/made.cpp",
     'QIcon Made() {\n    QPixmap pm(16, 16);\n    QImage image(8, 8, QImage::Format_RGB32);\n'
     '    return QIcon(pm);\n}\nQIcon Built() { return QIcon(":/icons/ok.png"); }\n', None, None, None),
    ("doors in comments and texts", "machine/said.cpp",
     '// ::open(name) and fopen(name, "w") are no calls here\nconst char* kSaid = "remove(x); QDir().exists()";\n'
     'int kMany = 1\'000\'000;\n', None, None, None),
    ("a member of our own", "items/kept.cpp",
     'void Kept(TList& l) { l.remove(3); l->open(); kv::remove(1); }\n', None, None, None),
]


class DoorRows(unittest.TestCase):
    def check(self, rel, code):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write(code)
            return doorcheck.check(root)

    def test_rows(self):
        for row, rel, code, line, does, home in self.rows:
            with self.subTest(row=row):
                faults = self.check(rel, code)
                if line is None:
                    self.assertEqual(faults, [])
                    continue
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(f"{rel}:{line}: {does}"), faults[0])
                self.assertIn(" -- call ", faults[0])
                self.assertIn(home, faults[0].split(" -- call ", 1)[1])

    rows = DOORS


class Homes(unittest.TestCase):
    def test_a_home_allowed_a_kind_it_never_opens_is_named(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "foundation"))
            with open(os.path.join(root, "foundation", "codepage.cpp"), "w") as f:
                f.write("int Nothing() { return 0; }\n")
            stale = doorcheck.stale_homes(root)
        self.assertEqual(len(stale), 1, stale)
        self.assertTrue(stale[0].startswith("foundation/codepage.cpp: "), stale[0])
        self.assertIn("converts a code page", stale[0])

    def test_the_failure_says_where_a_new_home_goes(self):
        self.assertIn("never a caller", doorcheck.RULE)


if __name__ == "__main__":
    if len(sys.argv) == 2 and not sys.argv[1].startswith("-"):
        DoorRows.rows = [r for r in DOORS if r[0] == sys.argv[1]]
        if not DoorRows.rows:
            sys.exit(f"no row named {sys.argv[1]!r}")
        del sys.argv[1]
    unittest.main(verbosity=1)
