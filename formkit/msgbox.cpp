#include "formkit/msgbox.h"
#include "formkit/qtlang.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QVariant>

#include <algorithm>
#include <cstdio>

#include "foundation/msgtext.h"

namespace kv {

namespace {

// The title bar holds besides the title an icon and up to three buttons, each
// about a line of the title font square with some room around: eight lines.
constexpr int kTitleBarLines = 8;

// The strut of the box's layout that keeps it as wide as its title needs.
constexpr const char* kStrutProperty = "kvTitleStrut";

}  // namespace

// Without a language file the station speaks the forms' own language, German,
// and so do its boxes.
QString BoxTitle(TBoxKind kind) {
    switch (kind) {
        case TBoxKind::Information: return QString::fromStdString(GetStringOr("SMsgDlgInformation", "Information"));
        case TBoxKind::Warning: return QString::fromStdString(GetStringOr("SMsgDlgWarning", "Warnung"));
        case TBoxKind::Error: return QString::fromStdString(GetStringOr("SMsgDlgError", "Fehler"));
        case TBoxKind::Question: return QString::fromStdString(GetStringOr("SMsgDlgConfirm", "Best\xC3\xA4tigen"));
    }
    return QString();
}

int TitleBarWidth(const QString& title) {
    // the window manager draws the title in a bold font at least as large as
    // the one Qt keeps for title bars or the application's
    int text = 0, line = 0;
    for (QFont f : {QApplication::font("QMdiSubWindowTitleBar"), QApplication::font()}) {
        f.setBold(true);
        const QFontMetrics fm(f);
        text = std::max(text, fm.horizontalAdvance(title));
        line = std::max(line, fm.height());
    }
    return text + kTitleBarLines * line;
}

void FitTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    int left = 0, top = 0, right = 0, bottom = 0;
    grid->getContentsMargins(&left, &top, &right, &bottom);
    const int width = std::max(0, TitleBarWidth(box.windowTitle()) - left - right);
    // the box sizes itself from its layout when it is shown, so the strut
    // holds the title's width in the layout; the box keeps its own wider size
    auto* strut = reinterpret_cast<QSpacerItem*>(box.property(kStrutProperty).value<quintptr>());
    if (!strut) {
        strut = new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        grid->addItem(strut, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        box.setProperty(kStrutProperty, QVariant::fromValue(reinterpret_cast<quintptr>(strut)));
    } else {
        strut->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        grid->invalidate();
    }
}

QMessageBox::StandardButton ExecBox(QMessageBox& box, QMessageBox::StandardButton unasked) {
    const bool question = box.buttons().size() > 1;
    if (BoxesShownHook && !BoxesShownHook(question)) {
        std::fprintf(stderr, "Korvane: %s\n", box.text().toUtf8().constData());
        return unasked;
    }
    FitTitle(box);
    box.exec();
    // a box closed without an answer (a signal closes open boxes) is unasked
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : unasked;
}

QMessageBox::StandardButton ShowBox(QWidget* parent, TBoxKind kind, const std::string& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                    const QString& title) {
    static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Information, QMessageBox::Warning,
                                                   QMessageBox::Critical, QMessageBox::Question};
    QMessageBox box(kIcons[static_cast<int>(kind)], title.isEmpty() ? BoxTitle(kind) : title,
                    QString::fromStdString(text), buttons, parent);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // the buttons in the language of its text, whichever window it shows over
    if (const TButtonTranslator* t = ButtonTranslator()) t->TranslateBox(box);
    // nothing is done that was not confirmed
    const QMessageBox::StandardButton unasked = (buttons & QMessageBox::No)       ? QMessageBox::No
                                                : (buttons & QMessageBox::Cancel) ? QMessageBox::Cancel
                                                : (buttons & QMessageBox::Ok)     ? QMessageBox::Ok
                                                                                  : QMessageBox::NoButton;
    return ExecBox(box, unasked);
}

}  // namespace kv
