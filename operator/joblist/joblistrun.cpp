// The job list's run: a table's places and main program, the transfer of its
// subprograms and main program, the program-ready handshake with the PLC,
// finished and aborted signals with counts and the production log, run
// clocks, table optimisation, the cup-position program and the projector.
#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/globutil.h"
#include "foundation/guarded.h"
#include "foundation/localfmt.h"
#include "foundation/msgtext.h"
#include "foundation/sysutils.h"
#include "items/typebase.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typetext.h"
#include "machine/maschine.h"
#include "operator/fsoftkeydef.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/dconsolemodule.h"
#include "operator/opcontrols.h"
#include "operator/timerpool.h"

namespace kv {

namespace {

// The options of the user data block that switch the cup-position programs on.
constexpr int kOptionCupProgram = 272;
// Soft key 5 alone in its group: a toggle key.
constexpr int kLaserKeyGroup = 105;
constexpr int kOptionTableCups = 7;
// Rails of the cup-position program.
constexpr int kMaxRail = 12;

int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Fixed3(Extended v) { return Format("%1.3f", {v}); }

// The subprogram a job line calls ("@" and the file), or empty.
std::string CalledFile(const std::string& line) {
    if (line.empty() || line[0] != '@') return std::string();
    const std::string rest = Trim(line.substr(1));
    return rest.empty() ? rest : DefaultExtension(rest, "SPF");
}

std::string TableLetter(int table) { return table == 1 ? "A" : "D"; }

// The item as the operator knows it from the editor: its kind in words, the
// name given to it, and the panel side it lies on.
std::string ItemWords(TItemBase& item) {
    std::string kind;
    if (dynamic_cast<TItemLochreihe*>(&item)) kind = GetStringOr("item_hole_row", "Lochreihe");
    else if (dynamic_cast<TItemBohrung*>(&item)) kind = GetStringOr("item_drilling", "Bohrung");
    else if (dynamic_cast<TItemNut*>(&item)) kind = GetStringOr("item_groove", "Nut");
    else if (dynamic_cast<TItemTasche*>(&item)) kind = GetStringOr("item_pocket", "Tasche");
    else if (dynamic_cast<TItemKontur*>(&item) || dynamic_cast<TItemKonturElement*>(&item))
        kind = GetStringOr("item_contour", "Fr\xC3\xA4sung");
    else if (dynamic_cast<TItemText*>(&item)) kind = GetStringOr("item_text", "Text");
    else if (dynamic_cast<TItemDIN*>(&item)) kind = GetStringOr("item_din", "DIN-Block");
    else kind = GetStringOr("item_operation", "Bearbeitung");
    if (!item.Info.empty() && item.Info != item.GetItemName()) kind += " \"" + item.Info + "\"";
    static const char* const kSides[6][2] = {{"side_top", "oben"},    {"side_left", "links"},
                                             {"side_front", "vorn"},  {"side_right", "rechts"},
                                             {"side_back", "hinten"}, {"side_bottom", "unten"}};
    if (!ValidSide(item.Side)) return kind;
    const auto& side = kSides[item.Side];
    return FormatStringOr("item_%s_side_%s", "%s (Seite %s)", {kind, GetStringOr(side[0], side[1])});
}

}  // namespace

// --- the table item list ----------------------------------------------------------------------

TItemSimpleList::TItemSimpleList(TJobListForm2* list, int filter) : TItemBase(nullptr), list_(list), filter_(filter) {}

void TItemSimpleList::Draw(const TDrawTarget& target) {
    for (int row = 1; row <= list_->GetPlaceCount(); ++row) {
        TSelkDoc* doc = list_->GetDocument(row);
        if (!doc || !doc->ItemPlatte()) continue;
        if (filter_ != 0 && list_->TableOf(row) != filter_) continue;
        doc->ItemPlatte()->Draw(target);
    }
}

// --- the cup-position program -------------------------------------------------------------

TStringList CupPositionProgram(const TStringList& cups, const TVektor& origin) {
    struct Line {
        int rail, pod;
        Extended x, y;
        bool used;
    };
    std::vector<Line> lines;
    for (int i = 0; i < cups.Count(); ++i) {
        Line l{};
        // Rails are numbered 1..12: a line outside them is left out.
        if (ParseCupPosLine(cups[i], l.rail, l.pod, l.x, l.y, l.used) && l.rail >= 1 && l.rail <= kMaxRail)
            lines.push_back(l);
    }
    TStringList out;
    if (cups.Count() == 0) return out;
    out.Add("InitRails");
    int previous = -1;
    for (const Line& l : lines) {
        if (l.rail == previous) continue;
        previous = l.rail;
        out.Add(Format("NewRailPos[%d]=%s", {l.rail, Fixed3(origin.x + l.x)}));
    }
    for (const Line& l : lines) {
        const bool railUsed = std::any_of(lines.begin(), lines.end(), [&](const Line& o) { return o.rail == l.rail && o.used; });
        if (railUsed) out.Add(Format("NewPodPos[%d,%d]=%s", {l.rail, 4 - l.pod, Fixed3(origin.y + l.y)}));
    }
    out.Add("MoveRails");
    return out;
}

void TJobListForm2::WriteCupPositions() {
    TStringList cups;
    if (consoles_) consoles_->PositionConsoles(cups);
    if (GetAktConfig().GetBit(kOptionCupProgram)) {
        const TStringList program = CupPositionProgram(cups, consoles_ ? consoles_->GetRefPoint() : TVektor{});
        const std::string folder = CupProgramFolder();
        try {
            cups.SaveToFile(MakeAbsolutePath("SaugerPos.txt", folder));
            program.SaveToFile(MakeAbsolutePath("SaugerPos.SPF", folder));
        } catch (const std::exception& e) {
            Report(std::string("SaugerPos: ") + e.what());
        }
        for (TStringList& l : cupLines_) l = program;
    }
    Repaint();
}

std::string TJobListForm2::CupProgramFolder() const {
    // Beside the program when it may be written there, else in the data folder.
    const std::string exe = GetExePath();
    const QFileInfo info(QString::fromStdString(exe));
    return info.isDir() && info.isWritable() ? exe : BaseDir;
}

// --- combination, places and the main program -------------------------------------------------

void TJobListForm2::SetPlaceBit(int row, bool value) {
    const int code = Row(row).Place->Edge.Code;
    if (code >= 1 && code <= 16) SetStopSelected(code, value);
}

void TJobListForm2::SetTablePlaces(int table) {
    const bool combined = IsCombined();
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (combined || TableOf(row) == table) SetPlaceBit(row, GetDocument(row) != nullptr);
    if (combined) {
        if (TablesCoupled()) return;
        SetTablesCoupled(true);
        activeTable_ = table;
        SetTableActive(3 - table, true);
    } else {
        SetTablesCoupled(false);
        activeTable_ = 0;
    }
    OperatorChanged = true;
}

void TJobListForm2::ClearTablePlaces(int table) {
    const bool coupled = TablesCoupled();
    SetTablesCoupled(false);
    if (coupled) SetTableActive(3 - table, false);
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (TableOf(row) == table) SetPlaceBit(row, false);
    OperatorChanged = true;
}

void TJobListForm2::FillJobLines(int table) {
    TStringList& lines = jobLines_[size_t(table)];
    lines.Clear();
    const bool coupled = TablesCoupled();
    if (coupled) {
        if (activeTable_ == 0) activeTable_ = table;
        if (activeTable_ != table) return;
    } else {
        activeTable_ = 0;
    }
    const int k = coupled ? 0 : table;
    const bool laser = StatusBit(3);
    if (optimizeTable_) {
        if (laser) lines.AddStrings(cupLines_[size_t(k)]);
        else lines.Add("@" + OptimizationFile(k));
        return;
    }
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        TSelkDoc* doc = GetDocument(row);
        if (!doc || (!coupled && TableOf(row) != table)) continue;
        if (laser) lines.AddStrings(doc->SaugerPosProg());
        else {
            // A panel without a program still names one, so that the send stops there.
            const std::string nc = doc->LastNcTextName();
            lines.Add("@" + (nc.empty() ? doc->NCFileName() : nc));
        }
    }
}

