/*
 * Finds the edit form for an item's class, builds it, binds its controls to the item and moves its
 * panels into the editor's widget. ShowItemForm drives this in a fixed order: lookup, Create,
 * FormCreate, SetItem, EmbedInto. While bound, the form keeps its bindings in a TBindingList and
 * has two hooks on the item, OnRemove and a watch object, which report that the item is going.
 * Either way the panels return to the form, the item is let go and the form is freed later by the
 * event loop.
 */
#include "editor/forms/formbase.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

#include "formkit/formdata.h"
#include "formkit/formfld.h"
#include "formkit/multlang.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "items/itemregistry.h"

namespace kv {

// --- registry ------------------------------------------------------------------------------

namespace {

// The order of entries_. It ignores case as SameText does, so the binary searches and the equality
// tests after them agree.
bool NameLess(const std::pair<std::string, TItemFormClass>& e, const std::string& name) {
    return CompareText(e.first, name) < 0;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// Inserts at the lower bound, which keeps entries_ sorted without a separate sort. A name that
// differs from an entry in case alone counts as a duplicate and throws before anything is changed.
void TItemFormRegistry::RegisterItemForm(const std::string& itemClassName, TItemFormClass formClass) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), itemClassName, NameLess);
    if (it != entries_.end() && SameText(it->first, itemClassName))
        throw Exception(Quoted(itemClassName) + " form registered twice");
    entries_.insert(it, {itemClassName, std::move(formClass)});
}

void TItemFormRegistry::RegisterItemForm(TItemClass itemClass, TItemFormClass formClass) {
    KV_CHECK(itemClass != nullptr);
    RegisterItemForm(std::string(itemClass->Name), std::move(formClass));
}

const TItemFormClass* TItemFormRegistry::Find(const std::string& itemClassName) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), itemClassName, NameLess);
    if (it != entries_.end() && SameText(it->first, itemClassName)) return &it->second;
    return nullptr;
}

// Goes from type id to item class through ItemRegistry, then from class name to form; a missing
// ItemRegistry is reported like an unknown id. The reference points into entries_, so a later
// registration can invalidate it.
const TItemFormClass& TItemFormRegistry::FindItemFormClass(int32_t typeId) const {
    TItemClass cls = ItemRegistry ? ItemRegistry->IdToClass(typeId) : nullptr;
    if (!cls) throw Exception(Quoted(IntToStr(typeId)) + " not registered");
    const TItemFormClass* f = Find(cls->Name);
    if (!f) throw Exception(Quoted(cls->Name) + " form not registered");
    return *f;
}

// Built on the first call, so it is ready even for a registration that runs during static
// initialisation.
TItemFormRegistry& ItemFormRegistry() {
    static TItemFormRegistry registry;
    return registry;
}

void RegisterItemForm(TItemClass itemClass, TItemFormClass formClass) {
    ItemFormRegistry().RegisterItemForm(itemClass, std::move(formClass));
}

const TItemFormClass& FindItemFormClass(int32_t typeId) { return ItemFormRegistry().FindItemFormClass(typeId); }

bool ShowItemForm(TItemBase* item, QWidget* parent, int& width, int& height, TBaseForm** form) {
    if (form) *form = nullptr;
    if (!item) return false;
    const int32_t id = item->GetFormId();
    if (id < 0) return false;
    const TItemFormClass& cls = FindItemFormClass(id);
    TBaseForm* f = cls.Create(parent);
    try {
        // Translation, binding and embedding follow construction because they call virtual
        // methods, which reach the derived form once it is complete.
        f->FormCreate();
        f->SetItem(item);
        f->EmbedInto(parent, width, height);
    } catch (...) {
        // no half-bound form stays behind: the caller shows the error and edits nothing
        f->SetItem(nullptr);
        // SetItem(nullptr) has run the derived UnbindItem while the form was still whole; the
        // destructor could reach the base version at most.
        delete f;
        throw;
    }
    if (form) *form = f;
    return true;
}

// --- bindings list -----------------------------------------------------------------------

TBindingList::~TBindingList() {
    Clear();
    FreeRetired();
}

bool TBindingList::Contains(const TUpdateObj* binding) const {
    return std::find(live_.begin(), live_.end(), binding) != live_.end();
}

void TBindingList::Add(TUpdateObj* binding) {
    if (!binding) return;
    // If the parameter frees the binding first, Forget takes the pointer out of both lists, so it
    // is not deleted a second time.
    binding->OnDestroy = [this](TObject* b) { Forget(b); };
    live_.push_back(binding);
}

