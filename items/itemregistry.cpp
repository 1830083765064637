/*
 * Maps numeric type ids to item classes and uses the map to create, store, read and copy items.
 * The writer puts out the id and then the item's own stream; the reader finds the class by that
 * id, creates an item and lets it load itself, so reading depends on the class being registered
 * first. A copy is one pass through this pair over a memory stream.
 */
#include "items/itemregistry.h"

#include "foundation/expvalues.h"

namespace kv {

TItemRegistry* ItemRegistry = nullptr;

void TItemRegistry::RegisterItem(int32_t id, TItemClass cls) {
    KV_CHECK(cls != nullptr);
    if (id < 1) id = cls->ItemId();
    classes_[id] = cls;
    const std::string caption = cls->Caption(id);
    // The object slot carries the id itself as a number; it must not be dereferenced or freed.
    if (!caption.empty()) captions_.Add(caption, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
}

TItemClass TItemRegistry::IdToClass(int32_t id) const {
    if (id < 0) return nullptr;
    auto it = classes_.find(id);
    return it == classes_.end() ? nullptr : it->second;
}

std::unique_ptr<TItemBase> TItemRegistry::Id2Item(int32_t id, TBaseObject* parent, const std::string& section) const {
    TItemClass cls = IdToClass(id);
    if (!cls) return nullptr;
    std::unique_ptr<TItemBase> item(cls->Create(parent));
    item->LoadFromIni(section);
    return item;
}

void TItemRegistry::GetItemCaptions(TStringList& lines) const { lines = captions_; }

void ItemRegistryInit() {
    if (!ItemRegistry) ItemRegistry = new TItemRegistry();
}

void ItemRegistryDone() {
    delete ItemRegistry;
    ItemRegistry = nullptr;
}

// --- item records ----------------------------------------------------------------------

void WriteItemBase(TStream& s, TItemBase* item) {
    if (!item) {
        s.WriteInt32(0);
        return;
    }
    const int32_t id = item->GetItemId();
    // An id of 0 would read back as no item, leaving the item's bytes to be taken for whatever
    // follows.
    if (id <= 0) throw Exception("item cannot be stored: " + item->GetItemName() + " has no type id");
    s.WriteInt32(id);
    item->Store(s);
}

std::unique_ptr<TItemBase> ReadItemBase(TStream& s, TChangingObject* parent) {
    const int32_t id = s.ReadInt32();
    if (id == 0) return nullptr;
    TItemClass cls = ItemRegistry ? ItemRegistry->IdToClass(id) : nullptr;
    // Reading on behind an unknown record would take its bytes for further items.
    if (!cls) throw EInvalidItemType("unknown item type " + IntToStr(id));
    std::unique_ptr<TItemBase> item(cls->Create(parent));
    item->Load(s);
    return item;
}

std::unique_ptr<TItemBase> CloneItem(TItemBase* item) {
    if (!item) return nullptr;
    TMemoryStream m;
    WriteItemBase(m, item);
    // Writing leaves the position at the end, so the read needs it set back.
    m.SetPosition(0);
    return ReadItemBase(m, nullptr);
}

}  // namespace kv