void TJobListForm2::BuildTableJob(int table) {
    FillJobLines(table);
    SendJob(table);
}

std::string TJobListForm2::MainProgramFile(int table) const {
    std::string name = SoftkeyFormList().GetMPFName(table);
    if (name.empty()) name = table == 2 ? "KORVANE_D.MPF" : "KORVANE_A.MPF";
    return MakeAbsolutePath(DefaultExtension(name, "MPF"), TempDir);
}

bool TJobListForm2::AnyGenerating() {
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (TSelkDoc* d = GetDocument(row); d && d->Generating()) return true;
    return false;
}

void TJobListForm2::ScheduleSend(int table, int ms) {
    int& handle = sendHandle_[size_t(table - 1)];
    if (handle >= 0) runPool_->Remove(handle);
    handle = runPool_->Add(
        [this, table](int h) {
            Guarded("SendJobTrigger", false, [&] {
                if (sendHandle_[size_t(table - 1)] != h) return;
                sendHandle_[size_t(table - 1)] = -1;
                SendJob(table);
            });
        },
        ms, true);
}

bool TJobListForm2::SendPending(int table) const {
    return table >= 1 && table <= 2 && sendHandle_[size_t(table - 1)] >= 0;
}

bool TJobListForm2::SubprogramReady(const std::string& file, std::string& message) {
    // A program that was never written, or that lacks an operation of its panel,
    // is not sent: the PLC would count the part as machined.
    if (!FileExists(ResolvePath(file))) {
        message = NotSentText(file);
        return false;
    }
    for (int k = 0; k <= 2; ++k)
        if (SameText(ResolvePath(file), ResolvePath(OptimizationFile(k)))) {
            if (optDone_[size_t(k)]) return true;
            message = NotSentText(file, optProblem_[size_t(k)]);
            return false;
        }
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        TSelkDoc* doc = GetDocument(row);
        if (!doc || !SameText(ResolvePath(doc->LastNcTextName()), ResolvePath(file))) continue;
        const std::string reason = IncompleteText(doc);
        if (!reason.empty()) {
            message = NotSentText(file, reason);
            return false;
        }
    }
    return true;
}