void TBindingList::Remove(TUpdateObj* binding) {
    auto it = std::find(live_.begin(), live_.end(), binding);
    if (it == live_.end()) return;
    live_.erase(it);
    Retire(binding);
}

void TBindingList::Clear() {
    std::vector<TUpdateObj*> all;
    // Emptying live_ before the loop means that a call back into the list while bindings are being
    // unhooked cannot disturb the iteration.
    all.swap(live_);
    for (TUpdateObj* b : all) Retire(b);
}

// Unhooks the binding now and leaves the deletion to a zero timer, since the binding may be
// further up the call stack. Several bindings retired in one handler share one timer through
// freeQueued_. Without an owner no timer starts and they wait for the destructor.
void TBindingList::Retire(TUpdateObj* binding) {
    if (auto* f = dynamic_cast<TFormUpdate*>(binding))
        f->Unhook();
    else
        binding->RemoveIt();
    retired_.push_back(binding);
    if (!freeQueued_ && owner_) {
        freeQueued_ = true;
        // With owner_ as its context the timer is dropped when the owner dies, so it cannot call
        // into a destroyed list.
        QTimer::singleShot(0, owner_, [this] { FreeRetired(); });
    }
}

void TBindingList::FreeRetired() {
    // Reset before the deletions, so a binding retired while they run queues a new pass.
    freeQueued_ = false;
    std::vector<TUpdateObj*> all;
    all.swap(retired_);
    for (TUpdateObj* b : all) {
        // Cleared so that the deletion does not call Forget for a binding that has already left
        // the lists.
        b->OnDestroy = nullptr;
        delete b;
    }
}

void TBindingList::Forget(TObject* binding) {
    auto same = [binding](TUpdateObj* b) { return static_cast<TObject*>(b) == binding; };
    live_.erase(std::remove_if(live_.begin(), live_.end(), same), live_.end());
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(), same), retired_.end());
}

// --- controls -------------------------------------------------------------------------------

