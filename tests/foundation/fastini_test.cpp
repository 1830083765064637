/*
 * Checks INI handling down to the single byte: files are written raw into a scratch folder,
 * opened, changed and compared with the exact bytes expected. TMyIniFile works on an image shared
 * by file name or, in its direct kind, follows the file on disk; TMemIniFile is an image of its
 * own. Shared images are cached, so tests free the cache between rounds to have a file read anew.
 * A write goes to disk at once unless an update bracket on a cached file holds it back. Failures
 * raise, go to a hook or are logged in EXCEPT.TXT, depending on where they happen.
 */
#include "foundation/fastini.h"
#include "foundation/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <thread>
#include <cstdlib>
#include <QLocale>

#include "foundation/localfmt.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/seeded.h"

using namespace kv;

namespace {

// The ASSERT_ macros return without a value and can't be used in a function with a result. EXPECT_
// marks the failure, names the file and lets the test go on.
std::string Fixture(const char* name) {
    std::string bytes;
    EXPECT_TRUE(ReadExistingFile(std::string(KV_TEST_DATA) + "/" + name, bytes, -1)) << name;
    return bytes;
}

// Replaces the first occurrence. If the text is not there the test fails, so a misspelt case can't
// pass by expecting an unchanged file.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// TearDown runs before the members are destroyed, so the cached images go while the scratch folder
// still exists, and none is carried over into the next test.
class FastIni : public ::testing::Test {
protected:
    void TearDown() override { FastIniFreeCache(); }
    ScratchDir dir;
};

}  // namespace