std::string TJobListForm2::IncompleteText(TSelkDoc* doc, bool ownPanel) {
    if (!doc || !(doc->NcIncomplete() || doc->HasErrors())) return std::string();
    if (doc->NcFailures().empty()) {
        if (ownPanel) return std::string();
        return FormatStringOr("nc_not_generated_%s",
                              "Platte %s: das NC-Programm wurde nicht vollst\xC3\xA4ndig erzeugt",
                              {PanelText(doc)});
    }
    for (const TNcFailure& failure : doc->NcFailures()) {
        TItemBase* item = nullptr;
        try {
            item = failure.ItemId > 0 ? FindItemById(uint32_t(failure.ItemId)) : nullptr;
        } catch (const EInvalidCast&) {
            // the item is gone; its number still tells the failure apart
        }
        // With table optimisation the item may sit on another place of the table.
        TSelkDoc* panel = item ? DocumentOfItem(item) : nullptr;
        if (ownPanel && panel != doc) continue;
        const std::string itemText = item ? ItemWords(*item) : "#" + std::to_string(failure.ItemId);
        const std::string reason =
            ItemErrorKey(failure.Code) ? ItemErrorText(failure.Code) : std::to_string(failure.Code);
        return FormatStringOr("nc_incomplete_%s_%s_%s", "Platte %s, %s: %s",
                              {PanelText(panel ? panel : doc), itemText, reason});
    }
    return std::string();
}

std::string TJobListForm2::PlaceProblem(int row) {
    if (row < 1 || row > GetPlaceCount()) return std::string();
    TSelkDoc* doc = GetDocument(row);
    if (!doc || doc->Generating()) return std::string();
    return IncompleteText(doc, optimizeTable_);
}

