// The station writes only the file it means, and never one it refused, tried
// as a hostile local user and a careless one would: the temporary job a link
// to a device node, a FIFO, a folder or a file outside; a temporary job
// refused at start; a program file that is a link to nothing outside its
// folder; the readers with something else than a file in their file's place;
// twins in spelling; names as long as the file system takes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "document/doceval.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/executor.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/refusedfiles.h"
#include "foundation/writeplace.h"
#include "items/typeitem.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "operator/ddemodul.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/backupzip.h"
#include "tests/foundation/fileseen.h"
#include "tests/operator/joblistfixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Seen;


// The lines the error log gained since `before` (its size then).
std::string LogSince(size_t before) {
    std::string log;
    ReadExistingFile(ExceptLogFileName(), log, -1);
    return TTextCoding(TTextKind::ErrorLog).DecodeLines(log.substr(std::min(before, log.size())));
}

size_t LogSize() {
    std::string log;
    ReadExistingFile(ExceptLogFileName(), log, -1);
    return log.size();
}

class OneWriter : public test::JobListEnv {
public:
    using JobListEnv::consoles_;
    using JobListEnv::Demo;
    using JobListEnv::dir_;
    using JobListEnv::Ldf;
    std::string Outside(const std::string& name) const { return (dir_ / "outside" / name).string(); }
    // A device node of the test's own (the numbers of /dev/null), never a system device.
    bool Node(const std::string& path) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }

protected:
    void SetUp() override {
        JobListEnv::SetUp();
        savedHook_ = IniWriteFailedHook;
        IniWriteFailedHook = [this](const std::string& file, const std::string& message) {
            told_.push_back(WriteFailureText(file, message));
        };
        fs::create_directories(dir_ / "outside");
        WriteFileAtomic((dir_ / "outside" / "victim").string(), "victim");
    }
    void TearDown() override {
        IniWriteFailedHook = savedHook_;
        JobListEnv::TearDown();
    }
    TWriteFailedFunc savedHook_;
    std::vector<std::string> told_;
};

// --- the temporary job ------------------------------------------------------------------------------

struct TTempJobCase {
    const char* what;
    // puts it in the place of the temporary job; the paths whose entries must stay as they are
    std::function<bool(OneWriter&, const std::string& temp, std::vector<std::string>& kept)> make;
    bool namedAtStart;  // the start names the temporary job (and the end leaves it, said once at the very end)
    bool toldAtEnd;     // the end tells the operator it was not written
};

const TTempJobCase kTempJobs[] = {
    {"a link to a device node in the test's folder",
     [](OneWriter& t, const std::string& temp, std::vector<std::string>& kept) {
         const std::string node = (t.dir_ / "node").string();
         kept = {node, temp};
         return t.Node(node) && ::symlink(node.c_str(), temp.c_str()) == 0;
     },
     true, false},
    {"a link to a device node beside it",
     [](OneWriter& t, const std::string& temp, std::vector<std::string>& kept) {
         const std::string node = ExtractFileDir(temp) + "/node";
         kept = {node, temp};
         return t.Node(node) && ::symlink("node", temp.c_str()) == 0;
     },
     true, false},
    {"a link to a FIFO beside it",
     [](OneWriter&, const std::string& temp, std::vector<std::string>& kept) {
         const std::string pipe = ExtractFileDir(temp) + "/pipe";
         kept = {pipe, temp};
         return ::mkfifo(pipe.c_str(), 0600) == 0 && ::symlink("pipe", temp.c_str()) == 0;
     },
     true, false},
    {"a FIFO",
     [](OneWriter&, const std::string& temp, std::vector<std::string>& kept) {
         kept = {temp};
         return ::mkfifo(temp.c_str(), 0600) == 0;
     },
     true, true},
    {"a folder",
     [](OneWriter&, const std::string& temp, std::vector<std::string>& kept) {
         kept = {temp};
         return fs::create_directory(temp);
     },
     true, true},
    {"a link to a job outside the installation",
     [](OneWriter& t, const std::string& temp, std::vector<std::string>& kept) {
         WriteFileAtomic(t.Outside("job.kvj"), "1,EDGES.LDF,,,,,,,0,0,2,\r\n");
         kept = {t.Outside("job.kvj"), temp};
         return ::symlink(t.Outside("job.kvj").c_str(), temp.c_str()) == 0;
     },
     false, true},
    {"a link to a job outside that is not there",
     [](OneWriter& t, const std::string& temp, std::vector<std::string>& kept) {
         kept = {t.Outside("new.kvj"), temp};
         return ::symlink(t.Outside("new.kvj").c_str(), temp.c_str()) == 0;
     },
     false, true},
    {"one byte over its limit",
     [](OneWriter&, const std::string& temp, std::vector<std::string>& kept) {
         kept = {temp};
         std::string job = "1,EDGES.LDF,,,,,,,0,0,2,\r\n";
         job.resize((size_t(1) << 20) + 1, ' ');
         WriteFileAtomic(temp, job);
         return true;
     },
     true, false},
};