TEST_F(FastIni, WriteBackKeepsEveryOtherByte) {
    const std::string original = Fixture("layout.ini");
    // Each expectation is the original with one replacement, so a change to another byte fails.
    // Keys and values are passed as UTF-8 while this file is Windows-1252: the ß goes out as the
    // single byte DF. A write also takes over the caller's spelling of the key, as "MAßLINIE"
    // replacing "Maßlinie" shows.
    struct Case {
        const char* what;
        std::function<void(TMyIniFile&)> change;
        std::string expected;
    } cases[] = {
        {"change a value", [](TMyIniFile& ini) { ini.WriteInteger("system", "Scaling", 81); },
         Replace(original, "Scaling=80", "Scaling=81")},
        {"add a key before the closing blank line", [](TMyIniFile& ini) { ini.WriteString("System", "Key", "y"); },
         Replace(original, "no equals sign here\r\n", "no equals sign here\r\nKey=y\r\n")},
        {"add a key to a section without blank line",
         [](TMyIniFile& ini) { ini.WriteString("Colors", "Grid1", "1"); },
         Replace(original, "Ma\xdflinie=255\r\n", "Ma\xdflinie=255\r\nGrid1=1\r\n")},
        {"change the last line of a file without final line end",
         [](TMyIniFile& ini) { ini.WriteString("Last", "Y", "3"); }, Replace(original, "Y=2", "Y=3")},
        {"delete a key", [](TMyIniFile& ini) { ini.DeleteKey("Colors", "BackGround"); },
         Replace(original, "BackGround=12632256\r\n", "")},
        {"Windows-1252 key found by another case",
         [](TMyIniFile& ini) { ini.WriteString("Colors", "MAßLINIE", "1"); },
         Replace(original, "Ma\xdflinie=255", "MA\xdfLINIE=1")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.Write("main.ini", original);
        {
            // The opener ends with this block, so a save made by its destructor is on disk before
            // the bytes are compared.
            TMyIniFile ini(path);
            c.change(ini);
        }
        EXPECT_EQ(dir.Read("main.ini"), c.expected);
        // The next round writes other bytes under the same name. A cached image would still show
        // the old ones.
        FastIniFreeCache();
    }
}

TEST_F(FastIni, LfFileStaysLfAndNewFileGetsCrlf) {
    std::string lf = "[A]\nx=1\n\n[B]\ny=2\n";
    std::string path = dir.Write("lf.ini", lf);
    // The temporary object lives for this one statement, and the write has reached the disk when
    // it ends.
    TMyIniFile(path).WriteString("B", "y", "3");
    EXPECT_EQ(dir.Read("lf.ini"), "[A]\nx=1\n\n[B]\ny=3\n");

    TMyIniFile fresh(dir.Path("new"));  // gets ".INI"
    EXPECT_EQ(fresh.FileName(), dir.Path("new.INI"));
    fresh.WriteString("S", "k", "v");
    fresh.WriteString("T", "k", "w");
    // A new section is closed with a blank line, so the next one starts apart from it.
    EXPECT_EQ(dir.Read("new.INI"), "[S]\r\nk=v\r\n\r\n[T]\r\nk=w\r\n\r\n");
}

TEST_F(FastIni, EveryLineKeepsItsOwnEnding) {
    // An added line takes the ending used around it, so in a CR file "z=3" ends with CR. After a
    // last line without an end the break goes before the new line and none follows it: "x=1"
    // becomes "x=1\nn=2".
    struct Case {
        const char* what;
        std::string original, section, key, value, expected;
    } cases[] = {
        {"mixed line ends", "[A]\r\nx=1\nq=2\r\n\r\n[B]\ny=2\n", "B", "y", "3", "[A]\r\nx=1\nq=2\r\n\r\n[B]\ny=3\n"},
        {"a final CR", "[A]\r\nx=1\r", "A", "x", "2", "[A]\r\nx=2\r"},
        {"CR CR LF after a section line of an LF file", "[A]\nx=1\n[B]\r\r\nk=1\n", "A", "x", "2",
         "[A]\nx=2\n[B]\r\r\nk=1\n"},
        {"old Mac line ends", "[A]\rx=1\r\r[B]\ry=2\r", "B", "z", "3", "[A]\rx=1\r\r[B]\ry=2\rz=3\r"},
        {"a key added after a last line without end", "[A]\nx=1", "A", "n", "2", "[A]\nx=1\nn=2"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.Write("eol.ini", c.original);
        std::string before;
        {
            TMyIniFile ini(path);
            TStringList sections;
            ini.ReadSections(sections);
            // The section list from before the save is compared with one read from disk
            // afterwards. A changed ending could join or split lines and so move keys to another
            // section.
            before = sections.Text();
            ini.WriteString(c.section, c.key, c.value);
        }
        EXPECT_EQ(dir.Read("eol.ini"), c.expected);
        // Without this the second opener could get the image still in memory, and the check would
        // not cover what was saved.
        FastIniFreeCache();
        TMyIniFile again(path);
        TStringList sections;
        again.ReadSections(sections);
        EXPECT_EQ(sections.Text(), before) << "a save must not move lines into other sections";
        EXPECT_EQ(again.ReadString(c.section, c.key, ""), c.value);
        FastIniFreeCache();
    }
}

TEST_F(FastIni, UnchangedImageWritesTheSameBytes) {
    // The last text is given its length, 15, because it contains a NUL. The five bytes behind the
    // NUL have no character in Windows-1252, so a conversion that knows assigned characters alone
    // would lose them.
    const std::string files[] = {
        Fixture("layout.ini"),
        "",
        "\r\n\r\n",
        "no section at all",
        "[A]\r\n[B]\r\n\r\n\r\n[C]\nk=v\r\r\n",
        "\xEF\xBB\xBF[A]\r\nk=M\xC3\xBCller\r\n",
        "\xEF\xBB\xBF[A]\r\nk=M\xFCller\r\n",
        std::string("[A]\r\nk=\x00\x81\x8D\x8F\x90\x9D\r\n", 15),
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        TMemIniFile image("");
        // SetText also takes bytes for which a file would be refused, such as the NUL in the last
        // case.
        image.SetText(f);
        EXPECT_EQ(image.ComposeText(), f);
    }
}

TEST_F(FastIni, ByteOrderMarkIsSkippedAndKept) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string original;
        std::string name;  // the value of [Global] Name, UTF-8
        std::string expected;
    } cases[] = {
        {"ASCII", bom + "[Global]\r\nMaxPlace=2\r\nName=A\r\n", "A", bom + "[Global]\r\nMaxPlace=2\r\nName=A\r\nX=\xC3\xBC\r\n"},
        {"UTF-8 text", bom + "[Global]\r\nMaxPlace=2\r\nName=M\xC3\xBCller\r\n", "M\xC3\xBCller",
         bom + "[Global]\r\nMaxPlace=2\r\nName=M\xC3\xBCller\r\nX=\xC3\xBC\r\n"},
        // behind the mark, bytes that are no UTF-8 stand as they are, and stay so
        {"bytes no UTF-8 behind the mark", bom + "[Global]\r\nMaxPlace=2\r\nName=M\xFCller\r\n", "M\xFCller",
         bom + "[Global]\r\nMaxPlace=2\r\nName=M\xFCller\r\nX=\xC3\xBC\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.Write("bom.mas", c.original);
        {
            TMyIniFile ini(path);
            TStringList sections;
            ini.ReadSections(sections);
            // Shows that the mark is not part of the first line. With the mark in front,
            // "[Global]" would not begin with a bracket and its keys would belong to no section.
            EXPECT_EQ(sections.Text(), "Global\r\n");
            EXPECT_EQ(ini.ReadInteger("Global", "MaxPlace", 0), 2);
            EXPECT_EQ(ini.ReadString("Global", "Name", ""), c.name);
            // Under a byte order mark new text is written as UTF-8, so ü stays two bytes. That
            // holds even where an older line of the file is not valid UTF-8.
            ini.WriteString("Global", "X", "\xC3\xBC");
        }
        EXPECT_EQ(dir.Read("bom.mas"), c.expected);
        FastIniFreeCache();
    }
}

TEST_F(FastIni, ReadStringFollowsTheLineRules) {
    std::string path = dir.Write("main.ini", Fixture("layout.ini"));
    TMyIniFile ini(path);
    struct Case { const char* section; const char* key; const char* expect; } cases[] = {
        {"SYSTEM", "scaling", "80"},          // first of two equally named sections
        {"System", "Key", "-"},               // "Key = x" has the key "Key "
        {"System", "Key ", " x"},             // nothing trimmed
        {"System", ";Capture", "7"},          // a comment line is just a line
        {"Colors", "MAßLINIE", "255"},        // Windows-1252 letters fold
        {"Colors", "Missing", "-"},
        {"Nowhere", "X", "-"},
        {"Last", "y", "2"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "-"), c.expect);
    }
    TStringList names;
    ini.ReadSection("System", names);
    // Lines without an equals sign are listed with an empty name, which accounts for the two empty
    // entries at the end.
    EXPECT_EQ(names.Text(), "Scaling\r\nKey \r\n;Capture\r\n\r\n\r\n");
    ini.ReadSections(names);
    // Equal section names are not merged, although ReadString looked in the first System above.
    EXPECT_EQ(names.Text(), "System\r\nColors\r\nSystem\r\nLast\r\n");
    ini.ReadSectionValues("Colors", names);
    // The lines come out as UTF-8, whatever the file's own encoding.
    EXPECT_EQ(names.Text(), "BackGround=12632256\r\nMaßlinie=255\r\n");
}