TSelkDoc* TJobListForm2::DocumentOfItem(TItemBase* item) {
    if (!item) return nullptr;
    TItemBase* root = item;
    while (TItemBase* parent = root->ParentItem()) root = parent;
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (TSelkDoc* doc = GetDocument(row); doc && doc->ItemPlatte() == root) return doc;
    return nullptr;
}

std::string TJobListForm2::PanelText(TSelkDoc* doc) {
    if (!doc) return std::string();
    std::string text = ChangeFileExt(ExtractFileName(doc->AktFile()), "");
    if (doc->Tag >= 1 && doc->Tag <= GetPlaceCount() && GetDocument(doc->Tag) == doc)
        text += " (" + GetPlace(doc->Tag)->Edge.Name + ")";
    return text;
}

void TJobListForm2::SendJob(int table) {
    if (table < 1 || table > 2) return;
    // A table about to go off takes no program (nor a second refusal).
    if (offHandle_[size_t(table - 1)] >= 0) return;
    if (sending_ || AnyGenerating() || RegenerationMarked(table)) {
        ScheduleSend(table, cSendRetryMs);
        return;
    }
    if (!GetTableActive(table) || ProgramReady(table) || !JobRequestPending(table)) return;
    // Without the link nothing can go out; its return asks the control again.
    if (LinkDown()) return;
    const bool coupled = TablesCoupled();
    // A failed transfer emptied the lines: the next request builds them again.
    if (jobLines_[size_t(table)].Count() == 0) FillJobLines(table);
    if (coupled && activeTable_ != table) return;
    sending_ = true;
    struct Done {
        TJobListForm2& f;
        ~Done() { f.sending_ = false; }
    } done{*this};
    const std::string name = MainProgramFile(table);
    bool transfer = StatusBit(3);
    TStringList out;
    const TStringList lines = jobLines_[size_t(table)];
    // Every subprogram is checked before the first one goes out: a send that
    // stops leaves nothing of the table on the control.
    bool ready = true;
    for (int i = 0; i < lines.Count() && ready; ++i) {
        const std::string file = CalledFile(lines[i]);
        std::string message;
        if (!file.empty() && !SubprogramReady(file, message)) {
            // Asking again brings the same program: the table goes off, and the
            // operator mends the panel or its place.
            Report(FormatStringOr("table_%s_off_%s", "Tisch %s ausgeschaltet: %s", {TableLetter(table), message}));
            SwitchOffLater(table, false);
            ready = false;
            transfer = false;
        }
    }
    for (int i = 0; i < lines.Count() && ready; ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] != '@') {
            out.Add(line);
            continue;
        }
        const std::string file = CalledFile(line);
        if (file.empty()) continue;
        std::string call;
        if (!AddSubprogramCall(file, call)) {
            transfer = false;
            break;
        }
        out.Add(call);
        transfer = true;
    }
    out.Add("M30");
    jobLines_[size_t(table)].Clear();
    out.SaveToFile(name);
    if (!transfer) return;
    if (!SoftkeyFormList().CopyToMPF(name, true)) {
        Report(NotSentText(name));
        return;
    }
    SetProgramReady(table, true);
    OperatorChanged = true;
}

std::string TJobListForm2::NotSentText(const std::string& file, const std::string& reason) const {
    std::string text =
        FormatStringOr("file_%s_not_transferred", "%s konnte nicht \xC3\xBC" "bertragen werden", {file});
    if (!reason.empty()) text += ": " + reason;
    return text;
}

bool TJobListForm2::AddSubprogramCall(const std::string& fileName, std::string& line) {
    const std::string file = ResolvePath(fileName);
    const std::string name = ChangeFileExt(ExtractFileName(file), "");
    const QFileInfo info(QString::fromStdString(file));
    if (info.size() > ExtCallThreshold) {
        const std::string copy = IncludeTrailingPathDelimiter(ExtractFileDir(file)) + "X" + name + ".SPF";
        if (CopyFileKeepDate(file, copy) == 0 && SoftkeyFormList().CopyToSPF(copy, false)) {
            line = "EXTCALL \"/_N_SPF_DIR/_N_X" + name + "_SPF\"";
            return true;
        }
    } else if (SoftkeyFormList().CopyToSPF(file, true)) {
        line = "CALL \"/_N_SPF_DIR/_N_" + name + "_SPF\"";
        return true;
    }
    Report(NotSentText(fileName));
    return false;
}

