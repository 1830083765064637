// The job list window's places: rebuilt from the machine's stops, replaced by
// a job file (asking first while a table runs), the recently used job files,
// the tool head, the file selection with its preview, and the editor.
#include "operator/joblist/joblists2.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

#include <algorithm>
#include <cmath>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "formkit/filedlg.h"
#include "formkit/multlang.h"
#include "formkit/recentfiles.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/guarded.h"
#include "foundation/kv_common.h"
#include "foundation/speech.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/simbase.h"
#include "operator/joblist/joblistparts.h"
#include "operator/modules/dconsolemodule.h"

namespace kv {

using joblist::FitGridColumns;
using joblist::kStateSection;
using joblist::ShortName;

namespace {

// The file list's mask: panel files, DXF drawings and AlphaCAM files.
bool ListedExtension(const std::string& name) {
    // The extension is compared in upper case, so "door.dxf" is listed like "DOOR.DXF"; a name
    // without an extension is left out.
    const std::string ext = UpperCase(ExtractFileExt(name));
    return ext == ".LDF" || ext == ".DXF" || ext == ".KRV";
}

}  // namespace

// --- places -----------------------------------------------------------------------------------------

bool TJobListForm2::GetTableActive(int32_t table) { return TSoftKeyForm2::GetTableActive(table); }
void TJobListForm2::SetTableActive(int32_t table, bool active) { TSoftKeyForm2::SetTableActive(table, active); }

// The control runs the program it was sent: the places it was sent for must
// keep their panels and counts, or its finished parts go uncounted and
// unlogged (or onto another job's count).
std::vector<bool> TJobListForm2::AskToReplaceRunningJob() {
    std::string tables;
    for (int t = 1; t <= 2; ++t)
        if (GetTableActive(t)) tables += TableStateLine(t) + "\n";
    // Indexed by row number, so entry 0 stays unused: five places give six entries. True means the
    // place keeps its panel and count when the job list is replaced.
    std::vector<bool> keep(size_t(GetPlaceCount() + 1), false);
    // With both tables off nothing is asked and no place is held back, so the caller may replace
    // the whole list.
    if (tables.empty()) return keep;
    // the places the question is about: "no" keeps them, also when their table
    // finished its last part and went off while the question showed
    for (int row = 1; row <= GetPlaceCount(); ++row) keep[size_t(row)] = !places_->CanEditPlace(row);
    const bool replace = AskYesNo(
        tables + GetStringOr("job_replace_tables_off",
                             "Die Jobliste ersetzt auch die Pl\xC3\xA4tze dieser Tische; sie werden dazu abgeschaltet, "
                             "ein Teil in Arbeit wird nicht fertig. Ersetzen? (Nein: ihre Pl\xC3\xA4tze bleiben, wie sie sind)"));
    if (replace) {
        // What the control reported is read now, not with the next sample: a
        // part it finished a moment ago still counts on the places it was sent for.
        PLC().SampleNow();
        // Switched off only after the sample above, so parts already finished are taken while
        // their table still counts as on.
        for (int t = 1; t <= 2; ++t)
            if (GetTableActive(t)) SetTableActive(t, false);
        // the PLC hears it before the places change
        PLCWriteTick();
        // The marks set before the question are dropped on a yes; the loop at the end sets them
        // again for places that still can't be edited.
        keep.assign(keep.size(), false);
    }
    // a table still on keeps its places whatever the answer
    keep.resize(size_t(GetPlaceCount() + 1), false);
    // Asked of the places afresh, since their state may have changed during the question or the
    // switching off. Marks are only added here, so those kept by a "no" stay.
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (!places_->CanEditPlace(row)) keep[size_t(row)] = true;
    return keep;
}

// Changes of machines other than the current one are ignored, and so are calls while the window is
// being destroyed. Otherwise the job is carried over to the new set of stops.
void TJobListForm2::MachineChanged(TMachine* machine) {
    if (machine != CurrentMachine() || destroying_) return;
    Guarded("MachineChanged", false, [this] { RebuildPlaces(true); });
}

// The table mode decides which stops count as places, so the rows are built again. The job is not
// carried over: keepJob is false, and the places come back empty.
void TJobListForm2::DoMetatisch(int n, bool value) {
    TJobBaseForm2::DoMetatisch(n, value);
    Guarded("DoMetatisch", false, [this] { RebuildPlaces(false); });
}

// Order matters: the job is saved before ClearAll empties the places and loaded again only once
// the new places exist. Without a machine or its definition the stop list stays empty and the
// window has no places.
void TJobListForm2::RebuildPlaces(bool keepJob) {
    if (keepJob) files_->SaveTempJob();
    files_->ClearAll();
    TMachine* m = CurrentMachine();
    std::vector<TEdgeRec> stops;
    if (m && m->Def()) {
        TMaschDef& def = *m->Def();
        if (QMenu* cfg = MenuOfGroup(5))
            cfg->setTitle(QString::fromStdString("\"" + UpperCase(ShortName(m->GetToolLoadingFile())) + "\""));
        if (QAction* a = findChild<QAction*>("ActRaster")) a->setVisible(picture_->GridDefined());
        for (int e = 1; e <= def.EdgeCount(); ++e) {
            const TEdgeRec stop = def.GetEdge(e);
            if (!stop.Enabled) continue;
            const int group = stop.Group;
            // Only groups 1 and 2 can be in meta table mode, each on its own, so one may show its
            // meta stops while the other shows its normal ones.
            const bool meta = (group == 1 || group == 2) && PLC().MetaTableMode(group);
            // A stop belongs to one mode. With group 1 in meta mode its stops with Mode 1 are kept
            // and those with Mode 0 skipped; a stop of group 3 needs Mode 0 in either case.
            if (stop.Mode != (meta ? 1 : 0)) continue;
            stops.push_back(stop);
        }
    }
    // The count is set before the places are filled. Rows count from 1, so stops[0] becomes row 1;
    // disabled or skipped stops leave no gap in the numbering.
    places_->SetPlaceCount(static_cast<int>(stops.size()));
    for (size_t i = 0; i < stops.size(); ++i)
        places_->SetPlace(static_cast<int>(i + 1), std::make_unique<TAnschlag>(stops[i]));
    picture_->FitTable(m);
    if (consoles_) Guarded("LoadConfiguration", false, [this] { consoles_->LoadConfiguration(); });
    picture_->ZoomTable();
    if (keepJob) files_->LoadTempJob();
    Repaint();
}

// --- job files ----------------------------------------------------------------------------------------

bool TJobListForm2::SaveJobFile(const std::string& fileName) {
    files_->WriteJobFile(fileName);
    AddRecent(fileName);
    return true;
}

// The file is read before the operator is asked, so one that can't be read returns false with the
// tables still on and the places untouched. The answer then tells LoadJobList which rows to leave
// alone.
bool TJobListForm2::LoadJobFile(const std::string& fileName) {
    TStringList lines;
    if (!files_->ReadJobFile(fileName, lines)) return false;
    files_->LoadJobList(lines, AskToReplaceRunningJob(), fileName);
    AddRecent(fileName);
    return true;
}

void TJobListForm2::AddRecent(const std::string& fileName) {
    AddRecentFile(recent_, fileName);
    RebuildRecentMenu();
    // Written at once, not only when the window closes. Without a state file the list lives in the
    // menu for this run only.
    if (TCustomIniFile* ini = StateIni ? StateIni() : nullptr) WriteRecentFiles(*ini, kStateSection, recent_);
}

// Takes the old entries out and builds new ones from recent_, so the numbers follow the list's
// order. Does nothing until BuildMenus has set the File menu.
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
        // The handler needs its own copy of the name, because recent_ changes whenever a job file
        // is loaded or saved.
        const std::string f = recent_[i];
        // The path is filled in last, so a "%1" within a file name is not taken for a placeholder.
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(f)), fileMenu_);
        a->setObjectName(QStringLiteral("MRU%1").arg(i + 1));
        a->setProperty("kvNoTranslate", true);
        QObject::connect(a, &QAction::triggered, [this, f] {
            Guarded("MainMenuMRU", true, [this, f] {
                if (FileMissing(ResolvePath(f))) {
                    Report(FileNotFoundText(f));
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
    // The action after the separator, or null when there is none; with null, insertActions appends
    // the entries at the end of the menu.
    QAction* before = at >= 0 && at + 1 < all.size() ? all.at(at + 1) : nullptr;
    fileMenu_->insertActions(before, items);
}

QString TJobListForm2::JobFileFilter() const {
    return QString::fromStdString(Translator().Tr("Korvane Jobliste (*.kvj)"));
}

void TJobListForm2::OpenDialog() {
    const QString name = AskOpenFileName(this, QString::fromStdString(folder_), JobFileFilter());
    if (!name.isEmpty()) LoadJobFile(name.toStdString());
}

void TJobListForm2::SaveAsDialog() {
    const QString name = AskSaveFileName(this, QString::fromStdString(files_->JobFileName()), JobFileFilter(),
                                         [](const std::string& chosen) { return DefaultExtension(chosen, "kvj"); });
    // An empty name means the dialog was cancelled: the job keeps its file name and nothing is
    // written.
    if (name.isEmpty()) return;
    // The name is kept with the job, so a later "Speichern" writes to this file without asking.
    files_->SetJobFileName(name.toStdString());
    SaveJobFile(files_->JobFileName());
}

// --- the tool head and the display unit ----------------------------------------------------------

void TJobListForm2::SetData(int32_t channel, const std::string& text) {
    TJobBaseForm2::SetData(channel, text);
    // While the head is hidden nothing is remembered here, so the tool is picked up with the first
    // message on channel 2 or 33 after it is shown.
    if (!picture_->ShowToolHead() || destroying_) return;
    TToolDraw& head = picture_->ToolHead();
    const TActualValues& v = Values();
    TMachine* m = CurrentMachine();
    // Number and edge must both be above zero, and one must differ from the last pair shown;
    // otherwise a repeated value would look up the tool and repaint for nothing.
    if ((channel == 2 || channel == 33) && m && v.T > 0 && v.D > 0 && (v.T != headTool_ || v.D != headEdge_)) {
        headTool_ = v.T;
        headEdge_ = v.D;
        TToolPlaceRec rec;
        m->Tools().ToolByIdEdge(v.T, v.D, rec);
        head.SetTool(rec.PlaceNr, rec.Tooltype, std::abs(rec.Direction), rec.Diameter, rec.Length, rec.Correction,
                     nullptr);
        head.SetOffsetMode(true);
        Repaint();
    } else if (channel >= 27 && channel <= 30) {
        // Any of the four channels compares the whole position and the angle, so a message that
        // changes neither costs no repaint.
        const TVektor p{v.MksPos[0], v.MksPos[1], v.MksPos[2]};
        const bool moved = !(p == head.GetToolPosition());
        const bool turned = head.AngleChanges(v.MksPos[3]);
        if (!moved && !turned) return;
        // Position and angle are set within one update, so the head takes both as a single change.
        head.BeginUpdate();
        head.SetPosition(p);
        head.SetAngle(v.MksPos[3]);
        head.EndUpdate();
        Repaint();
    }
}

void TJobListForm2::DoUnitChanged() {
    TJobBaseForm2::DoUnitChanged();
    // The grid doesn't exist until BuildContent has made it.
    if (!grid_) return;
    SetGridHeader();
    FitGridColumns(grid_, colWidths_);
    for (int row = 1; row <= GetPlaceCount(); ++row) UpdateRow(row);
}

// --- file selection and preview -----------------------------------------------------------------

bool TJobListForm2::SetFolder(const std::string& folder) {
    if (folder.empty()) return false;
    const std::string resolved = ResolvePath(folder);
    if (!FolderExists(resolved)) return false;
    // absolutePath resolves the ".." entry of the directory list: from /jobs/doors it leads to
    // /jobs, so the label and later steps start from a plain path.
    folder_ = QDir(QString::fromStdString(resolved)).absolutePath().toStdString();
    folderLabel_->setText(QString::fromStdString(folder_));
    RefreshFileList();
    return true;
}

void TJobListForm2::RefreshFileList() {
    // Remembered before the lists are cleared, so the selection can be restored by name if the
    // file is still there.
    const std::string keep = fileList_->currentItem() ? fileList_->currentItem()->text().toStdString() : "";
    dirList_->clear();
    fileList_->clear();
    if (folder_.empty() || !FolderExists(folder_)) return;
    QDir dir(QString::fromStdString(folder_));
    dirList_->addItem("..");
    for (const QString& d : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        dirList_->addItem(d);
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (ListedExtension(f.toStdString())) fileList_->addItem(f);
    if (!keep.empty()) {
        const auto found = fileList_->findItems(QString::fromStdString(keep), Qt::MatchExactly);
        if (!found.isEmpty()) {
            // Without the block, selecting the item would call SelectFile and load the file again.
            // EditorClosed refreshes the list before it saves the preview, so a reload there would
            // replace the edited panel with the old file.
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
        preview_->OnDisplayChanged = Spoken([this](TObject*) { RepaintPreview(); });
    }
    if (FileMissing(ResolvePath(fileName))) {
        preview_->ClearData();
        // An empty file name is what makes the preview paint plain white, and it also keeps "Teil
        // auflegen" from passing on a file that is gone.
        preview_->Files().SetAktFile(std::string());
        RepaintPreview();
        return;
    }
    try {
        preview_->Files().LoadFromFile(ResolvePath(fileName));
    } catch (const std::exception& e) {
        // the operator clicked it: say why nothing shows
        preview_->Files().SetAktFile(std::string());
        Report(e.what());
    }
    RepaintPreview();
}

// --- the editor -------------------------------------------------------------------------------------

void TJobListForm2::EditDocument(TSelkDoc* doc) {
    // Checked before BeginUpdate: without an editor nothing would call EditorClosed, and the
    // update would stay open.
    if (!doc || !EditJobDocumentHook) return;
    places_->BeginUpdate();
    if (doc->ItemPanel()) doc->ItemPanel()->SetSelected(false);
    EditJobDocumentHook(doc, [this](QWidget* editor, TSelkDoc* d) { EditorClosed(editor, d); });
}

// A preview panel is written back to its file, while a placed one only has its row refreshed.
void TJobListForm2::EditorClosed(QWidget*, TSelkDoc* doc) {
    if (doc) {
        RefreshFileList();
        if (doc == preview_.get()) {
            Guarded("EditorClosed", true, [&] { doc->Files().SaveToFile(doc->Files().AktFile()); });
        } else if (doc->Tag >= 1 && GetDocument(doc->Tag) == doc) {
            UpdateRow(doc->Tag);
        }
    }
    // Closes the BeginUpdate of EditDocument, also when the editor hands back no document.
    places_->EndUpdate();
    show();
}

}  // namespace kv
