// The program as shipped, on a screen of its own, in Czech and in Spanish,
// started with a panel on S1 whose program the station cannot write: its DIN
// block holds letters the control's code page lacks. The NC writer's refusal
// is told in the station's language, in a box of that language, once; F2 on
// the table says which panel on which place cannot be made and why, not the
// name of a program that was never written.
#include <gtest/gtest.h>

#include <QTableWidget>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "formkit/msgbox.h"
#include "formkit/multlang.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/speech.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// ř, ť, č, ů, ň, ě and ď are not in the control's code page
const std::string kDinLine =
    "; P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u00FAp\u011Bl \u010F\u00E1belsk\u00E9 "
    "\u00F3dy";

// The panel, as the editor saves it, on S1 when the station starts, as the
// temporary job keeps it.
void PlaceRefusedPanel(const std::string& root) {
    TSelkDoc doc;
    auto* din = new TItemDIN(nullptr);
    din->Lines.Add(kDinLine);
    din->Ref()->SetRef(TVektor{760, 40, 0});
    doc.AddItem(din);
    doc.Files().SaveToFile(root + "/ldf/NAPIS.LDF");
    const std::string temp = root + "/temp/KorvaneTemp";
    std::filesystem::create_directories(temp);
    std::filesystem::permissions(temp, std::filesystem::perms::owner_all);
    WriteFileAtomic(temp + "/tempjob.kvj", "1,NAPIS.LDF,,,,,,,0,0,1,\r\n2,,,,,,,,1,0,0,\r\n");
}

class StationRefusalOnScreen : public StationOnScreenEnv, public ::testing::WithParamInterface<TStationLanguage> {
protected:
    void SetUp() override {
        StationOnScreenEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sim.Command(std::string("lang ") + GetParam().Code), "OK");
        // the control asks for a table's program once it is on, as make run's does
        ASSERT_EQ(sim.Command("auto on").substr(0, 2), "OK");
        // the MMC's own settings say the same language, as make run keeps them
        TMemIniFile mmc(root + "/mmc/mmc2/MMC.INI");
        mmc.WriteString("LANGUAGE", "Language", GetParam().Code);
        mmc.UpdateFile();
        PlaceRefusedPanel(root);
    }
    std::vector<std::pair<std::string, std::string>> SystemSettings() override {
        return {{"Language", GetParam().Name}};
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
};

TEST_P(StationRefusalOnScreen, TheRefusalsNameThePanelAndTheCauseInTheLanguage) {
    const TStationLanguage& language = GetParam();
    // the texts of the station's language, here as the program reads them
    ChangeLanguage(language.Name);
    const std::string error = BoxTitle(TBoxKind::Error).toStdString();
    // the job list comes up with the box over it
    ASSERT_TRUE(StartProgram(program, &display));
    jobList = display.WaitForWindow(language.JobList);
    ASSERT_NE(jobList, 0u) << display.WhatIsThere();

    // the NC writer refuses the program of the panel the station started with:
    // one box, in the language
    const TXDisplay::TWindow box = display.WaitForWindow("^" + error + "$");
    ASSERT_NE(box, 0u) << display.WhatIsThere();
    const std::string boxShot = Shot(std::string("refusal_") + language.Code + "_box");
    std::printf("screenshot: %s\n", boxShot.c_str());
    display.Activate(box);
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Windows("^" + error + "$").empty(); })) << display.WhatIsThere();
    display.Activate(jobList);
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; })) << display.WhatIsThere();

    // the operator switches table A on
    display.Key("F2");
    // the table goes off, naming the panel, its place and why
    const std::string off = FixedWords(GetString("table_%s_off_%s"));
    const std::vector<std::string> said = {off, "NAPIS (S1)", FixedWords(GetString("nc_not_generated_%s"))};
    const bool told = PumpUntil([&] { return Logged({off}) > 0; });
    const std::string shot = Shot(std::string("refusal_") + language.Code + "_table_off");
    std::printf("screenshot: %s\n", shot.c_str());
    ASSERT_TRUE(told) << ReadFile(root + "/EXCEPT.TXT");
    EXPECT_EQ(Logged(said), 1u) << ReadFile(root + "/EXCEPT.TXT");
    // not a program that was never written
    EXPECT_EQ(Logged({off, "PrgS1.SPF"}), 0u) << ReadFile(root + "/EXCEPT.TXT");
    // and no second box of the refusal meanwhile
    EXPECT_TRUE(display.Windows("^" + error + "$").empty()) << KeepWithFailure(shot);
}

INSTANTIATE_TEST_SUITE_P(Languages, StationRefusalOnScreen, ::testing::ValuesIn(StationLanguages()),
                         [](const auto& info) { return std::string(info.param.Code); });

// A Czech station whose MMC settings still say German: the job list speaks
// German until its control reports Czech. The refusal of the panel it started
// with may be said before that; the box that shows it speaks the language its
// text was said in, not one its window switched to meanwhile. (The box's text
// is read from the log a signal's end writes of the box it closes.)
class StationRefusalBetweenLanguages : public StationOnScreenEnv {
protected:
    void SetUp() override {
        StationOnScreenEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sim.Command("lang CZ"), "OK");
        PlaceRefusedPanel(root);
    }
    std::vector<std::pair<std::string, std::string>> SystemSettings() override { return {{"Language", "Ceska"}}; }
};

TEST_F(StationRefusalBetweenLanguages, TheBoxSpeaksTheLanguageOfItsText) {
    ASSERT_TRUE(StartProgram(program, &display));
    const TXDisplay::TWindow box = display.WaitForWindow("^(Fehler|Chyba)$");
    ASSERT_NE(box, 0u) << display.WhatIsThere();
    const std::string title = display.Title(box);
    std::printf("screenshot: %s\n", Shot("refusal_between_languages").c_str());
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(Ended(program));
    const std::string log = TTextCoding(TTextKind::ErrorLog, TCodePage::Windows1250)
                                .DecodeLines(ReadFile(root + "/EXCEPT.TXT"));
    int told = 0;
    for (const char* language : {"Deutsch", "Ceska"}) {
        const std::string words = FixedWords(LanguageText(language, "file_%s_cannot_hold_%s_of_%s", root + "/lang"));
        if (log.find(words) == std::string::npos) continue;
        ++told;
        EXPECT_EQ(title, LanguageText(language, "SMsgDlgError", root + "/lang")) << log;
    }
    EXPECT_EQ(told, 1) << log;
}

}  // namespace
}  // namespace kv::test
