// Panel names in Czech and Russian typed with real keys into the job list of
// the program as shipped, on a screen of its own, in each language the
// station offers: a name that is not there is not found and said so, even
// where a panel of other letters is; a name in another case loads its panel;
// a file that is there but is no panel file is refused, named, in the
// station's language.
//
// xdotool reaches the screen, not the widgets: where the grid's cells lie in
// the program's window is taken from the same window built in this process
// at the size the window manager gives the program's window.
#include <gtest/gtest.h>

#include <QTableWidget>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/global.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

const std::string kShelf = "\u041F\u043E\u043B\u043A\u0430";  // Полка
const std::string kCzech = "d\u00EDl_\u010D";                   // díl_č

// Files that are there but hold no panel: named, their content.
struct TDamaged {
    const char* Name;
    std::string Content;
};
const TDamaged kDamaged[] = {
    {"\u0411\u0440\u0430\u043A", std::string(512, '\0')},  // Брак: NUL bytes
    {"vadn\u00FD", std::string(300, 'x')},                   // vadný: letters
    {"pr\u00E1zdn\u00FD", std::string()},                    // prázdný: empty
};

// What the station says of a name typed: the key of the language file's text
// it says it with, none for a name that loads its panel.
struct TTyped {
    int Row;  // the place typed into, one of the two
    const char* Typed;
    const char* Says;
};

// A place that found nothing stays empty for the next name.
const TTyped kTyped[] = {
    {1, "\u0414\u0432\u0435\u0440\u044C", "file_not_found"},          // Дверь: only Полка is there
    {1, "\u0411\u0440\u0430\u043A", "file_%s_not_panel_file_%s"},      // Брак
    {1, "vadn\u00FD", "file_%s_not_panel_file_%s"},                      // vadný
    {1, "pr\u00E1zdn\u00FD", "file_%s_empty"},                           // prázdný
    {2, "\u043F\u043E\u043B\u043A\u0430", nullptr},                    // полка
    {1, "d\u00EDl_\u0159", "file_not_found"},                             // díl_ř: only díl_č is there
    {1, "D\u00CDL_\u010C", nullptr},                                      // DÍL_Č
};
constexpr int kPlaces = 2;

class StationNamesOnScreen : public StationOnScreenInLanguage {
protected:
    void PrepareFolder() override {
        for (const std::string& name : {kCzech, kShelf})
            std::filesystem::copy_file(root + "/ldf/SEITE.LDF", root + "/ldf/" + name + ".LDF");
        for (const TDamaged& d : kDamaged) WriteFileAtomic(root + "/ldf/" + d.Name + ".LDF", d.Content);
    }
    // The name cells of the places at the size the window manager gave the
    // program's job list: a first run measures it, the station built here
    // lays its job list out at that size.
    void MeasureCells() {
        ASSERT_NO_FATAL_FAILURE(StartOnScreen(GetParam().JobList));
        ASSERT_NO_FATAL_FAILURE(StopProgram());
        ASSERT_NO_FATAL_FAILURE(ShowStationAsOnScreen());
        QTableWidget* grid = list->Grid();
        ASSERT_GE(grid->rowCount(), kPlaces);
        for (int row = 0; row < kPlaces; ++row)
            nameCells.push_back(grid->viewport()->mapTo(list, grid->visualItemRect(grid->item(row, jcName)).center()));
        CloseStation();
    }
    // The NC programs written so far, one a place loaded.
    size_t Programs() const {
        size_t written = 0;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(root + "/nc", ec)) written += f.is_regular_file();
        return written;
    }

    std::vector<QPoint> nameCells;
};