// The temporary job refused for a byte no text holds, one row a byte.
const int kRefusedBytes[] = {0x00, 0x01, 0x1F, 0x7F};

TEST_F(OneWriter, TheTemporaryJobIsNamedAtStartAndLeftAsItIsAtTheEnd) {
    std::vector<TTempJobCase> cases(std::begin(kTempJobs), std::end(kTempJobs));
    for (int byte : kRefusedBytes)
        cases.push_back({"holding a control byte",
                         [byte](OneWriter&, const std::string& temp, std::vector<std::string>& kept) {
                             kept = {temp};
                             WriteFileAtomic(temp, "1,EDGES.LDF,,,,,,,0,0,2," + std::string(1, char(byte)) + "\r\n");
                             return true;
                         },
                         true, false});
    int row = 0;
    for (const TTempJobCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (row " + std::to_string(row++) + ")");
        ClearRefusedFiles();
        told_.clear();
        const std::string temp = MakeJobList()->Files().TempJobFileName();
        FreeJobList();
        for (const std::string& p : {temp, ExtractFileDir(temp) + "/node", ExtractFileDir(temp) + "/pipe",
                                     (dir_ / "node").string(), Outside("job.kvj"), Outside("new.kvj")})
            fs::remove_all(p);
        // a file that loads soundly is news again: each row's failure is said
        WriteFileAtomic(temp, "");
        TMemIniFile(temp).Reload();
        fs::remove(temp);
        std::vector<std::string> kept;
        if (!c.make(*this, temp, kept)) {
            std::printf("skipped (needs the rights of root): %s\n", c.what);
            continue;
        }
        std::map<std::string, std::string> before;
        for (const std::string& p : kept) before[p] = Seen(p);
        const auto outsideBefore = Seen(Outside("victim"));

        // the start: the job list reads its temporary job
        TJobListForm2* list = MakeJobList();
        const std::string report = list->Files().LastLoadReport();
        if (c.namedAtStart) {
            EXPECT_NE(report.find(ExtractFileName(temp)), std::string::npos) << "not named: " << report;
            EXPECT_NE(list->MessageText().find(ExtractFileName(temp)), std::string::npos) << list->MessageText();
        }
        // the end: the window goes and writes its temporary job
        FreeJobList();
        for (const std::string& p : kept) EXPECT_EQ(Seen(p), before[p]) << p;
        EXPECT_EQ(Seen(Outside("victim")), outsideBefore);
        if (c.toldAtEnd) {
            ASSERT_EQ(told_.size(), 1u) << "the operator is told once";
            EXPECT_NE(told_[0].find(temp), std::string::npos) << told_[0];
            EXPECT_NE(told_[0].find("nicht gespeichert"), std::string::npos) << "in the station's language: " << told_[0];
        } else {
            // refused at start: left as it is, and said once at the very end
            EXPECT_TRUE(told_.empty()) << told_[0];
            const std::vector<std::string> said = SayRefusedFilesKept();
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find(ExtractFileName(temp)), std::string::npos) << said[0];
            EXPECT_NE(said[0].find("wurde nicht geschrieben"), std::string::npos) << said[0];
        }
        for (const std::string& p : kept) fs::remove_all(p);
    }
}

// --- a program file that is a link to nothing outside its folder ------------------------------------

class OneWriterPrograms : public OneWriter, public ::testing::WithParamInterface<bool> {
protected:
    void PatchDemo() override {
        if (!GetParam()) Patch("korvane.ini", "NC-PATH=nc", "NC-PATH=");
        fs::create_directories(Demo("nc"));
    }
};

