/*
 * Holds the editor window's decisions as free functions without state, so they can be called
 * without a window. Most work on strings and numbers alone; TreeDropMove is the one that changes a
 * document. The filter numbers count from 1 and follow the order of OpenDialogFilter, on which
 * OpenDialogFolder relies.
 */
#include "editor/editlogic.h"

#include <cmath>

#include "document/selkdocs.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/msgtext.h"
#include "items/itemlist.h"
#include "items/typebase.h"
#include "items/typeitem.h"

namespace kv {

std::string EditorDocName(const TSelkDoc* doc) {
    std::string name;
    if (doc) name = ChangeFileExt(ExtractFileName(doc->Files().AktFile()), "");
    if (name.empty()) name = GetString("noname");
    if (doc) name += " [" + std::to_string(doc->MaxVersion()) + "]";
    return name;
}

std::string EditorCaption(const std::string& product, const std::string& machine, const std::string& name) {
    return product + " Editor (" + machine + "): " + name;
}

std::string OpenDialogFolder(int32_t filterIndex, const std::string& currentFile) {
    const std::string current = currentFile.empty() ? std::string() : ExtractFileDir(currentFile);
    if (filterIndex != 3 && !current.empty()) return current;
    // Reached for filter 3, or when the current file yields no folder; filters 1, 4 and 5 share
    // the default.
    switch (filterIndex) {
        case 2: return DxfInDir;
        case 3: return HKNDir;
        default: return LdfDir;
    }
}

std::string OpenDialogFilter() {
    return GetStringOr("filter_panel_files", "Plattenbeschreibung") + "|*.ldf *.LDF|" +
           GetStringOr("filter_dxf_files", "DXF-Dateien") + "|*.dxf *.DXF|" +
           GetStringOr("filter_hkn_files", "HKN-Dateien") + "|*.hkn *.HKN|" +
           GetStringOr("filter_din_code", "DIN-Code") + "|*.krv *.KRV|" +
           GetStringOr("filter_all_files", "All files") + "|*";
}

std::string ForceSaveExtension(const std::string& fileName, int32_t filterIndex) {
    if (fileName.empty()) return fileName;
    switch (filterIndex) {
        case 1: return ChangeFileExt(fileName, ".ldf");
        case 2: return ChangeFileExt(fileName, ".dxf");
        // The empty result means there is no extension to force, so a caller must not take it for
        // a file name.
        default: return std::string();
    }
}

// With position 300 in a 1200 x 800 area that was split vertically, the result is 300 * 800 / 1200
// = 200. An extent of zero along the old axis would divide by zero, so the position is then
// returned unchanged.
int32_t TurnedSplitterPosition(int32_t position, int32_t width, int32_t height, bool wasVertical) {
    const double along = wasVertical ? width : height;
    const double cross = wasVertical ? height : width;
    if (along <= 0) return position;
    return static_cast<int32_t>(std::nearbyint(position * cross / along));
}

// The order of the letters is the numbering: 'c' becomes 'C', found at index 2, and gives mode 3.
int32_t PickModeOfKey(char32_t key) {
    static const char kLetters[] = "DECXMYRATLPN";
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    for (int32_t i = 0; kLetters[i]; ++i)
        if (char32_t(kLetters[i]) == key) return i + 1;
    return 0;
}

// Climbs from the target through its parents; a null target gives false.
bool DropIntoItself(TItemBase* dragged, TItemBase* target) {
    for (TItemBase* t = target; t; t = t->ParentItem())
        if (t == dragged) return true;
    return false;
}

bool TreeDropMove(TSelkDoc& doc, TItemBase* dragged, TItemBase* target, TTreeDrop where) {
    if (!dragged || !target) return false;
    doc.UndoStruct(dragged);
    if (where == TTreeDrop::Nowhere || DropIntoItself(dragged, target)) return false;
    auto* from = dynamic_cast<TItemGruppe*>(dragged->ParentItem());
    if (!from) return false;  // the panel program root and loose items stay
    auto* group = dynamic_cast<TItemGruppe*>(target);
    // Lists are fetched and all refusals made before the item is taken out, so a refused drop
    // leaves the tree as it was.
    TItemList* targetList = target->ParentList();
    if (!(where == TTreeDrop::OnItem && group) && !targetList) return false;
    // From here the item is in no list until one of the branches below puts it back. Dropped on an
    // item that is no group, it is inserted at that item.
    from->DeleteElement(dragged);
    if (where == TTreeDrop::OnItem && group)
        group->AddElement(dragged);
    else if (where == TTreeDrop::BelowNodes)
        targetList->AddItem(dragged);
    else
        targetList->InsertItem(dragged, target);
    doc.SetModified(true);
    doc.RedrawPlatte();
    return true;
}

}  // namespace kv