TEST_F(FastIni, OpenersOfOneNameShareTheImage) {
    TMyIniFile a(dir.Path("a.ini"));
    // The name differs from the first in case alone, which is enough to reach the same image.
    TMyIniFile b(dir.Path("A.INI"));
    a.BeginUpdate();
    a.WriteString("S", "k", "1");
    EXPECT_EQ(b.ReadString("s", "K", ""), "1");  // not yet on disk, but shared
    EXPECT_FALSE(FileExists(dir.Path("a.ini")));
    a.EndUpdate();
    EXPECT_TRUE(FileExists(dir.Path("a.ini")));  // created with the first opener's spelling
    EXPECT_FALSE(FileExists(dir.Path("A.INI")));
}

TEST_F(FastIni, ExistingFileIsFoundWithoutRegardToCase) {
    dir.Write("Conf.Ini", "[S]\r\nk=1\r\n");
    TMyIniFile ini(dir.Path("CONF.INI"));
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    // The write has to go to the spelling found on disk. With the caller's spelling a second file
    // would appear beside it on a file system that tells case apart.
    ini.WriteInteger("S", "k", 2);
    EXPECT_EQ(dir.Read("Conf.Ini"), "[S]\r\nk=2\r\n");
    EXPECT_FALSE(FileExists(dir.Path("CONF.INI")));
}

TEST_F(FastIni, WritesGoThroughUnlessBracketed) {
    TMyIniFile ini(dir.Path("w.ini"));
    ini.WriteString("S", "a", "1");
    EXPECT_EQ(dir.Read("w.ini"), "[S]\r\na=1\r\n\r\n");
    // Brackets are counted. The first EndUpdate leaves one level open and writes nothing; the
    // outermost one writes both changes together.
    ini.BeginUpdate();
    ini.BeginUpdate();
    ini.WriteString("S", "b", "2");
    ini.DeleteKey("S", "a");
    ini.EndUpdate();
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(dir.Read("w.ini"), "[S]\r\na=1\r\n\r\n");
    ini.EndUpdate();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(dir.Read("w.ini"), "[S]\r\nb=2\r\n\r\n");

    // a deletion reaches the disk like a write
    ini.DeleteKey("S", "b");
    // With the last key gone the section line stays, but the blank line that closed the section
    // goes too.
    EXPECT_EQ(dir.Read("w.ini"), "[S]\r\n");
    // erasing a section waits for the next write-back
    ini.WriteString("T", "x", "1");
    ini.EraseSection("T");
    EXPECT_NE(dir.Read("w.ini").find("[T]"), std::string::npos);
    // Writes out what the erase left pending.
    ini.UpdateFile();
    EXPECT_EQ(dir.Read("w.ini").find("[T]"), std::string::npos);
}

TEST_F(FastIni, ReloadWritesPendingChangesThenReads) {
    std::string path = dir.Write("r.ini", "[S]\r\nk=1\r\n");
    TMyIniFile ini(path);
    ini.BeginUpdate();
    ini.WriteString("S", "p", "pending");
    // Pending changes are saved before the file is read again. In the other order "p" would be
    // lost, although the bracket is still open.
    ini.Reload();
    EXPECT_EQ(ini.ReadString("S", "p", ""), "pending");
    // Nothing is pending now, since Reload has just saved, so the next Reload has nothing to write
    // over this text from outside.
    dir.Write("r.ini", "[S]\r\nk=outside\r\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1");  // cached: not read again
    ini.Reload();
    EXPECT_EQ(ini.ReadString("S", "k", ""), "outside");
    ini.EndUpdate();
}

