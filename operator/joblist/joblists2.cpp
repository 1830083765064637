// The job list: places, documents, job files, regeneration, the options,
// the file selection and the editor.
#include "operator/joblist/joblists2.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

#include <algorithm>
#include <cmath>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "formkit/filedlg.h"
#include "formkit/maxform.h"
#include "formkit/multlang.h"
#include "formkit/recentfiles.h"
#include "foundation/classes.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/globutil.h"
#include "foundation/guarded.h"
#include "foundation/konturen.h"
#include "foundation/kv_common.h"
#include "foundation/lengunits.h"
#include "foundation/msgtext.h"
#include "foundation/realwrld.h"
#include "foundation/scopeexit.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/simbase.h"
#include "operator/ddeprim.h"
#include "operator/joblist/joblistparts.h"
#include "operator/modules/barcoding.h"
#include "operator/modules/dconsolemodule.h"
#include "operator/opcontrols.h"
#include "operator/timerpool.h"

namespace kv {

using joblist::FitGridColumns;
using joblist::kStateSection;

namespace {

constexpr const char* kUnit = "JobLists2";

// A place marked to stay as it is (rows count from 1).
bool Kept(const std::vector<bool>& keep, int row) { return row >= 0 && size_t(row) < keep.size() && keep[size_t(row)]; }

bool IsLdfExtension(const std::string& name) { return SameText(ExtractFileExt(name), ".ldf"); }

// The file list's mask: panel files, DXF drawings and AlphaCAM files.
bool ListedExtension(const std::string& name) {
    const std::string ext = UpperCase(ExtractFileExt(name));
    return ext == ".LDF" || ext == ".DXF" || ext == ".KRV";
}

std::string ShortName(const std::string& path) { return ChangeFileExt(ExtractFileName(path), ""); }

}  // namespace

// --- places -----------------------------------------------------------------------------------------

void TJobListForm2::CheckRow(int row) const {
    if (row < 1 || row > static_cast<int>(rows_.size()))
        throw EAssertionFailed(kUnit, __LINE__, "no place " + std::to_string(row));
}

TJobListForm2::TRow& TJobListForm2::Row(int row) {
    CheckRow(row);
    return rows_[static_cast<size_t>(row - 1)];
}

TAnschlag* TJobListForm2::GetPlace(int32_t row) {
    if (row < 1 || row > GetPlaceCount()) return nullptr;
    return Row(row).Place.get();
}

TSelkDoc* TJobListForm2::GetDocument(int32_t row) {
    if (row < 1 || row > GetPlaceCount()) return nullptr;
    return Row(row).Doc.get();
}

int TJobListForm2::TableOf(int row) {
    TAnschlag* p = GetPlace(row);
    return p ? p->Edge.Group : 0;
}

bool TJobListForm2::GetTableActive(int32_t table) { return TSoftKeyForm2::GetTableActive(table); }
void TJobListForm2::SetTableActive(int32_t table, bool active) { TSoftKeyForm2::SetTableActive(table, active); }

bool TJobListForm2::GetMirrorX(int32_t row) { return Row(row).Place->MirrorX; }
bool TJobListForm2::GetMirrorY(int32_t row) { return Row(row).Place->MirrorY; }

void TJobListForm2::SetMirrorX(int32_t row, bool value) {
    TRow& r = Row(row);
    r.Place->MirrorX = value;
    if (r.Doc) r.Doc->SetPosMirrorX(value);
    if (!gridEditing_) SetGridCell(row, jcMirrorX, value ? "x" : "");
}

void TJobListForm2::SetMirrorY(int32_t row, bool value) {
    TRow& r = Row(row);
    r.Place->MirrorY = value;
    if (r.Doc) r.Doc->SetPosMirrorY(value);
    if (!gridEditing_) SetGridCell(row, jcMirrorY, value ? "x" : "");
}

int32_t TJobListForm2::GetCount(int row) { return Row(row).Place->Anzahl; }

void TJobListForm2::SetCount(int row, int32_t count) {
    TRow& r = Row(row);
    // An empty place never carries a count: a finished signal would count it down.
    r.Place->Anzahl = r.Doc ? std::max<int32_t>(0, count) : 0;
    if (!gridEditing_) SetGridCell(row, jcCount, std::to_string(r.Place->Anzahl));
}

void TJobListForm2::SetPlaceCount(int n) {
    n = std::max(0, n);
    while (GetPlaceCount() > n) {
        SetDocument(GetPlaceCount(), nullptr);
        rows_.pop_back();
    }
    rows_.resize(static_cast<size_t>(n));
    ResizeGrid();
}

void TJobListForm2::SetPlace(int row, std::unique_ptr<TAnschlag> place) {
    TRow& r = Row(row);
    if (place.get() == r.Place.get()) return;
    SetDocument(row, nullptr);
    r.Place = std::move(place);
    if (!r.Place) return;
    SetGridCell(row, jcPlace, r.Place->Edge.Name);
    SetGridCell(row, jcMirrorX, r.Place->MirrorX ? "x" : "");
    SetGridCell(row, jcMirrorY, r.Place->MirrorY ? "x" : "");
    SetGridCell(row, jcCount, std::to_string(r.Place->Anzahl));
}

void TJobListForm2::ClearAll(const std::vector<bool>& keep) {
    BeginUpdate();
    TScopeExit b([this] { EndUpdate(); });
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (!Kept(keep, row)) SetDocument(row, nullptr);
    jobFileName_.clear();
}

// What the control reported is read now, not with the next sample: a part it
// finished a moment ago still counts on the places it was sent for.
void TJobListForm2::CatchUpWithControl() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (auto* link = dynamic_cast<TDdeManagerPrim*>(DdeManager().get())) link->DdeTimerTimer();
    SampleTick();
}

