/*
 * Gives the operator form tests their surroundings: recorded calls, a table-driven link and
 * settings kept under one folder. The fakes append what they are asked to plain string lists,
 * which a test compares literally, so the exact text format matters. UseFormSettings writes global
 * state and creates the folders the forms read from. The simulator fixture needs its link started
 * first, because the settings root comes from the simulator, and takes everything down in the
 * reverse direction.
 */
#include "tests/operator/formsfixture.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QWidget>

#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/lengunits.h"
#include "operator/fdlgalarmwnd.h"
#include "operator/fmessagewnd.h"
#include "tests/foundation/programlanguage.h"

namespace kv::test {

// Joins the arguments with commas and no spaces. Bools arrive as ints, so DoVacuum with 3 and true
// is stored as "DoVacuum(3,1)", and an empty list gives "DoUnitChanged()".
void HookForm::Rec(const char* name, std::initializer_list<int> args) {
    std::string s = std::string(name) + "(";
    bool first = true;
    for (int a : args) {
        if (!first) s += ",";
        s += std::to_string(a);
        first = false;
    }
    hooks.push_back(s + ")");
}

bool HookForm::Has(const std::string& call) const {
    return std::find(hooks.begin(), hooks.end(), call) != hooks.end();
}

bool FakeLink::SetBit(int32_t block, int32_t byteNo, int32_t bit, bool value) {
    // A refused bit leaves no entry, so the list holds accepted writes alone, such as "102:4.1=1".
    if (!acceptBits) return false;
    bits.push_back(std::to_string(block) + ":" + std::to_string(byteNo) + "." + std::to_string(bit) + "=" +
                   (value ? "1" : "0"));
    return true;
}

bool FakeLink::Poke(const std::string& item, const std::string& value) {
    pokes.push_back(item + "=" + value);
    return true;
}

std::string FakeLink::Peek(const std::string& item) {
    auto it = values.find(item);
    return it == values.end() ? std::string() : it->second;
}

std::string FakeLink::GetAlarmText(const std::string& number) {
    auto it = alarms.find(number);
    // An unknown number comes back as itself behind a space: "700" gives " 700".
    return it == alarms.end() ? " " + number : it->second;
}

std::string FakeLink::GetLanguageMap(const std::string& key) {
    auto it = languages.find(key);
    return it == languages.end() ? std::string() : it->second;
}

FakeLinkScope::FakeLinkScope() : link(std::make_shared<FakeLink>()) { saved_ = SetDdeManager(link); }

FakeLinkScope::~FakeLinkScope() { SetDdeManager(saved_); }

void UseFormSettings(const std::string& root) {
    EnsureApp();
    LengUnitsInit();
    g_LengUnit.SetOnChange([](TObject*) { g_LengUnit.NotifySubscribers(); });
    g_LengUnit.SetUnitId(0);
    SetExeFileName(root + "/korvane");
    test::NameProgramLanguage("Deutsch");
    SystemRec.LangFile = root + "/lang/KORVANE.LAN";
    SystemRec.LangEdit = false;
    BlinkInterval = 500;
    LangDir = root + "/lang";
    PrgBmpDir = root + "/bmp";
    QDir().mkpath(QString::fromStdString(LangDir));
    QDir().mkpath(QString::fromStdString(PrgBmpDir));
    const QString demo = QString(KV_SOURCE_DIR) + "/demo/lang/";
    for (const char* f : {"MMC_GR.TXT", "MMC_UK.TXT", "KORVANE.LAN"}) {
        // QFile::copy does not overwrite, so an old copy has to go first when the same root is
        // used again.
        QFile::remove(QString::fromStdString(LangDir) + "/" + f);
        QFile::copy(demo + f, QString::fromStdString(LangDir) + "/" + f);
    }
    // one picture of the message line, drawn here
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QImageWriter(QString::fromStdString(PrgBmpDir + "/PLC.ico"), "ico").write(img);
}

std::string SaveScreenshot(QWidget* w, const std::string& name) {
    QDir().mkpath("screenshots");
    const std::string file = "screenshots/" + name + ".png";
    w->grab().save(QString::fromStdString(file));
    return file;
}

void FormsWithSim::SetUp() {
    LinkWithSim::SetUp();
    // A fatal failure in the base leaves form2 null, which TearDown can still delete.
    if (HasFatalFailure()) return;
    UseFormSettings(sim.Root());
    form2 = TSoftKeyForm2::Make<HookForm>();
    form2->setWindowState(Qt::WindowNoState);
    form2->resize(1024, 700);
}

void FormsWithSim::TearDown() {
    // The form goes while the link from the base fixture still stands.
    delete form2;
    form2 = nullptr;
    FreeMessageWindow();
    FreeDialogAlarmWindow();
    LinkWithSim::TearDown();
}

}  // namespace kv::test