// --- the PLC hooks ------------------------------------------------------------------------------

void TJobListForm2::DoTableActive(int table, bool active) {
    TJobBaseForm2::DoTableActive(table, active);
    if (destroying_ || !grid_) return;
    SetProgramReady(table, false);
    OperatorChanged = true;
    if (active) {
        grid_->closePersistentEditor(grid_->currentItem());
        SetTablePlaces(table);
        BuildTableJob(table);
    } else {
        jobLines_[size_t(table)].Clear();
        ClearTablePlaces(table);
    }
    std::shared_ptr<IBarcodeModul> barcode = CurrentBarcodeModul();
    if (barcode->GetConnected()) barcode->SetActive(barcode->GetActive());
}

void TJobListForm2::DoSendJobRequest(int table, bool value) {
    TJobBaseForm2::DoSendJobRequest(table, value);
    if (!value || destroying_) return;
    ScheduleSend(table, cSendDelayMs);
    if (QLabel* clock = RunClock(table)) clock->hide();
}

void TJobListForm2::DoTableRunning(int table, bool value) {
    TJobBaseForm2::DoTableRunning(table, value);
    if (destroying_) return;
    if (value) {
        runStart_[size_t(table - 1)] = MonotonicMs();
        if (QLabel* clock = RunClock(table)) {
            clock->setText("0:00");
            clock->show();
        }
    } else if (!clockHeld_[size_t(table - 1)]) {
        // a run that ended while the link was down keeps the time it was seen last
        UpdateRunClock(table);
    }
    clockHeld_[size_t(table - 1)] = false;
    RefreshLaser();
}

void TJobListForm2::DoLinkActive(bool active) {
    TJobBaseForm2::DoLinkActive(active);
    if (destroying_) return;
    for (int t = 1; t <= 2; ++t) {
        QLabel* clock = RunClock(t);
        if (!active) {
            clockHeld_[size_t(t - 1)] = clock && clock->isVisible();
            if (clock) clock->setEnabled(false);
            continue;
        }
        if (clock) clock->setEnabled(true);
        if (!TableRunning(t)) clockHeld_[size_t(t - 1)] = false;
    }
    if (!active) return;
    // What the control holds now: the PLC echoes the operator bytes it has. A
    // ready bit it does not hold, or a program it asks for although it should
    // have one, means the program is gone there (the control started anew).
    for (int t = 1; t <= 2; ++t) {
        if (!GetTableActive(t)) continue;
        const bool echoReady = (EchoBytes[size_t(33 + t - 32)] & 1) != 0;
        if (ProgramReady(t) && (!echoReady || JobRequestPending(t))) {
            SetProgramReady(t, false);
            OperatorChanged = true;
            Report(FormatStringOr("table_%s_resent",
                                  "Tisch %s: die Steuerung hat das Programm nicht mehr, es wird neu gesendet",
                                  {TableLetter(t)}));
        }
        if (JobRequestPending(t) && !SendPending(t)) ScheduleSend(t, cSendDelayMs);
    }
    // the control hears at once which tables are on and what they hold
    PLCWriteTick();
}

void TJobListForm2::DoTableFinished(int table, bool value) {
    TJobBaseForm2::DoTableFinished(table, value);
    if (!value || destroying_ || !GetTableActive(table)) return;
    // the bit back after a malformed status value is the same part, not a new one
    if (!RoseFromReading(133 + table, 2)) return;
    const bool laser = StatusBit(3);
    const bool all = table == 1 && TablesCoupled();
    bool finished = false;
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        if (!all && TableOf(row) != table) continue;
        if (laser) {
            finished = true;
            continue;
        }
        // Only a place that holds a panel made a part.
        if (!GetDocument(row)) continue;
        LogPlace(row, true);
        TAnschlag& place = *Row(row).Place;
        if (place.Anzahl > 0) {
            SetCount(row, place.Anzahl - 1);
            if (place.Anzahl == 0) finished = true;
        }
    }
    if (finished) SwitchOffLater(table);
}

