// An item as the operator knows it: its kind in the station's language, the
// name given to it, the panel side it lies on. Every text shown to the
// operator that names an item is made from these, never from its class name.
#pragma once

#include <string>

namespace kv {

class TItemBase;

// The kind in words ("Bohrung", "drilling").
std::string ItemKindText(const TItemBase& item);
// The name given to the item, else its kind.
std::string ItemNameText(const TItemBase& item);
// Kind, name in quotes when it has one, and side: the item in a message or a
// tooltip ("Bohrung \"Dübel\" (Seite oben)").
std::string ItemWords(const TItemBase& item);
// The item in a list (the editor's item tree): its name or kind with its
// priority, as GetInfo gives it with the class name.
std::string ItemListText(TItemBase& item);
// Takes a text edited in such a list: the kind left as it was keeps the item
// without a name of its own; a priority after "#" is taken as GetInfo's.
void SetItemListText(TItemBase& item, const std::string& text);

}  // namespace kv
