// Test helpers for the operator forms: a form that records every hook the
// PLC side calls, a stand-in control interface that answers from tables and
// records what the forms ask of it, the settings the forms read, screenshots,
// a modal window answered, and a fixture with the forms against the control
// simulator.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "operator/fjobbase2.h"
#include "tests/operator/linkfixture.h"

class QWidget;

namespace kv::test {

// Runs the step once a modal window of the type is up (a modal dialog runs
// its own loop, so the step comes from a timer) and active. A step that never comes
// closes whatever modal window is up after a minute, so a test fails
// rather than waits for ever.
template <class TWindow>
void WhenModal(std::function<void(TWindow*)> step) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, step, ticks] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* w = dynamic_cast<TWindow*>(modal);
        // the keyboard reaches a window once it is active
        if (w && w->isVisible() && !w->isActiveWindow() && ++*ticks % 25 == 0) w->activateWindow();
        if (!w || !w->isVisible() || !w->isActiveWindow()) {
            if (++*ticks < kPatienceMs / 20) return;
            ADD_FAILURE() << "no such modal window came up" << (modal ? " but " + std::string(modal->metaObject()->className()) + " " + modal->windowTitle().toStdString() : std::string());
            if (modal) modal->close();
        } else {
            step(w);
        }
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

// A production form that writes down every hook call, as "DoTableMode(1,2)".
class HookForm : public TJobBaseForm2 {
public:
    std::vector<std::string> hooks;
    bool Has(const std::string& call) const;
    void Rec(const char* name, std::initializer_list<int> args);

#define KV_REC1(Name) \
    void Name(bool v) override { Rec(#Name, {v}); TJobBaseForm2::Name(v); }
#define KV_REC2(Name) \
    void Name(int a, bool v) override { Rec(#Name, {a, v}); TJobBaseForm2::Name(a, v); }
    KV_REC1(DoServiceMode) KV_REC1(DoLaserMode) KV_REC1(DoG0Max) KV_REC1(DoSingleBlock)
    KV_REC1(DoPLC102Bit0) KV_REC1(DoPLC102Bit1) KV_REC1(DoPLC102Bit2) KV_REC1(DoPLC102Bit3)
    KV_REC1(DoPLC102Bit7) KV_REC1(DoPLC103Bit0) KV_REC1(DoPLC104Bit0) KV_REC1(DoPLC103Bit1)
    KV_REC1(DoPLC104Bit1) KV_REC1(DoToolChange) KV_REC1(DoPLC105Bit7) KV_REC1(DoPickUpOpen)
    KV_REC1(DoMagazineFront) KV_REC1(DoSupport) KV_REC1(DoResetTables) KV_REC1(DoPLC108Bit6)
    KV_REC1(DoTableCoupling) KV_REC1(DoPLC114Bit7)
    KV_REC2(DoIncrement) KV_REC2(DoPickUpPlace) KV_REC2(DoPLC127Bit) KV_REC2(DoMetatisch)
    KV_REC2(DoReclampHand) KV_REC2(DoReclampAuto) KV_REC2(DoPLC107Bit6) KV_REC2(DoLoading)
    KV_REC2(DoTemplate) KV_REC2(DoStopEndPositionCheck) KV_REC2(DoMill) KV_REC2(DoSaw)
    KV_REC2(DoProbe) KV_REC2(DoPLC117Place) KV_REC2(DoPLC119Bit) KV_REC2(DoToolPlace)
    KV_REC2(DoVacuum) KV_REC2(DoStop) KV_REC2(DoStopState2) KV_REC2(DoStopState3)
    KV_REC2(DoClampGroup) KV_REC2(DoPLC111Bit0) KV_REC2(DoSendJobRequest) KV_REC2(DoTableRunning)
    KV_REC2(DoTableFinished) KV_REC2(DoTableAborted) KV_REC2(DoTableBit5) KV_REC2(DoTableBit6)
#undef KV_REC1
#undef KV_REC2
    void DoHood(int p) override { Rec("DoHood", {p}); }
    void DoTableMode(int t, int m) override { Rec("DoTableMode", {t, m}); }
    void DoClamp(int t, int c, int k, bool v) override { Rec("DoClamp", {t, c, k, v}); }
    void DoPLCBit(int n, int b, bool v) override {
        Rec("DoPLCBit", {n, b, v});
        TJobBaseForm2::DoPLCBit(n, b, v);
    }
    void DoTableActive(int t, bool a) override {
        Rec("DoTableActive", {t, a});
        TJobBaseForm2::DoTableActive(t, a);
    }
    void DoUnitChanged() override {
        Rec("DoUnitChanged", {});
        TJobBaseForm2::DoUnitChanged();
    }
    void SetDisplayDigits(int32_t d) override {
        Rec("SetDisplayDigits", {d});
        TJobBaseForm2::SetDisplayDigits(d);
    }
    void DoRequestsDropped(int n, bool lost) override {
        Rec("DoRequestsDropped", {n, lost});
        TJobBaseForm2::DoRequestsDropped(n, lost);
    }
};

// The control interface as the forms see it, answering from its tables.
class FakeLink : public TDummyDdeManager {
public:
    bool GetActive() override { return active; }
    int32_t GetAccessLevel() override { return level; }
    bool SetBit(int32_t block, int32_t byteNo, int32_t bit, bool value) override;
    bool Poke(const std::string& item, const std::string& value) override;
    std::string Peek(const std::string& item) override;
    std::string GetAlarmText(const std::string& number) override;
    std::string GetLanguageMap(const std::string& key) override;
    void Login(const std::string& password) override { logins.push_back(password); }
    void ShowHelp(intptr_t, const std::string& file, const std::string& key) override {
        helps.push_back(file + "|" + key);
    }

    bool active = true;
    bool acceptBits = true;
    int32_t level = 7;
    std::map<std::string, std::string> alarms, languages, values;
    std::vector<std::string> bits, pokes, logins, helps;
};

// Installs the fake link for the test's life and gives the old one back after.
class FakeLinkScope {
public:
    FakeLinkScope();
    ~FakeLinkScope();
    std::shared_ptr<FakeLink> link;

private:
    std::shared_ptr<IDdeManager> saved_;
};

// The settings the forms read, pointed at a folder of the test: the language
// folder (with the demo's status texts), the pictures, the error log; units
// follow the display unit as the global store makes them.
void UseFormSettings(const std::string& root);
// The widget drawn into "screenshots/<name>.png" under the test's folder.
std::string SaveScreenshot(QWidget* w, const std::string& name);

// The forms against the control simulator.
class FormsWithSim : public LinkWithSim {
protected:
    void SetUp() override;
    void TearDown() override;
    HookForm* form2 = nullptr;
};

}  // namespace kv::test
