// Panel names in Czech and Russian typed with real keys into the job list of
// the program as shipped, on a screen of its own: a name that is not there is
// not found and said so, even where a panel of other letters is; a name in
// another case loads its panel.
//
// xdotool reaches the screen, not the widgets: where the grid's cells lie in
// the program's window is taken from the same window built in this process
// at the size the window manager gives the program's window.
#include <gtest/gtest.h>

#include <QTableWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/codepage.h"
#include "foundation/globutil.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

const std::string kShelf = "\u041F\u043E\u043B\u043A\u0430";  // Полка
const std::string kCzech = "d\u00EDl_\u010D";                   // díl_č

// What the operator types into a place (its row, one of the two) and the
// panel it loads, none when the name is not found; a place that found nothing
// stays empty for the next name.
struct TTyped {
    int Row;
    const char* Typed;
    const std::string* Loads;
};

const TTyped kTyped[] = {
    {1, "\u0414\u0432\u0435\u0440\u044C", nullptr},  // Дверь: only Полка is there
    {2, "\u043F\u043E\u043B\u043A\u0430", &kShelf},  // полка
    {1, "d\u00EDl_\u0159", nullptr},                 // díl_ř: only díl_č is there
    {1, "D\u00CDL_\u010C", &kCzech},                 // DÍL_Č
};
constexpr int kPlaces = 2;

class StationNamesOnScreen : public StationOnScreenEnv {
protected:
    void PrepareFolder() override {
        for (const std::string& name : {kCzech, kShelf})
            std::filesystem::copy_file(root + "/ldf/SEITE.LDF", root + "/ldf/" + name + ".LDF");
    }
    // The name cells of the places at the size the window manager gave the
    // program's job list: a first run measures it, the station built here
    // lays its job list out at that size.
    void MeasureCells() {
        ASSERT_NO_FATAL_FAILURE(StartOnScreen());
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

TEST_F(StationNamesOnScreen, ANameNotThereIsNotFoundAndOneInAnotherCaseLoads) {
    ASSERT_NO_FATAL_FAILURE(MeasureCells());
    ASSERT_NO_FATAL_FAILURE(StartOnScreen());
    // the log is written in the station's code page
    const TCodePage logCodePage = LanguageCodePage("Deutsch");
    const std::string log = root + "/EXCEPT.TXT";
    for (size_t i = 0; i < std::size(kTyped); ++i) {
        const TTyped& t = kTyped[i];
        SCOPED_TRACE(t.Typed);
        const size_t programs = Programs(), logged = ReadFile(log).size();
        const QPoint cell = OnJobList(nameCells[t.Row - 1]);
        display.Click(cell.x(), cell.y());
        display.Type(t.Typed);
        display.Key("Return");
        if (t.Loads) {
            ASSERT_TRUE(PumpUntil([&] { return Programs() > programs; }))
                << "no program for " << *t.Loads << ": " << ReadFile(log).substr(logged);
        } else {
            // the message names the file as typed; no panel is loaded
            const std::string said = EncodeText(t.Typed, logCodePage);
            ASSERT_TRUE(PumpUntil([&] { return ReadFile(log).find(said, logged) != std::string::npos; }))
                << ReadFile(log).substr(logged);
            EXPECT_EQ(Programs(), programs) << "a panel loaded for " << t.Typed;
        }
        Shot("names_" + std::to_string(i + 1));
    }
}

}  // namespace
}  // namespace kv::test
