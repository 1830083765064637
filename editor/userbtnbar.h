// The user-button bar of the editor's top edge: the buttons of the shown
// palette page, the page tabs and the in-place edit of a tab's name; it draws
// the palette's model and hands clicks back to it.
#pragma once

#include <functional>
#include <vector>

#include <QWidget>

class QLineEdit;
class QTabBar;
class QToolButton;

namespace kv {

class TUserPalette;

class TUserBtnBar : public QWidget {
public:
    TUserBtnBar(TUserPalette& palette, QWidget* parent = nullptr);
    // Shows the palette's pages and buttons again.
    void Refresh();
    QToolButton* UserButton(int n) const;  // 1-based; none outside
    QTabBar* SelectPage = nullptr;
    QLineEdit* SelectPageEdit = nullptr;
    // Right click on a button: edit its section (the editor runs TEditUserBtn).
    std::function<void(int n)> OnEditButton;
    // Makes buttons for the palette's MaxUserBtn.
    void MakeButtons();
    void CommitPageEdit();
    void OpenPageEdit(const QPoint& at);

protected:
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    TUserPalette& palette_;
    QWidget* buttonRow_;
    std::vector<QToolButton*> buttons_;
    bool refreshing_ = false;
};

}  // namespace kv
