// Decisions of the editor window that need no window: the caption, where the
// open dialog starts, forced extensions, the splitter's turn, pick letters and
// moving items in the item tree.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

class TItemBase;
class TSelkDoc;

// The name the caption shows: the document's file without folder and
// extension, or the "noname" text; with a document, " [version]" after it.
std::string EditorDocName(const TSelkDoc* doc);
// "<product> Editor (<machine>): <name>".
std::string EditorCaption(const std::string& product, const std::string& machine, const std::string& name);

// The open dialog's starting folder: the current file's folder, except for
// filter 3 (HKN) or without one, where the filter's folder is taken.
std::string OpenDialogFolder(int32_t filterIndex, const std::string& currentFile);
// The open dialog's filter list (five entries, "All files" last).
std::string OpenDialogFilter();
// The save dialog's name with its extension forced by the filter (1 ".ldf",
// 2 ".dxf", in small letters); empty for any other filter.
std::string ForceSaveExtension(const std::string& fileName, int32_t filterIndex);

// The divider position after the splitter turns (vertical <-> horizontal),
// keeping its proportion: position x (cross extent) / (extent along the old axis).
int32_t TurnedSplitterPosition(int32_t position, int32_t width, int32_t height, bool wasVertical);

// The pick mode of a typed character: its 1-based place in "DECXMYRATLPN"
// (upper-cased), 0 when absent.
int32_t PickModeOfKey(char32_t key);

// Where an item is dropped in the item tree.
enum class TTreeDrop { OnItem, OnIndent, BelowNodes, Nowhere };
// True when the target lies inside the dragged item (itself or a descendant):
// such a drop would cut the subtree out of the program.
bool DropIntoItself(TItemBase* dragged, TItemBase* target);
// Moves the dragged item as the tree drop says (undo recorded first, the
// document marked modified and redrawn); false when nothing moved.
bool TreeDropMove(TSelkDoc& doc, TItemBase* dragged, TItemBase* target, TTreeDrop where);

}  // namespace kv