// The control runs the program it was sent: the places it was sent for must
// keep their panels and counts, or its finished parts go uncounted and
// unlogged (or onto another job's count).
std::vector<bool> TJobListForm2::AskToReplaceRunningJob() {
    std::string tables;
    for (int t = 1; t <= 2; ++t)
        if (GetTableActive(t)) tables += TableStateLine(t) + "\n";
    std::vector<bool> keep(size_t(GetPlaceCount() + 1), false);
    if (tables.empty()) return keep;
    // the places the question is about: "no" keeps them, also when their table
    // finished its last part and went off while the question showed
    for (int row = 1; row <= GetPlaceCount(); ++row) keep[size_t(row)] = !CanEditPlace(row);
    const bool replace = AskYesNo(
        tables + GetStringOr("job_replace_tables_off",
                             "Die Jobliste ersetzt auch die Pl\xC3\xA4tze dieser Tische; sie werden dazu abgeschaltet, "
                             "ein Teil in Arbeit wird nicht fertig. Ersetzen? (Nein: ihre Pl\xC3\xA4tze bleiben, wie sie sind)"));
    if (replace) {
        CatchUpWithControl();
        for (int t = 1; t <= 2; ++t)
            if (GetTableActive(t)) SetTableActive(t, false);
        // the PLC hears it before the places change
        PLCWriteTick();
        keep.assign(keep.size(), false);
    }
    // a table still on keeps its places whatever the answer
    keep.resize(size_t(GetPlaceCount() + 1), false);
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (!CanEditPlace(row)) keep[size_t(row)] = true;
    return keep;
}

void TJobListForm2::MachineChanged(TMachine* machine) {
    if (machine != CurrentMachine() || destroying_) return;
    Guarded("MachineChanged", false, [this] { RebuildPlaces(true); });
}

void TJobListForm2::DoMetatisch(int n, bool value) {
    TJobBaseForm2::DoMetatisch(n, value);
    Guarded("DoMetatisch", false, [this] { RebuildPlaces(false); });
}

void TJobListForm2::RebuildPlaces(bool keepJob) {
    if (keepJob) SaveTempJob();
    ClearAll();
    TMachine* m = CurrentMachine();
    std::vector<TEdgeRec> stops;
    tableRect_ = TFRect{};
    if (m && m->Def()) {
        TMaschDef& def = *m->Def();
        if (QMenu* cfg = MenuOfGroup(5))
            cfg->setTitle(QString::fromStdString("\"" + UpperCase(ShortName(m->GetToolLoadingFile())) + "\""));
        toolHead_->SetMachine(m);
        if (QAction* a = findChild<QAction*>("ActRaster")) a->setVisible(GridDefined());
        TFRect r{def.MinP, def.MaxP};
        NormalizeFRect(r);
        auto extend = [&](const TVektor& p) {
            r.P0.x = std::min(r.P0.x, p.x);
            r.P0.y = std::min(r.P0.y, p.y);
            r.P1.x = std::max(r.P1.x, p.x);
            r.P1.y = std::max(r.P1.y, p.y);
        };
        for (int f = 1; f <= 4; ++f) {
            const TFieldRec field = def.GetField(f);
            extend(field.Min);
            extend(field.Max);
        }
        for (int e = 1; e <= def.EdgeCount(); ++e) {
            const TEdgeRec stop = def.GetEdge(e);
            if (!stop.Enabled) continue;
            const int group = stop.Group;
            const bool meta = (group == 1 || group == 2) && MetaTableMode(group);
            if (stop.Mode != (meta ? 1 : 0)) continue;
            stops.push_back(stop);
            extend(stop.Pos);
        }
        tableRect_ = r;
    } else {
        toolHead_->SetMachine(nullptr);
    }
    SetPlaceCount(static_cast<int>(stops.size()));
    for (size_t i = 0; i < stops.size(); ++i) SetPlace(static_cast<int>(i + 1), std::make_unique<TAnschlag>(stops[i]));
    if (consoles_) Guarded("LoadConfiguration", false, [this] { consoles_->LoadConfiguration(); });
    ZoomTable();
    if (keepJob) LoadTempJob();
    Repaint();
}

