// The program as shipped on a screen of its own, under a window manager, as
// the operator meets it: its window comes up, the mouse opens the File menu,
// a key picks its last entry, and the station ends as asked; in Czech, the
// demo's job list opened from the menu and both tables switched on at once.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

class StationOnScreen : public StationOnScreenEnv {};

TEST_F(StationOnScreen, ItComesUpUnderAWindowManagerAndEndsFromItsMenu) {
    ASSERT_NO_FATAL_FAILURE(StartOnScreen());
    const TXDisplay::TRect& r = jobListRect;
    EXPECT_GT(r.w, 800) << "the job list opens as large as the screen allows";

    ASSERT_TRUE(display.Screenshot(root + "/joblist.png"));

    // "Datei" stands first in the menu bar; "Beenden" is its last entry
    const size_t windows = display.WindowsOf(program.processId()).size();
    display.Click(r.x + 20, r.y + 10);
    ASSERT_TRUE(PumpUntil([&] { return display.WindowsOf(program.processId()).size() > windows; }))
        << "the menu did not open";
    display.Key("Up Return");
    ASSERT_TRUE(Ended(program)) << "the station did not end from its menu";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(display.Windows("^Jobliste$").empty());
}

// The station in Czech against the control as "make run" sets it up (tables
// run by themselves, the control speaking Czech), a control that answers each
// write a little late: the operator opens the demo's job list from the File
// menu and switches both tables on within a second. One table's send falls
// due while the station waits for the control's answer about the other; it
// waits its turn. Both get their programs and run, and no transfer is told
// as failed.
class StationOnScreenInCzech : public StationOnScreenEnv {
protected:
    std::vector<std::pair<std::string, std::string>> SystemSettings() override { return {{"Language", "Ceska"}}; }
};

TEST_F(StationOnScreenInCzech, BothTablesStartedWithinASecondRunWithoutAFalseTransferFailure) {
    for (const char* c :
         {"auto on", "table run 4000", "table pulse 300", "table gap 1000", "lang CZ", "delay poke 300"})
        ASSERT_EQ(sim.Command(c).substr(0, 2), "OK") << c;
    ASSERT_NO_FATAL_FAILURE(StartOnScreen("^Seznam zak\xC3\xA1zek$"));
    // "Soubor" stands first in the menu bar, "Otevřít" is its second entry
    ASSERT_NO_FATAL_FAILURE(OpenJobFileFromMenu(root + "/ldf/DEMO.kvj"));

    // table A and table D, one right after the other
    display.Key("F2 F3");
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 RUN") >= 1 && sim.CountLog("TABLE 2 RUN") >= 1; }))
        << SimLog();
    // the second part of table A comes with its own transfer
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 RUN") >= 2; })) << SimLog();
    ASSERT_TRUE(display.Screenshot(root + "/bothtables_cz.png"));

    // "…nelze přenést" ("could not be transferred"), whatever the log's code page
    const std::string log = ReadFile(root + "/EXCEPT.TXT");
    EXPECT_EQ(log.find("nelze p"), std::string::npos) << log;
    EXPECT_EQ(sim.CountLog("TABLE 1 MISSING") + sim.CountLog("TABLE 2 MISSING"), 0) << SimLog();
    program.terminate();
    EXPECT_TRUE(Ended(program));
}

}  // namespace
}  // namespace kv::test
