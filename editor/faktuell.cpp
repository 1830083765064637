/*
 * Shows the current values for a kind of element in small tool windows and writes the operator's
 * changes back. Each TAktuell works on the data object AktuellData returns for its kind: Z and D
 * are bound as expressions, the other controls copy their values in through handlers, and
 * ShowValues copies them out again. AktuellWindow creates at most one window per kind on demand,
 * and ShowAktuellAt refreshes it, attaches it to the editor and places it. Escape and Enter are
 * caught for the whole window by an event filter on its children.
 */
#include "editor/faktuell.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>
#include <memory>

#include "editor/aktvalues.h"
#include "formkit/formdata.h"
#include "formkit/formfld.h"
#include "formkit/multlang.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"

namespace kv {

namespace {

TFormelField* IntegerField(QWidget* parent, const char* name) {
    auto* f = new TFormelField(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->FormatString = std::string("0");  // GCC 12 warns falsely (-Wrestrict) on assigning the literal
    return f;
}

}  // namespace

TAktuell::TAktuell(TAktuellKind kind, QWidget* parent)
    : QWidget(parent, Qt::Tool), kind_(kind), data_(AktuellData(kind)) {
    setObjectName(QStringLiteral("Aktuell"));
    setWindowTitle(QStringLiteral("Aktuell"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);

    LbZ = new QLabel(QStringLiteral("Z:"), this);
    FldAktZ = new TFormelLengField(this);
    FldAktZ->setObjectName(QStringLiteral("FldAktZ"));
    LbZUnit = new TUnitLabel(this);
    FldAktZ->SetUnitLabel(LbZUnit);
    LbF = new QLabel(QStringLiteral("Vorschub:"), this);
    FldAktF = IntegerField(this, "FldAktF");
    LbD = new QLabel(QStringLiteral("Durchm.:"), this);
    FldAktD = new TFormelLengField(this);
    FldAktD->setObjectName(QStringLiteral("FldAktD"));
    LbDUnit = new TUnitLabel(this);
    FldAktD->SetUnitLabel(LbDUnit);
    LbT = new QLabel(QStringLiteral("Typ:"), this);
    FldAktT = IntegerField(this, "FldAktT");
    LbCycle = new QLabel(QStringLiteral("Zyklus:"), this);
    FldCycle = IntegerField(this, "FldCycle");

    FldAktK = new QGroupBox(QStringLiteral(" Korrektur "), this);
    FldAktK->setObjectName(QStringLiteral("FldAktK"));
    auto* kLayout = new QVBoxLayout(FldAktK);
    kLayout->setContentsMargins(4, 2, 4, 2);
    correction_ = new QButtonGroup(this);
    const char* texts[] = {"keine", "links", "rechts"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(texts[i]), FldAktK);
        // The button id is the value kept in Correction: 0 none, 1 left, 2 right.
        correction_->addButton(b, i);
        kLayout->addWidget(b);
    }
    FldAktRef = new TRegionPanel(this);
    FldAktRef->setObjectName(QStringLiteral("FldAktRef"));
    FldAktRefZ = new TRefZPanel(this);
    FldAktRefZ->setObjectName(QStringLiteral("FldAktRefZ"));

    int row = 0;
    // Takes the next grid row through the captured counter, which the group box and the reference
    // panels below continue. Without a unit the third column stays empty.
    auto addRow = [&](QLabel* label, QWidget* field, QWidget* unit) {
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        if (unit) grid->addWidget(unit, row, 2);
        ++row;
    };
    addRow(LbZ, FldAktZ, LbZUnit);
    addRow(LbF, FldAktF, nullptr);
    addRow(LbD, FldAktD, LbDUnit);
    addRow(LbT, FldAktT, nullptr);
    addRow(LbCycle, FldCycle, nullptr);
    grid->addWidget(FldAktK, row++, 0, 1, 3);
    auto* refs = new QWidget(this);
    auto* refLayout = new QGridLayout(refs);
    refLayout->setContentsMargins(0, 0, 0, 0);
    refLayout->addWidget(FldAktRef, 0, 0);
    refLayout->addWidget(FldAktRefZ, 0, 1);
    grid->addWidget(refs, row++, 0, 1, 3);

    // The casts give the braced list a single element type; with mixed pointer types it could not
    // be deduced.
    for (TFormelField* f : {static_cast<TFormelField*>(FldAktZ), FldAktF, static_cast<TFormelField*>(FldAktD), FldAktT,
                            FldCycle})
        f->setMinimumWidth(90);

    // The variants differ only in what they show.
    auto hide = [](std::initializer_list<QWidget*> ws) {
        // An explicitly hidden child stays hidden when the window itself is shown later.
        for (QWidget* w : ws) w->setVisible(false);
    };
    // The cycle row is hidden for all kinds first, and only Bohrung brings it back.
    hide({LbCycle, FldCycle});
    switch (kind) {
        case TAktuellKind::KonEl:
            setObjectName(QStringLiteral("AktuellKonEl"));
            hide({LbD, FldAktD, LbDUnit, LbT, FldAktT, FldAktK});
            break;
        case TAktuellKind::Bohrung:
            setObjectName(QStringLiteral("AktuellBohrung"));
            LbZ->setText(QStringLiteral("Tiefe:"));
            LbCycle->setVisible(true);
            FldCycle->setVisible(true);
            hide({FldAktRefZ, FldAktK});
            break;
        case TAktuellKind::Abstand:
        case TAktuellKind::Radius:
            setObjectName(kind == TAktuellKind::Radius ? QStringLiteral("AktuellRadius")
                                                       : QStringLiteral("AktuellAbstand"));
            LbD->setText(kind == TAktuellKind::Radius ? QStringLiteral("Radius:") : QStringLiteral("Abstand:"));
            // Only the D row is left, relabelled. Hiding refs takes both reference panels with it.
            hide({LbZ, FldAktZ, LbZUnit, LbF, FldAktF, LbT, FldAktT, FldAktK, refs});
            break;
        case TAktuellKind::Start:
            setObjectName(QStringLiteral("AktuellStart"));
            break;
        default:
            break;
    }

    // Z and D are formulas bound to the values; the whole numbers are read
    // when their field is left.
    NewBinding<TExpLengUpdate>(data_->ZExpr(), FldAktZ);
    NewBinding<TExpLengUpdate>(data_->DExpr(), FldAktD);
    FldAktF->OnExit = [this](QObject*) { data_->Feed = FldAktF->AsInteger(); };
    FldAktT->OnExit = [this](QObject*) { data_->ToolType = FldAktT->AsInteger(); };
    FldCycle->OnExit = [this](QObject*) { data_->Cycle = FldCycle->AsInteger(); };
    // idClicked comes from clicks only, so the setChecked call in ShowValues does not write back
    // into the data.
    connect(correction_, &QButtonGroup::idClicked, this, [this](int id) { data_->Correction = id; });
    FldAktRef->OnClick = [this](QObject*, int, int) {
        data_->RegionX = FldAktRef->RegionX();
        data_->RegionY = FldAktRef->RegionY();
    };
    FldAktRefZ->OnClick = [this](QObject*, int, int) { data_->RefZ = FldAktRefZ->RefZ(); };
    // Covers the children that exist at this moment, nested ones included. A control added after
    // this loop would not pass its keys to HandleKey.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    ShowValues();
    // the window speaks the station's language and follows it
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
    // Comes after the rows are hidden and the language is set, as both can change the size needed.
    adjustSize();
}

// Defined here, where TTranslator is a complete type, because the pointer that owns it must be
// able to delete it.
TAktuell::~TAktuell() = default;

// Leaves out Z and D, which follow their expressions through the bindings.
void TAktuell::ShowValues() {
    FldAktF->SetValue(data_->Feed);
    FldAktT->SetValue(data_->ToolType);
    FldCycle->SetValue(data_->Cycle);
    // A correction without a button (outside 0 to 2) leaves the selection unchanged.
    if (QAbstractButton* b = correction_->button(data_->Correction)) b->setChecked(true);
    FldAktRef->SetRegionX(data_->RegionX);
    FldAktRef->SetRegionY(data_->RegionY);
    FldAktRefZ->SetRefZ(data_->RefZ);
}

// Abstand and Radius hide the Z row, so their first usable field is D.
QWidget* TAktuell::FirstField() const {
    if (kind_ == TAktuellKind::Abstand || kind_ == TAktuellKind::Radius) return FldAktD;
    return FldAktZ;
}

void TAktuell::CommitLengths() {
    // the last control: what was typed into Z or D counts at once
    for (TFormelLengField* f : {FldAktZ, FldAktD}) {
        // Considers only the length field that has the focus and was changed; one that does not
        // validate is skipped and its value is not taken over.
        if (!f->hasFocus() || !f->Modified()) continue;
        if (f->Validate() != 0) continue;
        if (f->OnExit) f->OnExit(f);
    }
}

// Returns true when the key is used up. Escape counts as used even without a handler.
bool TAktuell::HandleKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (OnEscape) OnEscape();
        return true;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QWidget* before = QApplication::focusWidget();
        focusNextChild();
        QWidget* after = QApplication::focusWidget();
        // Fields normally hand over their value when left. If Enter finds no other control to go
        // to, or the focus ends up in another window, that exit may not happen here, so the
        // lengths are committed directly.
        if (after == before || (after && before && after->window() != before->window())) CommitLengths();
        return true;
    }
    return false;
}