TEST_P(OneWriterPrograms, TheFirstGenerationIsRefusedAndNothingIsMadeOutside) {
    const bool ncPathSet = GetParam();
    TJobListForm2* list = MakeJobList();
    std::unique_ptr<TSelkDoc> doc(list->LoadDocument(Ldf("SEITE.LDF")));
    ASSERT_TRUE(doc);
    doc->Nc().SetAutoGenerate(false);
    int told = 0;
    const TExceptionDisplay saved = SetExceptionDisplay([&told](const std::string&) { ++told; });
    const std::string folder = ncPathSet ? Demo("nc") : Ldf("gen");
    fs::create_directories(folder);
    for (const char* spelt : {"A_1.MPF", "a_1.mpf"}) {
        SCOPED_TRACE(spelt);
        fs::remove_all(folder + "/" + spelt);
        fs::remove_all(folder + "/A_1.MPF");
        fs::remove_all(Outside("A_1.MPF"));
        ASSERT_EQ(::symlink(Outside("A_1.MPF").c_str(), (folder + "/" + spelt).c_str()), 0);
        for (int generation = 1; generation <= 2; ++generation) {
            SCOPED_TRACE("generation " + std::to_string(generation));
            doc->Nc().SetNCFileName(ncPathSet ? "A_1" : folder + "/A_1");
            doc->Nc().SetLastNcTextName("");
            doc->Nc().GenerateProgram();
            ASSERT_FALSE(doc->Nc().Generating());
            EXPECT_EQ(doc->Nc().LastNcTextName(), "") << "not refused";
            EXPECT_FALSE(fs::exists(Outside("A_1.MPF"))) << "a program was made outside its folder";
        }
        fs::remove(folder + "/" + spelt);
    }
    EXPECT_GE(told, 2) << "the operator hears of the refusal";
    SetExceptionDisplay(saved);
}

INSTANTIATE_TEST_SUITE_P(NcPath, OneWriterPrograms, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Set" : "Empty"); });

// --- readers with something else in their file's place --------------------------------------------

struct TReaderCase {
    const char* what;
    const char* file;  // below the demo folder
    std::function<void(OneWriter&)> read;
};

const TReaderCase kReaders[] = {
    {"the alarm texts", "dh/mb.dir/uzyk_gr.com",
     [](OneWriter& t) {
         TDdeManagerX link(t.Demo("korvane.DDE"));
         link.SetMMCLanguage("GR");
     }},
    {"the machine's head picture", "conf/WECHSLER.DXF",
     [](OneWriter&) {
         TMaschDef def("DEMO", "DEMO");
         for (int head = 0; head <= 8; ++head)
             if (THeadDef* h = def.HeadByNr(head)) h->GetImage();
     }},
    {"a console's picture", "conf/CON80.DXF",
     [](OneWriter& t) {
         WriteFileAtomic(t.Demo("conf/SIMPLE.INI"),
                         "[Table1]\r\nCount=1\r\n1=C1\r\n[C1]\r\nDefPosX=100\r\n[Edge1]\r\nTyp0=Outline80\r\n"
                         "[Outline80]\r\nImage=CON80.DXF\r\n");
         TraversenName = "SIMPLE.INI";
         t.consoles_->LoadConfiguration();
     }},
    {"the functions script", "conf/SelkFunc.PAS", [](OneWriter&) { TSelkDoc().Formulas().LoadScriptFiles(); }},
    {"the globals", "conf/KORVANE.GLB", [](OneWriter&) { TSelkDoc().Formulas().LoadScriptFiles(); }},
};

TEST_F(OneWriter, EveryReaderNamesWhatIsNoRegularFileInItsFilesPlace) {
    const struct {
        const char* what;
        std::function<bool(OneWriter&, const std::string&)> make;
        const char* words;  // the station's words for it
    } kinds[] = {
        {"a folder", [](OneWriter&, const std::string& p) { return fs::create_directory(p); }, "sie ist ein Ordner"},
        {"a FIFO", [](OneWriter&, const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         "keine gew\u00F6hnliche Datei"},
        {"a link to a device node",
         [](OneWriter& t, const std::string& p) {
             const std::string node = (t.dir_ / "node").string();
             fs::remove(node);
             return t.Node(node) && ::symlink(node.c_str(), p.c_str()) == 0;
         },
         "keine gew\u00F6hnliche Datei"},
    };
    for (const TReaderCase& r : kReaders) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(r.what) + ", " + k.what);
            const std::string file = Demo(r.file);
            std::string saved;
            ReadExistingFile(file, saved, -1);
            fs::remove_all(file);
            if (!k.make(*this, file)) continue;
            const size_t before = LogSize();
            r.read(*this);
            const std::string log = LogSince(before);
            EXPECT_NE(log.find(ExtractFileName(file)), std::string::npos) << "not named: " << log;
            EXPECT_NE(log.find(k.words), std::string::npos) << "not in the station's words: " << log;
            EXPECT_TRUE(k.what != std::string("a FIFO") || Seen(file) == "fifo");
            fs::remove_all(file);
            if (!saved.empty()) WriteFileAtomic(file, saved);
        }
    }
}