bool TJobListForm2::CanEditPlace(int row) {
    const int t = TableOf(row);
    if (t == 1 || t == 2) {
        if (GetTableActive(t)) return false;
        if (IsCombined() && GetTableActive(3 - t)) return false;
    }
    return true;
}

// --- documents ------------------------------------------------------------------------------

void TJobListForm2::AttachDocument(TSelkDoc* doc) {
    doc->OnDisplayChanged = [this](TObject*) { Repaint(); };
    doc->OnCalcScale = [this](TObject*, TRealWorld& view, const TFRect&) {
        view.MirrorY = view_->MirrorY;
        view.SetScreenSize(std::max(1, view_->GetWidth()), std::max(1, view_->GetHeight()));
        view.SetFullRect(view_->FullRect);
        view.SetWorldRect(view_->WorldRect);
    };
}

void TJobListForm2::DetachDocument(TSelkDoc* doc) {
    doc->OnDisplayChanged = nullptr;
    doc->OnCalcScale = nullptr;
    doc->OnGetGeneratorItem = nullptr;
    doc->OnNCCodeChanged = nullptr;
    doc->OnNotifyGeneration = nullptr;
    doc->OnPanelChanged = nullptr;
    doc->OnNCInvalid = nullptr;
}

TSelkDoc* TJobListForm2::LoadDocument(const std::string& fileName) {
    auto doc = std::make_unique<TSelkDoc>();
    AttachDocument(doc.get());
    std::string name = DefaultExtension(fileName, "ldf");
    if (!FileExistsResolved(name) && !IsLdfExtension(fileName)) name = fileName + ".ldf";
    try {
        doc->LoadFromFile(ResolvePath(name));
    } catch (const std::exception& e) {
        WriteExceptLog(std::string("Job list: ") + name + ": " + e.what());
    }
    if (doc->AktFile().empty()) {
        DetachDocument(doc.get());
        Report(GetString("file_not_found") + ": " + name);
        return nullptr;
    }
    return doc.release();
}

void TJobListForm2::DeleteLastNcFile(TSelkDoc* doc) {
    if (!doc || !doc->Machine()) return;
    const std::string last = doc->LastNcTextName();
    if (last.empty()) return;
    try {
        DeleteFileIfExists(ResolvePath(last));
    } catch (const std::exception& e) {
        WriteExceptLog(std::string("Job list: ") + e.what());
    }
}

TItemBase* TJobListForm2::GeneratorItem(TSelkDoc* doc) {
    if (!doc) return nullptr;
    // With table optimisation one program covers every panel of the table.
    if (optimizeTable_) {
        const int t = IsCombined() ? 0 : TableOf(doc->Tag);
        if (t >= 0 && t <= 2) return tableItems_[size_t(t)].get();
    }
    return doc->ItemPlatte();
}

void TJobListForm2::DocumentPanelChanged(TSelkDoc* doc) {
    if (destroying_) return;
    WriteCupPositions();
}

void TJobListForm2::DocumentGeneration(TSelkDoc* doc, bool value) {
    if (destroying_) return;
    if (optimizeTable_ && !value && doc) {
        const int k = IsCombined() ? 0 : TableOf(doc->Tag);
        if (k >= 0 && k <= 2) {
            // Only a generation that wrote every operation stands for the table's
            // optimisation file.
            const std::string nc = doc->LastNcTextName();
            optProblem_[size_t(k)] = IncompleteText(doc);
            const bool ok = optProblem_[size_t(k)].empty() && !nc.empty() && FileExists(ResolvePath(nc)) &&
                            CopyFileKeepDate(ResolvePath(nc), OptimizationFile(k)) == 0;
            optDone_[size_t(k)] = ok;
            if (!ok) Report(NotSentText(OptimizationFile(k), optProblem_[size_t(k)]));
            if (GetAktConfig().GetBit(7)) cupLines_[size_t(k)] = doc->SaugerPosProg();
        }
    }
    // What the generation found shows on the places (with table optimisation
    // one program covers several of them).
    for (int row = 1; row <= GetPlaceCount(); ++row) ShowPlaceProblem(row);
    Repaint();
    bool generating = false;
    for (TRow& r : rows_)
        if (r.Doc && r.Doc->Generating()) generating = true;
    // Editor, set-up and configuration wait while a program is generated.
    for (int key : {4}) {
        if (TSoftKeyButton* b = SoftKeyByIndex(key)) b->setEnabled(!generating);
    }
    if (QMenu* cfg = MenuOfGroup(5)) cfg->setEnabled(!generating);
}

