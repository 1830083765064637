// The user-button bar of the editor's top edge: the buttons of the shown
// palette page, the page tabs and the in-place edit of a tab's name; it draws
// the palette's model and hands clicks back to it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

class QLineEdit;
class QTabBar;
class QToolButton;

namespace kv {

class TTranslator;
class TUserPalette;

class TUserBtnBar : public QWidget {
public:
    TUserBtnBar(TUserPalette& palette, QWidget* parent = nullptr);
    ~TUserBtnBar() override;
    // Shows the palette's pages and buttons again, in the program's language.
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
    // the palette's words are the designed texts of the tabs and buttons
    std::unique_ptr<TTranslator> translator_;
};

}  // namespace kv