TFormelField* TBaseForm::NewField(QWidget* parent, const char* name, const std::string& mask, Extended delta) {
    auto* f = new TFormelField(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->FormatString = mask;
    f->Delta = delta;
    f->setMinimumWidth(72);
    return f;
}

TFormelLengField* TBaseForm::NewLengField(QWidget* parent, const char* name, TUnitLabel** unitLabel) {
    auto* f = new TFormelLengField(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setMinimumWidth(72);
    auto* u = new TUnitLabel(parent);
    u->setObjectName(QString::fromLatin1(name) + QStringLiteral("Unit"));
    u->setMinimumWidth(16);
    f->SetUnitLabel(u);
    if (unitLabel) *unitLabel = u;
    return f;
}

QLabel* TBaseForm::NewLabel(QWidget* parent, const std::string& text, const char* name) {
    auto* l = new QLabel(QString::fromStdString(text), parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}

void TBaseForm::AddRow(QGridLayout* grid, int row, const std::string& caption, QWidget* field, QWidget* unit) {
    auto* l = NewLabel(grid->parentWidget(), caption);
    l->setBuddy(field);
    grid->addWidget(l, row, 0);
    grid->addWidget(field, row, 1);
    // A length field brings its own unit label from NewLengField, so callers need not pass it;
    // other fields leave column 2 empty unless a unit is given.
    if (!unit)
        if (auto* lf = dynamic_cast<TFormelLengField*>(field)) unit = lf->UnitLabel();
    if (unit) grid->addWidget(unit, row, 2);
}

// --- TBaseForm ---------------------------------------------------------------------------

TBaseForm::TBaseForm(QWidget* owner) : QWidget(owner), bindings_(this) {
    // The form window itself stays hidden; EmbedInto later takes its two panels out and shows them
    // inside the editor.
    hide();
    Container = new QWidget(this);
    Container->setObjectName(QStringLiteral("Container"));
    auto* cl = new QVBoxLayout(Container);
    cl->setContentsMargins(4, 2, 4, 2);
    cl->setSpacing(4);

    PnlCondition = new QWidget(this);
    PnlCondition->setObjectName(QStringLiteral("PnlCondition"));
    auto* g = new QGridLayout(PnlCondition);
    g->setContentsMargins(4, 4, 4, 2);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(3);
    FldCondition = NewField(PnlCondition, "FldCondition", "0");
    FldInfo = new QLineEdit(PnlCondition);
    FldInfo->setObjectName(QStringLiteral("FldInfo"));
    FldPriority = new QSpinBox(PnlCondition);
    FldPriority->setObjectName(QStringLiteral("FldPriority"));
    FldPriority->setRange(0, 32767);
    FldPriority->setMinimumWidth(72);
    FldEnabled = new QCheckBox(QStringLiteral("aktiv"), PnlCondition);
    FldEnabled->setObjectName(QStringLiteral("FldEnabled"));
    g->addWidget(NewLabel(PnlCondition, "Bedingung:"), 0, 0);
    g->addWidget(FldCondition, 0, 1, 1, 2);
    g->addWidget(NewLabel(PnlCondition, "Info:"), 1, 0);
    g->addWidget(FldInfo, 1, 1, 1, 2);
    LbPriority = NewLabel(PnlCondition, "Priorität:", "LbPriority");
    g->addWidget(LbPriority, 2, 0);
    g->addWidget(FldPriority, 2, 1);
    g->addWidget(FldEnabled, 2, 2);
    g->setColumnStretch(1, 1);

    // valueChanged also fires when BindItem calls setValue, which is why the handler tests
    // binding_. textEdited and clicked, used below, fire on user actions and not on setText or
    // setChecked.
    connect(FldPriority, &QSpinBox::valueChanged, this, [this](int v) { Guarded(nullptr, true, [&] { FldPriorityChange(v); }); });
    connect(FldInfo, &QLineEdit::textEdited, this, [this] { Guarded(nullptr, true, [&] { FldInfoChange(); }); });
    connect(FldEnabled, &QCheckBox::clicked, this, [this](bool on) { Guarded(nullptr, true, [&] { FldEnabledClick(on); }); });
}

// Derived parts are gone by now, so this call runs TBaseForm::UnbindItem and no override. The
// panels are then taken back from the host, so that they are deleted as children of the form and
// do not stay behind in the editor.
TBaseForm::~TBaseForm() {
    if (item_) {
        UnbindItem();
        item_ = nullptr;
    }
    GiveBackPanels();
}

// Not part of the constructor, because the controls of a derived form do not exist there yet. The
// translator is made once; a repeated call just sets the language again.
void TBaseForm::FormCreate() {
    if (!MultLang1) MultLang1 = std::make_unique<TTranslator>(this);
    MultLang1->SetLanguage(ProgramLanguage()->Name);
}

void TBaseForm::BtnTranslateClick() {
    if (!SystemRec.LangEdit) return;
    if (!MultLang1) MultLang1 = std::make_unique<TTranslator>(this);
    if (MultLang1->EditTranslations(this)) MultLang1->SetLanguage(ProgramLanguage()->Name);
}

void TBaseForm::SetCaption(const std::string& caption) {
    caption_ = caption;
    setWindowTitle(QString::fromStdString(caption));
}

void TBaseForm::HidePriority() {
    LbPriority->hide();
    FldPriority->hide();
}

void TBaseForm::HidePrioritySpinner() { FldPriority->setButtonSymbols(QAbstractSpinBox::NoButtons); }

// The width is the larger of the two panels' hints, while the height is that of Container alone:
// hints of 200x150 for Container and 240x90 for PnlCondition give 240 and 150. Without a parent
// the sizes are still set, but nothing is moved.
void TBaseForm::EmbedInto(QWidget* parent, int& width, int& height) {
    Container->adjustSize();
    const QSize designed = Container->sizeHint().expandedTo(PnlCondition->sizeHint());
    width = designed.width();
    height = Container->sizeHint().height();
    if (!parent) return;
    auto* lay = qobject_cast<QBoxLayout*>(parent->layout());
    // A parent whose layout is not a box layout loses it and gets a vertical one. Its stretch
    // stays behind the panels inserted at 0 and 1 and pushes them to the top.
    if (!lay) {
        delete parent->layout();
        lay = new QVBoxLayout(parent);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        lay->addStretch(1);
    }
    lay->insertWidget(0, PnlCondition);
    lay->insertWidget(1, Container);
    PnlCondition->show();
    Container->show();
    host_ = parent;
}

// host_ is set just while the panels are embedded, so a second call returns at once. A panel that
// already has the form as its parent is left alone.
void TBaseForm::GiveBackPanels() {
    if (!host_) return;
    host_ = nullptr;
    for (QWidget* w : {Container, PnlCondition}) {
        if (w->parentWidget() != this) {
            if (auto* lay = w->parentWidget() ? w->parentWidget()->layout() : nullptr) lay->removeWidget(w);
            w->hide();
            w->setParent(this);
        }
    }
}

// The old item is unbound while item_ still points to it, and the new one is stored before
// BindItem, which reads item_. Null just unbinds.
void TBaseForm::SetItem(TItemBase* item) {
    if (item_) UnbindItem();
    item_ = item;
    if (item_) BindItem();
}

// Overrides must call this for the hooks on the item and the common fields. The handler holds a
// QPointer, so it does nothing if the form has been deleted before the item's removal.
void TBaseForm::BindItem() {
    QPointer<TBaseForm> self(this);
    item_->OnRemove = [self](TItemBase* sender) {
        // this handler is cleared while it runs: nothing of it is touched afterwards
        if (TBaseForm* f = self.data()) f->ReleaseForm(sender);
    };
    // Reports the destruction of an item that sends no removal notice. The item's list holds a
    // plain pointer to it while the form owns it, so it must leave that list before the form frees
    // it.
    itemWatch_ = std::make_unique<TUpdateObj>();
    itemWatch_->OnDestroy = [this](TObject*) { ItemDestroyed(); };
    item_->AddUpdate(itemWatch_.get());
    AddUpdate(NewBinding<TExpBoolUpdate>(item_->Existance(), FldCondition));
    // From here to the reset the change handlers store nothing. A priority outside the spin box
    // range of 0 to 32767 is therefore shown clamped without being written back to the item.
    binding_ = true;
    FldInfo->setText(QString::fromStdString(item_->PlainInfo()));
    FldEnabled->setChecked(item_->Enabled);
    FldPriority->setValue(item_->Priority);
    binding_ = false;
}

void TBaseForm::UnbindItem() {
    if (item_) item_->OnRemove = nullptr;
    if (itemWatch_) {
        // Cleared before the reset, or freeing the watch would look like the destruction of the
        // item and run ItemDestroyed.
        itemWatch_->OnDestroy = nullptr;
        itemWatch_.reset();  // leaves the item's subscriptions
    }
    bindings_.Clear();
}

void TBaseForm::ReleaseForm(TObject* sender) {
    if (released_) return;
    // Set before the rest, so that a second notice arriving during the release finds nothing to
    // do. The deletion is deferred because a handler of this form may still be running.
    released_ = true;
    GiveBackPanels();
    SetItem(nullptr);
    deleteLater();
}

void TBaseForm::ItemDestroyed() {
    // The item is being freed without its removal notice: let go of it without touching it.
    itemWatch_.release();  // its list frees it
    // With item_ null, neither SetItem nor the destructor will call UnbindItem, which would write
    // to the item being freed.
    item_ = nullptr;
    bindings_.Clear();
    if (released_) return;
    released_ = true;
    GiveBackPanels();
    deleteLater();
}

void TBaseForm::FldPriorityChange(int value) {
    if (!binding_ && item_) item_->SetPriority(value);
}

void TBaseForm::FldInfoChange() {
    if (binding_ || !item_) return;
    // Info is written directly here, so Changed has to be called by hand to report the edit.
    item_->Info = FldInfo->text().toStdString();
    item_->Changed();
}

void TBaseForm::FldEnabledClick(bool checked) {
    if (!binding_ && item_) item_->SetEnabled(checked);
}

// Each of these wraps a parameter and a control in a binding owned by bindings_, which UnbindItem
// clears. BindLeng and BindDbl take the same parameter type; the first treats it as a length, the
// second as a plain number.
void TBaseForm::BindLeng(TExpDouble* e, TFormelField* f) { AddUpdate(NewBinding<TExpLengUpdate>(e, f)); }
void TBaseForm::BindInt(TExpInteger* e, TFormelField* f) { AddUpdate(NewBinding<TExpIntUpdate>(e, f)); }
void TBaseForm::BindDbl(TExpDouble* e, TFormelField* f) { AddUpdate(NewBinding<TExpDblUpdate>(e, f)); }
void TBaseForm::BindExt(TExpExtended* e, TFormelField* f) { AddUpdate(NewBinding<TExpExtUpdate>(e, f)); }
void TBaseForm::BindPercent(TExpFeed* e, TFormelField* f) { AddUpdate(NewBinding<TExpPercentUpdate>(e, f)); }
void TBaseForm::BindString(TExpString* e, TFormelField* f) { AddUpdate(NewBinding<TExpStringUpdate>(e, f)); }
void TBaseForm::BindRef(TPosRef* r, TCustomRegionPanel* panel) { AddUpdate(NewBinding<TPosRefUpdate>(r, panel)); }

void TBaseForm::BindPointBox(TPointRef* point, TPointBox* box) {
    // isHidden tells whether HideZ was called on the box. isVisible would be false for every field
    // here, as the form is bound before it is shown.
    const bool z = !box->FldZ->isHidden();
    AddPointUpdates(point, box->FldX, box->FldY, z ? box->FldZ : nullptr, box->RefXY,
                    box->RefZ->isHidden() ? nullptr : box->RefZ);
}

void TBaseForm::EvaluateWithItem(TFormelField* f) {
    // through the item, as its own formulas are (expression mode, its unit names and variables)
    f->OnEvaluate = [this](const std::string& text) { return item_ ? item_->Evaluate(text) : text; };
}

void TBaseForm::AddPointUpdates(TPointRef* point, TFormelField* x, TFormelField* y, TFormelField* z,
                                TRegionPanel* refXY, TRefZPanel* refZ) {
    if (!point) return;
    if (refXY) AddUpdate(NewBinding<TPointRefUpdate>(point, refXY));
    if (refZ) AddUpdate(NewBinding<TPointRefUpdate>(point, refZ));
    TFormelField* fields[3] = {x, y, z};
    // Pos counts from 1, so X, Y and Z are Pos(1) to Pos(3). A null field is skipped: a box
    // without Z gets bindings for Pos(1) and Pos(2) alone.
    for (int i = 0; i < 3; ++i)
        if (fields[i]) AddUpdate(NewBinding<TExpLengUpdate>(point->Pos(i + 1), fields[i]));
}

// --- TPointBox ---------------------------------------------------------------------------

TPointBox::TPointBox(QWidget* parent, const std::string& caption, const std::string& prefix)
    : QGroupBox(QString::fromStdString(caption), parent) {
    auto* g = new QGridLayout(this);
    g->setContentsMargins(4, 2, 4, 4);
    g->setHorizontalSpacing(3);
    g->setVerticalSpacing(2);
    // The prefix makes the object names: "FldP0" gives FldP0X, its unit label FldP0XUnit, and
    // FldP0RefXY for the region panel.
    FldX = TBaseForm::NewLengField(this, (prefix + "X").c_str(), &UnitX);
    FldY = TBaseForm::NewLengField(this, (prefix + "Y").c_str(), &UnitY);
    FldZ = TBaseForm::NewLengField(this, (prefix + "Z").c_str(), &UnitZ);
    LbX = new QLabel(QStringLiteral("X :"), this);
    LbY = new QLabel(QStringLiteral("Y :"), this);
    LbZ = new QLabel(QStringLiteral("Z :"), this);
    RefXY = new TRegionPanel(this);
    RefXY->setObjectName(QString::fromStdString(prefix + "RefXY"));
    RefZ = new TRefZPanel(this);
    RefZ->setObjectName(QString::fromStdString(prefix + "RefZ"));
    QLabel* labels[3] = {LbX, LbY, LbZ};
    TFormelLengField* fields[3] = {FldX, FldY, FldZ};
    TUnitLabel* units[3] = {UnitX, UnitY, UnitZ};
    for (int r = 0; r < 3; ++r) {
        labels[r]->setBuddy(fields[r]);
        g->addWidget(labels[r], r, 0);
        g->addWidget(fields[r], r, 1);
        g->addWidget(units[r], r, 2);
    }
    // Both reference panels span the three coordinate rows, in columns 3 and 4.
    g->addWidget(RefXY, 0, 3, 3, 1, Qt::AlignTop);
    g->addWidget(RefZ, 0, 4, 3, 1, Qt::AlignTop);
    g->setColumnStretch(1, 1);
}

// Call it before BindPointBox, which looks at the hidden state once to decide whether Z and its
// reference get bindings.
void TPointBox::HideZ() {
    for (QWidget* w : {static_cast<QWidget*>(LbZ), static_cast<QWidget*>(FldZ), static_cast<QWidget*>(UnitZ),
                       static_cast<QWidget*>(RefZ)})
        w->hide();
}

void TPointBox::LabelsTakeDblClick() {
    for (QLabel* l : {LbX, LbY, LbZ}) l->installEventFilter(this);
}

void TPointBox::mouseDoubleClickEvent(QMouseEvent* e) {
    QGroupBox::mouseDoubleClickEvent(e);
    if (OnDblClick) Guarded(nullptr, true, [this] { OnDblClick(); });
}

bool TPointBox::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick && OnDblClick) {
        Guarded(nullptr, true, [this] { OnDblClick(); });
        // Consumes the event; otherwise it could travel on from the label to the box and run
        // OnDblClick twice.
        return true;
    }
    return QGroupBox::eventFilter(watched, e);
}

}  // namespace kv