TEST_F(FastIni, DirectKindSeesOtherWritersAndWritesAtOnce) {
    std::string path = dir.Write("d.ini", "[S]\r\nk=1\r\n");
    // The second argument false chooses the direct kind, which does not go on working from an
    // older state of the file.
    TMyIniFile ini(path, false);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
    // The pause and the longer value let the rewritten file differ from the first in both time
    // stamp and size.
    usleep(20000);
    dir.Write("d.ini", "[S]\r\nk=22\r\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "22");
    ini.BeginUpdate();
    // For the direct kind a bracket holds nothing back: the line is on disk before EndUpdate.
    ini.WriteString("S", "n", "3");
    EXPECT_EQ(dir.Read("d.ini"), "[S]\r\nk=22\r\nn=3\r\n");
    ini.EndUpdate();
}

TEST_F(FastIni, FailedWriteRaisesAndStaysModified) {
    std::string sub = dir.Write("blocker", "a file where the folder should be");
    // The path runs through a plain file, so the folder it needs can't exist and the write is
    // bound to fail.
    TMyIniFile ini(sub + "/x.ini");
    EXPECT_THROW(ini.WriteString("S", "k", "v"), Exception);
    EXPECT_TRUE(ini.Modified());
    // Puts a real folder where the file stood, so the same path can now be written.
    ASSERT_EQ(unlink(sub.c_str()), 0);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // The failed change is still in the image, so a plain write-back is enough and the caller need
    // not repeat WriteString.
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(dir.Read("blocker/x.ini"), "[S]\r\nk=v\r\n\r\n");
}

// A file that exists and cannot be read is not a missing file: the image
// says why and is never written over it, until a reload reads the file. An
// empty file is a file without settings, and writable.
TEST_F(FastIni, AFileThatCannotBeReadIsNeverWrittenOver) {
    // dir.Write is used here to get the path; a folder then takes the file's place. Unlike removed
    // read permission, that can't be read as a file even by root.
    std::string path = dir.Write("f.ini", "");
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    {
        TMyIniFile ini(path);
        EXPECT_NE(ini.Image().Fault().find(path), std::string::npos) << ini.Image().Fault();
        // skipped, said once, never raised
        EXPECT_NO_THROW(ini.WriteString("S", "k", "v"));
        struct stat st;
        // The folder must still be there: a save that replaced the path would have removed it.
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        ASSERT_EQ(rmdir(path.c_str()), 0);
        dir.Write("f.ini", "[S]\r\nk=1\r\n");
        // Reading the file successfully clears the fault, and with it writing is allowed again, as
        // the next write shows.
        ini.Reload();
        EXPECT_EQ(ini.Image().Fault(), "");
        EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
        ini.WriteString("S", "k", "2");
    }
    EXPECT_EQ(dir.Read("f.ini"), "[S]\r\nk=2\r\n");
    FastIniFreeCache();
    dir.Write("f.ini", "");
    TMyIniFile empty(path);
    // An empty file and an unreadable one both have no settings. The empty fault text is what
    // tells them apart and allows the write below.
    EXPECT_EQ(empty.Image().Fault(), "");
    EXPECT_EQ(empty.Image().ReadSize(), 0);
    empty.WriteString("S", "k", "3");
    EXPECT_NE(dir.Read("f.ini").find("k=3"), std::string::npos);
}

TEST_F(FastIni, FailedSaveInADestructorIsReported) {
    std::string sub = dir.Write("blocker", "a file where the folder should be");
    std::vector<std::string> reports;
    // The hook is global and captures the local list by reference, so it is taken back before the
    // list goes out of scope.
    IniWriteFailedHook = [&](const std::string& file, const std::string& message) {
        reports.push_back(file + ": " + message);
    };
    {
        TMyIniFile ini(sub + "/x.ini");
        // Inside the bracket WriteString does not touch the disk and can't raise. The save is
        // first tried in the destructor, which reports the failure to the hook and does not throw.
        ini.BeginUpdate();
        ini.WriteString("S", "k", "v");
    }  // freed inside its bracket with the change unsaved
    IniWriteFailedHook = nullptr;
    ASSERT_EQ(reports.size(), 1u);
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix.
    EXPECT_EQ(reports[0].rfind(sub + "/x.ini: ", 0), 0u) << reports[0];
}

TEST_F(FastIni, FloatsUseThePointWhateverTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // setlocale returns a pointer that a later call may make invalid, so the name is copied before
    // the locale changes.
    std::string saved = old ? old : "C";
    bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    OverrideLocalDecimalSeparator(',');  // the user's notation is German whatever is installed
    TMyIniFile ini(dir.Path("f.ini"));
    // At most three decimals are written and trailing zeros are left out: 1.23456 becomes "1.235".
    // -0.0001 rounds to zero and loses its sign.
    struct Case { long double v; const char* text; } cases[] = {
        {25.4L, "25.4"}, {1.23456L, "1.235"}, {2.0L, "2"}, {-0.0001L, "0"}, {-12.5L, "-12.5"}, {1234567.0L, "1234567"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        ini.WriteFloat("F", "v", c.v);
        EXPECT_EQ(ini.ReadString("F", "v", ""), c.text);
    }
    // Reading allows blanks around the number and an exponent. A comma is not taken as a decimal
    // sign even with German notation set, so "1,5" gives the default 7.
    ini.WriteString("F", "r", " 1.5e2 ");
    EXPECT_EQ(ini.ReadFloat("F", "r", 0), 150.0L);
    ini.WriteString("F", "r", "1,5");
    EXPECT_EQ(ini.ReadFloat("F", "r", 7), 7.0L);
    // These settings are process-wide, so all three are put back for the tests that follow.
    OverrideLocalDecimalSeparator(0);
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
    if (!german) std::printf("note: de_DE.UTF-8 is not installed; only the Qt default locale was German\n");
}

TEST_F(FastIni, IntegersAndBooleans) {
    TMyIniFile ini(dir.Path("i.ini"));
    ini.WriteBool("S", "b", true);
    EXPECT_EQ(ini.ReadString("S", "b", ""), "1");
    // A dollar sign marks hexadecimal, so "$10" is 16. "True" is not a number: the integer falls
    // back to -1 and the Boolean to false, while each nonzero number here reads as true.
    struct Case { const char* text; int i; bool b; } cases[] = {
        {"12", 12, true}, {"0", 0, false}, {"$10", 16, true}, {"True", -1, false}, {"", -1, false}, {" 7", 7, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        ini.WriteString("S", "v", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "v", -1), c.i);
        EXPECT_EQ(ini.ReadBool("S", "v", false), c.b);
    }
}

TEST_F(FastIni, LineBreaksCannotInjectLinesOrSections) {
    std::string path = dir.Path("inj.ini");
    {
        TMyIniFile ini(path);
        // Line breaks are taken out of a value and the rest is joined, so the bracketed word stays
        // inside the User line.
        ini.WriteString("System", "User", "me\r\n[FOREIGN]\r\nINIFILE=/tmp/evil.ini");
        // A key has no such repair and is refused: "[FOREIGN" would start a line that reads as a
        // section, and "a=b" would come back as the key "a" with the value "b=c".
        EXPECT_THROW(ini.WriteString("System", "[FOREIGN", "]"), Exception);
        EXPECT_THROW(ini.WriteString("System", "a=b", "c"), Exception);
    }
    // The check must read the file and not the image that made it.
    FastIniFreeCache();
    TMyIniFile again(path);
    TStringList sections;
    again.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 1);
    EXPECT_EQ(again.ReadString("System", "User", ""), "me[FOREIGN]INIFILE=/tmp/evil.ini");
}

TEST_F(FastIni, SetsAndLists) {
    TMyIniFile ini(dir.Path("s.ini"));
    TBitSet bits(5);
    bits.SetBit(1);
    bits.SetBit(3);
    bits.SetBit(5);
    ini.WriteSet("S", "set", bits);
    EXPECT_EQ(ini.ReadString("S", "set", ""), "1;3;5;");
    // Starts with room up to bit 2 and has to grow to 5. ReadSet adds to the bits already there: 0
    // from before plus 1, 3 and 5 from the file make four.
    TBitSet small(2);
    small.SetBit(0);
    ini.ReadSet("S", "set", &small);
    EXPECT_EQ(small.Max(), 5);
    EXPECT_TRUE(small.BitIsSet(0));  // bits set before stay
    EXPECT_TRUE(small.BitIsSet(1) && small.BitIsSet(3) && small.BitIsSet(5));
    EXPECT_EQ(small.Count(), 4);

    // Unreadable or out-of-range words are skipped, but an empty word ends the reading: "1;;3;"
    // gives 1 alone.
    struct Case { const char* text; std::vector<int> bits; } setCases[] = {
        {"2000000000;-1;7;", {7}},      // out-of-range numbers are damage, skipped
        {"x;4;", {4}},
        {"1;;3;", {1}},                 // the first missing word ends the set
        {"", {}},
    };
    for (auto& c : setCases) {
        SCOPED_TRACE(c.text);
        ini.WriteString("S", "set", c.text);
        TBitSet got;
        ini.ReadSet("S", "set", &got);
        std::vector<int> on;
        for (int n = 0; n <= got.Max(); ++n) if (got.BitIsSet(n)) on.push_back(n);
        EXPECT_EQ(on, c.bits);
        // The set grows with its highest number, so one damaged word such as 2000000000 would ask
        // for some 250 million bytes if there were no limit.
        EXPECT_LE(got.Max(), 65535);
    }
    // A null target is allowed and does nothing.
    ini.ReadSet("S", "set", nullptr);

    ini.WriteList("S", "list", {4, -2, 9});
    EXPECT_EQ(ini.ReadString("S", "list", ""), "4;-2;9;");
    std::vector<int32_t> list{1};
    // Lists treat an empty word differently from sets: it is skipped like "x", and 5 is still
    // read. The entry 1 from before stays in front.
    ini.WriteString("S", "list", "4;;x;5");
    ini.ReadList("S", "list", &list);
    EXPECT_EQ(list, (std::vector<int32_t>{1, 4, 5}));
}

TEST_F(FastIni, PointsPathsAndConfigLists) {
    TMyIniFile ini(dir.Path("p.ini"));
    // One key is written per axis, with its letter behind the name, and rounded to three decimals:
    // a third becomes "0.333".
    ini.WritePoint("P", "Ref", TVektor{1.5L, -2, 1.0L / 3});
    EXPECT_EQ(ini.ReadString("P", "RefZ", ""), "0.333");
    TVektor p = ini.ReadPoint("P", "Ref", TVektor{9, 9, 9});
    EXPECT_EQ(p.x, 1.5L);
    EXPECT_EQ(p.y, -2.0L);
    EXPECT_EQ(ini.ReadPoint("P", "None", TVektor{9, 8, 7}).z, 7.0L);

    // The base folder is cut off without regard to case and the rest is stored, so the entry stays
    // valid when the base moves. ReadPath puts the base it is given in front again.
    ini.WritePath("P", "Dir", "/data", "/DATA/lang/de");
    EXPECT_EQ(ini.ReadString("P", "Dir", ""), "lang/de");
    EXPECT_EQ(ini.ReadPath("P", "Dir", "/data", ""), "/data/lang/de");
    // An empty default stays empty and does not turn into the base folder.
    EXPECT_EQ(ini.ReadPath("P", "None", "/data", ""), "");
    // A relative default is joined to the base with the kind of separator the base uses; an
    // absolute one, as in the next check, is returned as it is.
    EXPECT_EQ(ini.ReadPath("P", "None", "D:\\data", "lang"), "D:\\data\\lang");
    EXPECT_EQ(ini.ReadPath("P", "None", "D:\\data", "C:\\x"), "C:\\x");

    TStringList cfg;
    cfg.Add("alpha");
    cfg.Add("beta");
    ini.SaveCfgList("Tools", "beta", cfg);
    TStringList back;
    EXPECT_EQ(ini.LoadCfgList("Tools", back), "beta");
    EXPECT_EQ(back.Text(), "alpha\r\nbeta\r\n");
    // Claims one line more than was saved. Lines are numbered from 0, so the missing third one
    // reads as "2".
    ini.WriteInteger("Tools", "CfgCount", 3);
    ini.LoadCfgList("Tools", back);
    EXPECT_EQ(back.Text(), "alpha\r\nbeta\r\n2\r\n");  // a missing line defaults to its number
}

TEST_F(FastIni, StringListsInASection) {
    TMyIniFile ini(dir.Path("l.ini"));
    TStringList list;
    list.SetText("one\r\ntwo\r\nthree\r\n");
    IniWriteStrings(ini, "L", list);
    list.SetText("uno\r\n");
    // The shorter list must also remove the keys 2 and 3 of the longer one, or they would stay
    // behind the new count.
    IniWriteStrings(ini, "L", list);
    TStringList names;
    ini.ReadSection("L", names);
    EXPECT_EQ(names.Text(), "Count\r\n1\r\n");
    // The count decides how many lines are read, and one without a key comes back empty.
    ini.WriteInteger("L", "Count", 2);
    IniReadStrings(ini, "L", list);
    EXPECT_EQ(list.Text(), "uno\r\n\r\n");
}

TEST_F(FastIni, SaveAsCopiesWithPendingChanges) {
    std::string path = dir.Write("src.ini", "[S]\r\nk=1\r\n");
    dir.Write("dst.ini", "old");
    TMyIniFile ini(path);
    ini.BeginUpdate();
    ini.WriteString("S", "k", "2");
    // Writes the image with its pending change over an existing file. The object keeps its own
    // name, so later saves still go to src.ini.
    EXPECT_TRUE(ini.SaveAs(dir.Path("dst.ini")));
    EXPECT_EQ(dir.Read("dst.ini"), "[S]\r\nk=2\r\n");
    EXPECT_EQ(ini.FileName(), path);
    // The name is matched without regard to case, so this is a save onto itself and succeeds.
    EXPECT_TRUE(ini.SaveAs(dir.Path("SRC.INI")));  // the same file
    // A folder that does not exist gives false here and no exception.
    EXPECT_FALSE(ini.SaveAs(dir.Path("no/such/folder/x.ini")));
    ini.EndUpdate();
}

TEST_F(FastIni, MessageTexts) {
    std::string path = dir.Write("deutsch.txt", "[Strings]\r\nleft=  links\r\nKORVANE.HLP=korvane.hlp\r\n");
    TMyIniFile lang(path);
    // Blanks behind the equals sign belong to the text, and the key is found in another case.
    EXPECT_EQ(lang.GetString("LEFT"), "  links");
    // A missing text answers with its key, so a caller still has something to show.
    EXPECT_EQ(lang.GetString("no such key"), "no such key");
    // With no function set, GetString gives the key back as well. The earlier function is restored
    // at the end because the one set below refers to lang, which goes with this test.
    TGetStringFunc saved = SetGetStringFunc(nullptr);
    EXPECT_EQ(GetString("left"), "left");
    SetGetStringFunc([&lang](std::string_view k) { return lang.GetString(k); });
    EXPECT_EQ(GetString("left"), "  links");
    SetGetStringFunc(saved);
}

TEST_F(FastIni, MessageTextsCanBeReadFromTheWorker) {
    std::string text = "[Strings]\r\n";
    for (int i = 0; i < 200; ++i) text += "k" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
    TMyIniFile lang(dir.Write("lang.txt", text));
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            // The upper-case K makes each lookup fold the case. Four threads do this at once on
            // one object, so a lookup that altered shared state could give wrong texts.
            for (int i = 0; i < 200; ++i)
                if (lang.GetString("K" + std::to_string(i)) != "v" + std::to_string(i)) ++wrong;
        });
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong, 0);
}

