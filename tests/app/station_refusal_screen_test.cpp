// The program as shipped, on a screen of its own, in Czech and in Spanish: a
// panel whose program the station cannot make is typed into a place. Its DIN
// block holds letters the control's code page lacks, and its text item asks
// for a diameter no tool has. The NC writer's refusal is told in the
// station's language, and F2 on the table says which panel on which place
// cannot be made and why, not the name of a program that was never written.
//
// xdotool reaches the screen, not the widgets: where the grid's cell lies in
// the program's window is taken from the same window built in this process
// at the size the window manager gives the program's window.
#include <gtest/gtest.h>

#include <QTableWidget>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "items/typebase.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typetext.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// ř, ť, č, ů, ň, ě and ď are not in the control's code page
const std::string kDinLine = "; P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u00FAp\u011Bl \u010F\u00E1belsk\u00E9 \u00F3dy";
const std::string kText = "N\u00E1pis";
constexpr int kDiameterCode = 4;  // no tool with this diameter

// The longest piece of a text without its %s: what a message made from it
// says whatever it names.
std::string FixedWords(const std::string& text) {
    std::string longest;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find("%s", from);
        const std::string piece = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (piece.size() > longest.size()) longest = piece;
        if (at == std::string::npos) return longest;
        from = at + 2;
    }
}

const TStationLanguage& Language(const char* code) {
    for (const TStationLanguage& l : StationLanguages())
        if (std::string(l.Code) == code) return l;
    return StationLanguages().front();
}

class StationRefusalOnScreen : public StationOnScreenEnv, public ::testing::WithParamInterface<TStationLanguage> {
protected:
    void SetUp() override {
        StationOnScreenEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sim.Command(std::string("lang ") + GetParam().Code), "OK");
        // the panel, as the editor saves it
        TSelkDoc doc;
        auto* din = new TItemDIN(nullptr);
        din->Lines.Add(kDinLine);
        din->Ref()->SetRef(TVektor{760, 40, 0});
        doc.AddItem(din);
        auto* text = new TItemText(nullptr);
        text->Text()->SetValue(kText);
        text->Height()->SetValue(30);
        text->Diameter()->SetValue(7.3);
        text->Tooltype()->SetValue(2);
        text->Ref()->SetRef(TVektor{260, 190, 2});
        TFontData font;
        font.Name = "DejaVu Sans";
        text->SetFont(font);
        doc.AddItem(text);
        doc.SaveToFile(root + "/ldf/NAPIS.LDF");
    }
    std::vector<std::pair<std::string, std::string>> SystemSettings() override {
        return {{"Language", GetParam().Name}};
    }
    // The place's name cell at the size the window manager gave the program's
    // job list: a first run measures it, the station built here lays its job
    // list out at that size.
    void MeasureCell() {
        ASSERT_NO_FATAL_FAILURE(StartOnScreen(GetParam().JobList));
        ASSERT_NO_FATAL_FAILURE(StopProgram());
        ASSERT_NO_FATAL_FAILURE(ShowStationAsOnScreen());
        QTableWidget* grid = list->Grid();
        nameCell = grid->viewport()->mapTo(list, grid->visualItemRect(grid->item(0, jcName)).center());
        CloseStation();
    }
    // The lines of the error log, as the station wrote them in its language's code page.
    std::vector<std::string> LogLines() const {
        const TTextCoding coding(TTextKind::ErrorLog, LanguageCodePage(GetParam().Name));
        std::istringstream text(coding.DecodeLines(ReadFile(root + "/EXCEPT.TXT")));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    // The lines that hold every piece.
    size_t Logged(const std::vector<std::string>& pieces) const {
        const std::vector<std::string> lines = LogLines();
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return std::all_of(pieces.begin(), pieces.end(),
                               [&](const std::string& p) { return line.find(p) != std::string::npos; });
        }));
    }

    QPoint nameCell;
};

TEST_P(StationRefusalOnScreen, TheRefusalsNameThePanelAndTheCauseInTheLanguage) {
    const TStationLanguage& language = GetParam();
    ASSERT_NO_FATAL_FAILURE(MeasureCell());
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(language.JobList));
    // the texts of the station's language, here as the program reads them
    ChangeLanguage(language.Name);
    const QPoint cell = OnJobList(nameCell);
    display.Click(cell.x(), cell.y());
    display.Type("NAPIS");
    display.Key("Return");

    // the NC writer refuses the program, in the language, naming the letters
    const std::string cannotHold = FixedWords(GetString("file_%s_cannot_hold_%s_of_%s"));
    ASSERT_TRUE(PumpUntil([&] { return Logged({cannotHold, "\u0159"}) > 0; }))
        << "no refusal with \"" << cannotHold << "\":\n" << ReadFile(root + "/EXCEPT.TXT");
    ASSERT_NE(display.WaitForWindow(".", kPatienceMs), 0u);
    const std::string box = Shot(std::string("refusal_") + language.Code + "_box");
    std::printf("screenshot: %s\n", box.c_str());
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find("kann die Zeichen"), std::string::npos) << "German in a station speaking " << language.Name;

    // the operator closes the box and switches table A on
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; })) << display.WhatIsThere();
    display.Key("F2");
    // the table goes off, naming the panel, its place, the item and why
    const std::string off = FixedWords(GetString("table_%s_off_%s"));
    const std::vector<std::string> said = {off, "NAPIS", "S1", kText, ItemErrorText(kDiameterCode)};
    const bool told = PumpUntil([&] { return Logged({off}) > 0; });
    const std::string shot = Shot(std::string("refusal_") + language.Code + "_table_off");
    std::printf("screenshot: %s\n", shot.c_str());
    ASSERT_TRUE(told) << ReadFile(root + "/EXCEPT.TXT");
    EXPECT_EQ(Logged(said), 1u) << ReadFile(root + "/EXCEPT.TXT");
    // not a program that was never written
    EXPECT_EQ(Logged({off, "PrgS1.SPF"}), 0u) << ReadFile(root + "/EXCEPT.TXT");
}

INSTANTIATE_TEST_SUITE_P(Languages, StationRefusalOnScreen, ::testing::Values(Language("CZ"), Language("SP")),
                         [](const auto& info) { return std::string(info.param.Code); });

}  // namespace
}  // namespace kv::test