void TJobListForm2::SetDocument(int32_t row, TSelkDoc* doc) {
    TRow& r = Row(row);
    if (doc == r.Doc.get()) return;
    BeginUpdate();
    TScopeExit bracket([this] { EndUpdate(); });
    MarkForRegeneration(TableOf(row));
    if (r.Doc) {
        TSelkDoc* old = r.Doc.get();
        if (current_ == old) current_ = nullptr;
        if (dragDoc_ == old) dragDoc_ = nullptr;
        DetachDocument(old);
        DeleteLastNcFile(old);
        r.Doc.reset();
    }
    if (!doc) {
        UpdateRow(row);
        SetCount(row, 0);
        WriteCupPositions();
        Repaint();
        return;
    }
    const int from = doc->Tag;
    if (from > 0 && from != row && from <= GetPlaceCount() && Row(from).Doc.get() == doc) {
        // The document moves: its count goes with it.
        Row(from).Doc.release();
        UpdateRow(from);
        const int32_t count = Row(from).Place->Anzahl;
        Row(from).Place->Anzahl = 0;
        SetGridCell(from, jcCount, "0");
        r.Doc.reset(doc);
        r.Place->Anzahl = count;
        DeleteLastNcFile(doc);
        MarkForRegeneration(TableOf(from));
    } else {
        r.Doc.reset(doc);
    }
    const TAnschlag& place = *r.Place;
    doc->BeginUpdate();
    {
        TScopeExit docBracket([doc] { doc->EndUpdate(); });
        AttachDocument(doc);
        doc->SetShowTraverse(false);
        doc->SetShowSauger(!(consoles_ && consoles_->StaticCups()));
        doc->SetAnschlag(place.Edge.Id);
        doc->SetPosPoint(place.Edge.Pos);
        doc->SetPosEdgeX(place.Edge.EdgeX);
        doc->SetPosEdgeY(place.Edge.EdgeY);
        doc->SetPosMirrorX(place.MirrorX);
        doc->SetPosMirrorY(place.MirrorY);
        doc->SetPosUseIt(true);
        const std::string folder = LdfDir.empty() ? std::string() : IncludeTrailingPathDelimiter(LdfDir);
        doc->SetNCFileName(folder + "Prg" + place.Edge.Name + ".SPF");
        doc->Tag = row;
        doc->OnGetGeneratorItem = [this](TSelkDoc* d) { return GeneratorItem(d); };
        doc->OnNCCodeChanged = [this](TObject* s) {
            auto* d = static_cast<TSelkDoc*>(s);
            if (TMachine* m = d->Machine()) {
                try {
                    m->SaveProgram();
                } catch (const std::exception& e) {
                    Report(e.what());
                }
            }
            Repaint();
        };
        doc->OnNotifyGeneration = [this](TObject* s, bool v) { DocumentGeneration(static_cast<TSelkDoc*>(s), v); };
        doc->OnPanelChanged = [this](TObject* s) { DocumentPanelChanged(static_cast<TSelkDoc*>(s)); };
        doc->OnNCInvalid = [this](TObject*) { Repaint(); };
        doc->SetAutoGenerate(optimizeTable_ ? false : autoGenerate_);
    }
    UpdateRow(row);
}

void TJobListForm2::UpdateRow(int row) {
    TRow& r = Row(row);
    const bool was = gridEditing_;
    gridEditing_ = true;
    if (r.Doc && r.Doc->ItemPanel()) {
        TItemPanel& p = *r.Doc->ItemPanel();
        SetGridCell(row, jcName, ShortName(r.Doc->AktFile()));
        const Extended v[6] = {p.GetDX(), p.GetDY(), p.GetDZ(), p.GetOX(), p.GetOY(), p.GetOZ()};
        for (int i = 0; i < 6; ++i) SetGridCell(row, jcDX + i, g_LengUnit.FormatLength(v[i]));
        SetGridCell(row, jcInfo, r.Doc->ItemPlatte() ? r.Doc->ItemPlatte()->ShortComment() : std::string());
    } else {
        for (int c = jcName; c <= jcOZ; ++c) SetGridCell(row, c, "");
        SetGridCell(row, jcInfo, "");
    }
    SetGridCell(row, jcMirrorX, r.Place->MirrorX ? "x" : "");
    SetGridCell(row, jcMirrorY, r.Place->MirrorY ? "x" : "");
    SetGridCell(row, jcCount, std::to_string(r.Place->Anzahl));
    gridEditing_ = was;
    ShowPlaceProblem(row);
}