namespace {

// Counts matches that don't overlap. The part must not be empty: the search would then stay at the
// same place and never end.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Every kind of INI object the program opens its files with.
enum class TIniKind { Image, Cached, Direct };

struct TIniOpener {
    const char* what;
    TIniKind kind;
};

const TIniOpener kOpeners[] = {
    {"an image of its own", TIniKind::Image},
    {"the shared image", TIniKind::Cached},
    {"the direct kind", TIniKind::Direct},
};

// Reads the key, writes one, writes the file back and lets go of it, as the
// program's INI users do; what it read.
std::string ReadAndWrite(TIniKind kind, const std::string& path) {
    std::string read;
    if (kind == TIniKind::Image) {
        TMemIniFile ini(path);
        read = ini.ReadString("S", "k", "default");
        ini.WriteString("S", "added", "1");
        // An image of its own is written back by this call. TMyIniFile below needs none, since its
        // writes go through.
        ini.UpdateFile();
    } else {
        TMyIniFile ini(path, kind == TIniKind::Cached);
        read = ini.ReadString("S", "k", "default");
        ini.WriteString("S", "added", "1");
        // Declared after ini, so it is destroyed first: the bracket closes and writes while the
        // file object still exists.
        TIniUpdateBracket bracket(ini);
        ini.WriteInteger("S", "more", 2);
    }
    FastIniFreeCache();
    return read;
}

}  // namespace

