// What the station says of its own files and of its control when they are not
// as it needs them, in the program as shipped: the form-state file it cannot
// write is said once, in the log and on the terminal; a control socket that
// is not there is said as such.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QProcess>

#include <string>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

class StationFormState : public StationEnv {
protected:
    void PrepareFolder() override {
        cfg = root + "/KORVANE.CFG";
        WriteFileAtomic(cfg, "[TJobListForm]\r\nPnlDirList.Height=100\r\n");
        ASSERT_EQ(::chmod(cfg.c_str(), 0444), 0);
    }
    std::string cfg;
};

// KORVANE.CFG is read-only: the station ends on a signal and says once in
// the log, and no more than once on the terminal, that the file was not written.
TEST_F(StationFormState, AFormStateFileThatTakesNoWriteIsSaidOnce) {
    QProcess program;
    ASSERT_TRUE(StartProgram(program));
    // up once it talks to the control
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("OPEN ") > 0; })) << SimLog();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(Ended(program));
    EXPECT_EQ(program.exitCode(), 0);
    const std::string log = TTextCoding(TTextKind::ErrorLog).DecodeLines(ReadFile(root + "/EXCEPT.TXT"));
    const std::string terminal = program.readAllStandardOutput().toStdString() +
                                 program.readAllStandardError().toStdString();
    EXPECT_EQ(CountOf(log, "KORVANE.CFG"), 1) << log;
    EXPECT_LE(CountOf(terminal, "KORVANE.CFG"), 1) << terminal;
    EXPECT_EQ(ReadFile(cfg), "[TJobListForm]\r\nPnlDirList.Height=100\r\n");
}

class StationWithoutControl : public StationEnv {
protected:
    std::vector<std::pair<std::string, std::string>> LinkSettings() override {
        // the simulator's own private folder, without a socket of that name
        return {{"SocketPath", ExtractFileDir(sim.SocketPath()) + "/gone.sock"}};
    }
};

// No control listens where the settings say: the log says the control's
// socket is not there, in the station's words, not Qt's "invalid name".
TEST_F(StationWithoutControl, AMissingControlSocketIsSaidAsSuch) {
    ASSERT_NO_FATAL_FAILURE(ShowStation());
    const std::string socket = ExtractFileDir(sim.SocketPath()) + "/gone.sock";
    const std::string missing = FixedWords(GetString("control_socket_%s_missing"));
    ASSERT_NE(missing, "control_socket_");
    const auto log = [&] { return TTextCoding(TTextKind::ErrorLog).DecodeLines(ReadFile(root + "/EXCEPT.TXT")); };
    ASSERT_TRUE(PumpUntil([&] { return log().find(socket) != std::string::npos; })) << log();
    EXPECT_NE(log().find(missing), std::string::npos) << log();
    for (const char* qt : {"Invalid name", "Ung\xC3\xBCltiger Name"})
        EXPECT_EQ(log().find(qt), std::string::npos) << log();
}

}  // namespace
}  // namespace kv::test