// --- job files ------------------------------------------------------------------------------------

void TJobListForm2::SaveJobList(TStringList& lines) {
    lines.Clear();
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        TRow& r = Row(row);
        std::vector<std::string> f(kJobFields);
        f[0] = std::to_string(row);
        if (r.Doc && r.Doc->ItemPanel()) {
            TItemPanel& p = *r.Doc->ItemPanel();
            f[1] = r.Doc->AktFile();
            const Extended v[6] = {p.GetDX(), p.GetDY(), p.GetDZ(), p.GetOX(), p.GetOY(), p.GetOZ()};
            for (int i = 0; i < 6; ++i) f[size_t(2 + i)] = JobNumber(v[i]);
            f[11] = r.Doc->ItemPlatte() ? r.Doc->ItemPlatte()->ShortComment() : std::string();
        }
        f[8] = r.Place->MirrorX ? "1" : "0";
        f[9] = r.Place->MirrorY ? "1" : "0";
        f[10] = std::to_string(r.Place->Anzahl);
        lines.Add(JobCommaText(f));
    }
}

std::string TJobListForm2::ResolveJobPath(const std::string& path, std::string& problem) const {
    // A job file names panels of the panel folder only (a file of another
    // folder, an absolute name elsewhere or ".." are refused).
    try {
        const std::string inside = PathInside(path, LdfDir);
        const std::string resolved = ResolvePath(inside);
        if (!FileExists(resolved)) {
            problem = path;
            return std::string();
        }
        return resolved;
    } catch (const std::exception&) {
        problem = path + " (outside " + LdfDir + ")";
        return std::string();
    }
}

void TJobListForm2::LoadJobList(const TStringList& lines, const std::vector<bool>& keep) {
    lastReport_.clear();
    BeginUpdate();
    TScopeExit bracket([this] { EndUpdate(); });
    ClearAll(keep);
    std::vector<std::string> missing, refused;
    int row = 0;
    for (int i = 0; i < lines.Count() && row < GetPlaceCount(); ++i) {
        ++row;
        if (Kept(keep, row)) continue;
        const std::string where = "line " + IntToStr(i + 1) + ": ";
        const TJobLine line = ReadJobLine(lines[i]);
        for (const std::string& p : line.Problems) refused.push_back(where + p);
        TSelkDoc* doc = nullptr;
        if (!line.Path.empty()) {
            std::string problem;
            const std::string file = ResolveJobPath(line.Path, problem);
            if (!file.empty()) doc = LoadDocument(file);
            if (!doc) missing.push_back(where + (problem.empty() ? line.Path : problem));
        }
        // A panel that cannot take the line's sizes (too many holes, say) leaves
        // its place empty, as a missing file does; the other lines still load.
        try {
            if (doc && doc->ItemPanel() && doc->ItemPlatte()) {
                doc->BeginUpdate();
                TScopeExit b([doc] { doc->EndUpdate(); });
                ApplyJobLine(*doc->ItemPlatte(), line);
            }
            SetDocument(row, doc);
        } catch (const Exception& e) {
            refused.push_back(where + e.what());
            try {
                if (Row(row).Doc.get() == doc) SetDocument(row, nullptr);
                else delete doc;
            } catch (const Exception& again) {
                WriteExceptLog(std::string("Job list: ") + again.what());
            }
        }
        if (line.MirrorX) SetMirrorX(row, *line.MirrorX != 0);
        if (line.MirrorY) SetMirrorY(row, *line.MirrorY != 0);
        if (line.Count) SetCount(row, *line.Count);
        UpdateRow(row);
    }
    if (std::find(keep.begin(), keep.end(), true) == keep.end()) {
        MarkForRegeneration(0);
    } else {
        // a kept table runs the program it has
        for (int r = 1; r <= GetPlaceCount(); ++r)
            if (!Kept(keep, r) && (TableOf(r) == 1 || TableOf(r) == 2)) MarkForRegeneration(TableOf(r));
    }
    std::string text;
    if (!missing.empty()) text = GetString("file_not_found");
    for (const std::string& m : missing) text += (text.empty() ? "" : "; ") + m;
    for (const std::string& r : refused) text += (text.empty() ? "" : "; ") + r;
    if (!text.empty()) {
        lastReport_ = text;
        Report(text);
    }
}

bool TJobListForm2::WriteJobLines(const std::string& fileName) {
    TStringList lines;
    SaveJobList(lines);
    lines.SaveToFile(fileName);
    return true;
}

bool TJobListForm2::SaveJobFile(const std::string& fileName) {
    WriteJobLines(fileName);
    AddRecent(fileName);
    return true;
}

