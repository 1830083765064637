// The item tree beside the drawing: one node per item of the panel program,
// check box = enabled, in-place rename, and moving items by drag and drop.
#pragma once

#include <functional>

#include <QTreeWidget>

#include "editor/editlogic.h"

namespace kv {

class TItemBase;
class TSelkDoc;

class TItemTree : public QTreeWidget {
public:
    explicit TItemTree(QWidget* parent = nullptr);
    ~TItemTree() override;

    TSelkDoc* Doc = nullptr;
    // Builds the nodes of the document's panel program; the current item's
    // node is selected.
    void Build();
    // Removes every node; the items forget their nodes.
    void Clear();
    static TItemBase* ItemOf(QTreeWidgetItem* node);
    QTreeWidgetItem* NodeOf(TItemBase* item) const;
    // Where a drop at the point lands, and on which node.
    TTreeDrop DropPlace(const QPoint& p, QTreeWidgetItem*& target) const;
    // The drawing must be repainted (check box, rename).
    std::function<void()> OnRepaint;
    bool Selecting = false;  // the tree itself changes the document's selection

protected:
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, TItemBase* item);
    void ItemChanged(QTreeWidgetItem* node, int column);
    bool building_ = false;
};

}  // namespace kv
