// What must hold of a document between any two steps of its user or its
// scripts: every item, display element and record it names through its current,
// edited and selected items, its select list, its undo list, its display list
// and its last display element is alive and its own (inside its panel
// program, a part an item of it keeps, or the new item it holds), the counts
// agree with what the lists hold, and every id an undo record names is held by
// the item the record took it from or by nothing. Of the objects a script
// holds, every parent chain ends in a live object. The checks read only: they
// compare addresses with the ones a walk of the living tree (or the program's
// id table) collects and look ids up in that table, so a pointer to a freed
// object is named, never followed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "document/selkdocs.h"
#include "items/displist.h"
#include "items/itemlist.h"
#include "items/typebase.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typetext.h"
#include "items/undo.h"

namespace kv::fuzz {

namespace docinv {

inline std::string Name(const void* p) {
    char b[32];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

// The items of a list and below, each list's count checked against its chain.
inline std::string Collect(const TItemList* list, std::unordered_set<const void*>& items, int depth) {
    if (!list) return {};
    if (depth > 200) return "the item tree is deeper than 200 levels (a cycle?)";
    int32_t n = 0;
    for (TItemBase* i : *list) {
        if (++n > list->Count()) break;
        if (!items.insert(i).second) return "item " + Name(i) + " is twice in the tree";
        if (i->ParentList() != list) return "item " + Name(i) + " does not name the list it is in";
        if (auto* l = dynamic_cast<const TItemBaseList*>(i))
            if (std::string f = Collect(l->Items(), items, depth + 1); !f.empty()) return f;
        if (auto* k = dynamic_cast<const TItemKontur*>(i))
            if (std::string f = Collect(k->Profil(), items, depth + 1); !f.empty()) return f;
        // a part its item keeps outside every list (a text's outline) is the document's too
        if (auto* t = dynamic_cast<TItemText*>(i); t && t->HasKontur()) {
            TItemKontur* outline = t->GetKontur();
            items.insert(outline);
            if (std::string f = Collect(outline->Items(), items, depth + 1); !f.empty()) return f;
            if (std::string f = Collect(outline->Profil(), items, depth + 1); !f.empty()) return f;
        }
    }
    if (n != list->Count())
        return "a list counts " + std::to_string(list->Count()) + " items and holds " + std::to_string(n);
    return {};
}

// Every id an undo record names is held by the item the record took it from
// (or the one an undo recreated under it) or by nothing: an undo finds its
// own item or none, never another object that came to hold the id.
inline std::string NamedIdFault(const TUndoItem& r) {
    for (const TNamedId* n : r.NamedIds()) {
        if (n->HeldRightly()) continue;
        TBaseObject* holder = FindBaseObjectById(n->Id());
        return "an undo record names id " + std::to_string(n->Id()) + ", which " + Name(holder) +
               " holds, not the item the record took it from";
    }
    return {};
}

inline std::string Undo(const TUndoList* list, const std::unordered_set<const void*>& own, int depth) {
    if (!list) return {};
    if (depth > 50) return "undo groups nested deeper than 50 levels";
    // Records find their items by id, and an id can name any item: one outside
    // the document is harmless only where the list refuses to touch it.
    const auto owned = [&](uint32_t id) {
        if (id == 0) return true;
        TItemBase* item = FindItemById(id);
        return !item || own.count(item) != 0 || (list->Scope && !list->Scope(item));
    };
    for (int32_t i = 0; i < list->Count(); ++i) {
        TUndoBase* r = list->Items(i);
        if (!r) return "undo record " + std::to_string(i) + " is none";
        if (auto* g = dynamic_cast<TUndoGroup*>(r)) {
            if (std::string f = Undo(g->UndoList(), own, depth + 1); !f.empty()) return f;
            continue;
        }
        if (auto* u = dynamic_cast<TUndoItem*>(r))
            if (std::string f = NamedIdFault(*u); !f.empty()) return f;
        // a deletion's own id names the item it recreates; only where it goes counts
        if (auto* s = dynamic_cast<TUndoRestruct*>(r)) {
            if (!owned(s->ParentId()))
                return "an undo record's parent id " + std::to_string(s->ParentId()) +
                       " names an item outside the document";
            if (!owned(s->NextId()))
                return "an undo record's next id " + std::to_string(s->NextId()) +
                       " names an item outside the document";
            if (dynamic_cast<TUndoDelete*>(r)) continue;
        }
        if (auto* u = dynamic_cast<TUndoItem*>(r))
            if (!owned(u->ItemId()))
                return "an undo record's id " + std::to_string(u->ItemId()) + " names an item outside the document";
    }
    return {};
}

}  // namespace docinv

// The ids the records of a list (and of its groups) name.
inline std::string NamedIdsFault(const TUndoList* list, int depth = 0) {
    if (!list || depth > 50) return {};
    for (int32_t i = 0; i < list->Count(); ++i) {
        TUndoBase* r = list->Items(i);
        if (auto* u = dynamic_cast<TUndoItem*>(r))
            if (std::string f = docinv::NamedIdFault(*u); !f.empty()) return f;
        if (auto* g = dynamic_cast<TUndoGroup*>(r))
            if (std::string f = NamedIdsFault(g->UndoList(), depth + 1); !f.empty()) return f;
    }
    return {};
}

// Of the objects a script holds (those its run-time owns): every parent chain
// ends in a live object, each step an object the program's id table names
// (every live object is there), so a parent freed under the object is named,
// never followed; and the records among them name their ids rightly.
inline std::string ScriptObjectsFault(const std::vector<ScriptTracked*>& objects) {
    std::unordered_set<const void*> live;
    const auto alive = [&live](const void* p) {
        if (live.empty()) ForEachBaseObject([&live](TBaseObject* o) { live.insert(o); });
        return live.count(p) != 0;
    };
    for (ScriptTracked* o : objects) {
        if (auto* u = dynamic_cast<TUndoItem*>(o))
            if (std::string f = docinv::NamedIdFault(*u); !f.empty()) return f;
        if (auto* g = dynamic_cast<TUndoGroup*>(o))
            if (std::string f = NamedIdsFault(g->UndoList()); !f.empty()) return f;
        if (auto* l = dynamic_cast<TUndoList*>(o))
            if (std::string f = NamedIdsFault(l); !f.empty()) return f;
        const TBaseObject* step = nullptr;
        if (auto* b = dynamic_cast<TBaseObject*>(o))
            step = b->GetParent();
        else if (auto* l = dynamic_cast<TItemList*>(o))
            step = l->ParentItem();
        for (int depth = 0; step; ++depth) {
            if (depth > 200)
                return "the parents of script object " + docinv::Name(o) + " run deeper than 200 (a cycle?)";
            if (!alive(step))
                return "the parents of script object " + docinv::Name(o) + " lead to " + docinv::Name(step) +
                       ", which is gone";
            step = step->GetParent();
        }
    }
    return {};
}

// The first broken rule, in words; empty while the document is whole.
inline std::string DocumentFault(const TSelkDoc& doc) {
    using docinv::Name;
    std::unordered_set<const void*> own;
    TItemPlatte* platte = doc.ItemPlatte();
    if (platte) {
        own.insert(platte);
        if (std::string f = docinv::Collect(platte->Items(), own, 0); !f.empty()) return f;
        if (TItemPanel* panel = platte->Panel()) own.insert(panel);
    }
    if (const TItemBase* fresh = doc.NewItem()) {
        if (own.count(fresh)) return "the new item " + Name(fresh) + " is in the panel program as well";
        own.insert(fresh);
        if (auto* l = dynamic_cast<const TItemBaseList*>(fresh))
            if (std::string f = docinv::Collect(l->Items(), own, 1); !f.empty()) return f;
    }
    if (TItemBase* a = doc.AktItem(); a && !own.count(a)) return "the current item " + Name(a) + " is not the document's";
    if (TItemBase* e = doc.EdItem(); e && !own.count(e)) return "the edited item " + Name(e) + " is not the document's";
    if (const TSelectList* sel = doc.SelectList()) {
        for (int32_t i = 0; i < sel->Count(); ++i) {
            TItemBase* item = sel->Items(i);
            if (!item) return "the select list's entry " + std::to_string(i) + " names an item that is gone";
            if (!own.count(item)) return "the select list holds item " + Name(item) + ", not the document's";
        }
    }
    if (std::string f = docinv::Undo(doc.UndoList(), own, 0); !f.empty()) return f;
    std::unordered_set<const void*> shown;
    if (const TDispList* disp = doc.DispList()) {
        for (int32_t i = 0; i < disp->Count(); ++i) {
            TDispBase* d = disp->Items(i);
            if (!d) return "display element " + std::to_string(i) + " is none";
            shown.insert(d);
            if (auto* di = dynamic_cast<TDispItem*>(d))
                if (TItemBase* item = di->ParentItem(); item && !own.count(item))
                    return "display element " + std::to_string(i) + " shows item " + Name(item) + ", not the document's";
        }
    }
    if (TDispBase* last = doc.LastDisp(); last && !shown.count(last))
        return "the last display element " + Name(last) + " is not in the document's display list";
    return {};
}

}  // namespace kv::fuzz
