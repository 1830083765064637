/*
 * Collects laser text from documents and sends it to a projector over a serial port. SetConnected
 * reads the settings, takes over mode and init text and opens the port; AddDocument appends to
 * ProgramText, and SetActive sends that text. SetActive does nothing while disconnected, so the
 * connection has to come first.
 */
#include "operator/modules/zlasermodul.h"

#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "operator/modules/laservisitor.h"
#include "operator/modules/modsettings.h"
#include "operator/modules/serialport.h"

namespace kv {

TZLaserX::TZLaserX(TCustomIniFile* settings)
    : InitString(kDefaultZLaserInit), settings_(settings), port_(std::make_unique<TSerialPort>("ZLaser")) {
    port_->SetTransmitFlowControl(true);
}

TZLaserX::~TZLaserX() { Retire(); }

std::shared_ptr<TZLaserX> TZLaserX::Create(TCustomIniFile* settings) {
    auto m = std::make_shared<TZLaserX>(settings);
    SetCurrentZLaserModul(m);
    return m;
}

void TZLaserX::Retire() {
    if (CurrentZLaserModul().get() == this) SetCurrentZLaserModul(nullptr);
    // Projection goes off before the disconnect: SetActive returns at once when connected_ is
    // false, so in the other order the init text would not be sent.
    SetActive(false);  // writes no file, raises nothing
    SetConnected(false);
}

std::string TZLaserX::ProgramFileName() { return IncludeTrailingPathDelimiter(TempDir) + "ZLaser.Txt"; }

void TZLaserX::SetActive(bool value) {
    if (!connected_ || value == projecting_) return;
    std::string failure;
    if (value) {
        try {
            // what the projector is sent: a letter it cannot take refuses the
            // program before the file or the device get anything
            const std::string file = ResolvePath(ProgramFileName());
            WriteFileAtomic(file, TTextCoding(TTextKind::SerialDevice).EncodeFile(ProgramText, file));
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    bool sent = false;
    try {
        // Output still queued is dropped first, so the new text does not wait behind the rest of
        // an older one.
        port_->DiscardOutput();
        sent = port_->Write(value ? ProgramText : InitString);
    } catch (const std::exception&) {
        // the operator sees nothing projected
    }
    if (sent) projecting_ = value;
    if (!failure.empty()) throw EInOutError(failure);
}

// Connecting while connected closes and reopens the port, which is how changed settings take
// effect.
void TZLaserX::SetConnected(bool value) {
    connected_ = false;
    port_->Close();
    if (!value) return;
    const TZLaserSettings s = ReadZLaserSettings(settings_ ? *settings_ : *Ini);
    Mode = s.Mode;
    InitString = s.Init;
    port_->Configure(s.Port);
    connected_ = port_->Open();
}

void TZLaserX::Startup() {
    if (started_) return;
    SetConnected(true);
    // Set after the connect, so a connect that throws is tried again at the next call; a port that
    // merely stays closed is not.
    started_ = true;
}

void TZLaserX::SendZD() {
    if (connected_) port_->Write("ZD;");
}

void TZLaserX::AddDocument(TSelkDoc* doc, bool cupsOnly) {
    if (!doc || !doc->ItemPlatte()) return;
    TLaserItemVisitor v;
    // Mode 0 takes all items and ignores cupsOnly.
    v.Selection = Mode == 0 ? TLaserItemVisitor::selAll
                            : (cupsOnly ? TLaserItemVisitor::selCups : TLaserItemVisitor::selMachining);
    v.Offset = doc->Placement().CalcOffset();
    v.Visit(doc->ItemPlatte());
    ProgramText += v.Text;
}

}  // namespace kv
