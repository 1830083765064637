// The current-values windows of the construction tools: small tool windows at
// the drawing's top right that show and edit depth, feed, diameter, tool type,
// correction, reference region and cycle (the values live in TAktuellData).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "editor/pickctl.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace kv {

class TAktuellData;
class TFormelField;
class TFormelLengField;
class TRefZPanel;
class TRegionPanel;
class TTranslator;
class TUnitLabel;

class TAktuell : public QWidget {
public:
    // The layout of the kind: TAktuellStart, TAktuellKonEl, TAktuellBohrung,
    // TAktuellAbstand and TAktuellRadius differ from the general window only in it.
    explicit TAktuell(TAktuellKind kind, QWidget* parent = nullptr);
    ~TAktuell() override;

    TAktuellKind Kind() const { return kind_; }
    TAktuellData* Data() const { return data_; }
    // Esc in the window (the editor steps the construction back).
    std::function<void()> OnEscape;
    // The values into the controls (after a change from outside).
    void ShowValues();
    // The entry that should take the focus first.
    QWidget* FirstField() const;

    TFormelLengField* FldAktZ;
    TFormelField* FldAktF;
    TFormelLengField* FldAktD;
    TFormelField* FldAktT;
    QGroupBox* FldAktK;
    TRegionPanel* FldAktRef;
    TRefZPanel* FldAktRefZ;
    TFormelField* FldCycle;
    QLabel *LbZ, *LbF, *LbD, *LbT, *LbCycle;
    TUnitLabel *LbZUnit, *LbDUnit;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleKey(QKeyEvent* e);
    void CommitLengths();
    TAktuellKind kind_;
    TAktuellData* data_;
    QButtonGroup* correction_;
    std::unique_ptr<TTranslator> translator_;
};

// The six windows, made on first use (a GUI application must exist). Shown,
// a window is a tool window of the window it is shown for, which keeps it
// above that window and frees it with it.
TAktuell* AktuellWindow(TAktuellKind kind);
void FreeAktuellWindows();
// Puts the window's top right corner at the top right corner of `area`
// (screen coordinates), shows it as a tool window of `area`'s window and
// gives the focus back to `area`.
void ShowAktuellAt(TAktuellKind kind, QWidget* area, std::function<void()> onEscape);
void HideAktuellWindow(TAktuellKind kind);

}  // namespace kv
