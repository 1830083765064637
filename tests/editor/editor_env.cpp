#include "tests/editor/editor_env.h"

#include <QCoreApplication>
#include <QTest>
#include <QtGlobal>

#include <cstdio>

#include "foundation/executor.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"

namespace kv::test {

namespace {

// Receives the messages QuietMessages lets through; while it is null they go to stderr.
QtMessageHandler previousHandler = nullptr;

// The offscreen platform's note on size hints says nothing about the forms.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

void EnsureApp() {
    // Static because QApplication keeps a reference to argc and uses argv for its whole life.
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    // Also keeps the handler from being installed twice: previousHandler would then point to
    // QuietMessages itself and a message would recurse without end.
    if (QCoreApplication::instance()) return;
    new QApplication(argc, argv);
    previousHandler = qInstallMessageHandler(QuietMessages);
}

void Pump() {
    // Several rounds, because handling one event can post further events or deletions.
    for (int i = 0; i < 3; ++i) {
        // Sent explicitly, since processEvents alone does not carry out deleteLater requests when
        // no event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The main block is empty, so the routines do something only when called. Leeren and Zurueck take
// a Sender because they are assigned to events; Waehlen and Immer are the entry points without
// parameters.
std::string WreckingMacros() {
    return "procedure Leeren(Sender);\r\nbegin\r\n  if SelkDoc.ItemPlatte.Count > 0 then SelkDoc.ClearData;\r\nend;\r\n"
           "procedure Waehlen;\r\nvar D;\r\nbegin\r\n"
           "  D := ItemRegistry.Id2Item(2, nil, '');\r\n  SelkDoc.AddItem(D);\r\n"
           "  SelkDoc.OnSelectedCountChanged := @Leeren;\r\n  SelkDoc.SelectItem(D);\r\nend;\r\n"
           "procedure Zurueck(Sender);\r\nbegin\r\n  SelkDoc.ClearData;\r\n  SelkDoc.Undo;\r\nend;\r\n"
           "procedure Immer;\r\nbegin\r\n  SelkDoc.UseUndo := True;\r\n  SelkDoc.OnUndoChanged := @Zurueck;\r\n"
           "  Zurueck(nil);\r\nend;\r\nbegin end.";
}

// The application must exist before the first widget. Only window_ is owned here; the layout,
// field and panel are its Qt children and die with it.
TestWindow::TestWindow() {
    EnsureApp();
    window_ = std::make_unique<QWidget>();
    window_->resize(320, 700);
    layout_ = new QVBoxLayout(window_.get());
    other_ = new TFormelField(window_.get());
    other_->setObjectName(QStringLiteral("Other"));
    layout_->addWidget(other_);
    host_ = new QWidget(window_.get());
    host_->setObjectName(QStringLiteral("Host"));
    layout_->addWidget(host_, 1);
}

// The window goes first, then Pump carries out deletions still queued, so none of them runs into
// the next test.
TestWindow::~TestWindow() {
    window_.reset();
    Pump();
}

void TestWindow::Show() {
    window_->show();
    QApplication::setActiveWindow(window_.get());
    (void)QTest::qWaitForWindowActive(window_.get(), kPatienceMs);
}

// A widget gets the real focus only in a visible window, so the first call shows it.
void TestWindow::Focus(QWidget* w) {
    if (!window_->isVisible()) Show();
    w->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}

void TestWindow::Leave() {
    other_->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}

void TestWindow::Type(QWidget* w, const std::string& text) {
    Focus(w);
    // Selects the old text so that Delete clears it; an empty `text` therefore leaves the field
    // empty.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    // QTest knows only ASCII keys: other letters go as a key with its text
    for (QChar c : QString::fromStdString(text)) {
        // In "Dübel" the "ü" is 252 and takes the second branch, the other letters the first.
        if (c.unicode() < 128)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    Leave();
}

std::string TableEvaluate(const std::string& text) {
    Extended v = 0;
    if (IsNumber(text, v)) return text;
    static const std::map<std::string, std::string> table = {
        {"DX", "600"}, {"DY", "400"}, {"DX/2", "300"}, {"DX/4", "150"}, {"DX/20", "30"}, {"DX>100", "1"}};
    if (text == "oops") throw Exception("cannot evaluate");
    // Blanks around a formula do not matter here: " DX " gives "600". The comparison with "oops"
    // above is exact.
    auto it = table.find(Trim(text));
    return it == table.end() ? std::string() : it->second;
}

// The first type that matches decides; a null pointer or another type gives "?".
std::string ValueText(TExpBase* e) {
    if (auto* s = dynamic_cast<TExpString*>(e)) return s->GetValue();
    if (auto* b = dynamic_cast<TExpBoolean*>(e)) return b->GetValue() ? "True" : "False";
    if (auto* i = dynamic_cast<TExpInteger*>(e)) return IntToStr(i->GetValue());
    if (auto* d = dynamic_cast<TExpDouble*>(e)) return FloatToStr(d->GetValue());
    if (auto* x = dynamic_cast<TExpExtended*>(e)) return FloatToStr(x->GetValue());
    return "?";
}

// The hooks capture `this`, so the log must stay in place while they are set. Use one log at a
// time: the destructor empties two of the hooks and puts back only the exception display it found.
MessageLog::MessageLog() {
    ShowMessageHook = [this](const std::string& m) { messages.push_back(m); };
    savedDisplay_ = SetExceptionDisplay([this](const std::string& m) { messages.push_back(m); });
    TFormelField::OnValidationError = [this](TFormelField*, const std::string& m) { messages.push_back(m); };
}

MessageLog::~MessageLog() {
    ShowMessageHook = nullptr;
    SetExceptionDisplay(savedDisplay_);
    TFormelField::OnValidationError = nullptr;
}

void FieldEnv::SetUp() {
    EnsureApp();
    if (!g_LengUnitSubscribe) LengUnitsInit();
    // The program's global store makes both units broadcast their changes; the
    // field tests run without it.
    for (TLengUnit* u : {&g_LengUnit, &g_EditLengUnit})
        if (!u->OnChange)
            u->SetOnChange([](TObject* sender) {
                if (auto* unit = dynamic_cast<TLengUnit*>(sender)) unit->NotifySubscribers();
            });
    g_LengUnit.SetUnitId(0);
    g_EditLengUnit.SetUnitId(0);
    // Makes expected texts such as "19.000" independent of the machine's locale.
    OverrideLocalDecimalSeparator('.');
}

// Sets fixed values instead of ones remembered from SetUp, so a test may change units, separator
// and calculator without undoing it.
void FieldEnv::TearDown() {
    g_LengUnit.SetUnitId(0);
    g_EditLengUnit.SetUnitId(0);
    OverrideLocalDecimalSeparator(0);
    TFormelField::SetCalculator(nullptr);
}

}  // namespace kv::test
