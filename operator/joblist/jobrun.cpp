#include "operator/joblist/jobrun.h"

#include <algorithm>

#include "document/anschlag.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/codepage.h"
#include "foundation/executor.h"
#include "foundation/fastini.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/steadyms.h"
#include "foundation/exceptlog.h"
#include "foundation/classes.h"
#include "foundation/guarded.h"
#include "foundation/msgtext.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "operator/ddeprim.h"
#include "operator/fsoftkeydef.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/jobplc.h"
#include "operator/joblist/productionlog.h"
#include "operator/joblist/takenrecord.h"
#include "operator/timerpool.h"

namespace kv {

namespace {

// The subprogram a job line calls ("@" and the file), or empty.
std::string CalledFile(const std::string& line) {
    if (line.empty() || line[0] != '@') return std::string();
    const std::string rest = Trim(line.substr(1));
    return rest.empty() ? rest : DefaultExtension(rest, "SPF");
}

std::string TableLetter(int table) { return table == 1 ? "A" : "D"; }

}  // namespace

TJobRun::TJobRun(TJobPlaces& places, IJobPLC& plc)
    : places_(places),
      plc_(plc),
      pool_(std::make_unique<TTimerPool>()),
      log_(std::make_unique<TProductionLog>()),
      record_(std::make_unique<TTakenRecord>(*log_)) {
    record_->OnTaken = [this](const TTake& take) { Taken(take); };
    record_->OnHeld = [this](const TTake& take, const std::string& why) {
        Tell(FormatStringOr("part_held_%s_%s",
                            "Tisch %s: das Teil bleibt in der Steuerung, bis es gezählt und protokolliert ist (%s)",
                            {TableLetter(take.Table), why}),
             {TNoticeTopic::PartHeld, take.Table});
    };
}

TJobRun::~TJobRun() {
    pool_->RemoveAll();
    record_.reset();
    log_.reset();
}

void TJobRun::ReadSettings() { log_->ReadSettings(); }

const std::string& TJobRun::LogFileName() const { return log_->FileName(); }

void TJobRun::StopTimers() { pool_->RemoveAll(); }

void TJobRun::Tell(const std::string& text, TNoticeSubject about) {
    if (Notices) Notices->Tell({text, about});
}

void TJobRun::Untrue(TNoticeSubject about) {
    if (Notices) Notices->Untrue(about);
}

// --- places and the main program -------------------------------------------------------------

void TJobRun::SetPlaceBit(int row, bool value) {
    const int code = places_.GetPlace(row)->Edge.Code;
    if (code >= 1 && code <= 16) plc_.SetStopSelected(code, value);
}

void TJobRun::SetTablePlaces(int table) {
    const bool combined = places_.IsCombined();
    for (int row = 1; row <= places_.GetPlaceCount(); ++row)
        if (combined || places_.TableOf(row) == table) SetPlaceBit(row, places_.GetDocument(row) != nullptr);
    if (combined) {
        if (plc_.TablesCoupled()) return;
        plc_.SetTablesCoupled(true);
        activeTable_ = table;
        plc_.SetTableActive(3 - table, true);
    } else {
        plc_.SetTablesCoupled(false);
        activeTable_ = 0;
    }
    plc_.OperatorBytesChanged();
}

void TJobRun::ClearTablePlaces(int table) {
    const bool coupled = plc_.TablesCoupled();
    plc_.SetTablesCoupled(false);
    if (coupled) plc_.SetTableActive(3 - table, false);
    for (int row = 1; row <= places_.GetPlaceCount(); ++row)
        if (places_.TableOf(row) == table) SetPlaceBit(row, false);
    plc_.OperatorBytesChanged();
}

void TJobRun::FillJobLines(int table) {
    TStringList& lines = jobLines_[size_t(table)];
    lines.Clear();
    const bool coupled = plc_.TablesCoupled();
    if (coupled) {
        if (activeTable_ == 0) activeTable_ = table;
        if (activeTable_ != table) return;
    } else {
        activeTable_ = 0;
    }
    const int k = coupled ? 0 : table;
    const bool laser = plc_.GetPLCBit(kLaserModeBit);
    if (places_.OptimizeTable()) {
        if (laser) lines.AddStrings(places_.CupLines(k));
        else lines.Add("@" + places_.OptimizationFile(k));
        return;
    }
    for (int row = 1; row <= places_.GetPlaceCount(); ++row) {
        TSelkDoc* doc = places_.GetDocument(row);
        if (!doc || (!coupled && places_.TableOf(row) != table)) continue;
        if (laser)
            lines.AddStrings(doc->Nc().SaugerPosProg());
        else {
            // A panel without a program still names one, so that the send stops there.
            lines.Add("@" + TJobPlaces::ProgramOf(doc));
        }
    }
}

void TJobRun::BuildTableJob(int table) {
    FillJobLines(table);
    SendJob(table);
}

std::string TJobRun::MainProgramFile(int table) const {
    std::string name = SoftkeyFormList().GetMPFName(table);
    if (name.empty()) name = table == 2 ? "KORVANE_D.MPF" : "KORVANE_A.MPF";
    return MakeAbsolutePath(DefaultExtension(name, "MPF"), TempDir);
}

// --- sending --------------------------------------------------------------------------------------

void TJobRun::ScheduleSend(int table, int ms) {
    int& handle = sendHandle_[size_t(table - 1)];
    if (handle >= 0) pool_->Remove(handle);
    handle = pool_->Add(
        [this, table](int h) {
            Guarded("SendJobTrigger", false, [&] {
                if (sendHandle_[size_t(table - 1)] != h) return;
                sendHandle_[size_t(table - 1)] = -1;
                SendJob(table);
            });
        },
        ms, true);
}

bool TJobRun::SendPending(int table) const {
    return table >= 1 && table <= 2 && sendHandle_[size_t(table - 1)] >= 0;
}

bool TJobRun::SendHeld(int table) const { return table >= 1 && table <= 2 && held_[size_t(table - 1)]; }

bool TJobRun::SwitchOffPending(int table) const {
    return table >= 1 && table <= 2 && offHandle_[size_t(table - 1)] >= 0;
}

bool TJobRun::SubprogramReady(const std::string& file, std::string& message) {
    // A program that was never written, or that lacks an operation of its panel,
    // is not sent: the PLC would count the part as machined.
    if (!FileExists(ResolvePath(file))) {
        // a program never written is no file the operator knows: the place
        // whose panel it is says what keeps it from being made
        for (int row = 1; row <= places_.GetPlaceCount(); ++row) {
            TSelkDoc* doc = places_.GetDocument(row);
            if (doc && SameFileName(ResolvePath(TJobPlaces::ProgramOf(doc)), ResolvePath(file))) {
                message = places_.ProgramMissingText(doc);
                return false;
            }
        }
        message = NotTransferredText(file);
        return false;
    }
    for (int k = 0; k <= 2; ++k)
        if (SameFileName(ResolvePath(file), ResolvePath(places_.OptimizationFile(k)))) {
            std::string problem;
            if (places_.OptimizationDone(k, problem)) return true;
            message = NotTransferredText(file, problem);
            return false;
        }
    for (int row = 1; row <= places_.GetPlaceCount(); ++row) {
        TSelkDoc* doc = places_.GetDocument(row);
        if (!doc || !SameFileName(ResolvePath(doc->Nc().LastNcTextName()), ResolvePath(file))) continue;
        const std::string reason = places_.IncompleteText(doc);
        if (!reason.empty()) {
            message = NotTransferredText(file, reason);
            return false;
        }
    }
    return true;
}

void TJobRun::SendJob(int table) {
    if (table < 1 || table > 2) return;
    triedMs_[size_t(table - 1)] = SteadyMs();
    // A table about to go off takes no program (nor a second refusal).
    if (SwitchOffPending(table)) return;
    // The link may be waiting for the control's answer to another exchange
    // (a timer of the station fires in that wait): the transfer waits its turn.
    held_[size_t(table - 1)] = sending_ || SoftkeyFormList().LinkBusy() || places_.AnyGenerating() ||
                               places_.RegenerationMarked(table);
    if (held_[size_t(table - 1)]) {
        ScheduleSend(table, cSendRetryMs);
        return;
    }
    if (!plc_.GetTableActive(table) || plc_.ProgramReady(table) || !plc_.JobRequestPending(table)) return;
    // Without the link nothing can go out; its return asks the control again.
    if (plc_.LinkDown()) return;
    const bool coupled = plc_.TablesCoupled();
    // The lines name the programs the places' panels have now, not those they
    // had when the table went on: a program still being generated then (and
    // so not yet named) is there by the time the send goes.
    FillJobLines(table);
    if (coupled && activeTable_ != table) return;
    sending_ = true;
    sendingTable_ = table;
    busy_ = false;
    struct Done {
        TJobRun& r;
        ~Done() { r.sending_ = false; }
    } done{*this};
    const std::string name = MainProgramFile(table);
    bool transfer = plc_.GetPLCBit(kLaserModeBit);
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
            Tell(FormatStringOr("table_%s_off_%s", "Tisch %s ausgeschaltet: %s", {TableLetter(table), message}),
                 {TNoticeTopic::TableSend, table});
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
    out.SaveToFile(name, TTextKind::NcProgram);
    if (busy_) {
        // nothing failed: the table goes once the link is free
        ScheduleSend(table, cSendRetryMs);
        return;
    }
    if (!transfer) return;
    if (!SoftkeyFormList().CopyToMPF(name, true)) {
        const TTransferFault fault = SoftkeyFormList().TransferFault();
        if (fault.Kind == TTransferFault::TKind::Busy) ScheduleSend(table, cSendRetryMs);
        else Tell(NotTransferredText(name, fault.Reason), {TNoticeTopic::TableSend, table});
        return;
    }
    plc_.SetProgramReady(table, true);
    plc_.OperatorBytesChanged();
    Release(table);
    // what went wrong with the table's programs before holds no more, nor that they go again
    Untrue({TNoticeTopic::TableSend, table});
    Untrue({TNoticeTopic::TableResend, table});
    Untrue({TNoticeTopic::TableEmpty, table});
}

bool TJobRun::AddSubprogramCall(const std::string& fileName, std::string& line) {
    const std::string file = ResolvePath(fileName);
    const std::string name = ChangeFileExt(ExtractFileName(file), "");
    const TFileFacts info = FileFactsOf(file);
    TTransferFault fault;
    if (info.Size > ExtCallThreshold) {
        const std::string copy = IncludeTrailingPathDelimiter(ExtractFileDir(file)) + "X" + name + ".SPF";
        if (const std::string why = CopyFileKeepDate(file, copy); !why.empty()) {
            fault.Reason = why;  // names the file and why
        } else if (SoftkeyFormList().CopyToSPF(copy, false)) {
            line = "EXTCALL \"/_N_SPF_DIR/_N_X" + name + "_SPF\"";
            return true;
        } else {
            fault = SoftkeyFormList().TransferFault();
        }
    } else if (SoftkeyFormList().CopyToSPF(file, true)) {
        line = "CALL \"/_N_SPF_DIR/_N_" + name + "_SPF\"";
        return true;
    } else {
        fault = SoftkeyFormList().TransferFault();
    }
    if (fault.Kind == TTransferFault::TKind::Busy) busy_ = true;
    else Tell(NotTransferredText(fileName, fault.Reason), {TNoticeTopic::TableSend, sendingTable_});
    return false;
}

// --- the control's signals ---------------------------------------------------------------------

void TJobRun::DoTableActive(int table, bool active) {
    plc_.SetProgramReady(table, false);
    plc_.OperatorBytesChanged();
    if (active) {
        SetTablePlaces(table);
        BuildTableJob(table);
        if (!HoldsPanel(table) && !plc_.GetPLCBit(kLaserModeBit)) {
            // Nothing could ever be sent for it: it goes off again, and the
            // operator hears why rather than watching the control ask.
            Tell(FormatStringOr("table_%s_empty", "Tisch %s ausgeschaltet: keine Platte aufgelegt", {TableLetter(table)}),
                 {TNoticeTopic::TableEmpty, table});
            SwitchOffLater(table, false);
        }
    } else {
        jobLines_[size_t(table)].Clear();
        ClearTablePlaces(table);
        // a table that is off is sent nothing more
        Untrue({TNoticeTopic::TableResend, table});
    }
    std::shared_ptr<IBarcodeModul> barcode = CurrentBarcodeModul();
    if (barcode->GetConnected()) barcode->SetActive(barcode->GetActive());
}

bool TJobRun::HoldsPanel(int table) {
    const bool coupled = plc_.TablesCoupled();
    for (int row = 1; row <= places_.GetPlaceCount(); ++row)
        if ((coupled || places_.TableOf(row) == table) && places_.GetDocument(row)) return true;
    return false;
}

void TJobRun::DoSendJobRequest(int table) { ScheduleSend(table, cSendDelayMs); }

void TJobRun::DoLinkActive(bool active) {
    if (!active) return;
    // What the control does and holds now, as read after the link came back,
    // decides. A table it asks for has no program there; one it runs, or whose
    // part has just ended, has it whatever else it echoes; one it neither runs
    // nor asks for holds it when it echoes the ready bit. A ready bit it does
    // not hold (it started anew, or never heard it) goes, so that the control
    // asks and the program goes again.
    for (int t = 1; t <= 2; ++t) {
        if (!plc_.GetTableActive(t)) continue;
        const bool runs = plc_.GetPLCBit(TableStatusBit(t, TTableStatus::Running)) ||
                          plc_.GetPLCBit(TableStatusBit(t, TTableStatus::Finished)) ||
                          plc_.GetPLCBit(TableStatusBit(t, TTableStatus::Aborted));
        const bool asks = plc_.JobRequestPending(t);
        const bool holds = !asks && (runs || plc_.EchoBit(TableOrderBit(t, TTableOrder::ProgramReady)));
        if (plc_.ProgramReady(t) && !holds) {
            plc_.SetProgramReady(t, false);
            plc_.OperatorBytesChanged();
            Tell(FormatStringOr("table_%s_resent",
                                "Tisch %s: die Steuerung hat das Programm nicht mehr, es wird neu gesendet",
                                {TableLetter(t)}),
                 {TNoticeTopic::TableResend, t});
        }
        if (plc_.JobRequestPending(t) && !SendPending(t)) ScheduleSend(t, cSendDelayMs);
    }
}

void TJobRun::ServeStandingRequests() {
    for (int t = 1; t <= 2; ++t) {
        if (!plc_.GetTableActive(t) || plc_.ProgramReady(t) || !plc_.JobRequestPending(t)) continue;
        if (sending_ || SendPending(t) || SwitchOffPending(t) || plc_.LinkDown()) continue;
        if (SteadyMs() - triedMs_[size_t(t - 1)] < cSendAgainMs) continue;
        ScheduleSend(t, cSendDelayMs);
    }
}

void TJobRun::TakeParts() {
    bool write = false;
    for (int t = 1; t <= 2; ++t) {
        const bool finished = plc_.ReadBit(TableStatusBit(t, TTableStatus::Finished));
        const bool aborted = plc_.ReadBit(TableStatusBit(t, TTableStatus::Aborted));
        const int part = plc_.PartNumber(t);
        if (finished || aborted) {
            // told already: the control lets go of it once it has read that
            if (plc_.PartTaken(t) && plc_.TakenNumber(t) == part) continue;
            if (record_->Taken(t, part)) {
                // taken before (the control never read that, or the station
                // started anew): told again, neither logged nor counted
                Acknowledge(t, part);
                write = true;
                continue;
            }
            // The control holds the part until it hears it was taken: taken
            // here once, whenever the station sees it; another table's part
            // waits for the one being taken.
            if (!record_->Busy()) StartTake(t, part, finished);
        } else if (plc_.PartTaken(t)) {
            // the control has let go of the part: the next one may come
            record_->Released(t, plc_.TakenNumber(t));
            plc_.SetPartTaken(t, false);
            plc_.SetTakenNumber(t, 0);
            write = true;
        }
    }
    if (write) WriteNow();
}

void TJobRun::RetryTakes() { record_->Retry(); }

void TJobRun::FinishTakes() {
    // a part taken lets the other table's waiting part be taken after it
    const int64_t until = SteadyMs() + TTakenRecord::cFinishMs;
    while (record_->Busy() && !record_->Waiting() && SteadyMs() < until) record_->Finish(int(until - SteadyMs()));
}

void TJobRun::WriteNow() {
    plc_.OperatorBytesChanged();
    if (OnWriteNow) OnWriteNow();
}

void TJobRun::Acknowledge(int table, int part) {
    plc_.SetPartTaken(table, true);
    plc_.SetTakenNumber(table, part);
}

void TJobRun::StartTake(int table, int part, bool finished) {
    TTake take;
    take.Table = table;
    take.Part = part;
    take.Finished = finished;
    take.Laser = plc_.GetPLCBit(kLaserModeBit);
    if (!take.Laser) {
        for (const TReleasedPlace& p : Released(table).Places) {
            // the panel as it is on its place, or as it was sent when another took its place
            const bool there = places_.Placement(p.Row) == p.Placement && places_.GetDocument(p.Row);
            if (log_->On())
                take.Lines.push_back(
                    TProductionLog::Line(there ? TProductionLog::Fields(places_, p.Row) : p.Fields, finished));
            // a place that holds another panel now keeps its count
            if (!finished || !there) continue;
            const int32_t count = places_.GetCount(p.Row);
            if (count > 0) take.Counted.push_back({p.Row, p.Placement, count - 1});
        }
        if (!take.Lines.empty()) take.LogAt = log_->End();
    }
    record_->Take(std::move(take));
}

void TJobRun::Taken(const TTake& take) {
    const int t = take.Table;
    Untrue({TNoticeTopic::PartHeld, t});
    if (take.Resumed) {
        // recorded before the start and counted in the job it left: the control hears of it now
        TakeParts();
        return;
    }
    bool further = plc_.GetTableActive(t);
    if (take.Finished) {
        ++taken_[size_t(t - 1)].Finished;
        // in PLC laser mode a finished part ends the table's run
        bool last = take.Laser;
        for (const TTake::TCounted& c : take.Counted) {
            if (places_.Placement(c.Row) != c.Placement || !places_.GetDocument(c.Row)) continue;
            const int32_t count = places_.GetCount(c.Row);
            if (count <= 0) continue;
            places_.SetCount(c.Row, count - 1);
            if (places_.GetCount(c.Row) == 0) last = true;
        }
        if (last && plc_.GetTableActive(t)) SwitchOffLater(t);
        further = further && !last;
    } else {
        ++taken_[size_t(t - 1)].Aborted;
    }
    further = further && !SwitchOffPending(t);
    Acknowledge(t, take.Part);
    // the control starts no part the station does not release
    if (!further) plc_.SetProgramReady(t, false);
    WriteNow();
    // a part of the other table waited for this one
    TakeParts();
}

TJobRun::TReleased TJobRun::PanelsOf(int table, bool everyPlace) {
    TReleased r;
    for (int row = 1; row <= places_.GetPlaceCount(); ++row)
        if ((everyPlace || places_.TableOf(row) == table) && places_.GetDocument(row))
            r.Places.push_back({row, places_.Placement(row), TProductionLog::Fields(places_, row)});
    return r;
}

void TJobRun::Release(int table) {
    TReleased& r = released_[size_t(table - 1)];
    r = PanelsOf(table, plc_.TablesCoupled());
    r.Known = true;
}

TJobRun::TReleased TJobRun::Released(int table) {
    const TReleased& known = released_[size_t(table - 1)];
    if (known.Known) return known;
    // Held since before the station started: made of what the table holds
    // now, coupled as the control had it.
    const bool coupled = plc_.GetTableActive(table) ? plc_.TablesCoupled() : plc_.EchoBit(kTablesCoupledBit);
    return PanelsOf(table, table == 1 && coupled);
}

void TJobRun::DoResetTables() {
    for (int row = 1; row <= places_.GetPlaceCount(); ++row)
        if (places_.PanelSpansFields(row, places_.GetDocument(row))) return;
    plc_.SetTableActive(1, false);
    plc_.SetTableActive(2, false);
    places_.BeginUpdate();
    places_.MarkForRegeneration(0);
    places_.EndUpdate();
}

void TJobRun::SwitchOffLater(int table, bool finished) {
    int& handle = offHandle_[size_t(table - 1)];
    if (handle >= 0) pool_->Remove(handle);
    handle = pool_->Add(
        [this, table, finished](int) {
            Guarded("AktiveFalseTrigger", false, [&] {
                offHandle_[size_t(table - 1)] = -1;
                const bool coupled = plc_.TablesCoupled();
                plc_.SetTableActive(table, false);
                // The PLC hears it now, not with the next second's write: it
                // must not start another part on a table whose counts ran out.
                if (OnWriteNow) OnWriteNow();
                if (!finished || plc_.GetPLCBit(kLaserModeBit)) return;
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

// --- what the writers found ---------------------------------------------------------------------

int TJobRun::PendingLogLines() const { return static_cast<int>(log_->Pending()); }

bool TJobRun::LogSettled() const { return log_->Settled() && (!record_->Busy() || record_->Waiting()); }

}  // namespace kv