namespace {
// A job line is a few hundred bytes and a table a few hundred places: a file
// above this is no job list, and is refused before it is read.
constexpr int64_t kMaxJobFileBytes = int64_t(1) << 20;
}  // namespace

bool TJobListForm2::LoadJobFile(const std::string& fileName) {
    TStringList lines;
    try {
        lines.LoadFromFile(ResolvePath(fileName), kMaxJobFileBytes);
    } catch (const EFileTooLarge& e) {
        lastReport_ = e.what();
        Report(lastReport_);  // the list loaded before stays
        return false;
    }
    LoadJobList(lines, AskToReplaceRunningJob());
    AddRecent(fileName);
    return true;
}

void TJobListForm2::SaveTempJob() {
    if (tempJobName_.empty()) return;
    try {
        WriteJobLines(tempJobName_);
    } catch (const std::exception& e) {
        WriteExceptLog(std::string("Job list: temporary job: ") + e.what());
    }
}

void TJobListForm2::LoadTempJob() {
    if (tempJobName_.empty() || !FileExistsResolved(tempJobName_)) return;
    TStringList lines;
    try {
        lines.LoadFromFile(ResolvePath(tempJobName_), kMaxJobFileBytes);
    } catch (const EFileTooLarge& e) {
        Report(e.what());
        return;
    }
    LoadJobList(lines);
}

void TJobListForm2::AddRecent(const std::string& fileName) {
    AddRecentFile(recent_, fileName);
    RebuildRecentMenu();
    if (TCustomIniFile* ini = StateIni ? StateIni() : nullptr) WriteRecentFiles(*ini, kStateSection, recent_);
}

void TJobListForm2::RebuildRecentMenu() {
    if (!fileMenu_) return;
    for (QAction* a : recentActions_) {
        fileMenu_->removeAction(a);
        delete a;
    }
    recentActions_.clear();
    if (recentSeparator_) recentSeparator_->setVisible(!recent_.empty());
    QList<QAction*> items;
    for (size_t i = 0; i < recent_.size(); ++i) {
        const std::string f = recent_[i];
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(f)), fileMenu_);
        a->setObjectName(QStringLiteral("MRU%1").arg(i + 1));
        a->setProperty("kvNoTranslate", true);
        QObject::connect(a, &QAction::triggered, [this, f] {
            Guarded("MainMenuMRU", true, [this, f] {
                if (!FileExistsResolved(f)) {
                    Report(GetStringOr("file_not_found", "Datei nicht gefunden") + ": " + f);
                    return;
                }
                LoadJobFile(f);
            });
        });
        items << a;
        recentActions_.push_back(a);
    }
    // before the separator that leads to Exit
    const QList<QAction*> all = fileMenu_->actions();
    const int at = recentSeparator_ ? int(all.indexOf(recentSeparator_)) : -1;
    QAction* before = at >= 0 && at + 1 < all.size() ? all.at(at + 1) : nullptr;
    fileMenu_->insertActions(before, items);
}

// --- update bracket and regeneration ------------------------------------------------------------

void TJobListForm2::BeginUpdate() { ++updateLevel_; }

void TJobListForm2::EndUpdate() {
    if (updateLevel_ <= 0) return;
    if (--updateLevel_ == 0 && !destroying_) Regenerate();
}

void TJobListForm2::MarkForRegeneration(int table) {
    if ((table == 1 || table == 2) && !IsCombined()) {
        regen_[table - 1] = true;
    } else {
        regen_[0] = regen_[1] = true;
    }
}

std::string TJobListForm2::OptimizationFile(int index) const {
    return MakeAbsolutePath("Opt" + std::to_string(index) + ".SPF", TempDir);
}

void TJobListForm2::Regenerate() {
    const bool combined = IsCombined();
    auto writeRet = [this](int index) {
        try {
            // An optimisation file that already says "RET" is not written again.
            const std::string file = OptimizationFile(index);
            std::string now;
            optDone_[size_t(index)] = false;
            optProblem_[size_t(index)].clear();
            if (FileExists(file) && ReadFileBytes(file, now) && now == "RET\r\n") return;
            WriteFileAtomic(file, "RET\r\n");
        } catch (const std::exception& e) {
            WriteExceptLog(std::string("Job list: ") + e.what());
        }
    };
    if (!regen_[0] && !regen_[1]) return;
    if (combined) {
        writeRet(1);
        writeRet(2);
    } else {
        writeRet(0);
    }
    for (int t = 1; t <= 2; ++t) {
        if (!regen_[t - 1] && !combined) continue;
        writeRet(t);
        if (optimizeTable_)
            for (int row = 1; row <= GetPlaceCount(); ++row)
                if (TSelkDoc* d = GetDocument(row); d && TableOf(row) == t) d->GenerateProgram();
        regen_[t - 1] = false;
    }
}

