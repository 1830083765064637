/*
 * Words an item for the operator from its dynamic type, its Info text and its side, and takes
 * edited list text back into the item. The kind comes from an ordered chain of type tests, each
 * with a German fallback text. Info counts as a name only when it is not empty and differs from
 * the item's default name. ItemListText and SetItemListText are counterparts: a kind word shown
 * for an unnamed item must not come back as its name.
 */
#include "items/itemwords.h"

#include "foundation/msgtext.h"
#include "foundation/sysutils.h"
#include "items/typebase.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typesaug.h"
#include "items/typetext.h"

namespace kv {

namespace {

// True for derived classes as well, which is why the order of the tests in ItemKindText decides
// the result.
template <class T>
bool Is(const TItemBase& item) {
    return dynamic_cast<const T*>(&item) != nullptr;
}

// A name given to the item, not the one its kind has by default.
bool HasOwnName(const TItemBase& item) { return !item.Info.empty() && item.Info != item.GetItemName(); }

}  // namespace

std::string ItemKindText(const TItemBase& item) {
    // the more special kinds first: a hole row is a drilling, a contour and a
    // console are groups, the panel program is one too
    if (Is<TItemLochreihe>(item)) return GetStringOr("item_hole_row", "Lochreihe");
    if (Is<TItemBohrung>(item)) return GetStringOr("item_drilling", "Bohrung");
    if (Is<TItemNut>(item)) return GetStringOr("item_groove", "Nut");
    if (Is<TItemTasche>(item)) return GetStringOr("item_pocket", "Tasche");
    if (Is<TItemKontur>(item) || Is<TItemKonturElement>(item) || Is<TItemKonturGruppe>(item))
        return GetStringOr("item_contour", "Fr\xC3\xA4sung");
    if (Is<TItemText>(item)) return GetStringOr("item_text", "Text");
    if (Is<TItemDIN>(item)) return GetStringOr("item_din", "DIN-Block");
    if (Is<TItem2DLaser>(item)) return GetStringOr("item_laser", "2D-Laserdaten");
    if (Is<TItemSauger>(item)) return GetStringOr("item_cup", "Sauger");
    // The bytes C3 A4 are the UTF-8 form of the umlaut; the hex escape ends there because the g
    // after it is no hex digit.
    if (Is<TItemSaugerTraeger>(item)) return GetStringOr("item_cup_carrier", "Saugertr\xC3\xA4ger");
    if (Is<TItemTraverse>(item)) return GetStringOr("item_console", "Konsole");
    if (Is<TItemPlatte>(item) || Is<TItemPanel>(item)) return GetStringOr("item_panel", "Platte");
    // Must stay behind the tests for the special groups, which would otherwise all be called a
    // plain group.
    if (Is<TItemGruppe>(item)) return GetStringOr("item_group", "Gruppe");
    return GetStringOr("item_operation", "Bearbeitung");
}

std::string ItemNameText(const TItemBase& item) { return HasOwnName(item) ? item.Info : ItemKindText(item); }

std::string ItemWords(const TItemBase& item) {
    std::string kind = ItemKindText(item);
    if (HasOwnName(item)) kind += " \"" + item.Info + "\"";
    static const char* const kSides[6][2] = {{"side_top", "oben"},    {"side_left", "links"},
                                             {"side_front", "vorn"},  {"side_right", "rechts"},
                                             {"side_back", "hinten"}, {"side_bottom", "unten"}};
    // Has to come before the table lookup, which has rows for sides 0 to 5 only. An item without a
    // valid side is described by kind and name alone.
    if (!ValidSide(item.Side)) return kind;
    const auto& side = kSides[item.Side];
    return FormatStringOr("item_%s_side_%s", "%s (Seite %s)", {kind, GetStringOr(side[0], side[1])});
}

std::string ItemListText(TItemBase& item) { return ItemNameText(item) + item.GetInfoPriority(); }

void SetItemListText(TItemBase& item, const std::string& text) {
    const size_t hash = text.find('#');
    // Without a "#", find gives npos and substr then takes the whole text.
    const std::string name = Trim(text.substr(0, hash));
    // For a drilling, "Bohrung #5" gives the name "Bohrung", which is its kind, so SetInfo
    // receives the default item name followed by "#5". "Door #5" is no kind and goes to SetInfo
    // unchanged.
    if (!SameText(name, ItemKindText(item))) {
        item.SetInfo(text);
        return;
    }
    // the kind is no name: the item keeps none, as with its class name
    item.SetInfo(hash == std::string::npos ? std::string() : item.GetItemName() + " " + text.substr(hash));
}

}  // namespace kv
