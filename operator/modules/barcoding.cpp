/*
 * Brings a scanned line from the serial port to a panel bound to a place of the job list.
 * PacketArrived keeps the line and starts a timer, TimerFired hands it to ProcessLine, and
 * LoadAndPlace loads the file, sets its sizes and lets Place choose the row that Bind fills.
 * PlaceFile joins the same path at LoadAndPlace with an empty label. The search and binding
 * methods use jobList_ unchecked, so they may run only behind the checks in ProcessLine and
 * PlaceFile.
 */
#include "operator/modules/barcoding.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "formkit/msgbox.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/speech.h"
#include "foundation/filewords.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "operator/modules/fshowpic.h"
#include "operator/modules/serialport.h"

namespace kv {

TBarcodeModul::TBarcodeModul(TCustomIniFile* settings)
    : port_(std::make_unique<TSerialPort>("Barcode")), timer1_(std::make_unique<QTimer>()) {
    settings_ = ReadBarcodeSettings(settings ? *settings : *Ini);
    port_->Configure(settings_.Port);
    port_->OnPacket = [this](const std::string& p) { PacketArrived(p); };
    // The short wait takes the reading out of the port's callback: ProcessLine, which may open a
    // message box, runs from the event loop instead.
    timer1_->setSingleShot(true);
    timer1_->setInterval(10);
    read_ = [this] { TimerFired(); };
    QObject::connect(timer1_.get(), &QTimer::timeout, [this] {
        const std::function<void()> read = read_;  // the reading may set another job list
        read();
    });
}

TBarcodeModul::~TBarcodeModul() { Retire(); }

std::shared_ptr<TBarcodeModul> TBarcodeModul::Create(TCustomIniFile* settings) {
    auto m = std::make_shared<TBarcodeModul>(settings);
    SetCurrentBarcodeModul(m);
    return m;
}

void TBarcodeModul::Retire() {
    // A module that was never published, such as the local one in PlacePartByBarcode, must leave
    // the slot to whoever holds it.
    if (CurrentBarcodeModul().get() == this) SetCurrentBarcodeModul(nullptr);
    SetActive(false);
    SetConnected(false);
    timer1_->stop();
}

void TBarcodeModul::SetActive(bool value) { active_ = value; }

void TBarcodeModul::SetJobList(IJobListForm* value) {
    jobList_ = value;
    read_ = Spoken([this] { TimerFired(); });
}

void TBarcodeModul::SetConnected(bool value) {
    if (value == connected_) return;
    // connected_ ends up true only when a port name is set and Open succeeded, so after a failure
    // a further SetConnected(true) tries again.
    connected_ = value && !settings_.Port.PortName().empty();
    if (connected_) connected_ = port_->Open();
    else port_->Close();
}

void TBarcodeModul::Startup() {
    if (started_) return;
    SetConnected(true);
    started_ = true;
    if (connected_ && settings_.AutoActive) SetActive(true);
}

void TBarcodeModul::SelectByCode(int32_t table) {
    if (!settings_.AutoRemove || !jobList_) return;
    for (int32_t row = 1; row <= jobList_->GetPlaceCount(); ++row)
        if (jobList_->GetPlace(row)->Edge.Group == table) jobList_->SetDocument(row, nullptr);
}

void TBarcodeModul::PacketArrived(const std::string& packet) {
    if (active_) {
        // Only the newest line is kept: a second packet within the 10 ms overwrites the first and
        // starts the wait anew.
        pendingLine_ = packet;
        timer1_->start();
    }
    port_->ClearInput();
}

void TBarcodeModul::TimerFired() {
    timer1_->stop();
    if (busy_) return;
    busy_ = true;
    // Declared outside the try block, so busy_ is still set while the catch shows its message; a
    // timer firing from that box's event loop is turned away above.
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{busy_};
    try {
        ProcessLine(pendingLine_);
    } catch (const std::exception& e) {
        Message(e.what());
    }
}

void TBarcodeModul::Message(const std::string& text) {
    if (OnMessage) OnMessage(text);
    else ShowBox(QApplication::activeWindow(), TBoxKind::Warning, text);
}

void TBarcodeModul::Beep() {
    if (OnBeep) OnBeep();
    else QApplication::beep();
}

TShowPic* TBarcodeModul::ShowPic() {
    if (showPic_) return showPic_;
    if (!ownShowPic_) ownShowPic_ = std::make_unique<TShowPic>();
    return ownShowPic_.get();
}

void TBarcodeModul::Refuse(const std::string& text) {
    Beep();
    Message(text);
}

void TBarcodeModul::ProcessLine(const std::string& line) {
    if (showPic_ || ownShowPic_) ShowPic()->Close();
    const TBarcodeLine words = ParseBarcodeLine(line);
    // a label with a bad name changes nothing: it is checked first
    std::string path;
    if (!words.FileName.empty()) {
        try {
            path = BarcodeFileName(words.FileName, settings_.DefExt);
        } catch (const EInOutError& e) {
            return Refuse(Format(GetString("barcode_name_refused_%s"), {e.what()}));
        }
    }
    if (!jobList_) return;
    // Runs before the panel is placed. SearchTable passes over an active table, so with "/1" on
    // the label the panel looks for a place on table 2, unless its code names a stop.
    if (const int32_t t = words.TableNumber()) jobList_->SetTableActive(t, true);
    if (path.empty()) return;
    LoadAndPlace(path, words);
}

void TBarcodeModul::PlaceFile(const std::string& fileName) {
    if (showPic_ || ownShowPic_) ShowPic()->Close();
    if (!jobList_ || fileName.empty()) return;
    LoadAndPlace(fileName, TBarcodeLine{});
}

void TBarcodeModul::LoadAndPlace(const std::string& path, const TBarcodeLine& label) {
    if (FileMissing(path)) return Refuse(FileNotFoundText(path));
    // a document that finds no place, or whose sizes do not evaluate, is freed here
    std::unique_ptr<TSelkDoc> doc(jobList_->LoadDocument(path));
    if (!doc) return;
    if (TItemPlatte* p = doc->ItemPlatte()) {
        // Each size is evaluated before any is set: "DX" means the file's length.
        Extended size[3] = {p->GetDX(), p->GetDY(), p->GetDZ()};
        const std::string* texts[3] = {&label.SizeX, &label.SizeY, &label.SizeZ};
        for (int i = 0; i < 3; ++i) {
            if (texts[i]->empty()) continue;
            if (!EvaluateBarcodeSize(*doc, *texts[i], size[i])) {
                const std::string word = "/" + std::string(1, "XYZ"[i]) + *texts[i];
                return Refuse(Format(GetString("barcode_size_%s_does_not_evaluate"), {word}));
            }
        }
        // Sizes absent from the label keep the file's values. For a 600 x 400 panel, "/XDX+10
        // /YDX" gives 610 x 600, as Y still sees the old DX.
        p->SetSize(size[0], size[1], size[2]);
    }
    if (Place(doc.get(), label.Code)) doc.release();
}

void PlacePartByBarcode(IJobListForm* list, const std::string& fileName) {
    if (auto* m = dynamic_cast<TBarcodeModul*>(CurrentBarcodeModul().get())) {
        m->PlaceFile(fileName);
        return;
    }
    // Without a reader the placing rules still hold: a module of the moment
    // with the [Barcode] settings and no port.
    TBarcodeModul m;
    m.SetJobList(list);
    m.PlaceFile(fileName);
}

// The first place with the name decides: if it is occupied the answer is 0, with no look at
// further rows.
int32_t TBarcodeModul::FindStop(const std::string& name) {
    for (int32_t row = 1; row <= jobList_->GetPlaceCount(); ++row)
        if (jobList_->GetPlace(row)->Edge.Name == name) return jobList_->GetDocument(row) ? 0 : row;
    return 0;
}

int32_t TBarcodeModul::SearchTable(int32_t table, int32_t x, int32_t y, bool strict) {
    if (table != 1 && table != 2) return 0;  // a DefSide beyond the two tables
    // Without AutoRemove a table that is not active is emptied here before the search; with it,
    // panels already placed stay until SelectByCode removes them.
    if (!settings_.AutoRemove && !jobList_->GetTableActive(table)) {
        for (int32_t row = 1; row <= jobList_->GetPlaceCount(); ++row)
            if (jobList_->GetPlace(row)->Edge.Group == table && jobList_->GetDocument(row))
                jobList_->SetDocument(row, nullptr);
    }
    if (jobList_->GetTableActive(table)) return 0;
    for (int32_t row = 1; row <= jobList_->GetPlaceCount(); ++row) {
        const TAnschlag* place = jobList_->GetPlace(row);
        if (place->Edge.Group != table || jobList_->GetDocument(row)) continue;
        // x and y of 1, 0 and -1 ask for an edge value of 0, 1 and 2. In strict mode a DefRef of 0
        // accepts any edge in that direction.
        const bool fitX = strict && settings_.DefRefX == 0 ? true : place->Edge.EdgeX == 1 - x;
        const bool fitY = strict && settings_.DefRefY == 0 ? true : place->Edge.EdgeY == 1 - y;
        if (fitX && fitY) return row;
    }
    return 0;
}

int32_t TBarcodeModul::Search(int32_t first, int32_t x, int32_t y, bool strict) {
    if (const int32_t row = SearchTable(first, x, y, strict)) return row;
    return SearchTable(3 - first, x, y, strict);
}

bool TBarcodeModul::Place(TSelkDoc* doc, const std::string& code) {
    int32_t row = 0;
    if (!code.empty() && code.back() == '%') {
        row = FindStop(code.substr(0, code.size() - 1));
    } else {
        const bool strict = settings_.DefSide < 0;
        const int32_t first = std::abs(settings_.DefSide);
        int32_t x, y;
        if (strict) {
            x = settings_.DefRefX;
            y = settings_.DefRefY;
        } else {
            TItemPlatte* platte = doc->ItemPlatte();
            TItemPanel* panel = platte ? platte->Panel() : nullptr;
            // With no code and no turning, the place must have the panel's own corner: RefX 2
            // gives x = -1, which SearchTable turns back into EdgeX 2.
            x = 1 - (panel ? panel->RefX : 0);
            y = 1 - (panel ? panel->RefY : 0);
            std::string c = UpperCase(Trim(code));
            if (c.empty() && platte) c = UpperCase(Trim(platte->Typ));
            if (!c.empty()) {
                // The first letter sets x and the second y, and an unknown letter leaves the
                // panel's corner. "DF" gives x = -1 and y = 1, a place with EdgeX 2 and EdgeY 0.
                if (c[0] == 'A') x = 1;
                else if (c[0] == 'D') x = -1;
                if (c.size() > 1) {
                    if (c[1] == 'F' || c[1] == 'V') y = 1;
                    else if (c[1] == 'B' || c[1] == 'H') y = -1;
                }
                if (settings_.MirrorImplicit) {
                    if (x == -1) doc->TurnAround(12);
                    if (y == -1) doc->TurnAround(11);
                }
            }
            if (platte && platte->GetDX() < platte->GetDY()) {
                if (settings_.Rot == -1) {
                    y = -y;
                    doc->TurnAround(-3);
                } else if (settings_.Rot == 1) {
                    x = -x;
                    doc->TurnAround(3);
                }
            }
        }
        row = Search(first, x, y, strict);
        if (!row) {
            // Second try with the panel turned twice: both signs change, so a search for EdgeX 0,
            // EdgeY 0 becomes one for 2, 2. The turns stay on the document, which the caller frees
            // if this fails too.
            x = -x;
            y = -y;
            doc->TurnAround(-3);
            doc->TurnAround(-3);
            row = Search(first, x, y, strict);
        }
    }
    if (!row) {
        if (!settings_.NoEdgePicFile.empty()) ShowPic()->Show(settings_.NoEdgePicFile, settings_.NoEdgePicTime);
        else Beep();
        return false;
    }
    Bind(row, doc);
    return true;
}

void TBarcodeModul::Bind(int32_t row, TSelkDoc* doc) {
    TAnschlag* place = jobList_->GetPlace(row);
    const int32_t table = place->Edge.Group;
    // 0 clears the mirroring, 2 takes it from the place's edge, and other values leave the row as
    // it is.
    if (settings_.RespectMirrorX == 0) jobList_->SetMirrorX(row, false);
    else if (settings_.RespectMirrorX == 2) jobList_->SetMirrorX(row, place->Edge.MirrorX != 0);
    if (settings_.RespectMirrorY == 0) jobList_->SetMirrorY(row, false);
    else if (settings_.RespectMirrorY == 2) jobList_->SetMirrorY(row, place->Edge.MirrorY != 0);
    place->SetAnzahl(settings_.DefCount);
    jobList_->SetDocument(row, doc);
    // SearchTable skips an active table, so with ActivateTable set one placed panel closes the
    // table to further searches while it stays active.
    if (settings_.ActivateTable) jobList_->SetTableActive(table, true);
}

}  // namespace kv
