// What the macro fuzzer does with a macro: the
// program started once on a copy of the demo folder with every binding
// registered; per macro a document with one of the demo panels, the macro run
// as a palette button runs it (TSelkDoc::CreateUserItem), the document worked
// while the macro's handlers still listen, the next button (the macro's
// run-time goes, and what the script owned with it), the document worked
// again and freed; after each step the event loop runs what the handlers left
// for it, the last time after the document is gone. Anything but a result or a
// script error escapes.
//
// Before the macro the document is given what a user leaves in it (selected
// items, a group, an edited item, a new item: the priming bits); after every
// statement of the macro and every step of the editor the document's
// invariants are checked (tools/fuzz/doc_invariants.h), after every statement
// also what the objects the macro owns link to, and a broken one ends
// the process with its text and the macro. Dialogs answer by themselves and
// files are written inside the program's copy, the working folder while the
// station runs.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "machine/jobthread.h"
#include "items/typeitem.h"
#include "platform/script/engine.h"
#include "platform/script/registry.h"
#include "platform/script/scriptbind.h"
#include "scripting/bindings.h"
#include "tests/items/demo_start.h"
#include "tools/fuzz/doc_invariants.h"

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
        // the routine the macros call after each statement
        auto check = std::make_unique<ScriptEntry>();
        check->name = kCheckpoint;
        check->caps = capRead;
        check->result.kind = ScriptParam::Kind::None;
        check->invoke = [](ScriptCall& call) {
            ++statements_;
            if (current_) Check(*current_, "a statement of the macro");
            Fail(fuzz::ScriptObjectsFault(ScriptOwnedObjects(call)), "a statement of the macro");
            return Variant();
        };
        ScriptRegistry::Global().AddGlobal(std::move(check));
        // the dialogs answer by themselves, yes and no by turns
        AskYesNoHook = [](const std::string&) {
            static bool yes = false;
            return yes = !yes;
        };
        ShowMessageHook = [](const std::string&) {};
        std::filesystem::create_directories(dir_ / "work");
        std::error_code ec;
        oldDir_ = std::filesystem::current_path(ec);
        std::filesystem::current_path(dir_ / "work", ec);
    }
    ~TMacroStation() {
        AskYesNoHook = nullptr;
        ShowMessageHook = nullptr;
        std::error_code ec;
        if (!oldDir_.empty()) std::filesystem::current_path(oldDir_, ec);
        SetDocumentEngineSetup(nullptr);
        // as the station ends: the worker before the documents and the machine
        // it may still generate for (a macro may have turned threads on)
        DoneGlobalJobThread();
        DoneDocumentUnit();
        test::StopProgramOn(dir_);
    }
    // The copy of the demo the program runs on.
    const std::filesystem::path& Dir() const { return dir_; }
    TMacroStation(const TMacroStation&) = delete;
    TMacroStation& operator=(const TMacroStation&) = delete;

    const std::vector<std::string>& Panels() const { return panels_; }
    // Copies of the panels the macros may name, load and overwrite: made
    // afresh for every macro, so the demo panels stay as they are.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const std::string& p : panels_) files.push_back(WorkCopy(p).string());
        return files;
    }
    // The routine a macro calls to have the document checked.
    static constexpr const char* kCheckpoint = "FuzzCheckDocument";
    // How many statements were checked so far, over all macros.
    static unsigned long long Statements() { return statements_; }
    // The file the macros and the editor's save write.
    std::string SaveFile() const { return (dir_ / "work" / "SAVED.LDF").string(); }

    // The priming bits: what the document holds when the button is pressed.
    enum : unsigned {
        kSelectFirst = 1,   // the panel program's first item selected (and current)
        kSelectSecond = 2,  // its second one selected as well
        kGroup = 4,         // the selection made a group
        kEdit = 8,          // the current item edited
        kNew = 16,          // a new item made and edited
        kSelectInner = 32,  // the first element of the first group selected
    };

    // The functions script's procedure Makro run on demo panel `panel` (any
    // number), the document primed with `prime`.
    void Run(const std::string& functions, size_t panel, unsigned prime = 0) {
        macro_ = &functions;
        for (const std::string& p : panels_) {
            std::error_code ec;
            std::filesystem::copy_file(p, WorkCopy(p), std::filesystem::copy_options::overwrite_existing, ec);
        }
        {
            TSelkDoc doc;
            current_ = &doc;
            if (!panels_.empty()) Quiet([&] { doc.Files().LoadFromFile(panels_[panel % panels_.size()]); });
            TStringList lines;
            lines.SetText(functions);
            Quiet([&] { doc.Formulas().SetFunctions(lines); });
            Prime(doc, prime);
            Check(doc, "priming");
            Press(doc, "Makro");
            Check(doc, "the macro");
            Work(doc, "after the macro");
            Press(doc, "Weiter");  // no such macro: only the run-time of the last one goes
            Check(doc, "the macro's run-time went");
            Work(doc, "after its run-time went");
            current_ = nullptr;
        }
        Settle();  // routines still queued find their document gone
        macro_ = nullptr;
    }

    // Ends the process when the document is not whole, naming the step.
    static void Check(const TSelkDoc& doc, const char* step) { Fail(fuzz::DocumentFault(doc), step); }

    // Ends the process with a broken invariant's words, naming the step.
    static void Fail(const std::string& fault, const char* step) {
        if (fault.empty()) return;
        std::fprintf(stderr, "document invariant broken after %s: %s\n", step, fault.c_str());
        if (macro_) std::fprintf(stderr, "--- the macro\n%s\n", macro_->c_str());
        std::fflush(stderr);
        std::abort();
    }