void TAktuell::keyPressEvent(QKeyEvent* e) {
    if (!HandleKey(e)) QWidget::keyPressEvent(e);
}

bool TAktuell::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the key from the child; other keys go on to it as usual.
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

namespace {

// Shown, a window belongs to the editor that showed it and goes with it.
std::array<QPointer<TAktuell>, 7>& Windows() {
    // Indexed by the numeric value of TAktuellKind, so a new kind must stay below 7 or the array
    // must grow. A QPointer turns null when its window is deleted, for instance together with its
    // owner.
    static std::array<QPointer<TAktuell>, 7> windows;
    return windows;
}

}  // namespace

TAktuell* AktuellWindow(TAktuellKind kind) {
    if (kind == TAktuellKind::None) return nullptr;
    auto& slot = Windows()[static_cast<size_t>(kind)];
    // An empty slot means never created or already destroyed; both cases build a new window.
    if (!slot) slot = new TAktuell(kind);
    return slot.data();
}

void FreeAktuellWindows() {
    // Deleting a null pointer does nothing, and the slots clear themselves, so a later
    // AktuellWindow call starts afresh.
    for (auto& w : Windows()) delete w.data();
}

void ShowAktuellAt(TAktuellKind kind, QWidget* area, std::function<void()> onEscape) {
    TAktuell* w = AktuellWindow(kind);
    if (!w) return;
    w->OnEscape = std::move(onEscape);
    w->ShowValues();
    // a tool window of the editor: the window manager keeps it above the editor,
    // also when the operator clicks into the drawing
    if (QWidget* owner = area ? area->window() : nullptr; owner && w->parentWidget() != owner) {
        // The flag is passed again because setParent without it would make the window an embedded
        // child. Changing the parent also hides the window, which the isVisible check further down
        // makes good.
        w->setParent(owner, Qt::Tool);
        w->adjustSize();
    }
    if (area) {
        QPoint topRight = area->mapToGlobal(QPoint(area->width(), 0));
        // Aligns the window's right edge with the area's: with that edge at x = 1500 and a frame
        // 220 wide, it goes to x = 1280.
        w->move(topRight.x() - w->frameGeometry().width(), topRight.y());
    }
    if (!w->isVisible()) w->show();
    // Hands the keyboard to the drawing area, so showing the window does not take over the
    // operator's keys.
    if (area) area->setFocus();
}

void HideAktuellWindow(TAktuellKind kind) {
    if (kind == TAktuellKind::None) return;
    auto& slot = Windows()[static_cast<size_t>(kind)];
    if (!slot) return;
    slot->hide();
    // The handler goes with the hiding; each ShowAktuellAt call supplies its own.
    slot->OnEscape = nullptr;
}

}  // namespace kv
