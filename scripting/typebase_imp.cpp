// TypeBase_imp: the abstract item, the item lists, the selection, the item
// file container, the item registry, undo records and the display list.
#include <algorithm>
#include <string>

#include "foundation/classes.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/itemlist.h"
#include "items/itemregistry.h"
#include "items/streamer.h"
#include "items/typebase.h"
#include "items/typesaug.h"
#include "items/undo.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"
#include "scripting/itembindrules.h"

namespace kv {

namespace {

// Stands in for a constructor on classes that scripts may name but not create. The Create entries
// of TUndoItem and TDispBase call it, so Create on TUndoItem ends in the script error "Class
// TUndoItem is abstract and cannot be created".
void RaiseAbstract(const char* cls) { ScriptRaise(std::string("Class ") + cls + " is abstract and cannot be created"); }

// Binds the free functions. Where the C++ signature already suits a script, the function's address
// is enough. A lambda stands in between where a unique_ptr has to be unwrapped, an argument
// checked or a node cast first. The trailing flags, such as capRead and capPure, belong to the
// single entry, so a new routine needs its own choice of them.
void RegisterRoutines(ScriptBinder& b) {
    b.Routine("ItemCompare", [](TItemBase* a, TItemBase* c) { return ItemCompare(a, c); }, capRead);
    // The list walk's callback: the node's item changes its priority by the delta.
    b.Routine("ItemChangePriority", [](TObject* container, TObject* node, int32_t delta) {
        (void)container;
        // The cast gives null for nil and for a node that is no TItemBase, so such nodes are
        // passed over. The result is true in either case and therefore does not tell the caller
        // whether a priority was changed.
        if (auto* item = dynamic_cast<TItemBase*>(node)) item->ChgPriority(delta);
        return true;
    });
    NeedsObjects(b.Routine("GetMirPos", &GetMirPos));
    b.Routine("GetMirDirX", &GetMirDirX, capPure);
    b.Routine("GetMirDirY", &GetMirDirY, capPure);
    b.Routine("GetMirSide", &GetMirSide, capPure);
    NeedsObjects(b.Routine("GetReferenz", &GetReferenz, capRead));
    b.Routine("SetEdgeRef", &SetEdgeRef);
    b.Routine("TurnCorrect", &TurnCorrect);
    b.Routine("TurnSide", &TurnSide, capPure);
    NeedsObjects(b.Routine("TurnPoint", &TurnPoint));
    b.Routine("WriteItemBase", [](TStream& s, TItemBase* item) { WriteItemBase(s, item); });
    // release() takes the new item out of its smart pointer, and from then on no C++ object here
    // owns it. ReturnsNew marks the entry to match: the two belong together, because a released
    // item without the mark would look like a borrowed pointer. CloneItem below and the Id2Item
    // and ReadItem methods follow the same pattern.
    ReturnsNew(b.Routine("ReadItemBase", [](TStream& s, TChangingObject* parent) {
        return ReadItemBase(s, parent).release();
    }));
    ReturnsNew(b.Routine("CloneItem", [](TItemBase* item) {
        // Nil is refused here, under the routine's own name, so CloneItem is only reached with an
        // item. The check relies on ScriptRaise not returning, as do the other checks in this file
        // that have no else branch.
        if (!item) ScriptRaise("CloneItem: the item is nil");
        return CloneItem(item).release();
    }));
    b.Routine("FindItemById", &FindItemById, capRead);
}

// Binds the abstract item in three groups: class methods, methods and properties. Many values are
// offered twice, as GetX/SetX methods and as a property, and both spellings name the same C++
// member, so a change to one getter shows in both. A property given no setter, such as Position or
// ParentList, can only be read by a script.
void BindItemBase(ScriptBinder& b) {
    auto c = BindClass<TItemBase, TChangingObject>(b, "TItemBase");
    // Class methods receive the script class, not an item, so they work before any item exists.
    // GetItemName answers with the class's script name; EditLanguage ignores which class it was
    // called on.
    c.ClassMethod("EditLanguage", [](const ScriptClass&) { TItemBase::EditLanguage(); })
        .ClassMethod("GetItemName", [](const ScriptClass& k) { return k.Name(); })
        .ClassMethod("GetItemId", [](const ScriptClass& k) {
            // A script class need not lead to an item class. The lookup then gives null and the id
            // is reported as 0 instead of calling through the null class.
            TItemClass cls = ScriptItemClass(k);
            return cls ? cls->ItemId() : 0;
        })
        .ClassMethod("GetItemCaption", [](const ScriptClass& k, int32_t id) {
            // Same lookup as in GetItemId, but a class without an item class answers with an empty
            // caption, whatever id was asked for.
            TItemClass cls = ScriptItemClass(k);
            return cls ? cls->Caption(id) : std::string();
        });
    // The flags after a member say what the call does to the program: getters carry capRead,
    // drawing carries capUI, and SaveToIni and SaveToIniPrim carry capWrite | capFile. Entries
    // that change the item mostly pass no flags and get the binder's default, so a getter added
    // without capRead would be filed with the changing ones.
    c.Method("GetAktEdgeNr", &TItemBase::GetAktEdgeNr, capRead)
        .Method("GetAktPosition", &TItemBase::GetAktPosition, capRead)
        .Method("GetAktPositionX", &TItemBase::GetAktPositionX, capRead)
        .Method("GetAktPositionY", &TItemBase::GetAktPositionY, capRead)
        .Method("GetAktPositionZ", &TItemBase::GetAktPositionZ, capRead)
        .Method("GetInfo", &TItemBase::GetInfo, capRead)
        .Method("GetInfoPriority", &TItemBase::GetInfoPriority, capRead)
        .Method("GetPEnd", &TItemBase::GetPEnd, capRead)
        .Method("GetPosEdgeX", &TItemBase::GetPosEdgeX, capRead)
        .Method("GetPosEdgeY", &TItemBase::GetPosEdgeY, capRead)
        .Method("GetPosEdgeZ", &TItemBase::GetPosEdgeZ, capRead)
        .Method("GetPosition", &TItemBase::GetPosition, capRead)
        .Method("GetPStart", &TItemBase::GetPStart, capRead)
        .Method("GetShowSaugerPos", &TItemBase::GetShowSaugerPos, capRead)
        .Method("GetShowTraverse", &TItemBase::GetShowTraverse, capRead)
        .Method("LayerChanged", &TItemBase::LayerChanged)
        .Method("LoadFromIniPrim", &TItemBase::LoadFromIniPrim)
        .Method("ParentChanges", &TItemBase::ParentChanges)
        .Method("SaveToIniPrim", &TItemBase::SaveToIniPrim, capWrite | capFile)
        .Method("SetAktPosition", &TItemBase::SetAktPosition)
        .Method("SetAktPositionX", &TItemBase::SetAktPositionX)
        .Method("SetAktPositionY", &TItemBase::SetAktPositionY)
        .Method("SetAktPositionZ", &TItemBase::SetAktPositionZ)
        .Method("SetInfo", &TItemBase::SetInfo)
        .Method("SetLayer", &TItemBase::SetLayer)
        .Method("SetPosEdgeX", &TItemBase::SetPosEdgeX)
        .Method("SetPosEdgeY", &TItemBase::SetPosEdgeY)
        .Method("SetPosEdgeZ", &TItemBase::SetPosEdgeZ)
        .Method("SetPriority", &TItemBase::SetPriority)
        .Method("SetSelected", &TItemBase::SetSelected)
        .Method("SetSide", &TItemBase::SetSide)
        .Method("FindMaxVersion", &TItemBase::FindMaxVersion, capRead)
        .Method("AddSaugerPos", &TItemBase::AddSaugerPos)
        .Method("AddTraversenPos", &TItemBase::AddTraversenPos)
        .Method("AcceptsLayer", &TItemBase::AcceptsLayer, capRead)
        .Method("CanSnapIn", [](TItemBase& i, TItemBase* item, TVektor p) { return i.CanSnapIn(item, p); }, capRead)
        .Method("ChgPriority", &TItemBase::ChgPriority)
        .Method("ChgRefPos", &TItemBase::ChgRefPos).NeedsObjects()
        .Method("DoInversTransformation", &TItemBase::DoInversTransformation, capRead)
        .Method("DoTransformation", &TItemBase::DoTransformation, capRead)
        .Method("Draw", [](TItemBase& i, TObject* target) {
            // The script hands over a plain object, which is first turned into a draw target. An
            // object that yields Kind::None makes the call do nothing; no script error is raised.
            // Print and the list's Draw treat their target the same way.
            TDrawTarget t = ScriptDrawTarget(target);
            if (t.GetKind() != TDrawTarget::Kind::None) i.Draw(t);
        }, capUI)
        .Method("GetDX", &TItemBase::GetDX, capRead)
        .Method("GetDY", &TItemBase::GetDY, capRead)
        .Method("GetDZ", &TItemBase::GetDZ, capRead)
        .Method("GetFormId", &TItemBase::GetFormId, capRead)
        .Method("GetMirPoint", &TItemBase::GetMirPoint, capRead)
        .Method("GetPanelDX", &TItemBase::GetPanelDX, capRead)
        .Method("GetPanelDY", &TItemBase::GetPanelDY, capRead)
        .Method("GetPanelDZ", &TItemBase::GetPanelDZ, capRead)
        .Method("GetPanelOrigin", &TItemBase::GetPanelOrigin, capRead)
        .Method("GetPanelX0", &TItemBase::GetPanelX0, capRead)
        .Method("GetPanelY0", &TItemBase::GetPanelY0, capRead)
        .Method("GetPanelZ0", &TItemBase::GetPanelZ0, capRead)
        .Method("GetRefPoint", &TItemBase::GetRefPoint, capRead).NeedsObjects()
        .Method("GetRefPos", &TItemBase::GetRefPos, capRead).NeedsObjects()
        .Method("GetRefPosX", &TItemBase::GetRefPosX, capRead).NeedsObjects()
        .Method("GetRefPosY", &TItemBase::GetRefPosY, capRead).NeedsObjects()
        .Method("GetRefPosZ", &TItemBase::GetRefPosZ, capRead).NeedsObjects()
        .Method("GetSubItemError", &TItemBase::GetSubItemError, capRead)
        .Method("GetTransformationAngle", &TItemBase::GetTransformationAngle, capRead)
        .Method("GetX0", &TItemBase::GetX0, capRead)
        .Method("GetY0", &TItemBase::GetY0, capRead)
        .Method("GetZ0", &TItemBase::GetZ0, capRead)
        .Method("Invalidate", [](TItemBase& i) { i.Invalidate(); })
        .Method("IsDispTarget", [](TItemBase& i, TObject* target) { return i.IsDispTarget(ScriptDrawTarget(target)); },
                capRead)
        .Method("ItemChanged", [](TItemBase& i, TItemBase* item) { i.ItemChanged(item); })
        .Method("Notify", &TItemBase::Notify)
        .Method("NotifyItem", &TItemBase::NotifyItem)
        .Method("Print", [](TItemBase& i, TObject* target) {
            TDrawTarget t = ScriptDrawTarget(target);
            if (t.GetKind() != TDrawTarget::Kind::None) i.Print(t);
        }, capUI)
        .Method("ProjToPanelSide", &TItemBase::ProjToPanelSide, capRead)
        .Method("ProjToSide", &TItemBase::ProjToSide, capRead)
        .Method("ReadData", &TItemBase::ReadData)
        .Method("RestoreParams", &TItemBase::RestoreParams)
        .Method("SaveParams", &TItemBase::SaveParams)
        // Only a console takes an item, a cup: the script's own, or one of its
        // panel program it moves; no other item would take what it is given.
        .Method("SnapIn", [](TItemBase& i, TItemBase* item) {
            // Both casts must succeed: the receiver has to be a TItemCustomTraverse and the item a
            // TItemSauger. A cup offered to another cup fails on the first cast, a console offered
            // to a console on the second. Nil skips the test and is passed on to SnapIn. The check
            // comes first so that a refused item has not been touched when the error is raised.
            if (item && !(dynamic_cast<TItemCustomTraverse*>(&i) && dynamic_cast<TItemSauger*>(item)))
                ScriptRaise("SnapIn: only a console takes an item, and only a cup");
            // The Adopts entry that follows concerns argument 0, the item given here. Its
            // predicate asks whether the item is already held in the receiver's tree, which
            // separates a move inside that tree from an item the script hands over.
            i.SnapIn(item);
        })
        .Adopts<TItemBase>(0, [](TItemBase& i, TItemBase& item) { return HeldInTreeOf(&i, item); })
        .Method("Swap", &TItemBase::Swap)
        .Method("TurnAround", &TItemBase::TurnAround)
        .Method("IsVisibleOnLayer", &TItemBase::IsVisibleOnLayer, capRead)
        .Method("ClearErrors", &TItemBase::ClearErrors)
        .Method("InPanel", &TItemBase::InPanel, capRead)
        .Method("LoadFromIni", [](TItemBase& i, const std::string& section) { i.LoadFromIni(section); })
        // The document frees the item through its remove hook; without one nothing happens.
        .Method("RemoveIt", &TItemBase::RemoveIt)
        .Method("SaveToIni", [](TItemBase& i, const std::string& section) { i.SaveToIni(section); },
                capWrite | capFile);

    // AbsolutePosition is computed on each read, by sending a default TVektor through
    // DoTransformation, and has no setter. Further down, Id crosses as a signed 32-bit number: an
    // id of 4294967295 reads as -1, and assigning -1 gives 4294967295 again. Writing Id goes
    // through ChangeItemId and not straight into the item. A member named twice, such as Dragging,
    // is both read and written directly.
    c.Property("AbsolutePosition", [](TItemBase& i) { return i.DoTransformation(TVektor{}); })
        .Property("AktEdgeNr", &TItemBase::GetAktEdgeNr)
        .Property("AktPosition", &TItemBase::GetAktPosition, &TItemBase::SetAktPosition)
        .Property("AktPositionX", &TItemBase::GetAktPositionX, &TItemBase::SetAktPositionX)
        .Property("AktPositionY", &TItemBase::GetAktPositionY, &TItemBase::SetAktPositionY)
        .Property("AktPositionZ", &TItemBase::GetAktPositionZ, &TItemBase::SetAktPositionZ)
        .Property("Disabled", &TItemBase::GetDisabled)
        .Property("Dragging", &TItemBase::Dragging, &TItemBase::Dragging)
        .Property("Existance", &TItemBase::Existance)
        .Property("Enabled", &TItemBase::Enabled, &TItemBase::SetEnabled)
        .Property("Id", [](TItemBase& i) { return static_cast<int32_t>(i.Id()); },
                  [](TItemBase& i, int32_t id) { ChangeItemId(i, static_cast<uint32_t>(id)); })
        .Property("Info", &TItemBase::GetInfo, &TItemBase::SetInfo)
        .Property("PlainInfo", &TItemBase::Info, &TItemBase::Info)
        .Property("IsDragable", &TItemBase::IsDragable, &TItemBase::IsDragable)
        .Property("Layer", &TItemBase::GetLayer, &TItemBase::SetLayer)
        .Property("PanelOrigin", &TItemBase::GetPanelOrigin)
        .Property("ParentItem", [](TItemBase& i) -> TItemBase* { return i.ParentItem(); })
        // Moving an item between lists goes through the lists (AddItem, InsertItem).
        .Property("ParentList", &TItemBase::ParentList)
        .Property("PEnd", &TItemBase::GetPEnd)
        .Property("PStart", &TItemBase::GetPStart)
        .Property("Position", &TItemBase::GetPosition)
        .Property("PickKenn", &TItemBase::PickKenn, &TItemBase::PickKenn)
        .Property("PosEdgeX", &TItemBase::GetPosEdgeX, &TItemBase::SetPosEdgeX)
        .Property("PosEdgeY", &TItemBase::GetPosEdgeY, &TItemBase::SetPosEdgeY)
        .Property("PosEdgeZ", &TItemBase::GetPosEdgeZ, &TItemBase::SetPosEdgeZ)
        .Property("Priority", &TItemBase::Priority, &TItemBase::SetPriority)
        .Property("SaveStream", &TItemBase::SaveStream)
        .Property("Selected", &TItemBase::Selected, &TItemBase::SetSelected)
        .Property("SelectedLayer", &TItemBase::SelectedLayer, &TItemBase::SetSelectedLayer)
        .Property("ShowSaugerPos", &TItemBase::GetShowSaugerPos)
        .Property("ShowTraverse", &TItemBase::GetShowTraverse)
        .Property("Side", &TItemBase::Side, &TItemBase::SetSide)
        .Property("UseZLaser", &TItemBase::UseZLaser)
        .Property("ItemError", &TItemBase::ItemError, &TItemBase::SetItemError)
        .Property("MaxVersion", &TItemBase::GetMaxVersion);
    // Adds no members of its own to those bound for TItemBase. The type still has to be known to
    // scripts, since the Create of TItemList takes a TItemBaseList as parent.
    BindClass<TItemBaseList, TItemBase>(b, "TItemBaseList");
}

// Binds the item list, where ownership changes hands. AddItem and InsertItem take an item over
// unless it merely moves within the tree, and DeleteItem ends an item's life. Entries that could
// be misused with an item from elsewhere are wrapped in checks; the rest go straight to the C++
// list.
void BindItemList(ScriptBinder& b) {
    // A child of the list, or of the tree the list belongs to, only moves within it.
    auto inList = [](TItemList& l, TItemBase& item) {
        // An item without a parent list is held by no list, so the answer is false and it counts
        // as handed over. Otherwise the topmost lists are compared, not the direct parents: an
        // item in a sublist has the same top as this list and only moves, while one from a
        // different tree has another top and does not.
        return item.ParentList() && l.Top() == TItemList::TopOf(&item);
    };
    BindClass<TItemList>(b, "TItemList")
        // The list does not belong to its parent item: once that goes, it has none.
        .ConstructorFn("Create", [](TItemBaseList* parent) { return new TItemList(parent, TItemList::TParentLink::Weak); })
        .Method("AddItem", &TItemList::AddItem).Adopts<TItemBase>(0, inList)
        .Method("AddSaugerPos", &TItemList::AddSaugerPos)
        .Method("AddTraversenPos", &TItemList::AddTraversenPos)
        .Method("CanSnapIn", [](TItemList& l, TItemBase* item, TVektor p) { return l.CanSnapIn(item, p); }, capRead)
        // Only a child of this list; it is freed, through the document's hook when it has one
        // (the document forgets its own pointers to it first).
        .Method("DeleteItem", [](TItemList& l, TItemBase* item) {
            // Membership is tested before the item is looked into, so an item of another list is
            // refused while still untouched. Only this list counts here; an item deeper in the
            // same tree is refused unless Contains finds it.
            if (!l.Contains(item)) ScriptRaise("DeleteItem: the item is not in this list");
            // With a hook set, removal is left wholly to RemoveIt, and the return is essential:
            // the hook frees the item, so falling through to the lines below would use and delete
            // it a second time.
            if (item->OnRemove) {
                item->RemoveIt();
                return;
            }
            // Without a hook the item is first taken out of the list and only then deleted. In the
            // opposite order the list would be working with a pointer to freed memory.
            l.DeleteItem(item);
            delete item;
        })
        .Method("Draw", [](TItemList& l, TObject* target) {
            TDrawTarget t = ScriptDrawTarget(target);
            if (t.GetKind() != TDrawTarget::Kind::None) l.Draw(t);
        }, capUI)
        .Method("EvaluateAll", &TItemList::EvaluateAll)
        .Method("InsertItem", [](TItemList& l, TItemBase* item, TItemBase* before) {
            // Nil is allowed as the second argument and is passed on to InsertItem. An item from
            // another list raises the error before anything is inserted, so both lists stay as
            // they were. This test looks at this very list, whereas inList, used for the first
            // argument, looks at the whole tree.
            if (before && !l.Contains(before)) ScriptRaise("InsertItem: the item to insert before is not in this list");
            l.InsertItem(item, before);
        }).Adopts<TItemBase>(0, inList)
        .Method("Invalidate", &TItemList::Invalidate)
        .Method("Load", &TItemList::Load)
        .Method("ReadData", [](TItemList& l, TStreamer& s, int32_t) { l.ReadData(s); })
        .Method("Store", &TItemList::Store)
        .Method("TurnAround", &TItemList::TurnAround)
        .Property("ParentItem", [](TItemList& l) -> TItemBase* { return l.ParentItem(); });
}

// All entries are members of TSelectList bound directly, so no check is added here as there is for
// the item list. Whatever rules the selection keeps have to be kept by the C++ methods themselves.
void BindSelectList(ScriptBinder& b) {
    BindClass<TSelectList>(b, "TSelectList")
        .Method("CountChange", &TSelectList::CountChange)
        .Method("DeleteItem", &TSelectList::DeleteItem)
        .Constructor<>("Create")
        .Method("ChangePriority", &TSelectList::ChangePriority)
        .Method("ClearSelection", &TSelectList::ClearSelection)
        .Method("DeleteSelected", &TSelectList::DeleteSelected)
        .Method("EnableSelected", &TSelectList::EnableSelected)
        .Method("GroupSelected", &TSelectList::GroupSelected)
        .Method("MoveToLayer", &TSelectList::MoveToLayer)
        .Method("SelectItem", &TSelectList::SelectItem)
        .Method("TurnAround", &TSelectList::TurnAround)
        .Method("UnSelectItem", &TSelectList::UnSelectItem);
}

// The registry a script sees: the program's (read only); Create gives an empty one.
void BindRegistry(ScriptBinder& b) {
    BindClass<TItemRegistry>(b, "TItemRegistry")
        .Constructor<>("Create")
        .Method("Id2Item", [](TItemRegistry& r, int32_t id, TChangingObject* parent, const std::string& section) {
            // The item comes back in a smart pointer that is emptied for the script, and
            // ReturnsNew marks the result as a new object. The parent argument does not change
            // that mark.
            return r.Id2Item(id, parent, section).release();
        }).ReturnsNew()
        .Method("GetItemCaptions", &TItemRegistry::GetItemCaptions);
    // The lambda reads the global pointer when it runs, not when this line is executed. A registry
    // that is set up or replaced after registration is therefore the one it returns.
    b.ReadOnlyVariable("ItemRegistry", [] { return ItemRegistry; });
}

// Buffers cross as byte strings whose length is checked against the count.
void BindStreamer(ScriptBinder& b) {
    // The file methods carry capWrite | capFile, and OpenFile has the same flags as CreateFile
    // although it may seem to be for reading only. The memory methods need no file flag, so a
    // script can stream through memory without it.
    BindClass<TStreamer>(b, "TStreamer")
        .Method("CloseFile", &TStreamer::CloseFile, capWrite | capFile)
        .Method("CreateFile", &TStreamer::CreateFile, capWrite | capFile)
        .Method("CreateMemory", &TStreamer::CreateMemory)
        .Method("EndOfFile", &TStreamer::EndOfFile, capRead)
        .Method("FreeMemory", &TStreamer::FreeMemory)
        .Method("OpenFile", &TStreamer::OpenFile, capWrite | capFile)
        .Method("ReadBuffer", [](TStreamer& s, std::string& buffer, int32_t count) {
            // The order matters: a negative count is refused first, then a streamer without a
            // stream, and only then is the stream asked for its size. With size 100 and position
            // 90, a count of 10 passes and 11 is refused. This also stops a huge count from
            // allocating a string before the read could fail.
            CheckArg(count >= 0 && s.Stream() && count <= s.Stream()->Size() - s.Stream()->Position(), "ReadBuffer",
                     "count");
            // The string is made exactly count bytes long before the read, because ReadBuffer
            // writes into its memory and cannot make it grow. Whatever the script had in the
            // variable is lost, and a count of 0 leaves it empty.
            buffer.assign(static_cast<size_t>(count), '\0');
            s.ReadBuffer(buffer.data(), count);
        })
        .Method("ReadItem", [](TStreamer& s, TChangingObject* parent) { return s.ReadItem(parent).release(); })
        .ReturnsNew()
        .Method("ReadString", [](TStreamer& s, std::string& text) { text = s.ReadString(); })
        .Method("ResetMemory", &TStreamer::ResetMemory)
        .Method("WriteBuffer", [](TStreamer& s, std::string& buffer, int32_t count) {
            // The count may be smaller than the string but not larger: for a 5-byte string, 3
            // writes the first three bytes and 6 is refused, since the write would run past the
            // end of the string's memory.
            CheckArg(count >= 0 && static_cast<size_t>(count) <= buffer.size(), "WriteBuffer", "count");
            s.WriteBuffer(buffer.data(), count);
        })
        .Method("WriteItem", &TStreamer::WriteItem)
        .Method("WriteString", &TStreamer::WriteString)
        .Property("Stream", [](TStreamer& s) -> TStream* { return s.Stream(); })
        .Property("Version", &TStreamer::Version);
}

// Binds the undo records from the base class down, each naming its parent class, so Restore is
// bound once on TUndoBase. TUndoDelete hangs below TUndoRestruct and not directly below TUndoItem.
// Records reach a TUndoList through Push.
void BindUndo(ScriptBinder& b) {
    BindClass<TUndoBase>(b, "TUndoBase").Method("Restore", &TUndoBase::Restore);
    BindClass<TUndoItem, TUndoBase>(b, "TUndoItem")
        .ConstructorFn("Create", [](TItemBase*) -> TUndoItem* {
            // The call raises the script error; the return after it only gives the lambda the
            // value its declared result type asks for. The unnamed parameter keeps the same
            // signature as the Create of the record classes derived from it.
            RaiseAbstract("TUndoItem");
            return nullptr;
        })
        .Method("FindItem", &TUndoItem::FindItem, capRead);
    // No Create is bound for this class here, unlike for its siblings TUndoChange, TUndoRestruct
    // and TUndoDelete, which each take the item concerned.
    BindClass<TUndoAdd, TUndoItem>(b, "TUndoAdd");
    BindClass<TUndoChange, TUndoItem>(b, "TUndoChange").Constructor<TItemBase*>("Create");
    BindClass<TUndoRestruct, TUndoItem>(b, "TUndoRestruct").Constructor<TItemBase*>("Create");
    BindClass<TUndoDelete, TUndoRestruct>(b, "TUndoDelete").Constructor<TItemBase*>("Create");
    // A group is created empty and filled through UndoList, which has no setter: a script can work
    // on the list it gets but cannot put another one in its place. Being a TUndoBase, a group can
    // be pushed as a single record.
    BindClass<TUndoGroup, TUndoBase>(b, "TUndoGroup")
        .Constructor<>("Create")
        .Property("UndoList", &TUndoGroup::UndoList);
    BindClass<TUndoList>(b, "TUndoList")
        .ConstructorFn("Create", [] { return new TUndoList; })
        .Method("Push", [](TUndoList& l, TUndoBase* r) {
            // Checked before the pointer is wrapped, so the undo list never receives an empty
            // record from a script.
            if (!r) ScriptRaise("Push: the record is nil");
            // From here the unique_ptr owns the record, and Adopts(0) on the entry records the
            // same for argument 0. Both must stay together: if the script side still counted the
            // record as its own, it could be freed twice. There is no predicate as with AddItem,
            // so a pushed record always counts as handed over.
            l.Push(std::unique_ptr<TUndoBase>(r));
        }).Adopts(0)
        .Method("Undo", &TUndoList::Undo)
        .Property("MaxCount", &TUndoList::MaxCount, &TUndoList::MaxCount);
}

void BindDisplay(ScriptBinder& b) {
    // Finds the view behind a script object, or null if there is none to draw into. The lambdas
    // below capture it by value because they live on in the registry after this function has
    // returned; a reference would then dangle.
    auto view = [](TObject* o) -> TRealWorld* {
        auto* w = dynamic_cast<TRealWorld*>(o);
        // The null test has to come first, since CanDrawInto takes a reference. Nil, an object of
        // another class and a view that cannot be drawn into all end as null, and the callers then
        // do nothing.
        return w && CanDrawInto(*w) ? w : nullptr;
    };
    // Binds the drawable primitive. Most properties name a field or a getter and setter pair, but
    // Error is mixed: it is read through GetError and written straight to the field, so what is
    // read back is the getter's answer and not necessarily the value just written.
    BindClass<TDispBase, TChangingObject>(b, "TDispBase")
        .Method("GetColor", &TDispBase::GetColor, capRead)
        .Method("GetDisabled", &TDispBase::GetDisabled, capRead)
        .Method("GetError", &TDispBase::GetError, capRead)
        .Method("GetSelected", &TDispBase::GetSelected, capRead)
        .Method("SetBrush", [view](TDispBase& d, TObject* target, TColor color) {
            if (TRealWorld* w = view(target)) d.SetBrush(*w, color);
        }, capUI)
        .Method("SetSelected", &TDispBase::SetSelected)
        .ConstructorFn("Create", [](int32_t, TColor, TColor) -> TDispBase* {
            RaiseAbstract("TDispBase");
            return nullptr;
        })
        .Method("CheckPosition", &TDispBase::CheckPosition, capRead)
        .Method("Draw", [view](TDispBase& d, TObject* target) {
            if (TRealWorld* w = view(target)) d.Draw(*w);
        }, capUI)
        .Method("GetCenter", &TDispBase::GetCenter, capRead)
        .Method("GetDistance", &TDispBase::GetDistance, capRead)
        .Method("GetEndPoint", &TDispBase::GetEndPoint, capRead)
        .Method("GetIntersect", &TDispBase::GetIntersect, capRead)
        .Method("GetLot", &TDispBase::GetLot, capRead)
        .Method("GetTangent", &TDispBase::GetTangent, capRead)
        .Method("GetTangentenWinkel", &TDispBase::GetTangentenWinkel, capRead)
        .Method("PickDisp", &TDispBase::PickDisp)
        .Method("Print", [view](TDispBase& d, TObject* target) {
            if (TRealWorld* w = view(target)) d.Print(*w);
        }, capUI)
        .Property("Color", &TDispBase::Color, &TDispBase::Color)
        .Property("FillColor", &TDispBase::FillColor, &TDispBase::FillColor)
        .Property("Disabled", &TDispBase::GetDisabled)
        .Property("Error", &TDispBase::GetError, &TDispBase::Error)
        .Property("HasError", &TDispBase::HasError, &TDispBase::HasError)
        .Property("Kennung", &TDispBase::Kennung, &TDispBase::Kennung)
        .Property("LastPick", &TDispBase::LastPick, &TDispBase::LastPick)
        .Property("Selected", &TDispBase::GetSelected, &TDispBase::SetSelected)
        .Property("Side", &TDispBase::Side, [](TDispBase& d, int32_t side) {
            // The field is set before the notification, so anything that reacts to
            // DispGeometryChanged already finds the new side. Binding the field directly, as for
            // Color, would leave the change unannounced.
            d.Side = side;
            DispGeometryChanged();  // which side decides how the primitive is picked
        });
    // Both properties write through setters and not into the fields. The parent's id is unsigned
    // in C++ and signed in scripts: 4294967295 appears as -1, and the cast back restores it.
    BindClass<TDispItem, TDispBase>(b, "TDispItem")
        .Property("ParentItem", &TDispItem::ParentItem, &TDispItem::SetParentItem)
        .Property("ParentItemId", [](TDispItem& d) { return static_cast<int32_t>(d.ParentItemId); },
                  [](TDispItem& d, int32_t id) { d.SetParentItemId(static_cast<uint32_t>(id)); });
    // The binding is kept in a variable, unlike the others here, because the entry for PickOne has
    // to be looked up and completed after it has been added.
    auto list = BindClass<TDispList>(b, "TDispList");
    list.Constructor<>("Create")
        .Method("DeleteItem", &TDispList::DeleteItem)
        .Method("Draw", [view](TDispList& l, TObject* target) {
            if (TRealWorld* w = view(target)) l.Draw(*w);
        }, capUI)
        .Method("NotifyItem", &TDispList::NotifyItem)
        .Method("SelectAll", &TDispList::SelectAll)
        .Method("SelectItem", &TDispList::SelectItem);
    // A point that is Null (the scripts' Null, or no point at all) is answered
    // with Null, without searching, so that VarIsNull tells it from nil.
    list.Method("PickOne", [](TDispList& l, Variant point, Extended tolerance) -> Variant {
        // The argument arrives as a Variant so that Null can be accepted at all; a TVektor
        // parameter would have no way to express it. The box is null when the variant holds no
        // point, and that case is answered before anything is dereferenced.
        ScriptRecordBox* at = scriptdetail::RecordBoxOf<TVektor>(point);
        if (!at) return Variant::Null();
        return scriptdetail::ToVariant(l.PickOne(*static_cast<const TVektor*>(at->Data()), tolerance));
    }, capRead);
    // Last() is the entry added latest, so this block must directly follow the PickOne binding; a
    // method bound in between would have its description overwritten instead. The lambda's own
    // signature shows only Variants, hence parameter 0 is described as a point and the result as a
    // TDispBase. The tolerance keeps its derived description.
    if (ScriptEntry* e = list.Last()) {  // what it takes and gives, for the tools that read the entries
        e->params[0] = scriptdetail::ParamOf<const TVektor&>();
        e->result = scriptdetail::ParamOf<TDispBase*>();
    }
}

}  // namespace

// Entry point that enters everything above into the given registry. All helpers share one local
// binder, which is gone when the function returns, so nothing bound may keep a reference to it. A
// new group of classes needs its own call here, or scripts will not see it.
void RegisterTypeBaseImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    RegisterRoutines(b);
    // Declares the handler type by its signature: a handler receives the item and returns nothing.
    b.EventType<void(TItemBase*)>("TItemEvent");
    BindItemBase(b);
    BindItemList(b);
    BindSelectList(b);
    BindRegistry(b);
    BindStreamer(b);
    BindUndo(b);
    BindDisplay(b);
    b.NativeException<EInvalidItemType>("EInvalidItemType", "EReadError");
    // The constants take their values from the C++ names, so scripts follow along if those values
    // change.
    b.Constant("erCancel", Variant(erCancel));
    b.Constant("erOK", Variant(erOK));
    b.Constant("erRefresh", Variant(erRefresh));
}

}  // namespace kv
