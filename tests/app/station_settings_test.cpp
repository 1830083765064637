// The station's own settings file when it cannot be used: a folder in its
// place, random bytes, a text with a control byte. The station starts on its
// defaults, names the file and why in the operator's language and in the
// error log, never writes the file over, and ends on a signal without a box
// that waits for someone.
#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>

#include <signal.h>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "tests/app/stationfixture.h"
#include "tests/foundation/seeded.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

enum class TBadSettings { Folder, RandomBytes, ControlByte };

struct SettingsCase {
    const char* what;
    TBadSettings kind;
    const char* key;   // the language's text of what is wrong
    const char* byte;  // its second argument, if any
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << "the settings file as " << c.what; }

class StationSettings : public StationEnv, public ::testing::WithParamInterface<SettingsCase> {
protected:
    void PrepareFolder() override {
        // without its settings the station looks for its texts in the program's
        // folder: the German ones lie there
        fs::copy_file(root + "/lang/Deutsch.txt", root + "/Deutsch.txt");
        ini = root + "/korvane.ini";
        fs::remove(ini);
        switch (GetParam().kind) {
            case TBadSettings::Folder: fs::create_directory(ini); break;
            case TBadSettings::RandomBytes: WriteFileAtomic(ini, RandomBytes(4096, 4096)); break;
            case TBadSettings::ControlByte:
                WriteFileAtomic(ini, "[System]\r\nLanguage=Deutsch\r\nUser=Korvane\x01\r\n");
                break;
        }
        if (!fs::is_directory(ini)) ReadExistingFile(ini, bytes, -1);
    }
    void TearDown() override {
        IniWriteFailedHook = nullptr;
        StationEnv::TearDown();
    }
    // The file as it was put there: still a folder, or the same bytes.
    bool Unchanged() const {
        if (GetParam().kind == TBadSettings::Folder) return fs::is_directory(ini);
        std::string now;
        return ReadExistingFile(ini, now, -1) && now == bytes;
    }

    std::string ini, bytes;
};

TEST_P(StationSettings, IsNamedAtStartAndNeverWrittenOver) {
    const SettingsCase& c = GetParam();
    if (c.kind == TBadSettings::RandomBytes) {
        ASSERT_NE(bytes.find('\0'), std::string::npos);
    }
    // said in the station's language: the file, what is wrong, what follows
    const std::string reason =
        c.byte ? Format(GetString(c.key), {ini, std::string(c.byte)}) : Format(GetString(c.key), {ini});
    ASSERT_EQ(reason.find(c.key), std::string::npos) << "the language file has the text";
    const std::string fault = SettingsLoadFault();
    EXPECT_NE(fault.find(reason), std::string::npos) << fault;
    EXPECT_NE(fault.find(GetString("settings_defaults_not_saved")), std::string::npos) << fault;
    EXPECT_EQ(CountOf(ReadFile(root + "/EXCEPT.TXT"), ini), 1);

    std::vector<std::string> writeFailures;
    IniWriteFailedHook = [&](const std::string& file, const std::string&) { writeFailures.push_back(file); };
    ASSERT_NO_FATAL_FAILURE(ShowStation());
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.front(), fault);
    station->Shutdown();
    station.reset();
    EXPECT_TRUE(writeFailures.empty()) << "a box at the end waits for someone: " << writeFailures.front();
    EXPECT_TRUE(Unchanged());

    // the program as shipped: a signal ends it, and the file stays as it was
    const int logged = CountOf(ReadFile(root + "/EXCEPT.TXT"), ini);
    const int opened = sim.CountLog("OPEN ");
    QProcess program;
    ASSERT_TRUE(StartProgram(program));
    // the log read as its lines are written
    const std::string line = "Settings: " + reason;
    const TTextCoding log(TTextKind::ErrorLog);
    ASSERT_TRUE(PumpUntil([&] {
        return CountOf(log.DecodeLines(ReadFile(root + "/EXCEPT.TXT")), line) > 0 &&
               CountOf(ReadFile(root + "/EXCEPT.TXT"), ini) > logged;
    }));
    // the station is up once it talks to the control and answers a second start
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("OPEN ") > opened; }));
    QProcess second;
    ASSERT_TRUE(StartProgram(second));
    ASSERT_TRUE(Ended(second));
    ASSERT_NE(second.readAllStandardError().toStdString().find("brought to the front"), std::string::npos);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(Ended(program)) << "the end of the program waits";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(Unchanged());
}

const SettingsCase kSettingsCases[] = {
    {"a folder", TBadSettings::Folder, "file_%s_is_folder", nullptr},
    {"4096 random bytes", TBadSettings::RandomBytes, "file_%s_not_text", nullptr},
    {"a text with a control byte", TBadSettings::ControlByte, "file_%s_control_byte_%s", "0x01"},
};
INSTANTIATE_TEST_SUITE_P(Bad, StationSettings, ::testing::ValuesIn(kSettingsCases));

}  // namespace
}  // namespace kv::test
