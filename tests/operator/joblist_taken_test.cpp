// Taking a part the control holds, as a transaction between two machines: the
// part's record and its production-log lines are on the disk, in that order,
// before the control hears it was taken; a part whose number the record took
// is told taken again without a second line or count, whatever came between
// (a lost acknowledgement, a new start, a crash between the writes); a record
// or a log that cannot be written leaves the part with the control and the
// operator told. The run, its places and its job files without a window, the
// PLC as a table of bits; the station's end and new start built here on the
// same folder.
#include <gtest/gtest.h>

#include <QApplication>

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/filereader.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/maschine.h"
#include "operator/joblist/jobfiles.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/jobrun.h"
#include "operator/joblist/productionlog.h"
#include "operator/joblist/takenrecord.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"
#include "tests/operator/tableplc.h"

namespace kv {
namespace {

// What reached the disk and the control, in its order: each sync of a record
// file ("record", "log") and each acknowledgement the station sets.
std::mutex gTraceMutex;
std::vector<std::string>* gTrace = nullptr;

void Trace(const std::string& what) {
    std::lock_guard<std::mutex> lock(gTraceMutex);
    if (gTrace) gTrace->push_back(what);
}

// A sync that says which file it made durable.
int TracedSync(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    char target[4096] = {};
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    const std::string name = n > 0 ? std::string(target, size_t(n)) : std::string();
    const int r = DataSync(fd);
    Trace(name.find(".taken") != std::string::npos ? "record" : "log");
    return r;
}

class JobRunTaken : public test::JobListEnv {
protected:
    void SetUp() override {
        JobListEnv::SetUp();
        Ini->WriteString("Joblist", "LogFile", "production.log");
        ASSERT_NO_FATAL_FAILURE(Start());
        TSelkDoc* doc = places_->LoadDocument(Ldf("SEITE.LDF"));
        ASSERT_NE(doc, nullptr);
        places_->SetDocument(1, doc);
        places_->SetCount(1, 3);
        // kept as the close keeps it
        files_->SaveTempJob();
    }
    void TearDown() override {
        End();
        JobListEnv::TearDown();
    }
    // The station starts on the folder: its places, the run and the job files
    // as the window makes them; what the last one left comes back.
    void Start() {
        plc_.op = {};
        plc_.on = {};
        places_ = std::make_unique<TJobPlaces>(plc_, consoles_.get());
        run_ = std::make_unique<TJobRun>(*places_, plc_);
        files_ = std::make_unique<TJobFiles>(*places_);
        files_->Record = &run_->Record();
        run_->Record().JobLines = [this](TStringList& lines) { files_->SaveJobList(lines); };
        run_->Record().Sync = sync_;
        run_->Log().Sync = sync_;
        run_->Notices = &told_;
        files_->OnReport = [this](const std::string& text) { told_.Texts.push_back(text); };
        TMaschDef& def = *CurrentMachine()->Def();
        std::vector<TEdgeRec> stops;
        for (int e = 1; e <= def.EdgeCount(); ++e)
            if (def.GetEdge(e).Enabled && def.GetEdge(e).Mode == 0) stops.push_back(def.GetEdge(e));
        places_->SetPlaceCount(int(stops.size()));
        for (size_t i = 0; i < stops.size(); ++i) places_->SetPlace(int(i + 1), std::make_unique<TAnschlag>(stops[i]));
        places_->SetAutoGenerate(false);
        files_->ReadSettings();
        run_->ReadSettings();
        files_->LoadTempJob();
    }
    // The station ends without its close: what it had not written is not written.
    void End() {
        files_.reset();
        run_.reset();
        places_.reset();
    }
    void StartAgain() {
        End();
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    std::string RecordFile() { return run_->Record().FileName(); }
    std::string LogFile() { return MakeAbsolutePath("production.log", BaseDir); }
    int LogLines() {
        EXPECT_TRUE(test::PumpUntil([&] { return run_->LogSettled(); }));
        if (!FileExists(LogFile())) return 0;
        TStringList log;
        log.LoadFromFile(LogFile());
        return log.Count();
    }
    // The control ends table A's next part and holds it; the station takes it.
    void PartEnds() {
        plc_.NextPart(1);
        plc_.SetStatus(134, 2, true);
        run_->TakeParts();
    }
    bool Acknowledged() { return plc_.PartTaken(1) && plc_.TakenNumber(1) == plc_.PartNumber(1); }
    void WaitAcknowledged() {
        ASSERT_TRUE(test::PumpUntil([&] {
            run_->TakeParts();
            return Acknowledged();
        }));
    }
    // The control read the acknowledgement and lets go of the part.
    void LetGo() {
        plc_.SetStatus(134, 2, false);
        run_->TakeParts();
    }
    // The file cut back by its last line.
    static void CutLastLine(const std::string& file) {
        std::string bytes;
        ASSERT_TRUE(ReadExistingFile(file, bytes, -1));
        ASSERT_GE(bytes.size(), 2u);
        const size_t end = bytes.rfind('\n', bytes.size() - 2);
        WriteFileAtomic(file, end == std::string::npos ? std::string() : bytes.substr(0, end + 1));
    }

    test::TablePLC plc_;
    std::unique_ptr<TJobPlaces> places_;
    std::unique_ptr<TJobRun> run_;
    std::unique_ptr<TJobFiles> files_;
    test::ToldTexts told_;
    TSyncFunc sync_ = DataSync;
};

// --- a second look after the station started anew ---------------------------------------------

struct SecondLook {
    const char* what;
    const char* steps;  // "end" a part ends and is taken, "letgo" the control let go of it,
                        // "restart" the station starts anew, "reset" the control's part
                        // numbers start anew, "cutlog" / "cutrecord" the file loses its
                        // last line (a crash before it reached the disk)
    int lines, count;   // the production log's lines and the place's count at the end
};

void PrintTo(const SecondLook& c, std::ostream* os) { *os << c.what; }

const SecondLook kSecondLooks[] = {
    {"a part taken whose acknowledgement the control never read is told taken again, neither logged nor counted",
     "end restart", 1, 2},
    {"taken again after two new starts: still once", "end restart restart", 1, 2},
    {"the part after a new start is taken", "end letgo restart end", 2, 1},
    {"a part the control let go of whose number comes again after the control started anew is taken",
     "end letgo restart reset end", 2, 1},
    {"recorded, and the station ended before its lines reached the log: the lines follow at the start",
     "end cutlog restart", 1, 2},
    {"the record of the part lost with its lines: the part is taken anew, once", "end cutlog cutrecord restart", 1, 2},
};

class TakenOnce : public JobRunTaken, public ::testing::WithParamInterface<SecondLook> {};

TEST_P(TakenOnce, APartIsLoggedAndCountedOnce) {
    std::istringstream in(GetParam().steps);
    for (std::string step; in >> step;) {
        SCOPED_TRACE(step);
        if (step == "end") {
            PartEnds();
            ASSERT_NO_FATAL_FAILURE(WaitAcknowledged());
        } else if (step == "letgo") {
            LetGo();
            ASSERT_FALSE(plc_.PartTaken(1));
        } else if (step == "restart") {
            ASSERT_NO_FATAL_FAILURE(StartAgain());
            if (plc_.ReadBit(134, 2)) {
                ASSERT_NO_FATAL_FAILURE(WaitAcknowledged()) << "a part the control holds is taken or told taken";
            }
        } else if (step == "reset") {
            plc_.SetPartNumber(1, 0);
        } else if (step == "cutlog") {
            ASSERT_NO_FATAL_FAILURE(CutLastLine(LogFile()));
        } else if (step == "cutrecord") {
            ASSERT_NO_FATAL_FAILURE(CutLastLine(RecordFile()));
        } else {
            FAIL() << "no such step";
        }
    }
    EXPECT_EQ(LogLines(), GetParam().lines);
    EXPECT_EQ(places_->GetCount(1), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(JobRunTaken, TakenOnce, ::testing::ValuesIn(kSecondLooks),
                         [](const auto& info) { return test::RowName(info.param.what); });

// --- the order -------------------------------------------------------------------------------------

// The part's record, then its lines, each synced, and only then the
// acknowledgement and the count: a crash at any instant leaves nothing told
// that is not on the disk.
TEST_F(JobRunTaken, TheRecordAndTheLineAreSyncedBeforeTheControlIsTold) {
    sync_ = TracedSync;
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    std::vector<std::string> trace;
    {
        std::lock_guard<std::mutex> lock(gTraceMutex);
        gTrace = &trace;
    }
    struct Untrace {
        ~Untrace() {
            std::lock_guard<std::mutex> lock(gTraceMutex);
            gTrace = nullptr;
        }
    } untrace;
    PartEnds();
    EXPECT_EQ(places_->GetCount(1), 3) << "counted before it is on the disk";
    ASSERT_TRUE(test::PumpUntil([&] {
        if (plc_.PartTaken(1)) {
            Trace("ack, count " + std::to_string(places_->GetCount(1)));
            return true;
        }
        return false;
    }));
    std::lock_guard<std::mutex> lock(gTraceMutex);
    EXPECT_EQ(trace, (std::vector<std::string>{"record", "log", "ack, count 2"}));
}

// --- a write that fails --------------------------------------------------------------------------------

struct HeldCase {
    const char* what;
    const char* blocked;  // "record" or "log": a folder in the file's place
    const char* told;     // a part of what the operator is told
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.what; }

const HeldCase kHeld[] = {
    {"the record cannot be written", "record", "tempjob.taken"},
    {"the production log cannot be written", "log", "production.log"},
};

class HeldWhileNotOnDisk : public JobRunTaken, public ::testing::WithParamInterface<HeldCase> {};

// The part stays with the control, uncounted and unlogged, and the operator
// is told why in the station's words; once the file can be written the part
// is taken, once.
TEST_P(HeldWhileNotOnDisk, APartNotOnTheDiskStaysWithTheControl) {
    const HeldCase& c = GetParam();
    const std::string blocked = std::string(c.blocked) == "record" ? RecordFile() : LogFile();
    std::filesystem::remove(blocked);
    std::filesystem::create_directories(blocked);
    PartEnds();
    ASSERT_TRUE(test::PumpUntil([&] { return !told_.Texts.empty(); }));
    const std::string said = told_.Texts.back();
    EXPECT_NE(said.find("Tisch A"), std::string::npos) << said;
    EXPECT_NE(said.find(c.told), std::string::npos) << said;
    run_->TakeParts();
    EXPECT_FALSE(plc_.PartTaken(1));
    EXPECT_EQ(places_->GetCount(1), 3);
    EXPECT_EQ(LogLines(), 0);

    std::filesystem::remove(blocked);
    run_->RetryTakes();
    ASSERT_NO_FATAL_FAILURE(WaitAcknowledged());
    EXPECT_EQ(places_->GetCount(1), 2);
    EXPECT_EQ(LogLines(), 1);
    // and the next start takes it no more
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    ASSERT_NO_FATAL_FAILURE(WaitAcknowledged());
    EXPECT_EQ(LogLines(), 1);
    EXPECT_EQ(places_->GetCount(1), 2);
}

INSTANTIATE_TEST_SUITE_P(JobRunTaken, HeldWhileNotOnDisk, ::testing::ValuesIn(kHeld),
                         [](const auto& info) { return test::RowName(info.param.what); });

// --- the record's lines -----------------------------------------------------------------------------

// Lines a crash cut or another hand changed are no record; the rest is read.
TEST(TakenRecordLines, ALineCutOrChangedIsNoRecord) {
    test::EnsureApp();
    TProductionLog log;
    const std::string dir = std::filesystem::temp_directory_path() / ("kv_taken_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/tempjob.taken";
    std::string bytes;
    {
        TTakenRecord record(log);
        record.SetFileName(file);
        TTake take;
        take.Table = 2;
        take.Part = 7;
        record.Take(take);
        ASSERT_TRUE(test::PumpUntil([&] { return !record.Busy(); }));
        take.Table = 1;
        take.Part = 3;
        record.Take(take);
        ASSERT_TRUE(test::PumpUntil([&] { return !record.Busy(); }));
    }
    ASSERT_TRUE(ReadExistingFile(file, bytes, -1));
    const size_t second = bytes.find('\n') + 1;
    struct Row {
        const char* what;
        std::string bytes;
        std::array<int, 2> taken;
    };
    std::string changed = bytes;
    const size_t part = changed.find(" P 1 3 ", second);
    ASSERT_NE(part, std::string::npos) << bytes;
    changed[part + 5] = '4';
    const Row rows[] = {
        {"both records", bytes, {3, 7}},
        {"the second cut short", bytes.substr(0, bytes.size() - 5), {0, 7}},
        {"a digit of the second changed", changed, {0, 7}},
        {"the first cut, the second whole", bytes.substr(0, 10) + "\r\n" + bytes.substr(second), {3, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(TTakenRecord::Replay(r.bytes).Taken, r.taken);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kv
