// Macros made from bytes over what the script engine's registry holds: the
// classes with their constructors, methods and properties, and the global
// routines and variables, each called with arguments that fit its declared
// parameters. Handles go into twelve variables; the generator knows the class
// of each as far as the entries tell, and passes them on to entries that take
// objects (slots, AddElement, AppendTo, Push, InsertItem, AddItem, constructors
// with a parent), frees some, and sets the document's events to three handler
// procedures that call back into the document. A new binding is in the choice
// as soon as it is registered. The same bytes give the same macro.
//
// A share of the statements works on the document itself: they take its
// current, edited, selected and grouped items into the variables (and from
// there into every entry that takes an item), take items out of its panel
// program by every road (DeleteElement, Empty, Free, a move into another list,
// a list the script makes under a document item), hand them to its
// structures (select list, undo list, display elements, ids, also one just
// above the counter, which the counter then reaches) and run the
// editor's operations on it (delete the selection, undo, cancel the edit,
// group and ungroup, redraw, save), and replace the panel program's panel
// while the document holds it.
//
// The program's globals that hold objects (SelkDoc, Ini, KnownUnits, ...)
// never stand in a variable of their own: a share of the statements calls a
// member of one of them, each member of every such global as often as any
// other (the document's SaveAs, LoadFromFile and ReloadIni among them); the
// files they name are in the fuzz target's copy of the program's folders.
//
// The macro is a functions script with the procedure Makro (what a palette
// button's macro is); every statement stands in a try block of its own, so
// one refused call does not end the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/registry.h"

