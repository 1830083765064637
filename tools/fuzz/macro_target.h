// What the macro fuzzer does with a macro: the
// program started once on a copy of the demo folder with every binding
// registered; per macro a document with one of the demo panels, the macro run
// as a palette button runs it (TSelkDoc::CreateUserItem), the document worked
// while the macro's handlers still listen, the next button (the macro's
// run-time goes, and what the script owned with it), the document worked
// again and freed; after each step the event loop runs what the handlers left
// for it, the last time after the document is gone. Anything but a result or a
// script error escapes.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "items/typeitem.h"
#include "platform/script/engine.h"
#include "platform/script/registry.h"
#include "scripting/bindings.h"
#include "tests/items/demo_start.h"

namespace kv::fuzz {

class TMacroStation {
public:
    TMacroStation() {
        if (!QGuiApplication::instance()) {
            // text items measure their glyphs
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "macro";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
        dir_ = test::CopyDemoFolder("kv_macro_");
        test::StartProgramOn(dir_);
        InitDocumentUnit();
        UseNcThreads = false;
        RegisterScriptBindings(ScriptRegistry::Global());
        // a looping macro or handler ends soon
        SetDocumentEngineSetup([](TSelkDoc&, ScriptEngine& e) {
            e.Limits().scriptSteps = 20000;
            e.Limits().expressionSteps = 20000;
            e.Limits().scriptCallDepth = 200;
        });
        for (const auto& f : std::filesystem::directory_iterator(dir_ / "demo" / "ldf"))
            if (f.path().extension() == ".LDF") panels_.push_back(f.path().string());
        std::sort(panels_.begin(), panels_.end());
        UserIni->WriteInteger(kButton, "Itemtype", -2);
    }
    ~TMacroStation() {
        SetDocumentEngineSetup(nullptr);
        DoneDocumentUnit();
        test::StopProgramOn(dir_);
    }
    // The copy of the demo the program runs on.
    const std::filesystem::path& Dir() const { return dir_; }
    TMacroStation(const TMacroStation&) = delete;
    TMacroStation& operator=(const TMacroStation&) = delete;

    const std::vector<std::string>& Panels() const { return panels_; }

    // The functions script's procedure Makro run on demo panel `panel` (any number).
    void Run(const std::string& functions, size_t panel) {
        {
            TSelkDoc doc;
            if (!panels_.empty()) Quiet([&] { doc.LoadFromFile(panels_[panel % panels_.size()]); });
            TStringList lines;
            lines.SetText(functions);
            Quiet([&] { doc.SetFunctions(lines); });
            Press(doc, "Makro");
            Work(doc);
            Press(doc, "Weiter");  // no such macro: only the run-time of the last one goes
            Work(doc);
        }
        Settle();  // routines still queued find their document gone
    }

private:
    static constexpr const char* kButton = "MacroFuzz";

    template <class F>
    static void Quiet(F&& f) {
        try {
            f();
        } catch (const Exception&) {
        }
    }

    static void Press(TSelkDoc& doc, const char* macro) {
        UserIni->WriteString(kButton, "MakroName", macro);
        Quiet([&] { doc.CreateUserItem(kButton); });
    }

    // What the editor does with a document between two buttons.
    static void Work(TSelkDoc& doc) {
        Quiet([&] { doc.RecalcDisplay(); });
        Quiet([&] {
            if (TItemPlatte* p = doc.ItemPlatte())
                if (TItemBase* first = p->Items()->First()) doc.SelectItem(first);
        });
        Settle();
        Quiet([&] { doc.DeleteSelected(); });
        Quiet([&] { doc.Undo(); });
        Settle();
        Quiet([&] { doc.RecalcDisplay(); });
        Settle();
    }

    // The event loop's turn: the routines the program's own work queued run.
    // A few rounds, for what they queue in turn; a routine that keeps queueing
    // is the script's loop, not a hang of the program.
    static void Settle() {
        for (int round = 0; round < 4; ++round) Quiet([] { QCoreApplication::sendPostedEvents(); });
    }

    std::filesystem::path dir_;
    std::vector<std::string> panels_;
};

}  // namespace kv::fuzz