// --- twins in spelling -----------------------------------------------------------------------------

TEST_F(OneWriter, TheExactSpellingIsLoadedBesideItsTwins) {
    TJobListForm2* list = MakeJobList();
    const struct {
        const char* what;
        std::string mine, twin;  // the file of the name typed, and another spelling of it beside it
        std::string typed;
    } cases[] = {
        {"NFC typed, NFD beside it", "caf\u00E9.LDF", "cafe\u0301.LDF", "caf\u00E9"},
        {"NFD typed, NFC beside it", "cafe\u0301.LDF", "caf\u00E9.LDF", "cafe\u0301"},
        {"Ma\u00DFe typed, MASSE beside it", "Ma\u00DFe.LDF", "MASSE.LDF", "Ma\u00DFe"},
        {"MASSE typed, Ma\u00DFe beside it", "MASSE.LDF", "Ma\u00DFe.LDF", "MASSE"},
        {"masse typed: MASSE is only case apart", "MASSE.LDF", "Ma\u00DFe.LDF", "masse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Ldf(c.mine));
        fs::remove(Ldf(c.twin));
        // both come from another system: written as they are spelt, side by side
        fs::copy_file(Ldf("SEITE.LDF"), Ldf(c.mine));
        fs::copy_file(Ldf("ALLITEMS.LDF"), Ldf(c.twin));
        std::unique_ptr<TSelkDoc> loaded(list->LoadDocument(Ldf(c.typed)));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->Files().AktFile(), Ldf(c.mine)) << "the job list";
        TSelkDoc opened;
        opened.Files().LoadFromFile(ResolvePath(DefaultExtension(Ldf(c.typed), "ldf")));
        EXPECT_EQ(opened.Files().AktFile(), Ldf(c.mine)) << "the editor's Open";
        fs::remove(Ldf(c.mine));
        fs::remove(Ldf(c.twin));
    }
}

// --- names as long as the file system takes --------------------------------------------------------

TEST_F(OneWriter, APanelOfTheLongestNameIsSavedAndOpened) {
    TJobListForm2* list = MakeJobList();
    std::unique_ptr<TSelkDoc> doc(list->LoadDocument(Ldf("SEITE.LDF")));
    ASSERT_TRUE(doc);
    for (size_t length : {size_t(226), size_t(240), size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'p') + ".LDF";
        ASSERT_NO_THROW(doc->Files().SaveLDFFile(Ldf(name)));
        TSelkDoc again;
        ASSERT_NO_THROW(again.Files().LoadFromFile(Ldf(name)));
        EXPECT_EQ(again.ItemPlatte()->Count(), doc->ItemPlatte()->Count());
        // a name's two bytes of "ü" make it longer: the file system's own refusal, in the station's words
        if (length == 255) {
            try {
                doc->Files().SaveLDFFile(Ldf(std::string(length - 4, 'p') + "\u00FC.LDF"));
                ADD_FAILURE() << "a name of 257 bytes was saved";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()).find("File name too long"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("Dateiname ist zu lang"), std::string::npos) << e.what();
            }
        }
        fs::remove(Ldf(name));
    }
}

// --- words about files -----------------------------------------------------------------------------

TEST_F(OneWriter, BackupFaultsAreSaidInTheStationsLanguage) {
    const std::string unreadable = Demo("ldf/LOCKED.LDF");
    WriteFileAtomic(unreadable, "x");
    ::chmod(unreadable.c_str(), 0);
    const bool root = ::geteuid() == 0;
    // what no one reads: a folder where the archive goes, and a file that cannot be read
    TArchiveEvents quiet;
    const std::string archive = Demo("Backup/USERDATA.ZIP");
    fs::create_directories(archive);
    const TBackupReport intoFolder = WriteBackupArchive(archive, {{Ldf("SEITE.LDF"), "ldf/SEITE.LDF", 1}}, quiet);
    EXPECT_NE(intoFolder.Result, TBackupResult::Successful);
    EXPECT_NE(intoFolder.Detail.find("USERDATA.ZIP"), std::string::npos) << intoFolder.Detail;
    EXPECT_NE(intoFolder.Detail.find("nicht gespeichert"), std::string::npos) << intoFolder.Detail;
    fs::remove_all(archive);
    if (!root) {
        const TBackupReport report = WriteBackupArchive(archive, {{unreadable, "ldf/LOCKED.LDF", 1}}, quiet);
        ASSERT_EQ(report.Failures.size(), 1u);
        EXPECT_EQ(report.Failures[0].Reason, GetString("os_error_EACCES"));
    }
}

}  // namespace
}  // namespace kv