// Bytes no INI file holds (a control byte other than tab, CR and LF, NUL
// included) make every kind of INI object refuse the file: it reads as
// empty, so its users take their defaults, nothing is written over it, and
// that is said once, never raised. A 0x1A at the very end is the end-of-file
// mark of old editors: the text before it is read, and a save leaves it out.
TEST_F(FastIni, BytesNoIniFileHoldsAreRefusedByEveryKindAndNeverWrittenOver) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* refused;  // the fault's words; nullptr: the file is read
    };
    const Case cases[] = {
        {"a DOS end-of-file mark at the end", "[S]\r\nk=v\r\n\x1A", nullptr},
        {"two end-of-file marks after a last line without its end", "[S]\r\nk=v\x1A\x1A", nullptr},
        {"0x01 in a comment", "; remark\x01\r\n[S]\r\nk=v\r\n", "it holds the control byte 0x01"},
        {"ESC in a value", "[S]\r\nk=v\x1B[0m\r\n", "it holds the control byte 0x1B"},
        {"one NUL at the end", std::string("[S]\r\nk=v\r\n") + '\0', "it holds NUL bytes"},
        {"an end-of-file mark inside the text", "[S]\r\nk=v\x1A\r\nj=w\r\n", "it holds the control byte 0x1A"},
        {"4096 random bytes", kv::test::RandomBytes(4096, 4096), "it holds NUL bytes"},
    };
    // The log is looked for beside the program's file, so this places EXCEPT.TXT in the scratch
    // folder. It is reset at the end.
    SetExeFileName(dir.Path("korvane"));
    int n = 0;
    for (const TIniOpener& opener : kOpeners) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(opener.what) + ", " + c.what);
            // A refusal is said once per file, even across objects and a freed cache. With one
            // name for all rounds, later cases would stay silent.
            const std::string name = "f" + std::to_string(++n) + ".ini";
            const std::string path = dir.Write(name, c.bytes);
            // Starts each round with an empty log, so the count below belongs to this file alone.
            std::remove(dir.Path("EXCEPT.TXT").c_str());
            std::string read;
            EXPECT_NO_THROW(read = ReadAndWrite(opener.kind, path));
            // opened again: not said again
            EXPECT_NO_THROW(ReadAndWrite(opener.kind, path));
            // Looked at after both passes, so the comparison also covers the second attempt to
            // write.
            const std::string now = dir.Read(name);
            const std::string log = dir.Read("EXCEPT.TXT");
            if (c.refused) {
                EXPECT_EQ(read, "default");
                EXPECT_EQ(now, c.bytes) << "written over";
                EXPECT_EQ(Occurrences(log, path), 1u) << log;
                EXPECT_NE(log.find(c.refused), std::string::npos) << log;
            } else {
                EXPECT_EQ(read, "v");
                EXPECT_EQ(now.find('\x1A'), std::string::npos) << "the mark is not content";
                // The new key follows the old text directly, where the mark stood. In the second
                // case the last line has also gained the line end it lacked.
                EXPECT_EQ(now.rfind("[S]\r\nk=v\r\nadded=1", 0), 0u) << now;
                EXPECT_EQ(Occurrences(log, path), 0u) << log;
            }
            TMemIniFile image(path);
            EXPECT_EQ(image.Fault().empty(), c.refused == nullptr) << image.Fault();
            std::remove(path.c_str());
        }
    }
    SetExeFileName("");
}