bool TJobListForm2::PanelSpansFields(int row, TSelkDoc* doc) {
    TMachine* m = CurrentMachine();
    if (!doc || !m || !m->Def() || !doc->ItemPanel()) return false;
    try {
        TMaschDef& def = *m->Def();
        TItemPanel& p = *doc->ItemPanel();
        std::string fields = Trim(p.Felder() ? p.Felder()->GetValue() : std::string());
        if (!fields.empty() && fields != "0") {
            int count = 0;
            for (int f = 1; f <= 4; ++f) {
                const std::string name = def.GetField(f).Name;
                if (name.empty()) continue;
                bool found = false;
                for (size_t at; (at = fields.find(name)) != std::string::npos;) {
                    fields.erase(at, name.size());
                    found = true;
                }
                if (found) ++count;
            }
            return count > 1;
        }
        const Extended x0 = doc->CalcOffset().x, x1 = x0 + p.GetDX();
        const int table = TableOf(row);
        for (int f = 1; f <= 4; ++f) {
            const TFieldRec field = def.GetField(f);
            if (field.Name.empty() || f == table) continue;
            const Extended a = std::min(field.Min.x, field.Max.x), b = std::max(field.Min.x, field.Max.x);
            if (x0 < b && x1 > a) return true;
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

bool TJobListForm2::IsCombined() {
    if (GetPLCBit(109, 5)) return true;
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (PanelSpansFields(row, GetDocument(row))) return true;
    return false;
}

void TJobListForm2::CheckCombined(int row) {
    const bool flag = GetPLCBit(109, 5) || PanelSpansFields(row, GetDocument(row));
    if (flag != combinedBefore_) MarkForRegeneration(0);
    const int t = TableOf(row);
    if (flag && (t == 1 || t == 2)) SetTableActive(3 - t, false);
}

// --- options ---------------------------------------------------------------------------------------

void TJobListForm2::SetAutoGenerate(bool on) {
    autoGenerate_ = on && !optimizeTable_;
    for (TRow& r : rows_)
        if (r.Doc) r.Doc->SetAutoGenerate(autoGenerate_);
}

void TJobListForm2::SetOptimizeTable(bool on) {
    BeginUpdate();
    TScopeExit b([this] { EndUpdate(); });
    const bool gen = autoGenerate_ || optimizeTable_;
    SetAutoGenerate(false);
    optimizeTable_ = on;
    if (Ini) Ini->WriteBool("Joblist", "OptimizeTable", on);
    SetAutoGenerate(gen);
    if (on) MarkForRegeneration(0);
}

void TJobListForm2::SetShowCupPositions(bool on) {
    showCups_ = on;
    Repaint();
}

void TJobListForm2::SetShowGrid(bool on) {
    showGrid_ = on;
    Repaint();
}

bool TJobListForm2::GridDefined() const {
    TMachine* m = CurrentMachine();
    if (!m || !m->Def()) return false;
    const TGridRec& g = m->Def()->Grid();
    return g.RefEdge > 0 && g.DistX != 0 && g.DistY != 0 && g.P1.x != g.P2.x && g.P1.y != g.P2.y;
}

void TJobListForm2::SetShowToolHead(bool on) {
    if (on == showToolHead_) return;
    showToolHead_ = on;
    // The head is drawn with the picture; its own counter only says whether.
    if (on)
        toolHead_->EndUpdate();
    else
        toolHead_->BeginUpdate();
    Repaint();
}

void TJobListForm2::SetTraverseMode(int mode) {
    traverseMode_ = mode;
    if (consoles_) consoles_->SetMode(mode);
    WriteCupPositions();
}

void TJobListForm2::SetData(int32_t channel, const std::string& text) {
    TJobBaseForm2::SetData(channel, text);
    if (!showToolHead_ || destroying_) return;
    const TActualValues& v = Values();
    TMachine* m = CurrentMachine();
    if ((channel == 2 || channel == 33) && m && v.T > 0 && v.D > 0 && (v.T != headTool_ || v.D != headEdge_)) {
        headTool_ = v.T;
        headEdge_ = v.D;
        TToolPlaceRec rec;
        m->ToolByIdEdge(v.T, v.D, rec);
        toolHead_->SetTool(rec.PlaceNr, rec.Tooltype, std::abs(rec.Direction), rec.Diameter, rec.Length, rec.Correction,
                           nullptr);
        toolHead_->SetOffsetMode(true);
        Repaint();
    } else if (channel >= 27 && channel <= 30) {
        const TVektor p{v.MksPos[0], v.MksPos[1], v.MksPos[2]};
        const bool moved = !(p == toolHead_->GetToolPosition());
        const bool turned = toolHead_->AngleChanges(v.MksPos[3]);
        if (!moved && !turned) return;
        toolHead_->BeginUpdate();
        toolHead_->SetPosition(p);
        toolHead_->SetAngle(v.MksPos[3]);
        toolHead_->EndUpdate();
        Repaint();
    }
}

void TJobListForm2::DoUnitChanged() {
    TJobBaseForm2::DoUnitChanged();
    if (!grid_) return;
    SetGridHeader();
    FitGridColumns(grid_, colWidths_);
    for (int row = 1; row <= GetPlaceCount(); ++row) UpdateRow(row);
}

// --- file selection and preview -----------------------------------------------------------------

bool TJobListForm2::SetFolder(const std::string& folder) {
    if (folder.empty()) return false;
    const QFileInfo info(QString::fromStdString(ResolvePath(folder)));
    if (!info.isDir()) return false;
    folder_ = info.absoluteFilePath().toStdString();
    folderLabel_->setText(info.absoluteFilePath());
    RefreshFileList();
    return true;
}

void TJobListForm2::RefreshFileList() {
    const std::string keep = fileList_->currentItem() ? fileList_->currentItem()->text().toStdString() : "";
    dirList_->clear();
    fileList_->clear();
    QDir dir(QString::fromStdString(folder_));
    if (folder_.empty() || !dir.exists()) return;
    dirList_->addItem("..");
    for (const QString& d : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        dirList_->addItem(d);
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (ListedExtension(f.toStdString())) fileList_->addItem(f);
    if (!keep.empty()) {
        const auto found = fileList_->findItems(QString::fromStdString(keep), Qt::MatchExactly);
        if (!found.isEmpty()) {
            const QSignalBlocker block(fileList_);
            fileList_->setCurrentItem(found.first());
        }
    }
}

std::vector<std::string> TJobListForm2::ListedFiles() const {
    std::vector<std::string> r;
    for (int i = 0; i < fileList_->count(); ++i) r.push_back(fileList_->item(i)->text().toStdString());
    return r;
}

void TJobListForm2::SelectFile(const std::string& fileName) {
    if (!preview_) {
        preview_ = std::make_unique<TSelkDoc>();
        preview_->OnDisplayChanged = [this](TObject*) { RepaintPreview(); };
    }
    if (!FileExistsResolved(fileName)) {
        preview_->ClearData();
        preview_->SetAktFile(std::string());
        RepaintPreview();
        return;
    }
    try {
        preview_->LoadFromFile(ResolvePath(fileName));
    } catch (const std::exception& e) {
        // the operator clicked it: say why nothing shows
        preview_->SetAktFile(std::string());
        Report(e.what());
    }
    RepaintPreview();
}

void TJobListForm2::ShowFileSelection(bool on) { pnlFileSelect_->setVisible(on); }
void TJobListForm2::ShowPlaceUse(bool on) { pnlPlaceUse_->setVisible(on); }

QString TJobListForm2::JobFileFilter() const {
    return QString::fromStdString(Translator().Tr("Korvane Jobliste (*.kvj)"));
}

void TJobListForm2::OpenDialog() {
    const QString name = AskOpenFileName(this, QString::fromStdString(folder_), JobFileFilter());
    if (!name.isEmpty()) LoadJobFile(name.toStdString());
}

void TJobListForm2::SaveAsDialog() {
    const QString name = AskSaveFileName(this, QString::fromStdString(jobFileName_), JobFileFilter(),
                                         [](const std::string& chosen) { return DefaultExtension(chosen, "kvj"); });
    if (name.isEmpty()) return;
    jobFileName_ = DefaultExtension(name.toStdString(), "kvj");
    SaveJobFile(jobFileName_);
}

// --- the editor -------------------------------------------------------------------------------------

void TJobListForm2::EditDocument(TSelkDoc* doc) {
    if (!doc || !EditJobDocumentHook) return;
    BeginUpdate();
    if (doc->ItemPanel()) doc->ItemPanel()->SetSelected(false);
    EditJobDocumentHook(doc, [this](QWidget* editor, TSelkDoc* d) { EditorClosed(editor, d); });
}

void TJobListForm2::EditorClosed(QWidget*, TSelkDoc* doc) {
    if (doc) {
        RefreshFileList();
        if (doc == preview_.get()) {
            Guarded("EditorClosed", true, [&] { doc->SaveToFile(doc->AktFile()); });
        } else if (doc->Tag >= 1 && GetDocument(doc->Tag) == doc) {
            UpdateRow(doc->Tag);
        }
    }
    EndUpdate();
    show();
}

}  // namespace kv
