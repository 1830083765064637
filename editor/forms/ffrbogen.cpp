/*
 * Edits an arc that can be defined in four ways, chosen in a header. All input boxes are built
 * once; BindArc hides them, then shows and binds those the current definition uses. Choosing
 * another section removes the definition's bindings, converts the item and binds again. The
 * bindings made by the base form stay in place throughout, with arcFrom_ marking where the arc's
 * own begin.
 */
#include "editor/forms/ffrbogen.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QRadioButton>

#include "editor/forms/formparts.h"
#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/typecnt1.h"

namespace kv {

TContourArc::TContourArc(QWidget* owner) : TBaseForm(owner) {
    SetCaption("Fräsbogen");
    auto* lay = Container->layout();
    // The section index is the definition type, 0 to 3, as passed to ConvertDeftype and returned
    // by DefType.
    Header = new THeaderSections(Container, "Header", {"P0/P1/R", "P0/PM/Phi", "PM/R/Phi", "P0/P1/P2"});
    lay->addWidget(Header);

    TFieldGrid g(Container);
    FieldDepth = g.Leng("FieldDepth", "Tiefe :");
    FieldRefZ = new TRefZPanel(g.Panel);
    FieldRefZ->setObjectName(QStringLiteral("FieldRefZ"));
    g.Grid->addWidget(FieldRefZ, 0, 3, 3, 1, Qt::AlignTop);
    FieldTurns = g.Number("FieldTurns", "Umläufe :");
    FldFeed = g.Number("FldFeed", "Vorschub :", "#####0", 10);
    FieldLarge = new QCheckBox(QStringLiteral("> 180° :"), g.Panel);
    FieldLarge->setObjectName(QStringLiteral("FieldLarge"));
    FieldLarge->setLayoutDirection(Qt::RightToLeft);  // the caption before the box
    g.AddWide(FieldLarge);

    FieldClock = NewSenseBox(Container, " Richtung ", "FieldClock", &FieldClockCw, &FieldClockCcw);

    // the definition's boxes in their designed order; each type shows some of them
    auto box = [&](const char* caption, const char* prefix, const char* name) {
        auto* b = new TPointBox(Container, caption, prefix);
        b->setObjectName(QString::fromLatin1(name));
        b->HideZ();
        lay->addWidget(b);
        // The point is looked up at the click, because the definition behind a box changes with
        // the type. Without a last end point nothing happens.
        b->OnDblClick = [this, b] {
            if (TPointRef* p = BoxPoint(b); p && LastEndPoint) p->Assign(LastEndPoint);
        };
        return b;
    };
    BoxStart = box(" Startpunkt ", "FldP0", "BoxStart");
    BoxCenter = box(" Mittelpunkt ", "FldPM", "BoxCenter");
    BoxMid = box(" Bogenpunkt ", "FldP1", "BoxMid");
    BoxEnd = box(" Endpunkt ", "FldP2", "BoxEnd");
    PnlAngle = new QWidget(Container);
    PnlAngle->setObjectName(QStringLiteral("PnlAngle"));
    new QVBoxLayout(PnlAngle);
    PnlAngle->layout()->setContentsMargins(0, 0, 0, 0);
    TFieldGrid a(PnlAngle);
    FldAngle = a.Number("FldAngle", "Winkel :", "###0.000");
    lay->addWidget(PnlAngle);
    BoxAngles = new QGroupBox(QStringLiteral(" Winkel "), Container);
    BoxAngles->setObjectName(QStringLiteral("BoxAngles"));
    new QVBoxLayout(BoxAngles);
    BoxAngles->layout()->setContentsMargins(4, 2, 4, 4);
    TFieldGrid w(BoxAngles);
    FldAngle0 = w.Number("FldAngle0", "Start :", "###0.000");
    FldAngle1 = w.Number("FldAngle1", "Ende :", "###0.000");
    lay->addWidget(BoxAngles);
    PnlRadius = new QWidget(Container);
    PnlRadius->setObjectName(QStringLiteral("PnlRadius"));
    new QVBoxLayout(PnlRadius);
    PnlRadius->layout()->setContentsMargins(0, 0, 0, 0);
    TFieldGrid r(PnlRadius);
    FldRadius = r.Leng("FldRadius", "Radius :");
    lay->addWidget(PnlRadius);
    HidePrioritySpinner();

    Header->OnSectionClick = [this](int type) { HeaderSectionClick(type); };
    // Connected to clicked, which setChecked does not emit, so loading the buttons in BindArc
    // writes nothing back into the item.
    Handle(FieldClockCw, &QRadioButton::clicked, [this](bool) { FieldClockClick(true); });
    Handle(FieldClockCcw, &QRadioButton::clicked, [this](bool) { FieldClockClick(false); });
    Handle(FieldLarge, &QCheckBox::clicked, [this](bool on) {
        // Only definition type 0 has the large-arc switch; for the others the cast gives null and
        // the click is ignored.
        if (auto* d = dynamic_cast<TArcDef0*>(Arc()->ArcDef())) d->Large()->SetValue(on);
    });
}

TItemArc* TContourArc::Arc() const { return ItemAs<TItemArc>(); }

void TContourArc::BindItem() {
    TBaseForm::BindItem();
    // Remembers how many bindings the base made. With 2 of them, UnbindArc later removes from the
    // end until 2 are left.
    arcFrom_ = Bindings().Count();
    BindArc();
}

void TContourArc::UnbindArc() {
    while (Bindings().Count() > arcFrom_) RemoveUpdate(Bindings().Items(Bindings().Count() - 1));
}

// Needs the old arc bindings gone, since it adds a full new set. The feed belongs to the item, not
// the definition, but is bound here too and so is renewed with the rest.
void TContourArc::BindArc() {
    rebinding_ = true;
    TItemArc* it = Arc();
    for (QWidget* w : std::initializer_list<QWidget*>{BoxStart, BoxCenter, BoxMid, BoxEnd, PnlAngle, BoxAngles,
                                                      PnlRadius, FieldClock, FieldLarge})
        w->hide();
    TArcBase* def = it->ArcDef();
    BindLeng(def->Tiefe1(), FieldDepth);
    // One depth value serves two controls: its length goes to the field, its reference to the
    // panel.
    BindRef(def->Tiefe1(), FieldRefZ);
    BindInt(def->Turns(), FieldTurns);
    BindPercent(it->Feed(), FldFeed);
    auto show = [this](TPointBox* box, TPointRef* point) {
        BindPointBox(point, box);
        box->show();
    };
    const int type = it->DefType();
    // The definition's class decides which boxes appear; type 2, for example, shows the centre,
    // both angles and the radius, but no start or end point.
    if (auto* d0 = dynamic_cast<TArcDef0*>(def)) {
        show(BoxStart, d0->PStart());
        show(BoxEnd, d0->PEnd());
        BindLeng(d0->Radius(), FldRadius);
        PnlRadius->show();
        FieldLarge->setChecked(d0->Large()->GetValue());
        FieldLarge->show();
    } else if (auto* d1 = dynamic_cast<TArcDef1*>(def)) {
        show(BoxStart, d1->PStart());
        show(BoxCenter, d1->PCenter());
        BindDbl(d1->Grad(), FldAngle);
        PnlAngle->show();
    } else if (auto* d2 = dynamic_cast<TArcDef2*>(def)) {
        show(BoxCenter, d2->PCenter());
        BindDbl(d2->Grad0(), FldAngle0);
        BindDbl(d2->Grad1(), FldAngle1);
        BoxAngles->show();
        BindLeng(d2->Radius(), FldRadius);
        PnlRadius->show();
    } else if (auto* d3 = dynamic_cast<TArcDef3*>(def)) {
        show(BoxStart, d3->PStart());
        show(BoxMid, d3->PMid());
        show(BoxEnd, d3->PEnd());
    }
    // Three points already fix which way the arc runs, so type 3 gets no direction choice.
    if (type <= 2) {
        FieldClockCw->setChecked(def->Clock());
        FieldClockCcw->setChecked(!def->Clock());
        FieldClock->show();
    }
    // Done while rebinding_ is still set, so a section click set off by the selection is ignored.
    Header->Select(type);
    rebinding_ = false;
}

// Gives null for a box the current definition does not use, such as BoxEnd with type 1, so callers
// must check.
TPointRef* TContourArc::BoxPoint(TPointBox* box) const {
    if (!Item()) return nullptr;
    TArcBase* def = Arc()->ArcDef();
    if (auto* d0 = dynamic_cast<TArcDef0*>(def)) return box == BoxStart ? d0->PStart() : box == BoxEnd ? d0->PEnd() : nullptr;
    if (auto* d1 = dynamic_cast<TArcDef1*>(def))
        return box == BoxStart ? d1->PStart() : box == BoxCenter ? d1->PCenter() : nullptr;
    if (auto* d2 = dynamic_cast<TArcDef2*>(def)) return box == BoxCenter ? d2->PCenter() : nullptr;
    if (auto* d3 = dynamic_cast<TArcDef3*>(def))
        return box == BoxStart ? d3->PStart() : box == BoxMid ? d3->PMid() : box == BoxEnd ? d3->PEnd() : nullptr;
    return nullptr;
}

// Choosing the section already in force leaves the item and its bindings alone.
void TContourArc::HeaderSectionClick(int type) {
    if (rebinding_) return;
    TItemArc* it = Arc();
    if (type == it->DefType()) return;
    // the bindings of the old definition go before the definition does
    UnbindArc();
    try {
        it->ConvertDeftype(type);
    } catch (...) {
        // If the conversion fails, the definition the item then holds is bound again, so the form
        // does not stay without bindings, and the error goes on to the caller.
        BindArc();
        throw;
    }
    BindArc();
}

void TContourArc::FieldClockClick(bool clockwise) {
    TArcBase* def = Arc()->ArcDef();
    // Sets the direction only when it differs, so clicking the button already chosen does not
    // touch the item.
    if (def->Clock() != clockwise) def->SetClock(clockwise);
}

void RegisterFfrbogen() { RegisterItemForm(TItemArc::StaticItemClass(), FormClassOf<TContourArc>("TContourArc")); }

}  // namespace kv
