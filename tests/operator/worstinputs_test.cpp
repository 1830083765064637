// The worst inputs for the station's file readers, each read through the
// entry the program uses on the demo installation, German spoken: the panel
// program, the job file, a DXF drawing, the machine and tool files, the backup
// archive a restore opens, the globals and the functions script, a settings
// file. Each is refused naming the file in the station's words, or read; none
// hangs or throws what the program does not catch, none changes the file, and
// a later save leaves a file refused for its content as it is.
#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/doceval.h"
#include "document/dxf/kvdxfexport.h"
#include "document/dxf/kvdxfimportbase.h"
#include "document/selkdocs.h"
#include "foundation/exceptlog.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "machine/cfgtypes.h"
#include "operator/joblist/jobfiles.h"
#include "operator/modules/restorezip.h"
#include "tests/foundation/worstinputs.h"
#include "tests/operator/joblistfixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// What a read through the program's entry says: the message of what it
// raises and the program catches there.
template <class F>
std::string Said(F&& read) {
    // Only Exception and what derives from it is caught, so anything else leaves the lambda and
    // shows up as a throw the program would not catch. An empty string stands for a read that
    // raised nothing, so an exception with an empty message would look like a success.
    try {
        read();
        return std::string();
    } catch (const Exception& e) {
        return e.what();
    }
}

// The search goes on behind the inserted text, so a `to` that contains `from` does not loop. An
// empty `from` would match at every place and never end. A `from` that does not occur leaves the
// text as it was without a word, so the patterns in the tests must follow the demo files exactly.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A file that cannot be read fails the test but does not stop it; the caller goes on with what was
// read.
std::string Bytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadExistingFile(path, bytes, -1)) << path;
    return bytes;
}

// A backup archive of one settings file, as the backup writes it.
std::string ArchiveBytes(const std::string& scratch) {
    int err = 0;
    // ZIP_TRUNCATE starts from an empty archive even if a scratch file of an earlier run is still
    // there.
    zip_t* z = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_TRUE(z);
    if (!z) return {};
    // libzip reads a buffer source only when the archive is closed, so the text has to live until
    // zip_close; the 0 as last argument of zip_source_buffer keeps libzip from freeing it. The
    // size leaves out the terminating zero: 11 - 1 = 10 bytes.
    static const char kText[] = "[S]\r\nk=v\r\n";
    zip_source_t* src = zip_source_buffer(z, kText, sizeof kText - 1, 0);
    zip_file_add(z, "conf/W.ini", src, ZIP_FL_ENC_UTF_8);
    // Nothing is in the file before the close, so its bytes can be read only after it.
    zip_close(z);
    std::string bytes = Bytes(scratch);
    fs::remove(scratch);
    return bytes;
}

// Keeps one job list and one document loaded from the demo installation for the readers of a test.
// The lambdas of the tests reach into these members by reference, so Judge has to run within the
// test body.
class WorstInputs : public test::JobListEnv {
protected:
    void SetUp() override {
        JobListEnv::SetUp();
        // The handler captures the fixture, so TearDown has to put the former one back before the
        // fixture is gone.
        savedDisplay_ = SetExceptionDisplay([this](const std::string& text) { shown_ = text; });
        list_ = MakeJobList();
        // The list hands out a plain pointer, which the fixture owns from here on.
        doc_.reset(list_->LoadDocument(Ldf("SEITE.LDF")));
        ASSERT_TRUE(doc_);
        doc_->Nc().SetAutoGenerate(false);
        // The refused files are kept outside the fixture; cleared here and in TearDown, the
        // refusals of one test do not count in the next.
        ClearRefusedFiles();
    }
    void TearDown() override {
        // The document goes before the job list that loaded it.
        doc_.reset();
        FreeJobList();
        SetExceptionDisplay(savedDisplay_);
        ClearRefusedFiles();
        JobListEnv::TearDown();
    }

