// The worst inputs for the files the station reads while it runs, German
// spoken: a palette the editor's load dialog opens, a language the options
// choose, the Extras menu built again. Each is refused naming the file in the
// station's words, told to the operator over the windows as it comes, or read;
// none hangs, none changes the file, and a later save of the palette leaves a
// palette refused for its content as it is.
#include <gtest/gtest.h>

#include <QMenu>

#include <memory>
#include <string>
#include <vector>

#include "app/globalstore.h"
#include "editor/palette.h"
#include "foundation/executor.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/refusedfiles.h"
#include "tests/app/stationfixture.h"
#include "tests/foundation/worstinputs.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

std::string Bytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadExistingFile(path, bytes, -1)) << path;
    return bytes;
}

class StationWorstInputs : public StationEnv {
protected:
    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(ShowStation());
        ClearRefusedFiles();
        messages.clear();
        // a write that fails is shown as the program shows it
        savedHook_ = IniWriteFailedHook;
        IniWriteFailedHook = [this](const std::string& file, const std::string& why) {
            messages.push_back(WriteFailureText(file, why));
        };
    }
    void TearDown() override {
        IniWriteFailedHook = savedHook_;
        ClearRefusedFiles();
        StationEnv::TearDown();
    }

    // What the operator was told while `f` ran, through the handler that
    // shows what it raises: what the station posts runs before a mark posted after it.
    template <class F>
    std::string Told(F&& f) {
        messages.clear();
        try {
            std::forward<F>(f)();
        } catch (const Exception& e) {
            messages.push_back(e.what());
        }
        bool marked = false;
        MainExecutor()->Post([&] { marked = true; });
        EXPECT_TRUE(PumpUntil([&] { return marked; }));
        std::string told;
        for (const std::string& m : messages) told += (told.empty() ? "" : "\n") + m;
        return told;
    }

    void Judge(const std::vector<TWorstReader>& readers) {
        const std::string outside = root + "/../worst-outside";
        std::filesystem::create_directories(outside);
        JudgeWorstInputs(readers, root + "/worst", outside);
    }

    TWriteFailedFunc savedHook_;
};

TEST_F(StationWorstInputs, APaletteTheEditorLoads) {
    const std::string palette = ResolvePath(UserIni->FileName());
    TUserPalette pal;
    pal.ShowMessage = [&](const std::string& m) { messages.push_back(m); };
    const std::vector<TWorstReader> readers = {
        {"a palette", "P.pal", Bytes(palette),
         "[Pages]\r\nCount=99999999999999999999\r\nLast=1e400\r\n[Page0]\r\nCaption=-0\r\n",
         [&](const std::string& p) { return Told([&] { pal.LoadPalette(p); }); },
         [&](const std::string&) { return Told([&] { pal.SavePages(); }); }, {"an empty file"},
         Bytes(root + "/ldf/SEITE.LDF"), {"a dangling link"}},
    };
    Judge(readers);
    pal.LoadPalette(palette);
}

TEST_F(StationWorstInputs, ALanguageTheOptionsChoose) {
    const std::string spoken = ProgramLanguage()->Name;
    const std::vector<TWorstReader> readers = {
        {"a language file", "W.TXT", Bytes(LangDir + "/Deutsch.txt"),
         "[Strings]\r\nfile_%s_empty=%s%s%s%d%n\r\nKORVANE.HLP=99999999999999999999\r\n",
         [&](const std::string& p) {
             const std::string told = Told([&] { ChangeLanguage(p); });
             if (!told.empty()) {
                 // the station goes on in the language it spoke, and says so in it
                 EXPECT_EQ(ProgramLanguage()->Name, spoken);
                 EXPECT_NE(told.find("Die Datei"), std::string::npos) << told;
             }
             ChangeLanguage(spoken);
             return told;
         },
         nullptr, {"an empty file"}, Bytes(root + "/ldf/SEITE.LDF"), {"a dangling link"}},
    };
    Judge(readers);
}

TEST_F(StationWorstInputs, TheExtrasMenuBuiltAgain) {
    TGlobalStore store;
    const std::string conf = ConfDir;
    const std::vector<TWorstReader> readers = {
        {"the Extras menu", "EXTRAS.MNU", Bytes(conf + "/EXTRAS.MNU"),
         "[Items]\r\nCount=99999999999999999999\r\nCaption1=1e400\r\nCommand1=/bin/true\r\n",
         [&](const std::string& p) {
             ConfDir = ExtractFileDir(p);
             QMenu menu;
             const std::string told = Told([&] { store.BuildExtrasMenu(&menu); });
             ConfDir = conf;
             return told;
         },
         nullptr, {"an empty file", "numbers out of range"}, Bytes(root + "/ldf/SEITE.LDF"), {"a dangling link"}},
    };
    Judge(readers);
}

}  // namespace
}  // namespace kv::test
