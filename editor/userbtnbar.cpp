/*
 * Shows a palette model as a row of checkable buttons with page tabs below, and turns mouse input
 * into calls on that model. Handlers change the palette first; Refresh then reads the model back
 * into the widgets. While Refresh rewrites the tabs, refreshing_ keeps the tab bar's own change
 * signal from reaching the palette as a user's choice. Page names are edited in one shared text
 * box, whose closing paths all go through CommitPageEdit.
 */
#include "editor/userbtnbar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/palette.h"
#include "formkit/multlang.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/picturefile.h"

namespace kv {

TUserBtnBar::TUserBtnBar(TUserPalette& palette, QWidget* parent) : QWidget(parent), palette_(palette) {
    setObjectName(QStringLiteral("PanelUserBtns"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    SelectPage = new QTabBar(this);
    SelectPage->setObjectName(QStringLiteral("SelectPage"));
    SelectPage->setShape(QTabBar::RoundedNorth);
    SelectPage->setExpanding(false);
    SelectPage->installEventFilter(this);
    auto* tabs = new QHBoxLayout();
    tabs->addWidget(SelectPage);
    SelectPageEdit = new QLineEdit(this);
    SelectPageEdit->setObjectName(QStringLiteral("SelectPageEdit"));
    SelectPageEdit->setMaximumWidth(140);
    SelectPageEdit->hide();
    SelectPageEdit->installEventFilter(this);
    tabs->addWidget(SelectPageEdit);
    tabs->addStretch(1);
    buttonRow_ = new QWidget(this);
    buttonRow_->setMinimumHeight(30);
    v->addWidget(buttonRow_);
    v->addLayout(tabs);
    // Removing the last tab reports index -1, which is skipped here. Whether a rename was open
    // must be read before CommitPageEdit hides the box; if it was, the rename carries on with the
    // newly chosen tab.
    connect(SelectPage, &QTabBar::currentChanged, this, [this](int i) {
        if (refreshing_ || i < 0) return;
        Guarded(nullptr, true, [&] {
            const bool editing = SelectPageEdit->isVisible();
            if (editing) CommitPageEdit();
            palette_.SelectPage(i);
            if (editing) {
                SelectPageEdit->setText(QString::fromStdString(palette_.BeginRename(i)));
                SelectPageEdit->show();
            }
        });
    });
    connect(SelectPageEdit, &QLineEdit::returnPressed, this, [this] { Guarded(nullptr, true, [&] { CommitPageEdit(); }); });
    // The buttons are blank and the bar has no tabs yet; captions, icons and tabs arrive with the
    // first Refresh.
    MakeButtons();
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
}

TUserBtnBar::~TUserBtnBar() = default;

void TUserBtnBar::MakeButtons() {
    for (QToolButton* b : buttons_) delete b;
    buttons_.clear();
    // A widget accepts only one layout, so the old one has to go before the next is attached. On
    // the first call there is none, and deleting null does nothing.
    delete buttonRow_->layout();
    auto* h = new QHBoxLayout(buttonRow_);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(-1);
    for (int n = 1; n <= palette_.MaxUserBtn; ++n) {
        auto* b = new QToolButton(buttonRow_);
        b->setObjectName(QStringLiteral("UserBtn%1").arg(n));
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setMinimumSize(56, 26);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        // Qt has already toggled the button, so down is its new state. Refresh afterwards sets the
        // check mark from the model's Down, so the palette has the last word on which buttons stay
        // pressed.
        connect(b, &QToolButton::clicked, this, [this, n](bool down) {
            Guarded(nullptr, true, [&] { palette_.ButtonClicked(n, down); });
            Refresh();
        });
        connect(b, &QToolButton::customContextMenuRequested, this, [this, n] {
            if (OnEditButton) Guarded(nullptr, true, [&] { OnEditButton(n); });
        });
        h->addWidget(b);
        buttons_.push_back(b);
    }
    h->addStretch(1);
}

QToolButton* TUserBtnBar::UserButton(int n) const {
    if (n < 1 || n > int(buttons_.size())) return nullptr;
    return buttons_[size_t(n - 1)];
}

// Brings tabs and buttons into line with the palette. refreshing_ must be set before the first tab
// changes, because adding, removing or selecting a tab can emit currentChanged.
void TUserBtnBar::Refresh() {
    refreshing_ = true;
    if (int(buttons_.size()) != palette_.MaxUserBtn) MakeButtons();
    while (SelectPage->count() > int(palette_.Pages.size())) SelectPage->removeTab(SelectPage->count() - 1);
    // Existing tabs are reused: with 3 tabs and 5 pages, tabs 0 to 2 get new texts and two more
    // are appended.
    for (size_t i = 0; i < palette_.Pages.size(); ++i) {
        const QString c = QString::fromStdString(palette_.Pages[i]);
        if (int(i) < SelectPage->count())
            SelectPage->setTabText(int(i), c);
        else
            SelectPage->addTab(c);
    }
    if (palette_.ShownPage >= 0 && palette_.ShownPage < SelectPage->count())
        SelectPage->setCurrentIndex(palette_.ShownPage);
    for (int n = 1; n <= palette_.MaxUserBtn; ++n) {
        const TUserButtonModel& m = palette_.Buttons[size_t(n - 1)];
        QToolButton* b = buttons_[size_t(n - 1)];
        b->setVisible(m.Visible);
        b->setText(QString::fromStdString(m.Caption));
        b->setToolTip(QString::fromStdString(m.Hint));
        const QImage glyph = m.Glyph.empty() ? QImage() : ReadPicture(m.Glyph);
        b->setIcon(glyph.isNull() ? QIcon() : QIcon(QPixmap::fromImage(glyph)));
        // setChecked does not emit clicked, so copying the state here cannot call ButtonClicked
        // again.
        b->setChecked(m.Down);
    }
    // Has to follow the loops, which have just put the palette's own words back on the tabs and
    // buttons.
    translator_->Translate();
    refreshing_ = false;
}

void TUserBtnBar::CommitPageEdit() {
    if (!SelectPageEdit->isVisible() && !palette_.Renaming()) return;
    SelectPageEdit->hide();
    // Blanks at both ends are dropped, so " Doors " is passed on as "Doors"; an empty name is
    // passed on too.
    palette_.CommitRename(SelectPageEdit->text().trimmed().toStdString());
    Refresh();
}

// The point is in the tab bar's coordinates. Off the tabs tabAt gives -1, which BeginRename
// receives as it is. The box takes the focus so that losing it later can end the edit.
void TUserBtnBar::OpenPageEdit(const QPoint& at) {
    const int tab = SelectPage->tabAt(at);
    SelectPageEdit->setText(QString::fromStdString(palette_.BeginRename(tab)));
    SelectPageEdit->show();
    SelectPageEdit->setFocus();
}

void TUserBtnBar::mousePressEvent(QMouseEvent* e) {
    // A click on the free part of the bar adds the next button.
    if (e->button() == Qt::LeftButton && buttonRow_->geometry().contains(e->position().toPoint())) {
        Guarded(nullptr, true, [&] { palette_.AddButton(); });
        Refresh();
    }
    QWidget::mousePressEvent(e);
}

bool TUserBtnBar::eventFilter(QObject* o, QEvent* e) {
    if (o == SelectPage && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
            Guarded(nullptr, true, [&] {
                if (SelectPageEdit->isVisible())
                    CommitPageEdit();
                else
                    OpenPageEdit(me->position().toPoint());
            });
            // Swallows the right press, so the tab bar itself does not see it.
            return true;
        }
    }
    // The visibility test skips a box that is already hidden, for instance after Return has
    // committed the name.
    if (o == SelectPageEdit && e->type() == QEvent::FocusOut && SelectPageEdit->isVisible())
        Guarded(nullptr, true, [&] { CommitPageEdit(); });
    return QWidget::eventFilter(o, e);
}

}  // namespace kv