    // What the error log took while `f` ran.
    template <class F>
    std::string Logged(F&& f) {
        // Takes the log's size before and after and returns the tail: with 120 bytes before and
        // 150 after, the last 30. This holds only while the log is appended to; one that did not
        // grow gives an empty string.
        const std::string log = ExceptLogFileName();
        std::string before;
        ReadExistingFile(log, before, -1);
        f();
        std::string after;
        ReadExistingFile(log, after, -1);
        return after.size() > before.size() ? after.substr(before.size()) : std::string();
    }

    void Judge(const std::vector<test::TWorstReader>& readers) {
        const std::string outside = (dir_ / "outside").string();
        fs::create_directories(outside);
        test::JudgeWorstInputs(readers, Demo("worst"), outside);
    }

    std::unique_ptr<TSelkDoc> doc_;
    TExceptionDisplay savedDisplay_;
    std::string shown_;
};

TEST_F(WorstInputs, PanelProgramsAndDrawings) {
    // as the program registers them at its start
    RegisterDxfImport();
    RegisterDxfExport();
    const std::string drawing = Bytes(Demo("import/CODES.DXF"));
    // The replacements run from the inside out, for the group codes 10, 20 and 70. Each pattern
    // has the line ends on both sides, so it matches a whole code line and a whole value. A 10 and
    // the 20 after it share a line end, which works because each code has a pass of its own. 1e400
    // is beyond a double (about 1.8e308), and the twenty nines are beyond a 64-bit integer (about
    // 9.2e18).
    std::vector<test::TWorstReader> readers = {
        {"the panel program",
         "P.LDF",
         Bytes(Ldf("SEITE.LDF")),
         "",
         [&](const std::string& p) { return Said([&] { doc_->Files().LoadFromFile(p); }); },
         [&](const std::string& p) { return Said([&] { doc_->Files().SaveToFile(p); }); },
         {},
         Bytes(Ldf("DEMO.kvj"))},
        {"a DXF drawing",
         "D.DXF",
         drawing,
         Replaced(Replaced(Replaced(drawing, "\r\n 10\r\n0.0\r\n", "\r\n 10\r\n1e400\r\n"), "\r\n 20\r\n0.0\r\n",
                           "\r\n 20\r\n99999999999999999999\r\n"),
                  "\r\n 70\r\n6\r\n", "\r\n 70\r\n99999999999999999999\r\n"),
         [&](const std::string& p) { return Said([&] { doc_->Files().LoadFromFile(p); }); },
         [&](const std::string& p) { return Said([&] { doc_->Files().SaveToFile(p); }); },
         {},
         Bytes(Ldf("SEITE.LDF"))},
    };
    Judge(readers);
}

TEST_F(WorstInputs, JobFiles) {
    const std::string job = Bytes(Ldf("DEMO.kvj"));
    // The patterns include the quotes and the padding to twelve characters, so 800.000 is not
    // found inside 1800.000.
    std::string numbers = Replaced(job, "\"     800.000\"", "\"1e400\"");
    numbers = Replaced(numbers, "\"     500.000\"", "\"99999999999999999999\"");
    numbers = Replaced(numbers, "\"      19.000\"", "\"NaN\"");
    numbers = Replaced(numbers, "\"       0.000\"", "\"-0\"");
    // Three fields are replaced by three, here and in the next line, so the line keeps its field
    // count and only the numbers are at fault. 9223372036854775808 is one more than the largest
    // signed 64-bit integer.
    numbers = Replaced(numbers, ",0,0,2,", ",99999999999999999999,-99999999999999999999,9223372036854775808,");
    numbers = Replaced(numbers, ",1,0,1,", ",1e400,NaN,-0,");
    std::vector<test::TWorstReader> readers = {
        {"the job file", "JOB.kvj", job, numbers,
         // a job file read with faults in its lines says them as one refused
         [&](const std::string& p) {
             // A load can refuse in two ways: by raising, or by returning with a report of the
             // faulty lines. The report is asked for only when nothing was raised.
             const std::string said = Said([&] { list_->LoadJobFile(p); });
             return said.empty() ? list_->Files().LastLoadReport() : said;
         },
         [&](const std::string& p) { return Said([&] { list_->SaveJobFile(p); }); }, {}, Bytes(Ldf("SEITE.LDF"))},
    };
    Judge(readers);
}