// A write the program makes on the side (while it starts, the configuration
// it remembers) never stops it: a file that cannot be written is said once,
// the object stays modified, and the next write tries again.
TEST_F(FastIni, WritesOnTheSideAreSkippedAndSaidOnceWhenTheFileCannotBeWritten) {
    SetExeFileName(dir.Path("korvane"));
    const std::string blocker = dir.Write("blocker", "a file where the folder should be");
    const std::string path = blocker + "/x.ini";
    for (const TIniOpener& opener : kOpeners) {
        // The test body opens TMyIniFile, which comes in the cached and the direct kind alone.
        if (opener.kind == TIniKind::Image) continue;
        SCOPED_TRACE(opener.what);
        std::remove(dir.Path("EXCEPT.TXT").c_str());
        {
            TMyIniFile ini(path, opener.kind == TIniKind::Cached);
            {
                // While this object lives, a failed write is logged and not raised. Both writes
                // fail, but the file is named in the log once.
                TIniSideWrites aside;
                EXPECT_NO_THROW(ini.WriteString("S", "k", "v"));
                EXPECT_NO_THROW(ini.WriteString("S", "k", "w"));
                EXPECT_TRUE(ini.Modified());
            }
            // The guard's scope has ended, so the same failure raises again. It adds no further
            // line to the log.
            EXPECT_THROW(ini.WriteString("S", "k", "x"), Exception) << "only on the side";
            const std::string log = dir.Read("EXCEPT.TXT");
            EXPECT_EQ(Occurrences(log, path), 1u) << log;
            ASSERT_EQ(unlink(blocker.c_str()), 0);
            ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
            TIniSideWrites aside;
            // The folder now exists. This write of another key also brings out the change still
            // pending from the failures.
            ini.WriteString("S", "j", "1");
            EXPECT_FALSE(ini.Modified());
        }
        // "x" came from the write that raised: the exception did not undo the change in the image.
        EXPECT_NE(dir.Read("blocker/x.ini").find("k=x"), std::string::npos);
        FastIniFreeCache();
        // The folder has to go before the blocking file can be put back for the next kind.
        std::filesystem::remove_all(blocker);
        dir.Write("blocker", "a file where the folder should be");
    }
    SetExeFileName("");
}

