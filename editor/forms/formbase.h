// The item edit form framework: the registry from item class to edit form, the
// base form with the parameters every item has (condition, info, priority,
// enabled), its bindings, and the embedding of its panels into the editor.
#pragma once

#include <QGroupBox>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/guarded.h"
#include "foundation/sysutils.h"
#include "foundation/tracked.h"
#include "items/typebase.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kv {

class TTranslator;
class TFormelField;
class TFormelLengField;
class TItemBase;
class TPointRef;
class TRefZPanel;
class TRegionPanel;
class TUnitLabel;
class TUpdateObj;
class TBaseForm;
class TCustomRegionPanel;
class TExpBoolean;
class TExpDouble;
class TExpExtended;
class TExpFeed;
class TExpInteger;
class TExpString;
class TPointBox;
class TPosRef;

// --- registry ------------------------------------------------------------------------------

// An edit form class: its name and its constructor (the form is made a hidden
// child of the owner).
struct TItemFormClass {
    std::string Name;
    std::function<TBaseForm*(QWidget* owner)> Create;
};

// Item class name -> edit form class; names compared without regard to case.
class TItemFormRegistry {
public:
    // Raises "\"<class>\" form registered twice" for a name already present (the first stays).
    void RegisterItemForm(const std::string& itemClassName, TItemFormClass formClass);
    void RegisterItemForm(TItemClass itemClass, TItemFormClass formClass);
    // The form of the item class registered under the type id: "\"<id>\" not
    // registered" without such a class, "\"<class>\" form not registered" without its form.
    const TItemFormClass& FindItemFormClass(int32_t typeId) const;
    const TItemFormClass* Find(const std::string& itemClassName) const;  // none when missing
    int Count() const { return static_cast<int>(entries_.size()); }
    const std::vector<std::pair<std::string, TItemFormClass>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, TItemFormClass>> entries_;  // sorted by name
};

// The program's registry, filled by RegisterItemForms at start-up.
TItemFormRegistry& ItemFormRegistry();
void RegisterItemForm(TItemClass itemClass, TItemFormClass formClass);
const TItemFormClass& FindItemFormClass(int32_t typeId);

template <class TForm>
TItemFormClass FormClassOf(const char* name) {
    return TItemFormClass{name, [](QWidget* owner) -> TBaseForm* { return new TForm(owner); }};
}

// Shows the item's edit form in `parent` (its panels, top to bottom) and gives
// the width and height the form was designed with; false for no item or an
// item without a form (GetFormId negative). Registry errors pass to the caller
// before a form exists; a form whose binding fails is freed before the error
// passes on. `form` receives the new form when asked for.
bool ShowItemForm(TItemBase* item, QWidget* parent, int& width, int& height, TBaseForm** form = nullptr);

// --- bindings list -----------------------------------------------------------------------

// The bindings a form owns. Removing a binding unhooks it at once (its control
// and parameter are free again); the object itself is freed a little later, as
// it may still be running (a stored value can end the form).
class TBindingList {
public:
    explicit TBindingList(QObject* owner) : owner_(owner) {}
    ~TBindingList();
    TBindingList(const TBindingList&) = delete;
    TBindingList& operator=(const TBindingList&) = delete;

    void Add(TUpdateObj* binding);
    void Remove(TUpdateObj* binding);  // a binding not in the list is ignored
    void Clear();
    int Count() const { return static_cast<int>(live_.size()); }
    TUpdateObj* Items(int i) const { return live_.at(static_cast<size_t>(i)); }
    bool Contains(const TUpdateObj* binding) const;

private:
    void Retire(TUpdateObj* binding);
    void FreeRetired();
    void Forget(TObject* binding);  // freed by its parameter
    QObject* owner_;
    std::vector<TUpdateObj*> live_;
    std::vector<TUpdateObj*> retired_;
    bool freeQueued_ = false;
};

// --- the base form -----------------------------------------------------------------------

class TBaseForm : public QWidget {
public:
    explicit TBaseForm(QWidget* owner = nullptr);
    ~TBaseForm() override;

    // Controls.
    QWidget* Container;      // item-specific controls
    QWidget* PnlCondition;   // the parameters of every item
    TFormelField* FldCondition;
    QLineEdit* FldInfo;
    QSpinBox* FldPriority;
    QCheckBox* FldEnabled;
    QLabel* LbPriority;
    std::unique_ptr<TTranslator> MultLang1;  // the form's translation

    TItemBase* Item() const { return item_; }
    TBindingList& Bindings() { return bindings_; }
    const std::string& Caption() const { return caption_; }