private:
    static constexpr const char* kButton = "MacroFuzz";
    static inline TSelkDoc* current_ = nullptr;
    static inline unsigned long long statements_ = 0;
    static inline const std::string* macro_ = nullptr;

    std::filesystem::path WorkCopy(const std::filesystem::path& panel) const {
        return dir_ / "work" / panel.filename();
    }

    static void Prime(TSelkDoc& doc, unsigned prime) {
        TItemPlatte* p = doc.ItemPlatte();
        if (!p || !prime) return;
        Quiet([&] {
            TItemBase* first = p->Items()->First();
            TItemBase* second = first ? p->Items()->Next(first) : nullptr;
            if ((prime & kSelectFirst) && first) doc.SelectItem(first);
            if ((prime & kSelectSecond) && second) doc.SelectItem(second);
        });
        if (prime & kGroup) Quiet([&] { doc.Gruppieren(); });
        if (prime & kSelectInner)
            Quiet([&] {
                for (TItemBase* i : *p->Items())
                    if (auto* g = dynamic_cast<TItemBaseList*>(i); g && g->Items()->First()) {
                        doc.SelectItem(g->Items()->First());
                        break;
                    }
            });
        if (prime & kEdit) Quiet([&] { doc.EditAktItem(); });
        if (prime & kNew) Quiet([&] { doc.CreateItem(2); });
        Settle();
    }

    template <class F>
    static void Quiet(F&& f) {
        try {
            f();
        } catch (const Exception&) {
        }
    }

    static void Press(TSelkDoc& doc, const char* macro) {
        // a macro may have reloaded the settings
        UserIni->WriteInteger(kButton, "Itemtype", -2);
        UserIni->WriteString(kButton, "MakroName", macro);
        Quiet([&] { doc.CreateUserItem(kButton); });
    }

    // What the editor does with a document between two buttons, the document
    // checked after each step.
    void Work(TSelkDoc& doc, const char* when) {
        const auto step = [&](const char* what, auto&& f) {
            Quiet(f);
            Settle();
            Check(doc, (std::string("the editor's ") + what + " " + when).c_str());
        };
        step("redraw", [&] { doc.RecalcDisplay(); });
        step("delete", [&] {
            if (doc.SelectList() && doc.SelectList()->Count() == 0)
                if (TItemPlatte* p = doc.ItemPlatte())
                    if (TItemBase* first = p->Items()->First()) doc.SelectItem(first);
            doc.DeleteSelected();
        });
        step("undo", [&] { doc.Undo(); });
        step("cancel of the edit", [&] { doc.CancelEdItem(); });
        step("group", [&] {
            if (TItemPlatte* p = doc.ItemPlatte())
                for (TItemBase* i = p->Items()->First(); i && doc.SelectList()->Count() < 2; i = p->Items()->Next(i))
                    doc.SelectItem(i);
            doc.Gruppieren();
        });
        step("ungroup", [&] { doc.GruppeAufloesen(); });
        step("undo", [&] { doc.Undo(); });
        step("redraw", [&] { doc.RecalcDisplay(); });
        step("save", [&] { doc.Files().SaveToFile(SaveFile()); });
    }

    // The event loop's turn: the routines the program's own work queued run.
    // A few rounds, for what they queue in turn; a routine that keeps queueing
    // is the script's loop, not a hang of the program.
    static void Settle() {
        for (int round = 0; round < 4; ++round) Quiet([] { QCoreApplication::sendPostedEvents(); });
    }

    std::filesystem::path dir_;
    std::filesystem::path oldDir_;
    std::vector<std::string> panels_;
};

}  // namespace kv::fuzz
