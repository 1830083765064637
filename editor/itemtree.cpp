/*
 * Shows the panel program as a tree and carries the user's clicks in it back to the document.
 * Build makes a node for each item; the node keeps the item's id and the item a pointer to its
 * node, and Clear cuts both links before the nodes go. building_ marks changes made by the code
 * itself, so that the signal handlers pass over them. A drop changes the program, after which the
 * tree is built anew.
 */
#include "editor/itemtree.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>

#include "document/selkdocs.h"
#include "foundation/guarded.h"
#include "items/itemlist.h"
#include "items/itemwords.h"
#include "items/typebase.h"
#include "items/typeitem.h"

namespace kv {

namespace {
// A node names its item by id: the document frees items (a new panel, an undo,
// a delete) before it says its structure changed, and an item that is gone
// then is no node's item any more.
constexpr int cItemRole = Qt::UserRole + 1;
}

TItemTree::TItemTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("TreeView1"));
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    TreeNodeTextHook = [](void* node, const std::string& text) {
        if (node) static_cast<QTreeWidgetItem*>(node)->setText(0, QString::fromStdString(text));
    };
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* n, int c) { ItemChanged(n, c); });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) {
        // A disabled item's branch stays closed.
        TItemBase* item = ItemOf(n);
        if (!building_ && item && item->GetDisabled()) n->setExpanded(false);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (building_ || !Doc || !isEnabled()) return;
        Guarded(nullptr, true, [&] {
            const QList<QTreeWidgetItem*> sel = selectedItems();
            // Tells the form that the coming change of the current item started here;
            // DocAktItemChanged then leaves the tree's selection alone.
            Selecting = true;
            struct Leave {
                bool& b;
                ~Leave() { b = false; }
            } leave{Selecting};
            Doc->SelectItem(nullptr);
            TItemBase* root = Doc->ItemPlatte();
            if (sel.size() == 1) {
                TItemBase* item = ItemOf(sel.front());
                // The panel itself cannot be the current item: picking only the root leaves the
                // document with none.
                Doc->SetAktItem(item == root ? nullptr : item);
            } else {
                // An empty selection comes here too; the loop then does nothing and the document
                // stays without a selection.
                for (QTreeWidgetItem* n : sel)
                    if (TItemBase* item = ItemOf(n); item && item != root) Doc->SelectItem(item);
            }
        });
    });
}

TItemTree::~TItemTree() {
    Clear();
    TreeNodeTextHook = nullptr;
}

TItemBase* TItemTree::ItemOf(QTreeWidgetItem* node) {
    // A node without data reads as 0, which counts as no item; an id whose object is gone ends in
    // null as well.
    const uint32_t id = node ? node->data(0, cItemRole).toUInt() : 0;
    TBaseObject* o = id ? FindBaseObjectById(id) : nullptr;
    return o ? o->AsItemBase() : nullptr;
}

QTreeWidgetItem* TItemTree::NodeOf(TItemBase* item) const {
    if (!item || !item->TreeNode) return nullptr;
    return static_cast<QTreeWidgetItem*>(item->TreeNode);
}

// Has to run with building_ set: setting text and check state emits itemChanged, which would
// otherwise pass for user input. Groups recurse, so the whole branch is made in one call.
QTreeWidgetItem* TItemTree::AddNode(QTreeWidgetItem* parent, TItemBase* item) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                   Qt::ItemIsDropEnabled);
    node->setText(0, QString::fromStdString(ItemListText(*item)));
    node->setCheckState(0, item->Enabled ? Qt::Checked : Qt::Unchecked);
    node->setData(0, cItemRole, QVariant::fromValue<uint32_t>(item->Id()));
    item->SetTreeNode(node);
    if (auto* group = dynamic_cast<TItemGruppe*>(item))
        group->Items()->Iterate([&](TItemBase* child) {
            AddNode(node, child);
            return true;
        });
    return node;
}

void TItemTree::Build() {
    building_ = true;
    struct Leave {
        bool& b;
        ~Leave() { b = false; }
    } leave{building_};
    Clear();
    if (!Doc || !Doc->ItemPlatte()) return;
    QTreeWidgetItem* root = AddNode(nullptr, Doc->ItemPlatte());
    root->setExpanded(true);
    clearSelection();
    if (QTreeWidgetItem* n = NodeOf(Doc->AktItem())) n->setSelected(true);
}