void TJobListForm2::DoTableAborted(int table, bool value) {
    TJobBaseForm2::DoTableAborted(table, value);
    if (!value || destroying_ || !GetTableActive(table) || StatusBit(3)) return;
    if (!RoseFromReading(133 + table, 3)) return;
    const bool all = table == 1 && TablesCoupled();
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if ((all || TableOf(row) == table) && GetDocument(row)) LogPlace(row, false);
}

void TJobListForm2::DoResetTables(bool value) {
    TJobBaseForm2::DoResetTables(value);
    if (destroying_) return;
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (PanelSpansFields(row, GetDocument(row))) return;
    SetTableActive(1, false);
    SetTableActive(2, false);
    BeginUpdate();
    MarkForRegeneration(0);
    EndUpdate();
}

void TJobListForm2::DoTableBit5(int table, bool value) {
    TJobBaseForm2::DoTableBit5(table, value);
    RefreshLaser();
}

void TJobListForm2::DoTableBit6(int table, bool value) {
    TJobBaseForm2::DoTableBit6(table, value);
    RefreshLaser();
}

void TJobListForm2::SwitchOffLater(int table, bool finished) {
    int& handle = offHandle_[size_t(table - 1)];
    if (handle >= 0) runPool_->Remove(handle);
    handle = runPool_->Add(
        [this, table, finished](int) {
            Guarded("AktiveFalseTrigger", false, [&] {
                offHandle_[size_t(table - 1)] = -1;
                const bool coupled = TablesCoupled();
                SetTableActive(table, false);
                // The PLC hears it now, not with the next second's write: it
                // must not start another part on a table whose counts ran out.
                PLCWriteTick();
                if (!finished || StatusBit(3)) return;
                std::shared_ptr<IBarcodeModul> barcode = CurrentBarcodeModul();
                if (!barcode->GetActive()) return;
                if (table == 1) {
                    barcode->SelectByCode(1);
                    if (coupled) barcode->SelectByCode(2);
                } else {
                    if (coupled) barcode->SelectByCode(1);
                    barcode->SelectByCode(2);
                }
            });
        },
        cSwitchOffMs, true);
}

// --- the production log -------------------------------------------------------------------------

std::string TJobListForm2::LogLine(int row, bool finished) {
    TRow& r = Row(row);
    TSelkDoc& doc = *r.Doc;
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<std::string> f;
    f.push_back(locale.toString(now.date(), QLocale::ShortFormat).toStdString() + " " +
                locale.toString(now.time(), QLocale::LongFormat).toStdString());
    f.push_back(std::to_string(r.Place->Edge.Code));
    f.push_back(doc.AktFile());
    const char sep = LocalDecimalSeparator();
    auto num = [sep](Extended v) {
        std::string s = Format("%1.3f", {v});
        std::replace(s.begin(), s.end(), '.', sep);
        return s;
    };
    TItemPanel* p = doc.ItemPanel();
    const Extended v[6] = {p ? p->GetDX() : 0, p ? p->GetDY() : 0, p ? p->GetDZ() : 0,
                           p ? p->GetOX() : 0, p ? p->GetOY() : 0, p ? p->GetOZ() : 0};
    for (Extended x : v) f.push_back(num(x));
    f.push_back(r.Place->MirrorX ? "1" : "0");
    f.push_back(r.Place->MirrorY ? "1" : "0");
    f.push_back(finished ? "1" : "0");
    f.push_back(doc.ItemPlatte() ? doc.ItemPlatte()->ShortComment() : std::string());
    return JobCommaText(f);
}

void TJobListForm2::LogPlace(int row, bool finished) {
    if (logFileName_.empty() || !GetDocument(row)) return;
    logPending_.push_back(LogLine(row, finished));
    FlushLog();
}

