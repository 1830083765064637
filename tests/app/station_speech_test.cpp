// An operator window shows one language. It follows the language its control
// reports, and a new language chosen for the program, as a whole: its menus
// (Extras among them) and labels, the grid's header, its soft keys and what
// it tells on its message line are all in the language it shows, never some
// of them in the program's. Every text of every language file is marked with its language,
// and a random run of control reports, program changes, link drops, missing
// panels and table switches checks the marks after each step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "formkit/multlang.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "operator/fsoftkey2.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// The mark of a language: its name's first two letters ("~ES~" for "Espanol").
std::string MarkOf(const std::string& language) {
    std::string m = "~";
    for (size_t i = 0; i < 2 && i < language.size(); ++i) m += char(std::toupper(static_cast<unsigned char>(language[i])));
    return m + "~";
}

// Every mark in the text that is not the language's.
std::vector<std::string> ForeignMarks(const std::string& text, const std::string& mark) {
    static const std::regex any("~[A-Z]{2}~");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), any); it != std::sregex_iterator(); ++it)
        if (it->str() != mark) out.push_back(it->str());
    return out;
}

struct TReported {
    const char* Code;
    const char* Language;
};
const TReported kReported[] = {{"GR", "Deutsch"}, {"UK", "English"}, {"SP", "Espanol"},
                               {"FR", "Fran\xC3\xA7" "ais"}, {"IT", "Italiano"}, {"CZ", "Ceska"}};

class StationSpeech : public StationEnv {
protected:
    std::vector<std::pair<std::string, std::string>> SystemSettings() override { return {{"Language", "Espanol"}}; }
    // Each text of [Strings] in each language file starts with the file's mark.
    void PrepareFolder() override {
        // the link tries again after a while, the window sees it down
        // meanwhile; each drop soon after the last doubles the while
        TMemIniFile dde(root + "/korvane.DDE");
        dde.WriteString("Global", "ReconnectMs", "200");
        dde.UpdateFile();
        for (const auto& f : std::filesystem::directory_iterator(root + "/lang")) {
            const std::string name = f.path().filename().string();
            if (f.path().extension() != ".txt") continue;
            const std::string mark = MarkOf(f.path().stem().string());
            std::ifstream in(f.path(), std::ios::binary);
            std::ostringstream out;
            std::string line;
            bool strings = false;
            while (std::getline(in, line)) {
                const std::string trimmed = Trim(line);
                if (!trimmed.empty() && trimmed[0] == '[') strings = SameText(trimmed, "[Strings]");
                const size_t eq = line.find('=');
                if (strings && eq != std::string::npos && !trimmed.empty() && trimmed[0] != ';')
                    line.insert(eq + 1, mark);
                out << line << '\n';
            }
            in.close();
            std::ofstream(f.path(), std::ios::binary | std::ios::trunc) << out.str();
        }
    }

    // The operator windows' texts carry their own language's mark only; the
    // message line is looked at where a step tells something.
    void ExpectOneLanguage(const std::string& step) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* form = dynamic_cast<TSoftKeyForm2*>(w);
            if (!form) continue;
            const std::string mark = MarkOf(form->Translator().Language());
            TShownTexts texts;
            CollectTexts(texts, form, form->metaObject()->className());
            for (const auto& [where, text] : texts) {
                if (text == form->LbMessage()->text().toStdString()) continue;
                const auto foreign = ForeignMarks(text, mark);
                EXPECT_TRUE(foreign.empty()) << step << ": " << where << " shows \"" << text << "\" in a window in "
                                             << form->Translator().Language();
            }
        }
    }
    // The job list's Extras menu holds the entries of its language's section.
    void ExpectExtrasInItsLanguage(const std::string& step) {
        QMenu* extras = list->MenuOfGroup(98);
        ASSERT_NE(extras, nullptr);
        TMemIniFile menu(root + "/conf/EXTRAS.MNU", TIniCoding::LanguageSections());
        const std::string language = list->Translator().Language();
        ASSERT_FALSE(extras->actions().isEmpty()) << step;
        EXPECT_EQ(extras->actions().front()->text().toStdString(), menu.ReadString(language, "Caption1", "?"))
            << step << ": the Extras menu of the job list in " << language;
    }
    // What the job list tells now is in the language it shows.
    void ExpectToldInItsLanguage(const std::string& step) {
        const std::string told = list->MessageLine().Message();
        const std::string mark = MarkOf(list->Translator().Language());
        EXPECT_NE(told.find(mark), std::string::npos)
            << step << ": the job list in " << list->Translator().Language() << " tells \"" << told << "\"";
    }
};