TEST_F(WorstInputs, MachineAndToolFiles) {
    const std::string machine = Bytes(Demo("conf/DEMO.MAS"));
    const std::string tools = Bytes(Demo("conf/DEMO.WKZ"));
    // The match is on text, not on whole values: PosX=3000 would also be found at the start of
    // PosX=30000 and leave 1e4000.
    std::string machineNumbers = Replaced(machine, "EdgeCount=2", "EdgeCount=99999999999999999999");
    machineNumbers = Replaced(machineNumbers, "PosX=3000", "PosX=1e400");
    machineNumbers = Replaced(machineNumbers, "PosY=0", "PosY=NaN");
    std::string toolNumbers = Replaced(tools, "MaxTool=4", "MaxTool=99999999999999999999");
    toolNumbers = Replaced(toolNumbers, "Diameter=8", "Diameter=1e400");
    toolNumbers = Replaced(toolNumbers, "Length=70", "Length=-0");
    toolNumbers = Replaced(toolNumbers, "Speed=4000", "Speed=9223372036854775808");
    // the machine of the name with a sound partner beside it
    auto machineOf = [](const std::string& p, const std::string& partner, const std::string& partnerBytes,
                        bool machineIsP) {
        const std::string other = ExtractFilePath(p) + partner;
        // The partner is written only when there is none, so one already in the folder stays as it
        // is.
        if (!FileExists(other)) WriteFileAtomic(other, partnerBytes);
        // The constructor takes the machine file first and the tool file second; the flag says
        // which of the two is the file under test.
        return machineIsP ? std::make_unique<TMaschDef>(p, other) : std::make_unique<TMaschDef>(other, p);
    };
    // Shared by the load and the save of both readers: the save ignores its path and writes
    // through the object of the latest load, so a load has to come first.
    std::unique_ptr<TMaschDef> loaded;
    std::vector<test::TWorstReader> readers = {
        {"the machine file", "M.MAS", machine, machineNumbers,
         [&](const std::string& p) {
             return Said([&] {
                 loaded = machineOf(p, "M.WKZ", tools, true);
                 // The constructor may return and keep its fault as text; raising it lets Said
                 // give both kinds of refusal in the same way.
                 if (!loaded->LoadFault().empty()) throw Exception(loaded->LoadFault());
             });
         },
         [&](const std::string&) { return Said([&] { loaded->SaveWithToolList(); }); }, {}, Bytes(Ldf("SEITE.LDF")),
         {"a dangling link"}},
        {"the tool file", "T.WKZ", tools, toolNumbers,
         [&](const std::string& p) {
             return Said([&] {
                 loaded = machineOf(p, "T.MAS", machine, false);
                 // The same for the tool file, which is the second path here while the sound
                 // machine file stands beside it.
                 if (!loaded->LoadFault().empty()) throw Exception(loaded->LoadFault());
             });
         },
         [&](const std::string&) { return Said([&] { loaded->SaveWithToolList(); }); }, {}, Bytes(Ldf("SEITE.LDF")),
         {"a dangling link"}},
    };
    Judge(readers);
}

TEST_F(WorstInputs, BackupArchives) {
    // The constructor of TRestoreArchive does the whole read under test, and the object is gone at
    // once. There is no save, as the archive is only opened here. The sound archive is built while
    // this list is, and its scratch file is removed before Judge starts.
    std::vector<test::TWorstReader> readers = {
        {"the backup archive", "B.zip", ArchiveBytes(Demo("temp/made.zip")), "",
         [&](const std::string& p) { return Said([&] { TRestoreArchive archive(p); }); }, nullptr,
         {"a zip archive"}, Bytes(Ldf("SEITE.LDF"))},
    };
    Judge(readers);
}