bool TJobListForm2::FlushLog() {
    if (logPending_.empty()) return true;
    QFile file(QString::fromStdString(ResolvePath(logFileName_)));
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
    size_t written = 0;
    for (; ok && written < logPending_.size(); ++written) {
        const std::string bytes = Utf8ToCp1252(logPending_[written]) + "\r\n";
        ok = file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
        if (!ok) break;
    }
    if (ok) ok = file.flush();
    if (ok) {
        logPending_.clear();
        logFailed_ = false;
        return true;
    }
    logPending_.erase(logPending_.begin(), logPending_.begin() + std::ptrdiff_t(std::min(written, logPending_.size())));
    // Told once per failure; the lines wait and are written at the next try.
    if (!logFailed_) Report("Produktionsprotokoll " + logFileName_ + ": " + file.errorString().toStdString());
    logFailed_ = true;
    return false;
}

// --- run clocks ---------------------------------------------------------------------------------

QLabel* TJobListForm2::RunClock(int table) const {
    return table >= 1 && table <= 2 ? lbRuntime_[size_t(table - 1)] : nullptr;
}

void TJobListForm2::UpdateRunClock(int table) {
    QLabel* clock = RunClock(table);
    if (!clock) return;
    const int64_t seconds = static_cast<int64_t>(Round((MonotonicMs() - runStart_[size_t(table - 1)]) * 0.001L));
    const int64_t s = seconds % 60;
    clock->setText(QString::fromStdString(std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s)));
}

void TJobListForm2::UpdateRunClocks() {
    if (LinkDown()) return;
    for (int t = 1; t <= 2; ++t)
        if (TableRunning(t)) UpdateRunClock(t);
}

// --- the projector ------------------------------------------------------------------------------

void TJobListForm2::SetLaserMode(bool value) {
    if (value != projection_) {
        projection_ = value;
        RefreshLaser();
    }
    if (actLaserMode_) actLaserMode_->setChecked(laserOption_ && projection_);
    if (TSoftKeyButton* key = SoftKeyByIndex(5)) key->SetDown(laserOption_ && projection_);
}

void TJobListForm2::SetupLaserMode() {
    const bool cupProgram = GetAktConfig().GetBit(kOptionCupProgram);
    const bool tableCups = !cupProgram && GetAktConfig().GetBit(kOptionTableCups);
    laserOption_ = !cupProgram && !tableCups && CurrentZLaserModul()->GetConnected();
    const bool any = cupProgram || tableCups || laserOption_;
    if (actLaserMode_) {
        actLaserMode_->setEnabled(any);
        actLaserMode_->setChecked(laserOption_ && projection_);
    }
    if (TSoftKeyButton* key = SoftKeyByIndex(5)) {
        key->setEnabled(any);
        if (laserOption_ || (actLaserMode_ && actLaserMode_->isChecked())) {
            // a toggle key of its own whose state follows the projection
            key->SetGroupIndex(kLaserKeyGroup);
            key->LatchOnClick = false;
        }
        key->SetDown(laserOption_ && projection_);
    }
}

void TJobListForm2::NotifyData(int32_t id) {
    TJobBaseForm2::NotifyData(id);
    if (id == 210 && !destroying_) SetupLaserMode();
}

void TJobListForm2::SetBarcodeReading(bool on) {
    std::shared_ptr<IBarcodeModul> barcode = CurrentBarcodeModul();
    if (barcode->GetConnected()) barcode->SetActive(on);
    if (actBarcode_) actBarcode_->setChecked(barcode->GetActive());
}

void TJobListForm2::RefreshLaser() {
    if (destroying_) return;
    std::shared_ptr<IZLaserModul> laser = CurrentZLaserModul();
    if (!laser->GetConnected()) return;
    laser->SetActive(false);
    if (!projection_) return;
    laser->ClearProgram();
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        TSelkDoc* doc = GetDocument(row);
        const int t = TableOf(row);
        if (!doc || ((t == 1 || t == 2) && TableBit6(t))) continue;
        laser->AddDocument(doc, !((t == 1 || t == 2) && TableBit5(t)));
    }
    laser->SetActive(true);
}

}  // namespace kv