namespace kv::fuzz {

// The bytes read one at a time; past the end every read gives 0.
class TMacroBytes {
public:
    TMacroBytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool Empty() const { return p_ >= end_; }
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    // One of `count` (0 for none), from two bytes when one cannot tell them apart.
    size_t Pick(size_t count) {
        if (count <= 1) return 0;
        size_t v = Byte();
        if (count > 256) v = v << 8 | Byte();
        return v % count;
    }
    bool Chance(int inEight) { return (Byte() & 7) < inEight; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

class TMacroGen {
public:
    static constexpr int kVars = 12;
    static constexpr int kHandlers = 3;
    static constexpr int kMaxStatements = 40;
    static constexpr int kMaxHandlerStatements = 4;

    // Texts the string parameters draw from (file names a test may add).
    std::vector<std::string> Texts = {"", "A", "Breite", "1+2", "Breite*2", "TItemBohrung", "x", "0"};
    // Set to false to leave the handlers out (to look past what they find).
    bool Handlers = true;
    // A routine called after every statement of Makro (none: no call); it is
    // left out of the choice. The fuzz target checks the document there.
    std::string Checkpoint;
    // The file the document's save operations write (none: no save).
    std::string SaveFile;

    explicit TMacroGen(const ScriptRegistry& reg) : reg_(reg) {
        for (const ScriptClass* c : reg.Classes()) {
            std::vector<const ScriptEntry*>& list = members_[c];
            std::vector<std::string> seen;
            for (const ScriptClass* k = c; k; k = k->Base())
                for (const ScriptEntry* e : k->Members()) {
                    std::string lname = ScriptLower(e->name);
                    bool hidden = false;
                    for (const std::string& s : seen) hidden = hidden || s == lname;
                    if (hidden) continue;
                    seen.push_back(lname);
                    if (!Allowed(e)) continue;
                    if (e->kind == ScriptEntryKind::Constructor) {
                        if (!e->isVirtual || e->owner == c) ctors_.push_back({c, e});
                        chosen_.insert(e);
                        continue;
                    }
                    list.push_back(e);
                    chosen_.insert(e);
                }
            // each entry once, on the class that registers it
            for (const ScriptEntry* e : c->Members()) {
                if (!Allowed(e) || e->kind == ScriptEntryKind::Constructor) continue;
                if (!e->adopts.empty() || !e->releases.empty()) keepers_.push_back({c, e});
                else if (TakesObjects(e) && (e->kind != ScriptEntryKind::Property || e->set)) takers_.push_back({c, e});
                if (Reaches(e)) reaches_[c].push_back(e);
            }
        }
        for (const ScriptEntry* e : reg.Globals()) {
            if (!Allowed(e)) continue;
            if (e->kind == ScriptEntryKind::Variable)
                if (const ScriptClass* c = ClassOf(e->result))
                    for (const ScriptEntry* m : members_[c]) globalMembers_.push_back({e, c, m});
            if (e->kind == ScriptEntryKind::Routine) routines_.push_back(e);
            if (e->kind == ScriptEntryKind::Variable) variables_.push_back(e);
            if (e->kind == ScriptEntryKind::Routine || e->kind == ScriptEntryKind::Variable) chosen_.insert(e);
            if (e->kind == ScriptEntryKind::Routine && e->result.kind == ScriptParam::Kind::Record) {
                bool plain = true;
                for (const ScriptParam& p : e->params)
                    plain = plain && (p.kind == ScriptParam::Kind::Real || p.kind == ScriptParam::Kind::Integer);
                if (plain) recordMakers_[e->result.type].push_back(e);
            }
        }
    }

    // The functions script: the variables, the handlers and Makro.
    std::string Make(const uint8_t* data, size_t size) {
        TMacroBytes in(data, size);
        for (auto& c : cls_) c = nullptr;
        std::string text = "var";
        for (int i = 0; i < kVars; ++i) text += std::string(i ? ", " : " ") + Var(i);
        text += ";\r\n";
        // the handlers first, so Makro can name them; their statements know no classes
        std::string handlers[kHandlers];
        for (int h = 0; h < kHandlers; ++h) {
            int n = Handlers ? static_cast<int>(in.Pick(kMaxHandlerStatements + 1)) : 0;
            for (int i = 0; i < n; ++i) handlers[h] += "  " + Statement(in, true) + "\r\n";
            text += "procedure H" + std::to_string(h) + "(A, B);\r\nbegin\r\n" + handlers[h] + "end;\r\n\r\n";
        }
        for (auto& c : cls_) c = nullptr;
        text += "procedure Makro;\r\nbegin\r\n";
        const int n = 1 + static_cast<int>(in.Pick(kMaxStatements));
        for (int i = 0; i < n && !(i > 0 && in.Empty()); ++i) {
            text += "  " + Statement(in, false) + "\r\n";
            if (!Checkpoint.empty()) text += "  " + Checkpoint + ";\r\n";
        }
        text += "end;\r\n\r\nbegin\r\nend.\r\n";
        return text;
    }

    // The entries that keep objects (the registry marks them) and those that
    // take objects otherwise (arguments or values written): the generator's
    // first choice. For the tests that check the choice is whole.
    size_t KeeperCount() const { return keepers_.size(); }
    size_t TakerCount() const { return takers_.size(); }
    // Whether the entry can be in a macro (a member, a constructor, a routine or a variable).
    bool InChoice(const ScriptEntry* e) const { return chosen_.count(e) != 0; }
    // The members of the globals that hold objects, each called as one of them.
    size_t GlobalMemberCount() const { return globalMembers_.size(); }

private:
    struct Member {
        const ScriptClass* cls;
        const ScriptEntry* e;
    };
    struct GlobalMember {
        const ScriptEntry* global;
        const ScriptClass* cls;
        const ScriptEntry* e;
    };

    // Every entry: dialogs answer by themselves and files go to the fuzz
    // target's scratch copy of the program's folders.
    static bool Allowed(const ScriptEntry*) { return true; }
    static bool TakesObjects(const ScriptEntry* e) {
        if (!e->adopts.empty() || e->valueParam.kind == ScriptParam::Kind::Object) return true;
        for (const ScriptParam& p : e->params)
            if (p.kind == ScriptParam::Kind::Object) return true;
        return false;
    }
    // A property or a method without objects to give that hands one out: the
    // way from the document to its items, from a group to its elements.
    static bool Reaches(const ScriptEntry* e) {
        if (e->result.kind != ScriptParam::Kind::Object) return false;
        if (e->kind == ScriptEntryKind::Property) return true;
        return e->kind == ScriptEntryKind::Method && e->params.empty();
    }

    static std::string Var(int i) { return "V" + std::to_string(i); }

    const ScriptClass* ClassOf(const ScriptParam& p) const {
        return p.kind == ScriptParam::Kind::Object ? reg_.ClassOfType(p.type) : nullptr;
    }

    // A statement in a try block of its own.
    std::string Statement(TMacroBytes& in, bool inHandler) {
        std::string s;
        switch (in.Pick(inHandler ? 8 : 17)) {
        case 0: s = Create(in); break;
        case 1: s = Free(in); break;
        case 2: s = Call(in, Any(in)); break;
        case 3: s = Routine(in); break;
        case 4:
        case 5: s = Keep(in); break;
        case 6: s = Take(in); break;
        case 7:
        case 8: s = Reach(in); break;
        case 9: s = Alias(in); break;
        case 11:
        case 12:
        case 13:
        case 14: s = reg_.FindClass("TSelkDoc") ? Doc(in) : Keep(in); break;
        case 15:
        case 16: s = OfGlobal(in); break;
        case 10:
            if (Handlers) {
                s = Handler(in);
                break;
            }
            [[fallthrough]];
        default: s = Keep(in); break;
        }
        return "try " + s + "; except end;";
    }

    int Any(TMacroBytes& in) { return static_cast<int>(in.Pick(kVars)); }

    std::string Create(TMacroBytes& in) {
        if (ctors_.empty()) return "";
        const Member& m = ctors_[in.Pick(ctors_.size())];
        return Into(in, m.cls) + m.cls->Name() + "." + m.e->name + Args(in, m.e);
    }

    // A handle to an object of that class: a variable holding one, or one made now.
    std::string Holder(TMacroBytes& in, const ScriptClass* cls, std::string& pre) {
        std::vector<int> fit;
        for (int i = 0; i < kVars; ++i)
            if (cls_[i] && cls && cls_[i]->InheritsFrom(cls)) fit.push_back(i);
        if (cls && cls->Name() == "TSelkDoc" && in.Chance(6)) return "SelkDoc";
        if (!fit.empty() && in.Chance(6)) return Var(fit[in.Pick(fit.size())]);
        for (size_t k = 0, n = ctors_.size(), start = in.Pick(n); k < n; ++k) {
            const Member& m = ctors_[(start + k) % n];
            if (cls && m.cls->InheritsFrom(cls)) {
                int v = Any(in);
                pre = Var(v) + " := " + m.cls->Name() + "." + m.e->name + Args(in, m.e) + "; ";
                cls_[v] = m.cls;
                return Var(v);
            }
        }
        return Var(Any(in));
    }

    // An entry that keeps objects, called on a fitting object with the handles held.
    std::string Keep(TMacroBytes& in) { return Called(in, keepers_.empty() ? takers_ : keepers_); }
    // Any other entry that takes objects.
    std::string Take(TMacroBytes& in) { return Called(in, takers_); }
    std::string Called(TMacroBytes& in, const std::vector<Member>& from) {
        if (from.empty()) return "";
        const Member& m = from[in.Pick(from.size())];
        std::string pre;
        std::string self = Holder(in, m.cls, pre);
        return pre + Use(in, self, m.cls, m.e);
    }

    // An object the document, a variable's object or a new one hands out.
    std::string Reach(TMacroBytes& in) {
        std::vector<int> known;
        for (int i = 0; i < kVars; ++i)
            if (cls_[i] && !reaches_[cls_[i]].empty()) known.push_back(i);
        const ScriptClass* doc = reg_.FindClass("TSelkDoc");
        std::string self;
        const ScriptClass* cls = nullptr;
        if (doc && (known.empty() || in.Chance(3))) {
            self = "SelkDoc";
            cls = doc;
        } else if (!known.empty()) {
            int v = known[in.Pick(known.size())];
            self = Var(v);
            cls = cls_[v];
        } else {
            return Create(in);
        }
        std::vector<const ScriptEntry*> list;
        for (const ScriptClass* k = cls; k; k = k->Base())
            for (const ScriptEntry* e : reaches_[k]) list.push_back(e);
        if (list.empty()) return "";
        return Use(in, self, cls, list[in.Pick(list.size())]);
    }

    std::string Call(TMacroBytes& in, int v) {
        const ScriptClass* cls = cls_[v];
        if (!cls) {
            const auto& classes = reg_.Classes();
            cls = classes[in.Pick(classes.size())];
        }
        const std::vector<const ScriptEntry*>& list = members_[cls];
        if (list.empty()) return Var(v) + ".ClassName";
        return Use(in, Var(v), cls, list[in.Pick(list.size())]);
    }

    // Calls, reads or writes member e of `self`.
    std::string Use(TMacroBytes& in, const std::string& self, const ScriptClass* cls, const ScriptEntry* e) {
        std::string target = e->kind == ScriptEntryKind::ClassMethod && in.Chance(2) ? cls->Name() : self;
        if (e->kind == ScriptEntryKind::Property) {
            std::string index = e->indexCount > 0 ? "[" + Value(in, e->params.empty() ? ScriptParam{} : e->params[0]) + "]" : "";
            if (e->set && (TakesObjects(e) || in.Chance(4)))
                return target + "." + e->name + index + " := " + Value(in, e->valueParam);
            return Into(in, ClassOf(e->result)) + target + "." + e->name + index;
        }
        std::string call = target + "." + e->name + Args(in, e);
        if (e->result.kind == ScriptParam::Kind::Object || (e->result.kind == ScriptParam::Kind::Any && in.Chance(4)))
            return Into(in, ClassOf(e->result)) + call;
        return call;
    }

    std::string Routine(TMacroBytes& in) {
        if (!variables_.empty() && in.Chance(2)) {
            const ScriptEntry* e = variables_[in.Pick(variables_.size())];
            if (e->set && in.Chance(2)) return e->name + " := " + Value(in, e->valueParam);
            return Into(in, ClassOf(e->result)) + e->name;
        }
        if (routines_.empty()) return "";
        const ScriptEntry* e = routines_[in.Pick(routines_.size())];
        if (e->name == Checkpoint) return "";
        std::string call = e->name + Args(in, e);
        if (e->result.kind == ScriptParam::Kind::Object || (e->result.kind == ScriptParam::Kind::Any && in.Chance(4)))
            return Into(in, ClassOf(e->result)) + call;
        return call;
    }

    std::string Free(TMacroBytes& in) { return Var(Any(in)) + ".Free"; }

    // A member of a global that holds an object, all members of all of them alike.
    std::string OfGlobal(TMacroBytes& in) {
        if (globalMembers_.empty()) return Keep(in);
        const GlobalMember& g = globalMembers_[in.Pick(globalMembers_.size())];
        return Use(in, g.global->name, g.cls, g.e);
    }

    // A variable known to hold an object of that class (or one of any class).
    std::string Holding(TMacroBytes& in, const char* cls) {
        const ScriptClass* want = reg_.FindClass(cls);
        std::vector<int> fit;
        for (int i = 0; i < kVars; ++i)
            if (want && cls_[i] && cls_[i]->InheritsFrom(want)) fit.push_back(i);
        if (!fit.empty() && in.Chance(7)) return Var(fit[in.Pick(fit.size())]);
        return Var(Any(in));
    }
    std::string IntoClass(TMacroBytes& in, const char* cls) { return Into(in, reg_.FindClass(cls)); }
    // A group of the document: a variable's, else the panel program.
    std::string Group(TMacroBytes& in) { return in.Chance(4) ? "SelkDoc.ItemPlatte" : Holding(in, "TItemGruppe"); }

    // A statement on the document's own items and structures.
    std::string Doc(TMacroBytes& in) {
        const std::string item = Holding(in, "TItemBase");
        switch (in.Pick(42)) {
        // the document's items into the variables
        case 0: return IntoClass(in, "TItemBase") + "SelkDoc.AktItem";
        case 1: return IntoClass(in, "TItemBase") + "SelkDoc.EdItem";
        case 2: return IntoClass(in, "TItemBase") + "SelkDoc.ItemPlatte.First";
        case 3: return IntoClass(in, "TItemBase") + "SelkDoc.ItemPlatte.Last";
        case 4: return IntoClass(in, "TItemGruppe") + item + ".ParentItem";
        case 5: return IntoClass(in, "TItemBase") + Holding(in, "TItemGruppe") + ".First";
        case 6: return IntoClass(in, "TItemBase") + "SelkDoc.ItemPanel";
        // out of the panel program
        case 7: return Group(in) + ".DeleteElement(" + item + ")";
        case 8: return Group(in) + ".Empty";
        case 9: return item + ".Free";
        case 10: return item + ".RemoveIt";
        case 11: return item + ".ParentList.DeleteItem(" + item + ")";
        case 12: {
            static const char* const parents[] = {"SelkDoc.ItemPlatte", "SelkDoc.AktItem", "nil"};
            const std::string parent = in.Chance(4) ? parents[in.Pick(3)] : Holding(in, "TItemBaseList");
            const int v = Any(in);
            cls_[v] = reg_.FindClass("TItemList");
            return Var(v) + " := TItemList.Create(" + parent + "); " + Var(v) + ".AddItem(" + item + ")";
        }
        case 13: return Group(in) + ".AddElement(" + item + ")";
        case 14: return Holding(in, "TItemList") + ".AddItem(" + item + ")";
        case 15: return Holding(in, "TItemList") + ".InsertItem(" + item + ", " + Holding(in, "TItemBase") + ")";
        case 16: return "SelkDoc.AddItem(" + item + ")";
        // into the document's structures
        case 17: return "SelkDoc.SelectList.SelectItem(" + item + ")";
        case 18: return "SelkDoc.SelectItem(" + item + ")";
        case 19: return "SelkDoc.AktItem := " + item;
        case 20: return "SelkDoc.EdItem := " + item;
        case 21: {
            static const char* const undo[] = {"UndoAdd", "UndoChg", "UndoDel", "UndoStruct"};
            return "SelkDoc." + std::string(undo[in.Pick(4)]) + "(" + item + ")";
        }
        case 22: {
            static const char* const rec[] = {"TUndoChange", "TUndoRestruct", "TUndoDelete"};
            return "SelkDoc.UndoList.Push(" + std::string(rec[in.Pick(3)]) + ".Create(" + item + "))";
        }
        case 23: {
            // another item's id, a small one, or one just above the counter, which the counter reaches soon
            static const char* const ahead[] = {"1", "2", "5", "40"};
            switch (in.Pick(3)) {
                case 0: return item + ".Id := " + Holding(in, "TItemBase") + ".Id";
                case 1: return item + ".Id := " + Value(in, ScriptParam{ScriptParam::Kind::Integer});
                default: return item + ".Id := TItemBohrung.Create(nil).Id + " + ahead[in.Pick(4)];
            }
        }
        case 24: {
            const int v = Any(in);
            cls_[v] = reg_.FindClass("TDispItem");
            return Var(v) + " := SelkDoc.DispList.PickOne(TVektor, 100000); SelkDoc.LastDisp := " + Var(v);
        }
        case 25: return Holding(in, "TDispItem") + ".ParentItem := " + item;
        case 26: return "SelkDoc.LastDisp := " + Holding(in, "TDispBase");
        case 27: return IntoClass(in, "TDispBase") + "SelkDoc.LastDisp";
        // the editor's operations
        case 28: return "SelkDoc.DeleteSelected";
        case 29: return "SelkDoc.Undo";
        case 30: return "SelkDoc.CancelEdItem";
        case 31: return "SelkDoc.PostEdItem";
        case 32: return "SelkDoc.EditAktItem";
        case 33: return "SelkDoc.Gruppieren";
        case 34: return "SelkDoc.GruppeAufloesen";
        case 35: return in.Chance(4) ? "SelkDoc.RecalcDisplay" : "SelkDoc.RedrawPlatte";
        case 36: return "SelkDoc.CreateItem(" + Value(in, ScriptParam{ScriptParam::Kind::Integer}) + ")";
        case 37: return in.Chance(4) ? "SelkDoc.ClearData" : "SelkDoc.SelectList.ClearSelection";
        case 38: return SaveFile.empty() ? "SelkDoc.CloneEdItem" : "SelkDoc.SaveToFile(" + Quoted(SaveFile) + ")";
        // the panel program's panel in the document's hands, then replaced
        case 39: {
            static const char* const hold[] = {"SelkDoc.SelectItem(SelkDoc.ItemPanel)", "SelkDoc.AktItem := SelkDoc.ItemPanel",
                                               "SelkDoc.SelectItem(SelkDoc.ItemPanel); SelkDoc.EditAktItem"};
            return hold[in.Pick(3)];
        }
        case 40: {
            const int v = Any(in);
            cls_[v] = reg_.FindClass("TItemPanel");
            return Var(v) + " := TItemPanel.Create(nil); SelkDoc.ItemPlatte.AddElement(" + Var(v) + ")";
        }
        default: return in.Chance(4) ? "SelkDoc.UndoStart" : "SelkDoc.UndoEnd";
        }
    }

    std::string Alias(TMacroBytes& in) {
        int a = Any(in), b = Any(in);
        cls_[a] = cls_[b];
        return Var(a) + " := " + Var(b);
    }

    // One of the document's events set to a handler (or cleared).
    std::string Handler(TMacroBytes& in) {
        const ScriptClass* doc = reg_.FindClass("TSelkDoc");
        if (!doc) return "";
        std::vector<const ScriptEntry*> events;
        for (const ScriptEntry* e : members_[doc])
            if (e->set && e->valueParam.kind == ScriptParam::Kind::Routine) events.push_back(e);
        if (events.empty()) return "";
        const ScriptEntry* e = events[in.Pick(events.size())];
        return "SelkDoc." + e->name + " := " + HandlerRef(in.Pick(kHandlers + 1));
    }
    static std::string HandlerRef(size_t h) { return h < kHandlers ? "@H" + std::to_string(h) : "nil"; }

    // "Vn := " for a result, remembering its class.
    std::string Into(TMacroBytes& in, const ScriptClass* cls) {
        int v = Any(in);
        cls_[v] = cls;
        return Var(v) + " := ";
    }

    std::string Args(TMacroBytes& in, const ScriptEntry* e) {
        std::vector<ScriptParam> params = e->params;
        if (e->kind == ScriptEntryKind::ArgCountMethod)
            params.assign(static_cast<size_t>(e->minArgs + static_cast<int>(in.Pick(3))), ScriptParam{});
        if (params.empty()) return "";
        std::string s = "(";
        for (size_t i = 0; i < params.size(); ++i) {
            if (i) s += ", ";
            s += params[i].byRef && params[i].kind != ScriptParam::Kind::Record ? ByRef(in, params[i]) : Value(in, params[i]);
        }
        return s + ")";
    }

    // A var parameter: a variable, which the call may change.
    std::string ByRef(TMacroBytes& in, const ScriptParam& p) {
        int v = Any(in);
        cls_[v] = ClassOf(p);
        return Var(v);
    }

    std::string Value(TMacroBytes& in, const ScriptParam& p) {
        using K = ScriptParam::Kind;
        switch (p.kind) {
        case K::Boolean: return in.Chance(4) ? "True" : "False";
        case K::Integer: {
            static const char* const ints[] = {"0", "1", "2", "3", "-1", "7", "16", "100", "1000", "-5"};
            return ints[in.Pick(std::size(ints))];
        }
        case K::Real: {
            static const char* const reals[] = {"0", "1.5", "-2.25", "100", "600", "0.001", "-40"};
            return reals[in.Pick(std::size(reals))];
        }
        case K::Text: return Quoted(Texts[in.Pick(Texts.size())]);
        case K::Object: {
            if (in.Chance(1)) return "nil";
            const ScriptClass* want = ClassOf(p);
            std::vector<int> fit;
            for (int i = 0; i < kVars; ++i)
                if (!want || (cls_[i] && cls_[i]->InheritsFrom(want))) fit.push_back(i);
            if (want && want->Name() == "TSelkDoc") return "SelkDoc";
            if (!fit.empty() && in.Chance(5)) return Var(fit[in.Pick(fit.size())]);
            if (want && depth_ < 2 && in.Chance(5)) {
                // a new one, made in the argument list
                for (size_t k = 0, n = ctors_.size(), start = in.Pick(n); k < n; ++k) {
                    const Member& m = ctors_[(start + k) % n];
                    if (!m.cls->InheritsFrom(want)) continue;
                    ++depth_;
                    std::string made = m.cls->Name() + "." + m.e->name + Args(in, m.e);
                    --depth_;
                    return made;
                }
            }
            return Var(Any(in));
        }
        case K::Record: {
            if (in.Chance(1)) return "nil";
            auto it = recordMakers_.find(p.type);
            if (it != recordMakers_.end() && in.Chance(6)) {
                const ScriptEntry* e = it->second[in.Pick(it->second.size())];
                return e->name + Args(in, e);
            }
            const ScriptRecordType* r = reg_.RecordOfType(p.type);
            return r ? r->Name() : "nil";
        }
        case K::Array: {
            ScriptParam el;
            el.type = p.type;
            el.kind = reg_.RecordOfType(p.type) ? K::Record : reg_.ClassOfType(p.type) ? K::Object : K::Real;
            std::string s = "[";
            for (size_t i = 0, n = in.Pick(4); i < n; ++i) s += (i ? ", " : "") + Value(in, el);
            return s + "]";
        }
        case K::Routine: return HandlerRef(in.Pick(kHandlers + 1));
        default:
            switch (in.Pick(4)) {
            case 0: return "nil";
            case 1: return Quoted(Texts[in.Pick(Texts.size())]);
            case 2: return "2";
            default: return Var(Any(in));
            }
        }
    }

    static std::string Quoted(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
        return q + "'";
    }

    const ScriptRegistry& reg_;
    std::map<const ScriptClass*, std::vector<const ScriptEntry*>> members_;
    std::set<const ScriptEntry*> chosen_;
    std::vector<Member> ctors_;
    std::vector<Member> keepers_;
    std::vector<Member> takers_;
    std::map<const ScriptClass*, std::vector<const ScriptEntry*>> reaches_;
    std::vector<const ScriptEntry*> routines_;
    std::vector<const ScriptEntry*> variables_;
    std::vector<GlobalMember> globalMembers_;
    std::map<std::type_index, std::vector<const ScriptEntry*>> recordMakers_;
    const ScriptClass* cls_[kVars] = {};
    int depth_ = 0;  // constructors inside argument lists
};

}  // namespace kv::fuzz