    // --- virtual operations ---
    virtual void EmbedInto(QWidget* parent, int& width, int& height);
    virtual void BindItem();
    virtual void UnbindItem();

    void SetItem(TItemBase* item);
    // The item's removal notification: the panels come back, the item is let go
    // and the form is freed later (it may be inside one of its own handlers).
    void ReleaseForm(TObject* sender);
    bool Released() const { return released_; }

    // Bindings of the item's parameters (each shows its value at once).
    void BindLeng(TExpDouble* e, TFormelField* f);
    void BindInt(TExpInteger* e, TFormelField* f);
    void BindDbl(TExpDouble* e, TFormelField* f);
    void BindExt(TExpExtended* e, TFormelField* f);
    void BindPercent(TExpFeed* e, TFormelField* f);
    void BindString(TExpString* e, TFormelField* f);
    void BindRef(TPosRef* r, TCustomRegionPanel* panel);
    // A point on a point box: X, Y and the XY references, Z and its reference
    // when the box shows them.
    void BindPointBox(TPointRef* point, TPointBox* box);
    void AddUpdate(TUpdateObj* binding) { bindings_.Add(binding); }
    void RemoveUpdate(TUpdateObj* binding) { bindings_.Remove(binding); }
    void AddPointUpdates(TPointRef* point, TFormelField* x, TFormelField* y, TFormelField* z,
                         TRegionPanel* refXY, TRefZPanel* refZ);

    // Control makers: every control named, so a test or a translation finds it.
    static TFormelField* NewField(QWidget* parent, const char* name, const std::string& mask = "#####0",
                                  Extended delta = 1);
    static TFormelLengField* NewLengField(QWidget* parent, const char* name, TUnitLabel** unitLabel = nullptr);
    static QLabel* NewLabel(QWidget* parent, const std::string& text, const char* name = nullptr);
    // A row of a field grid: caption, field, and for a length field its unit label.
    static void AddRow(QGridLayout* grid, int row, const std::string& caption, QWidget* field,
                       QWidget* unit = nullptr);

    // Translates the form into the current language (after construction).
    virtual void FormCreate();
    void BtnTranslateClick();

protected:
    void SetCaption(const std::string& caption);
    // The item as the form's own class; raises EInvalidCast for another class.
    template <class T>
    T* ItemAs() const {
        auto* t = dynamic_cast<T*>(item_.Get());
        if (!t) throw EInvalidCast("Invalid class typecast");
        return t;
    }
    // A field without a binding evaluates what is typed like the item's formulas.
    void EvaluateWithItem(TFormelField* f);
    // Connects a control's signal to a handler that runs guarded (an error is
    // shown, never thrown through the event loop).
    template <class Sender, class Signal, class F>
    void Handle(Sender* sender, Signal signal, F handler) {
        QObject::connect(sender, signal, this, [this, handler](auto&&... args) {
            Guarded(nullptr, true, [&] { handler(args...); });
        });
    }
    void HidePriority();         // label and field of the priority
    void HidePrioritySpinner();  // the spinner only
    virtual void FldInfoChange();

    bool binding_ = false;  // controls are being set from the item: their handlers store nothing

private:
    void FldPriorityChange(int value);
    void FldEnabledClick(bool checked);
    void ItemDestroyed();
    void GiveBackPanels();

    TWatched<TItemBase> item_;
    TBindingList bindings_;
    std::unique_ptr<TUpdateObj> itemWatch_;  // lives in the item's subscriptions while bound
    std::string caption_;
    bool released_ = false;
    QWidget* host_ = nullptr;
};

// --- point boxes -----------------------------------------------------------------------------

// A group box of a point: X, Y, Z length fields with unit labels, the XY region
// panel and the Z reference panel; a double click on the box (or, where asked,
// on a coordinate label) calls OnDblClick.
class TPointBox : public QGroupBox {
public:
    TPointBox(QWidget* parent, const std::string& caption, const std::string& prefix);
    TFormelLengField* FldX;
    TFormelLengField* FldY;
    TFormelLengField* FldZ;
    TUnitLabel* UnitX;
    TUnitLabel* UnitY;
    TUnitLabel* UnitZ;
    QLabel* LbX;
    QLabel* LbY;
    QLabel* LbZ;
    TRegionPanel* RefXY;
    TRefZPanel* RefZ;
    std::function<void()> OnDblClick;
    // Hides the Z row and the Z reference panel (cup positions, rotation points).
    void HideZ();
    // The coordinate labels answer a double click too.
    void LabelsTakeDblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace kv