void TItemTree::Clear() {
    const bool was = building_;
    building_ = true;
    std::function<void(QTreeWidgetItem*)> forget = [&](QTreeWidgetItem* n) {
        // An item may have been given another node meanwhile; only the link to this very node is
        // cut.
        if (TItemBase* item = ItemOf(n); item && item->TreeNode == n) item->SetTreeNode(nullptr);
        n->setData(0, cItemRole, QVariant());
        for (int i = 0; i < n->childCount(); ++i) forget(n->child(i));
    };
    for (int i = 0; i < topLevelItemCount(); ++i) forget(topLevelItem(i));
    clear();
    // Restores the former value instead of false, as Build calls this in the middle of its own
    // work and stays protected afterwards.
    building_ = was;
}

void TItemTree::ItemChanged(QTreeWidgetItem* node, int) {
    if (building_ || !isEnabled() || !Doc) return;
    TItemBase* item = ItemOf(node);
    if (!item) return;
    Guarded(nullptr, true, [&] {
        building_ = true;
        struct Leave {
            bool& b;
            ~Leave() { b = false; }
        } leave{building_};
        // One signal serves both the check box and the text, so each is compared with the item to
        // find out what changed.
        const bool checked = node->checkState(0) == Qt::Checked;
        if (checked != item->Enabled) {
            if (!checked) node->setExpanded(false);
            item->SetEnabled(checked);
            Doc->SetModified(true);
        }
        const std::string text = node->text(0).toStdString();
        if (text != ItemListText(*item)) {
            SetItemListText(*item, text);
            // The text is read back because the item may word it differently from what was typed;
            // building_ keeps this setText from coming back here.
            node->setText(0, QString::fromStdString(ItemListText(*item)));
        }
        if (OnRepaint) OnRepaint();
    });
}

TTreeDrop TItemTree::DropPlace(const QPoint& p, QTreeWidgetItem*& target) const {
    target = itemAt(p);
    if (!target) {
        // The empty area below the nodes appends to the last node's level.
        const int n = topLevelItemCount();
        if (n == 0 || p.y() < 0 || p.x() < 0 || p.x() >= viewport()->width()) return TTreeDrop::Nowhere;
        QTreeWidgetItem* last = topLevelItem(n - 1);
        while (last->isExpanded() && last->childCount() > 0) last = last->child(last->childCount() - 1);
        const QRect r = visualItemRect(last);
        if (p.y() <= r.bottom()) return TTreeDrop::Nowhere;  // beside a node, to its right
        target = last;
        return TTreeDrop::BelowNodes;
    }
    const QRect r = visualItemRect(target);
    const int indentEnd = r.left();
    int depth = 0;
    for (QTreeWidgetItem* q = target->parent(); q; q = q->parent()) ++depth;
    const int buttonStart = indentEnd - indentation();
    // The expand button lies one indentation left of the label: with r.left() at 40 and an
    // indentation of 20 it covers 20 to 39, and a node with children takes no drop there.
    if (p.x() >= buttonStart && p.x() < indentEnd && target->childCount() > 0) return TTreeDrop::Nowhere;
    if (p.x() < indentEnd) return depth > 0 ? TTreeDrop::OnIndent : TTreeDrop::Nowhere;
    // The label with check box and icon; to the right of the text nothing.
    const int textWidth = fontMetrics().horizontalAdvance(target->text(0)) + 40;
    // The 40 leaves room for check box and icon: a label from 40 with a text 100 wide ends at 180,
    // and 181 is Nowhere.
    if (p.x() > r.left() + textWidth) return TTreeDrop::Nowhere;
    return TTreeDrop::OnItem;
}

void TItemTree::dragMoveEvent(QDragMoveEvent* e) {
    QTreeWidgetItem* target = nullptr;
    // Only the target counts while dragging; the kind of place is weighed in dropEvent.
    DropPlace(e->position().toPoint(), target);
    if (!currentItem() || target == currentItem())
        e->ignore();
    else
        e->acceptProposedAction();
}

void TItemTree::dropEvent(QDropEvent* e) {
    // With a move action the view would remove the dragged rows itself after the drop.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();  // the tree is rebuilt from the program, never moved by the view
    if (!Doc || !currentItem()) return;
    QTreeWidgetItem* target = nullptr;
    const TTreeDrop where = DropPlace(e->position().toPoint(), target);
    TItemBase* dragged = ItemOf(currentItem());
    TItemBase* to = ItemOf(target);
    if (!dragged || !to) return;
    Guarded(nullptr, true, [&] {
        if (TreeDropMove(*Doc, dragged, to, where)) Build();
    });
}

}  // namespace kv