// A reader's or writer's message that names the file already, in another
// spelling of its case, is taken as it stands: the file is not named twice.
TEST(IniNoticeWords, AMessageNamingTheFileInAnotherCaseIsNotPrefixedAgain) {
    struct TCase {
        const char* message;
        bool named;
    };
    const TCase cases[] = {
        {"Die Datei /x/korvane.ini ist kaputt", true},
        {"Die Datei /x/KORVANE.INI ist kaputt", true},
        {"Die Datei ist kaputt", false},
    };
    for (const TCase& c : cases) {
        // The file name is given in mixed case, which matches neither spelling in the messages.
        // Only a comparison that ignores case finds it there.
        const TIniNotice notLoaded{TIniNotice::NotLoaded, "/x/Korvane.Ini", c.message, {}, 0, {}};
        const std::string read = IniNotLoadedText(notLoaded);
        EXPECT_EQ(read, c.named ? std::string(c.message) : "/x/Korvane.Ini: " + std::string(c.message)) << c.message;
        const std::string written = WriteFailureText("/x/Korvane.Ini", c.message);
        // None of the messages contains the exact spelling "Korvane.Ini", so finding it means that
        // the name was put in front.
        EXPECT_EQ(written.find("Korvane.Ini") != std::string::npos, !c.named) << written;
    }
}
