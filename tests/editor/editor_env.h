// Test environment of the entry fields and edit forms: the GUI application, the
// length units with their broadcast, a window that really takes the focus, a
// small formula evaluator and the messages the forms show.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formkit/formfld.h"
#include "foundation/baseobjs.h"
#include "foundation/expvalues.h"
#include "tests/foundation/patience.h"

namespace kv::test {

void EnsureApp();
// Processes the queued events (deferred deletes included).
void Pump();

// Functions for two macro buttons whose routines wreck the document from its
// events: "Waehlen" adds a drilling, puts "Leeren" (which clears the document
// while it holds items) on the selection event and selects the drilling;
// "Immer" puts "Zurueck" (clear, then undo) on the undo event and calls it,
// which fires that event again and again.
std::string WreckingMacros();

// A shown, active window whose layout hosts the widgets under test, so focus
// moves produce real enter and exit events.
class TestWindow {
public:
    TestWindow();
    ~TestWindow();
    QWidget* Widget() { return window_.get(); }
    QVBoxLayout* Layout() { return layout_; }
    QWidget* Host() { return host_; }  // an empty panel an edit form embeds into
    // A field that takes the focus away from the others.
    TFormelField* Other() { return other_; }
    void Show();
    // Focus into `w`, type `text` (after selecting everything), focus out again.
    void Type(QWidget* w, const std::string& text);
    void Focus(QWidget* w);
    void Leave();

private:
    std::unique_ptr<QWidget> window_;
    QVBoxLayout* layout_;
    QWidget* host_;
    TFormelField* other_;
};

// Formula texts of a small fixed table: numbers stay as they are (in the local
// notation), "DX" is 600, "DY" 400, "DX/2" 300, "DX/4" 150, "DX/20" 30, "oops" raises, and
// anything else cannot be evaluated (the empty text).
std::string TableEvaluate(const std::string& text);

// The typed value of an expression ('.' as separator), its formula evaluated.
std::string ValueText(TExpBase* e);

// The messages the forms show, collected instead of shown.
// The messages and errors the forms show, collected instead of shown.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    std::vector<std::string> messages;

private:
    std::function<void(const std::string&)> savedDisplay_;
};

// Saves and restores the unit ids, the local decimal separator and the field
// hooks a test changes.
class FieldEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace kv::test
