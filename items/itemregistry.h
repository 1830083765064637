// Items by numeric type id: the registry of item classes with the captions of
// the insert menu, and the item record routines that store, read and copy items.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/classes.h"
#include "items/typebase.h"

namespace kv {

// Raised for a record whose type id names no registered item class.
KV_DECLARE_EXCEPTION(EInvalidItemType, EReadError);

class TItemRegistry : public TObject {
public:
    // An id below 1 is replaced by the class's own id; a present id gets the new
    // class; a class with a caption adds it to the captions.
    void RegisterItem(int32_t id, TItemClass cls);
    TItemClass IdToClass(int32_t id) const;  // none for a negative or unknown id
    // A new item of the id's class under the parent with its INI defaults from
    // the section (empty: the class name); none for an unknown id.
    std::unique_ptr<TItemBase> Id2Item(int32_t id, TBaseObject* parent, const std::string& section) const;
    // The captions ("position|text") with their ids as objects.
    void GetItemCaptions(TStringList& lines) const;
    const std::map<int32_t, TItemClass>& Classes() const { return classes_; }

private:
    std::map<int32_t, TItemClass> classes_;
    TStringList captions_;
};

// The registry of the program; created by ItemRegistryInit before any item
// unit registers its classes (InitItemUnits, items/itemunits.h).
extern TItemRegistry* ItemRegistry;
void ItemRegistryInit();
void ItemRegistryDone();

// Item record: int32 type id (0 for no item), then the item's object stream.
// An item that has no type id cannot be stored and raises before writing.
void WriteItemBase(TStream& s, TItemBase* item);
// Id 0 gives none; an id no class is registered under raises EInvalidItemType
// ("unknown item type N"). No INI defaults are applied.
std::unique_ptr<TItemBase> ReadItemBase(TStream& s, TChangingObject* parent);
// A new item with the same contents, a new id and no parent.
std::unique_ptr<TItemBase> CloneItem(TItemBase* item);

}  // namespace kv