TEST_F(StationSpeech, AnOperatorWindowShowsOneLanguageWhateverItsControlAndTheProgramSay) {
    ASSERT_NO_FATAL_FAILURE(StartStation());
    // the demo's control reports German, the program speaks Spanish
    ASSERT_TRUE(PumpUntil([&] { return list->Translator().Language() == "Deutsch"; }))
        << list->Translator().Language();
    ASSERT_NO_FATAL_FAILURE(ExpectOneLanguage("start"));
    ASSERT_NO_FATAL_FAILURE(ExpectExtrasInItsLanguage("start"));

    const unsigned seed = 20261216;
    std::mt19937 random(seed);
    std::string reported = "GR";
    int missing = 0, drops = 0;
    for (int stepNo = 0; stepNo < 40 && !HasFailure(); ++stepNo) {
        std::string step = "step " + std::to_string(stepNo) + " (seed " + std::to_string(seed) + ")";
        switch (random() % 5) {
        case 0: {  // the control reports another language
            const TReported* r;
            do r = &kReported[random() % std::size(kReported)];
            while (r->Code == reported);
            reported = r->Code;
            step += ": the control reports " + reported;
            ASSERT_EQ(sim.Command(std::string("lang ") + r->Code), "OK");
            ASSERT_TRUE(PumpUntil([&] { return list->Translator().Language() == r->Language; }))
                << step << ": " << list->Translator().Language();
            break;
        }
        case 1: {  // the operator chooses another language for the program
            const TReported* chosen;
            do chosen = &kReported[random() % std::size(kReported)];
            while (SameText(chosen->Language, ProgramLanguage()->Name));
            const TReported& r = *chosen;
            step += std::string(": the options choose ") + r.Language;
            ChooseLanguageInOptions(list, r.Language);
            ASSERT_TRUE(PumpUntil([&] { return list->Translator().Language() == r.Language; }))
                << step << ": " << list->Translator().Language();
            break;
        }
        case 2: {  // the link drops and comes back (a few times: the pause doubles)
            if (++drops > 4) continue;
            step += ": the link drops";
            // a link the window never saw up is no link it lost
            ASSERT_TRUE(PumpUntil([&] { return list->PLC().LinkUp(); })) << step;
            ASSERT_EQ(sim.Command("drop"), "OK");
            ASSERT_TRUE(PumpUntil([&] { return list->PLC().LinkDown(); })) << step;
            ExpectToldInItsLanguage(step);
            ASSERT_TRUE(PumpUntil([&] { return !list->PLC().LinkDown(); })) << step;
            ExpectToldInItsLanguage(step + " and is back");
            break;
        }
        case 3: {  // a panel that is not there is typed into the grid
            const std::string name = "NICHTDA" + std::to_string(++missing);
            step += ": " + name + " typed in";
            TypeIntoGrid(*list, 1, jcName, name);
            ASSERT_TRUE(PumpUntil([&] { return list->MessageLine().Message().find(name) != std::string::npos; }))
                << step << ": " << list->MessageLine().Message();
            ExpectToldInItsLanguage(step);
            break;
        }
        default: {  // table A on and off again
            step += ": table A on and off";
            QTest::keyClick(list, Qt::Key_F2);
            ASSERT_TRUE(PumpUntil([&] { return list->GetTableActive(1); })) << step;
            QTest::keyClick(list, Qt::Key_F2);
            ASSERT_TRUE(PumpUntil([&] { return !list->GetTableActive(1); })) << step;
            break;
        }
        }
        ExpectOneLanguage(step);
        ExpectExtrasInItsLanguage(step);
    }
}

}  // namespace
}  // namespace kv::test