TEST_P(StationNamesOnScreen, ANameNotThereIsNotFoundOneInAnotherCaseLoadsAndADamagedFileIsRefused) {
    const TStationLanguage& language = GetParam();
    ASSERT_NO_FATAL_FAILURE(MeasureCells());
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(language.JobList));
    // the texts of the station's language, here as the program reads them
    ChangeLanguage(language.Name);
    // the log is written in the language's code page
    const TTextCoding logCoding(TTextKind::ErrorLog, LanguageCodePage(language.Name));
    const std::string log = root + "/EXCEPT.TXT";
    // the lines of the log written since, one of which holds every piece
    const auto logged = [&](size_t from, const std::vector<std::string>& pieces) {
        std::istringstream text(logCoding.DecodeLines(ReadFile(log).substr(std::min(from, ReadFile(log).size()))));
        for (std::string line; std::getline(text, line);)
            if (std::all_of(pieces.begin(), pieces.end(), [&](const std::string& p) {
                    return line.find(p) != std::string::npos;
                }))
                return true;
        return false;
    };
    for (size_t i = 0; i < std::size(kTyped); ++i) {
        const TTyped& t = kTyped[i];
        SCOPED_TRACE(t.Typed);
        const size_t programs = Programs(), from = ReadFile(log).size();
        const QPoint cell = OnJobList(nameCells[t.Row - 1]);
        display.Click(cell.x(), cell.y());
        display.Type(t.Typed);
        // what the cell holds before it is taken: a failure tells a name that
        // never reached the grid from one the grid did not take
        const std::string typed = Shot(std::string("names_") + language.Code + "_" + std::to_string(i + 1) + "_typed");
        display.Key("Return");
        if (!t.Says) {
            ASSERT_TRUE(PumpUntil([&] { return Programs() > programs; }))
                << "no program for " << t.Typed << ": " << ReadFile(log).substr(from);
        } else {
            // the message names the file as typed, in the language; no panel is loaded
            const std::vector<std::string> pieces = {FixedWords(GetString(t.Says)), std::string("/") + t.Typed + "."};
            const bool told = PumpUntil([&] { return logged(from, pieces); });
            ASSERT_TRUE(told) << "no line with \"" << pieces[0] << "\" and " << pieces[1]
                              << " (the cell as typed: " << KeepWithFailure(typed) << "):\n"
                              << ReadFile(log).substr(from);
            EXPECT_EQ(Programs(), programs) << "a panel loaded for " << t.Typed;
        }
        Shot(std::string("names_") + language.Code + "_" + std::to_string(i + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, StationNamesOnScreen, ::testing::ValuesIn(StationLanguages()),
                         [](const auto& info) { return std::string(info.param.Code); });

// A window manager busy elsewhere (stopped here for a second, as the machine's
// load can hold it) keeps a click on the program's window until it has seen
// it, while keys go on at once: the name typed after the click still reaches
// the place clicked, and its panel loads.
class StationNamesBehindABusyWindowManager : public StationNamesOnScreen {};

TEST_P(StationNamesBehindABusyWindowManager, ANameTypedAfterAHeldClickReachesThePlace) {
    ASSERT_NO_FATAL_FAILURE(MeasureCells());
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(GetParam().JobList));
    const auto wm = pid_t(display.WindowManagerPid());
    ASSERT_GT(wm, 0);
    ASSERT_EQ(::kill(wm, SIGSTOP), 0);
    std::thread resume([wm] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::kill(wm, SIGCONT);
    });
    const QPoint cell = OnJobList(nameCells[0]);
    display.Click(cell.x(), cell.y());
    display.Type("SEITE");
    display.Key("Return");
    resume.join();
    EXPECT_TRUE(PumpUntil([&] { return Programs() > 0; }))
        << "no program for SEITE: " << ReadFile(root + "/EXCEPT.TXT");
    Shot("names_behind_a_busy_window_manager");
}

class StationNamesOnABusyMachine : public StationNamesOnScreen {};

// The machine holds the typing process between a key's press and its release
// for longer than a key repeat's delay: the letter still comes once.
TEST_P(StationNamesOnABusyMachine, ALetterHeldLongIsTypedOnce) {
    ASSERT_NO_FATAL_FAILURE(MeasureCells());
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(GetParam().JobList));
    const QPoint cell = OnJobList(nameCells[0]);
    display.Click(cell.x(), cell.y());
    display.Type("SEIT");
    display.Hold("E", 1500);
    display.Key("Return");
    EXPECT_TRUE(PumpUntil([&] { return Programs() > 0; }))
        << "no program for SEITE: " << ReadFile(root + "/EXCEPT.TXT");
    Shot("names_letter_held");
}

INSTANTIATE_TEST_SUITE_P(German, StationNamesBehindABusyWindowManager, ::testing::Values(StationLanguages().front()),
                         [](const auto& info) { return std::string(info.param.Code); });
INSTANTIATE_TEST_SUITE_P(German, StationNamesOnABusyMachine, ::testing::Values(StationLanguages().front()),
                         [](const auto& info) { return std::string(info.param.Code); });

}  // namespace
}  // namespace kv::test