TEST_F(WorstInputs, GlobalsAndFunctions) {
    // SystemRec is global, so the two names are kept to be put back at the end.
    const std::string savedGlobals = SystemRec.GlobFile, savedFunctions = SystemRec.FuncFile;
    // the operator is not asked: a damaged script is said in the error log
    auto loadScripts = [&](std::string& setting, const std::string& p) {
        // Both names go back to the demo files before one is set, so the other script is sound in
        // each load. `setting` refers to one of these two fields, which is why it is assigned
        // last.
        SystemRec.GlobFile = savedGlobals;
        SystemRec.FuncFile = savedFunctions;
        setting = p;
        const std::string logged = Logged([&] { doc_->Formulas().LoadScriptFiles(); });
        return logged;
    };
    std::vector<test::TWorstReader> readers = {
        {"the globals file",
         "G.GLB",
         Bytes(Demo("conf/KORVANE.GLB")),
         "A := 1e400\r\nB := 99999999999999999999\r\nC := -0\r\nD := NaN\r\n",
         [&](const std::string& p) { return loadScripts(SystemRec.GlobFile, p); },
         [&](const std::string& p) { return Said([&] { doc_->Formulas().Globals.SaveToFile(p); }); },
         {"an empty file"},
         Bytes(Ldf("SEITE.LDF")),
         {"a dangling link"}},
        {"the functions script",
         "F.PAS",
         Bytes(Demo("conf/SelkFunc.PAS")),
         "function Big: Double;\r\nbegin\r\n  Result := 1e400 + 99999999999999999999;\r\nend;\r\n"
         "function Bad: Integer;\r\nbegin\r\n  Result := 99999999999999999999 div -0;\r\nend;\r\n",
         [&](const std::string& p) { return loadScripts(SystemRec.FuncFile, p); },
         [&](const std::string& p) { return Said([&] { doc_->Formulas().Functions().SaveToFile(p); }); },
         {"an empty file"},
         Bytes(Ldf("SEITE.LDF")),
         {"a dangling link"}},
    };
    Judge(readers);
    // With the names back, the scripts are loaded once more, so the document does not keep those
    // of the last bad input.
    SystemRec.GlobFile = savedGlobals;
    SystemRec.FuncFile = savedFunctions;
    doc_->Formulas().LoadScriptFiles();
}

TEST_F(WorstInputs, SettingsFiles) {
    const std::string settings = Bytes(Demo("korvane.ini"));
    std::vector<test::TWorstReader> readers = {
        {"a settings file", "S.ini", settings,
         "[System]\r\nLevel=99999999999999999999\r\nZoom=1e400\r\nGap=-0\r\nSize=NaN\r\nTop=0x10\r\n",
         [&](const std::string& p) {
             TMyIniFile ini(p, false);
             // The twenty nines do not fit an integer, so the default 7 has to come back. The same
             // is expected of each input that is read, so none may hold another Level in its
             // System section.
             EXPECT_EQ(ini.ReadInteger("System", "Level", 7), 7);
             // what feeds a double comes in as a number it holds, or as the default
             for (const char* key : {"Zoom", "Gap", "Size", "Top"}) {
                 const Extended v = ini.ReadFloat("System", key, 7);
                 // Where Extended is wider than a double, 1e400 is still finite in it and turns
                 // infinite only in the cast, so the check is made after the cast.
                 EXPECT_TRUE(std::isfinite(static_cast<double>(v))) << key << " came in as " << FloatToStr(v);
             }
             // The constructor keeps a refusal in the image instead of raising it; here it is
             // turned into the station's text.
             return ini.Image().Fault().empty() ? std::string() : IniNotLoadedText(IniRefusal(ini.Image()));
         },
         [&](const std::string& p) {
             std::string said;
             // The save opens the file anew, changes one key and writes it. The fault is copied
             // out before `ini` goes out of scope, and a raised message comes before it.
             const std::string raised = Said([&] {
                 TMyIniFile ini(p, false);
                 ini.WriteString("System", "Saved", "1");
                 ini.UpdateFile();
                 said = ini.Image().Fault();
             });
             return raised.empty() ? said : raised;
         },
         {"an empty file"}, Bytes(Ldf("SEITE.LDF")), {"a dangling link"}},
    };
    Judge(readers);
}

}  // namespace
}  // namespace kv
