/*
 * Keeps the places of the machine's tables and the panel documents lying on them, and has NC
 * programs made anew when the occupancy changes. LoadDocument reads a panel and hands it out as a
 * raw pointer; SetDocument then owns it, gives it the place's position and installs the handlers
 * through which it reports back. Changes mark table 1, table 2 or both, and closing the outermost
 * update bracket regenerates what is marked. With table optimisation one program covers a table,
 * or both tables when they are combined, and is copied to an optimisation file. The cup-position
 * program is written from the consoles' positions.
 */
#include "operator/joblist/jobplaces.h"

#include <sys/stat.h>


#include <algorithm>
#include <map>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/codepage.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/classes.h"
#include "foundation/writeplace.h"
#include "foundation/speech.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/scopeexit.h"
#include "foundation/sysutils.h"
#include "foundation/textread.h"
#include "items/itemwords.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "operator/fsoftkeydef.h"
#include "operator/joblist/jobplc.h"
#include "operator/modules/dconsolemodule.h"

namespace kv {

namespace {

constexpr const char* kUnit = "JobLists2";

// Rails of the cup-position program.
constexpr int kMaxRail = 12;

bool IsLdfExtension(const std::string& name) { return SameFileName(ExtractFileExt(name), ".ldf"); }

std::string Fixed3(Extended v) { return Format("%1.3f", {v}); }

}  // namespace

// --- the table item list ----------------------------------------------------------------------

TItemSimpleList::TItemSimpleList(TJobPlaces* places, int filter)
    : TItemBase(nullptr), places_(places), filter_(filter) {}

// Rows count from 1. Filter 0 draws the panels of all tables, any other value only those whose
// place belongs to that table.
void TItemSimpleList::Draw(const TDrawTarget& target) {
    for (int row = 1; row <= places_->GetPlaceCount(); ++row) {
        TSelkDoc* doc = places_->GetDocument(row);
        if (!doc || !doc->ItemPlatte()) continue;
        if (filter_ != 0 && places_->TableOf(row) != filter_) continue;
        doc->ItemPlatte()->Draw(target);
    }
}

// --- places -----------------------------------------------------------------------------------------

TJobPlaces::TJobPlaces(IJobPLC& plc, TConsoleModule* consoles) : plc_(plc), consoles_(consoles) {
    // The index is the filter: list 0 covers every place, lists 1 and 2 one table each.
    // GeneratorItem picks from them by the same number.
    for (int k = 0; k <= 2; ++k) tableItems_[size_t(k)] = std::make_unique<TItemSimpleList>(this, k);
}

TJobPlaces::~TJobPlaces() {
    // Set first, so that a handler still running while the documents go returns before it touches
    // the rows.
    closed_ = true;
    for (TRow& r : rows_) {
        // The handlers capture this list, so they are cleared before the document's own
        // destruction could call them.
        if (r.Doc) DetachDocument(r.Doc.get());
        r.Doc.reset();
    }
    rows_.clear();
}

// Turns a row counted from 1 into the vector index and throws when there is none. The reference
// holds only until SetPlaceCount changes the number of rows.
TJobPlaces::TRow& TJobPlaces::Row(int row) {
    if (row < 1 || row > GetPlaceCount()) throw EAssertionFailed(kUnit, __LINE__, "no place " + std::to_string(row));
    return rows_[static_cast<size_t>(row - 1)];
}

// Unlike Row, a number out of range gives null here, so callers can pass an unchecked row. The
// list keeps ownership of what it returns.
TAnschlag* TJobPlaces::GetPlace(int32_t row) {
    if (row < 1 || row > GetPlaceCount()) return nullptr;
    return Row(row).Place.get();
}

TSelkDoc* TJobPlaces::GetDocument(int32_t row) {
    if (row < 1 || row > GetPlaceCount()) return nullptr;
    return Row(row).Doc.get();
}

// 0 means no place, or a place whose group is 0.
int TJobPlaces::TableOf(int row) {
    TAnschlag* p = GetPlace(row);
    return p ? p->Edge.Group : 0;
}

// The row must exist and already hold a place; rows newly added by SetPlaceCount hold none until
// SetPlace.
bool TJobPlaces::GetMirrorX(int32_t row) { return Row(row).Place->MirrorX; }
bool TJobPlaces::GetMirrorY(int32_t row) { return Row(row).Place->MirrorY; }

void TJobPlaces::SetMirrorX(int32_t row, bool value) {
    TRow& r = Row(row);
    // The place keeps the mirroring even without a document; SetDocument passes it on to the next
    // panel laid there.
    r.Place->MirrorX = value;
    if (r.Doc) r.Doc->Placement().SetPosMirrorX(value);
    if (OnMirrorChanged) OnMirrorChanged(row);
}

void TJobPlaces::SetMirrorY(int32_t row, bool value) {
    TRow& r = Row(row);
    r.Place->MirrorY = value;
    if (r.Doc) r.Doc->Placement().SetPosMirrorY(value);
    if (OnMirrorChanged) OnMirrorChanged(row);
}

int32_t TJobPlaces::GetCount(int row) { return Row(row).Place->Anzahl; }

void TJobPlaces::SetCount(int row, int32_t count) {
    TRow& r = Row(row);
    // An empty place never carries a count: a finished signal would count it down.
    r.Place->Anzahl = r.Doc ? std::max<int32_t>(0, count) : 0;
    if (OnCountChanged) OnCountChanged(row);
}

void TJobPlaces::SetPlaceCount(int n) {
    n = std::max(0, n);
    // Rows go from the end, each document leaving through SetDocument so that its handlers, count
    // and program file are cleared up. Going from 5 places to 3 empties row 5, then row 4.
    while (GetPlaceCount() > n) {
        SetDocument(GetPlaceCount(), nullptr);
        rows_.pop_back();
    }
    rows_.resize(static_cast<size_t>(n));
    if (OnRowsChanged) OnRowsChanged();
}

void TJobPlaces::SetPlace(int row, std::unique_ptr<TAnschlag> place) {
    TRow& r = Row(row);
    if (place.get() == r.Place.get()) return;
    // The document leaves while the old place still stands, because SetDocument reads the table
    // from it and resets the count on it.
    SetDocument(row, nullptr);
    r.Place = std::move(place);
    // Each change of a row's place or document draws a new number, so a caller that kept an
    // earlier result of Placement can tell that the row has changed since.
    r.Placed = ++placements_;
    if (r.Place) UpdateRow(row);
}

// A place is locked while its table is active. When the tables are combined the other one locks it
// too: 3 - t turns 1 into 2 and 2 into 1. Places outside tables 1 and 2 can always be edited.
bool TJobPlaces::CanEditPlace(int row) {
    const int t = TableOf(row);
    if (t == 1 || t == 2) {
        if (plc_.GetTableActive(t)) return false;
        if (IsCombined() && plc_.GetTableActive(3 - t)) return false;
    }
    return true;
}

void TJobPlaces::UpdateRow(int row) {
    // Called for its range check alone: a wrong row throws before the handler hears of it.
    Row(row);
    if (OnRowChanged) OnRowChanged(row);
}

void TJobPlaces::Tell(const std::string& text, TNoticeSubject about) {
    if (Notices) Notices->Tell({text, about});
}

// Withdraws what Tell said about the same subject, so the topic and number must match those used
// there.
void TJobPlaces::Untrue(TNoticeSubject about) {
    if (Notices) Notices->Untrue(about);
}

void TJobPlaces::Picture() {
    if (OnPicture) OnPicture();
}

// --- documents ------------------------------------------------------------------------------

void TJobPlaces::DetachDocument(TSelkDoc* doc) {
    // SetDocument's handlers capture this list. They must be gone before the document is deleted.
    doc->OnDisplayChanged = nullptr;
    doc->OnCalcScale = nullptr;
    doc->OnGetGeneratorItem = nullptr;
    doc->OnNCCodeChanged = nullptr;
    doc->OnNotifyGeneration = nullptr;
    doc->OnPanelChanged = nullptr;
    doc->OnNCInvalid = nullptr;
}

std::string TJobPlaces::PanelFileName(const std::string& fileName) {
    const std::string name = DefaultExtension(fileName, "ldf");
    // A dot inside a name can pass for an extension: when there is no file "Door.2", the result is
    // "Door.2.ldf".
    if (FileMissing(ResolvePath(name)) && !IsLdfExtension(fileName)) return fileName + ".ldf";
    return name;
}

// On success the caller owns the returned document until it gives it to SetDocument. On failure
// the result is null, loadProblem_ holds the reason and it has already been told.
TSelkDoc* TJobPlaces::LoadDocument(const std::string& fileName, int forRow) {
    auto doc = std::make_unique<TSelkDoc>();
    if (OnShowDocument) OnShowDocument(doc.get());
    const std::string name = PanelFileName(fileName);
    loadProblem_.clear();
    try {
        doc->Files().LoadFromFile(ResolvePath(name));
    } catch (const std::exception& e) {
        WriteExceptLog("Job list: " + WithFileName(name, e.what()));
        // a file that is there but cannot be read says why in its own words
        if (!FileMissing(ResolvePath(name))) loadProblem_ = e.what();
    }
    // Success is judged by the document having a current file, so a load that fails without
    // throwing is caught as well.
    if (doc->Files().AktFile().empty()) {
        DetachDocument(doc.get());
        if (loadProblem_.empty()) loadProblem_ = FileNotFoundText(name);
        // Tied to the place when a row is given, so that SetDocument can withdraw the notice once
        // a panel lies there.
        Tell(loadProblem_, forRow > 0 ? TNoticeSubject{TNoticeTopic::Place, forRow} : TNoticeSubject{});
        return nullptr;
    }
    return doc.release();
}

namespace {
std::array<uint64_t, 2> IdentityOf(const std::string& file) {
    const TFileFacts f = FileFactsOf(file, false);
    // A missing file gives a pair of zeros.
    if (!f.Exists) return {0, 0};
    return {f.Device, f.Inode};
}

// The device and inode of the last program each placed document wrote (the
// main thread's): its program is deleted only while it is still that file,
// not when another panel's program was written there since.
std::map<const TSelkDoc*, std::array<uint64_t, 2>>& Written() {
    static std::map<const TSelkDoc*, std::array<uint64_t, 2>> written;
    return written;
}
}  // namespace

// Removes the program this document wrote last, provided the file on disk still has the device and
// inode noted when it was saved. A failed deletion is logged and does not stop the caller.
void TJobPlaces::DeleteLastNcFile(TSelkDoc* doc) {
    if (!doc) return;
    const auto written = Written().find(doc);
    if (written == Written().end()) return;
    const std::array<uint64_t, 2> identity = written->second;
    // The entry is used up whatever follows, so a second call for the same document does nothing.
    Written().erase(written);
    const std::string last = doc->Nc().LastNcTextName();
    if (last.empty() || !doc->Machine() || IdentityOf(last) != identity) return;
    try {
        DeleteFileIfExists(last);
    } catch (const std::exception& e) {
        WriteExceptLog(std::string("Job list: ") + e.what());
    }
}

TItemBase* TJobPlaces::GeneratorItem(TSelkDoc* doc) {
    if (!doc) return nullptr;
    // With table optimisation one program covers every panel of the table.
    if (optimizeTable_) {
        // The document's Tag is its row, which leads to its table. Combined tables share list 0,
        // so the program then takes in the panels of both.
        const int t = IsCombined() ? 0 : TableOf(doc->Tag);
        if (t >= 0 && t <= 2) return tableItems_[size_t(t)].get();
    }
    return doc->ItemPlatte();
}

// With table optimisation, the end of a generation (value false) settles whether the table's
// optimisation file can be used. The program is copied there only if it is complete and exists on
// disk; otherwise the reason is kept for OptimizationDone and told.
void TJobPlaces::DocumentGeneration(TSelkDoc* doc, bool value) {
    if (closed_) return;
    if (optimizeTable_ && !value && doc) {
        const int k = IsCombined() ? 0 : TableOf(doc->Tag);
        if (k >= 0 && k <= 2) {
            // Only a generation that wrote every operation stands for the table's
            // optimisation file.
            const std::string nc = doc->Nc().LastNcTextName();
            const std::string program = nc.empty() ? std::string() : ResolvePath(nc);
            const bool written = !program.empty() && FileExists(program);
            optProblem_[size_t(k)] = IncompleteText(doc);
            if (optProblem_[size_t(k)].empty() && written)
                optProblem_[size_t(k)] = CopyFileKeepDate(program, OptimizationFile(k));
            // Both are needed: a generation may name no problem and still have left no file.
            const bool ok = optProblem_[size_t(k)].empty() && written;
            optDone_[size_t(k)] = ok;
            const TNoticeSubject about{TNoticeTopic::Optimization, k};
            if (!ok) Tell(NotTransferredText(OptimizationFile(k), optProblem_[size_t(k)]), about);
            else Untrue(about);
            if (plc_.Option(kOptionTableCups)) cupLines_[size_t(k)] = doc->Nc().SaugerPosProg();
        }
    }
    if (OnGeneration) OnGeneration();
}

uint64_t TJobPlaces::Placement(int row) { return row >= 1 && row <= GetPlaceCount() ? Row(row).Placed : 0; }

// Takes ownership of the document, which may be new or already lying on another row; null empties
// the place. Whatever lay there before is detached and deleted along with the program it wrote.
// Giving the document already there changes nothing.
void TJobPlaces::SetDocument(int32_t row, TSelkDoc* doc) {
    TRow& r = Row(row);
    if (doc == r.Doc.get()) return;
    r.Placed = ++placements_;
    // Holds regeneration back until the function returns by any path, so that programs are made
    // from the finished occupancy and not from a half-moved one.
    BeginUpdate();
    TScopeExit bracket([this] { EndUpdate(); });
    // Done while the old panel still lies there, since a panel reaching across fields makes the
    // tables count as combined, and then both must be marked.
    MarkForRegeneration(TableOf(row));
    if (r.Doc) {
        TSelkDoc* old = r.Doc.get();
        if (OnDocumentLeaving) OnDocumentLeaving(old);
        DetachDocument(old);
        DeleteLastNcFile(old);
        r.Doc.reset();
    }
    if (!doc) {
        UpdateRow(row);
        SetCount(row, 0);
        WriteCupPositions();
        Picture();
        return;
    }
    // Tag is the row the document was last placed on. The move applies only if that row really
    // holds this same document.
    const int from = doc->Tag;
    if (from > 0 && from != row && from <= GetPlaceCount() && Row(from).Doc.get() == doc) {
        // The document moves: its count goes with it.
        Row(from).Doc.release();
        Row(from).Placed = ++placements_;
        UpdateRow(from);
        // Read before SetCount clears it. The new row gets the value directly once it has its
        // document, because SetCount keeps an empty place at 0.
        const int32_t count = GetCount(from);
        SetCount(from, 0);
        r.Doc.reset(doc);
        r.Place->Anzahl = count;
        // The saved program bears the old place's name; the document gets a new file name below.
        DeleteLastNcFile(doc);
        MarkForRegeneration(TableOf(from));
    } else {
        // The entries are keyed by address, and a new document may be given the address of a
        // deleted one.
        Written().erase(doc);  // a new document has written nothing yet
        r.Doc.reset(doc);
    }
    // what was said about the place, or its table, lacking a panel holds no more
    Untrue({TNoticeTopic::Place, row});
    Untrue({TNoticeTopic::TableEmpty, TableOf(row)});
    const TAnschlag& place = *r.Place;
    doc->BeginUpdate();
    {
        TScopeExit docBracket([doc] { doc->EndUpdate(); });
        if (OnShowDocument) OnShowDocument(doc);
        doc->Consoles().SetShowTraverse(false);
        doc->Consoles().SetShowSauger(!(consoles_ && consoles_->StaticCups()));
        doc->Placement().SetAnschlag(place.Edge.Id);
        doc->Placement().SetPosPoint(place.Edge.Pos);
        doc->Placement().SetPosEdgeX(place.Edge.EdgeX);
        doc->Placement().SetPosEdgeY(place.Edge.EdgeY);
        doc->Placement().SetPosMirrorX(place.MirrorX);
        doc->Placement().SetPosMirrorY(place.MirrorY);
        doc->Placement().SetPosUseIt(true);
        // the panel folder as the disk spells it: the program's name is the
        // place's, whatever case the settings give the folder
        const std::string folder = LdfDir.empty() ? std::string() : IncludeTrailingPathDelimiter(ResolvePath(LdfDir));
        // One name per place: place "A" gives "PrgA.SPF". Successive panels on a place write to
        // the same file, which is why DeleteLastNcFile compares the file's identity first.
        doc->Nc().SetNCFileName(folder + "Prg" + place.Edge.Name + ".SPF");
        doc->Tag = row;
        // the window's callbacks, in its speech (what they tell shows there)
        doc->OnGetGeneratorItem = Spoken([this](TSelkDoc* d) { return GeneratorItem(d); });
        doc->OnNCCodeChanged = Spoken([this](TObject* s) {
            auto* d = static_cast<TSelkDoc*>(s);
            if (TMachine* m = d->Machine()) {
                try {
                    m->SaveProgram();
                    // Noted right after saving, while the file is surely this document's. If
                    // saving throws, this step is skipped and the error is told.
                    Written()[d] = IdentityOf(d->Nc().LastNcTextName());
                } catch (const std::exception& e) {
                    Tell(e.what());
                }
            }
            Picture();
        });
        doc->OnNotifyGeneration = Spoken([this](TObject* s, bool v) { DocumentGeneration(static_cast<TSelkDoc*>(s), v); });
        doc->OnPanelChanged = Spoken([this](TObject*) {
            if (!closed_) WriteCupPositions();
        });
        doc->OnNCInvalid = Spoken([this](TObject*) { Picture(); });
        // With table optimisation, Regenerate starts the generation for the table, so the single
        // document must not start its own.
        doc->Nc().SetAutoGenerate(optimizeTable_ ? false : autoGenerate_);
    }
    UpdateRow(row);
}

// Climbs from any nested item to its topmost parent and looks for the place whose document has
// that as its plate. Null if the item belongs to no placed panel.
TSelkDoc* TJobPlaces::DocumentOfItem(TItemBase* item) {
    if (!item) return nullptr;
    TItemBase* root = item;
    while (TItemBase* parent = root->ParentItem()) root = parent;
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (TSelkDoc* doc = GetDocument(row); doc && doc->ItemPlatte() == root) return doc;
    return nullptr;
}

std::string TJobPlaces::PanelText(TSelkDoc* doc) {
    if (!doc) return std::string();
    // The file "Door.ldf" on place "A" gives "Door (A)"; a document not lying on any place gives
    // just "Door".
    std::string text = ChangeFileExt(ExtractFileName(doc->Files().AktFile()), "");
    if (doc->Tag >= 1 && doc->Tag <= GetPlaceCount() && GetDocument(doc->Tag) == doc)
        text += " (" + GetPlace(doc->Tag)->Edge.Name + ")";
    return text;
}

bool TJobPlaces::AnyGenerating() {
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (TSelkDoc* d = GetDocument(row); d && d->Nc().Generating()) return true;
    return false;
}

// --- update bracket and regeneration ------------------------------------------------------------

void TJobPlaces::BeginUpdate() { ++updateLevel_; }

void TJobPlaces::EndUpdate() {
    // An EndUpdate without its BeginUpdate is ignored, so the level never falls below zero.
    if (updateLevel_ <= 0) return;
    if (--updateLevel_ == 0 && !closed_) Regenerate();
}

void TJobPlaces::Close() {
    closed_ = true;
    ++updateLevel_;  // never closed: nothing regenerates while the list goes
}

void TJobPlaces::MarkForRegeneration(int table) {
    // One table is marked alone only if the number is 1 or 2 and the tables are separate. Any
    // other number, such as the 0 passed by SetOptimizeTable, marks both.
    const bool one = (table == 1 || table == 2) && !IsCombined();
    for (int t = 1; t <= 2; ++t) {
        if (one && t != table) continue;
        regen_[t - 1] = true;
        // what the table's last send told is about programs made anew now
        Untrue({TNoticeTopic::TableSend, t});
    }
}

std::string TJobPlaces::OptimizationFile(int index) const {
    return MakeAbsolutePath("Opt" + std::to_string(index) + ".SPF", TempDir);
}

bool TJobPlaces::OptimizationDone(int index, std::string& problem) const {
    // An index outside 0 to 2 leaves the problem text as the caller had it.
    if (index < 0 || index > 2) return false;
    problem = optProblem_[size_t(index)];
    return optDone_[size_t(index)];
}

// Resets the optimisation files to a bare "RET", which as an NC program returns at once, and then
// starts generation for the marked tables if optimisation is on. Without it the documents generate
// by themselves.
void TJobPlaces::Regenerate() {
    const bool combined = IsCombined();
    // Errors are logged inside, so one file that cannot be written does not keep the other tables
    // from being regenerated.
    auto writeRet = [this](int index) {
        try {
            // An optimisation file that already says "RET" is not written again.
            const std::string file = OptimizationFile(index);
            std::string now;
            // Cleared before the file is looked at, so the earlier result is dropped even when the
            // file needs no writing.
            optDone_[size_t(index)] = false;
            optProblem_[size_t(index)].clear();
            // the program is made anew: what its last generation told is past
            Untrue({TNoticeTopic::Optimization, index});
            if (ReadExistingFile(file, now, cMaxTextFileBytes) && now == "RET\r\n") return;
            WriteFileAtomic(file, "RET\r\n");
        } catch (const std::exception& e) {
            WriteExceptLog(std::string("Job list: ") + e.what());
        }
    };
    if (!regen_[0] && !regen_[1]) return;
    // Separate tables use files 1 and 2 and leave file 0 empty of work; combined ones use file 0,
    // so 1 and 2 are emptied.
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
                if (TSelkDoc* d = GetDocument(row); d && TableOf(row) == t) d->Nc().GenerateProgram();
        regen_[t - 1] = false;
    }
}

// Tells whether a panel reaches beyond one field of the machine. Fields named on the panel decide
// alone; otherwise its extent in X is compared with the fields. Missing data or an exception
// counts as not spanning.
bool TJobPlaces::PanelSpansFields(int row, TSelkDoc* doc) {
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
                // An empty name would be found at every position, and the loop below would never
                // end.
                if (name.empty()) continue;
                bool found = false;
                for (size_t at; (at = fields.find(name)) != std::string::npos;) {
                    // Erasing each match lets repeats count once and keeps a later name from
                    // matching the same letters. With fields "A" and "B", the text "AB" counts 2
                    // and spans, "AA" counts 1 and does not.
                    fields.erase(at, name.size());
                    found = true;
                }
                if (found) ++count;
            }
            return count > 1;
        }
        const Extended x0 = doc->Placement().CalcOffset().x, x1 = x0 + p.GetDX();
        const int table = TableOf(row);
        for (int f = 1; f <= 4; ++f) {
            const TFieldRec field = def.GetField(f);
            if (field.Name.empty() || f == table) continue;
            // Min and Max may come in either order, so they are sorted before comparing.
            const Extended a = std::min(field.Min.x, field.Max.x), b = std::max(field.Min.x, field.Max.x);
            // Touching is not overlapping: a panel from 0 to 1000 does not reach into a field from
            // 1000 to 2000, one to 1001 does.
            if (x0 < b && x1 > a) return true;
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

bool TJobPlaces::IsCombined() {
    if (plc_.GetPLCBit(kResetTablesBit)) return true;
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (PanelSpansFields(row, GetDocument(row))) return true;
    return false;
}

// Call before a change to a place and CheckCombined after it; the pair finds out whether the
// change joined or separated the tables.
void TJobPlaces::RememberCombined() { combinedBefore_ = IsCombined(); }

void TJobPlaces::CheckCombined(int row) {
    const bool flag = plc_.GetPLCBit(kResetTablesBit) || PanelSpansFields(row, GetDocument(row));
    if (flag != combinedBefore_) MarkForRegeneration(0);
    const int t = TableOf(row);
    // A combined job occupies the other table too, so that one is switched off: 3 - t gives its
    // number.
    if (flag && (t == 1 || t == 2)) plc_.SetTableActive(3 - t, false);
}

// --- program generation ---------------------------------------------------------------------------

void TJobPlaces::SetAutoGenerate(bool on) {
    // Optimisation wins: while it is on, a request for automatic generation stays without effect.
    autoGenerate_ = on && !optimizeTable_;
    for (TRow& r : rows_)
        if (r.Doc) r.Doc->Nc().SetAutoGenerate(autoGenerate_);
}

void TJobPlaces::SetOptimizeTable(bool on) {
    BeginUpdate();
    TScopeExit b([this] { EndUpdate(); });
    // autoGenerate_ is false while optimisation is on, so either flag counts as generating. That
    // way switching optimisation off brings automatic generation back.
    const bool gen = autoGenerate_ || optimizeTable_;
    SetAutoGenerate(false);
    optimizeTable_ = on;
    if (Ini) Ini->WriteBool("Joblist", "OptimizeTable", on);
    SetAutoGenerate(gen);
    if (on) MarkForRegeneration(0);
    // without optimisation no table needs its optimisation program
    else
        for (int k = 0; k <= 2; ++k) Untrue({TNoticeTopic::Optimization, k});
}

void TJobPlaces::ReadSettings() {
    optimizeTable_ = Ini && Ini->ReadBool("Joblist", "OptimizeTable", false);
    // Exactly one of the two modes is on after reading. Without settings it is automatic
    // generation.
    autoGenerate_ = !optimizeTable_;
}

// Gives the first failure that applies as a text, or an empty string if the program is complete.
// With ownPanel only failures of items on this very document count.
std::string TJobPlaces::IncompleteText(TSelkDoc* doc, bool ownPanel) {
    if (!doc || !(doc->Nc().NcIncomplete() || doc->Nc().HasErrors())) return std::string();
    if (doc->Nc().NcFailures().empty()) {
        // Without a list of failures nothing shows which panel is at fault, so no single place is
        // blamed.
        if (ownPanel) return std::string();
        return FormatStringOr("nc_not_generated_%s",
                              "Platte %s: das NC-Programm wurde nicht vollst\xC3\xA4ndig erzeugt",
                              {PanelText(doc)});
    }
    for (const TNcFailure& failure : doc->Nc().NcFailures()) {
        TItemBase* item = nullptr;
        try {
            item = failure.ItemId > 0 ? FindItemById(uint32_t(failure.ItemId)) : nullptr;
        } catch (const EInvalidCast&) {
            // the item is gone; its number still tells the failure apart
        }
        // With table optimisation the item may sit on another place of the table.
        TSelkDoc* panel = item ? DocumentOfItem(item) : nullptr;
        if (ownPanel && panel != doc) continue;
        // An item that can no longer be found is named by its number, such as "#17".
        const std::string itemText = item ? ItemWords(*item) : "#" + std::to_string(failure.ItemId);
        const std::string reason =
            ItemErrorKey(failure.Code) ? ItemErrorText(failure.Code) : std::to_string(failure.Code);
        return FormatStringOr("nc_incomplete_%s_%s_%s", "Platte %s, %s: %s",
                              {PanelText(panel ? panel : doc), itemText, reason});
    }
    return std::string();
}

std::string TJobPlaces::ProgramMissingText(TSelkDoc* doc) {
    if (!doc) return std::string();
    const std::string why = IncompleteText(doc);
    if (!why.empty()) return why;
    return FormatStringOr("nc_not_written_%s", "Platte %s: ihr NC-Programm wurde nicht geschrieben", {PanelText(doc)});
}

std::string TJobPlaces::ProgramOf(TSelkDoc* doc) {
    if (!doc) return std::string();
    // Before anything has been written, the name the program is going to get stands in for it.
    return doc->Nc().LastNcTextName().empty() ? doc->Nc().NCFileName() : doc->Nc().LastNcTextName();
}

std::string TJobPlaces::PlaceProblem(int row) {
    if (row < 1 || row > GetPlaceCount()) return std::string();
    TSelkDoc* doc = GetDocument(row);
    if (!doc || doc->Nc().Generating()) return std::string();
    // With optimisation the program covers other panels too, so a place then reports only the
    // failures of its own items.
    return IncompleteText(doc, optimizeTable_);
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
    // No cups give an empty program, without even the frame of InitRails and MoveRails.
    if (cups.Count() == 0) return out;
    out.Add("InitRails");
    // No rail has this number, so the first line always gives a rail position. Following lines of
    // the same rail add none, and the first line of a rail sets its X.
    int previous = -1;
    for (const Line& l : lines) {
        if (l.rail == previous) continue;
        previous = l.rail;
        out.Add(Format("NewRailPos[%d]=%s", {l.rail, Fixed3(origin.x + l.x)}));
    }
    for (const Line& l : lines) {
        // A rail with at least one used pod gets positions for all its pods; a rail without any
        // gets none.
        const bool railUsed = std::any_of(lines.begin(), lines.end(), [&](const Line& o) { return o.rail == l.rail && o.used; });
        // The program counts pods the other way round: pod 1 becomes 3 and pod 3 becomes 1. With
        // an origin of 100 and a pod at 250.5 the value is 350.500.
        if (railUsed) out.Add(Format("NewPodPos[%d,%d]=%s", {l.rail, 4 - l.pod, Fixed3(origin.y + l.y)}));
    }
    out.Add("MoveRails");
    return out;
}

// Asks the consoles for the present cup positions and, if the option is set, saves them both as a
// plain list and as an NC program. An error in saving is told, not thrown.
void TJobPlaces::WriteCupPositions() {
    TStringList cups;
    if (consoles_) consoles_->PositionConsoles(cups);
    if (plc_.Option(kOptionCupProgram)) {
        const TStringList program = CupPositionProgram(cups, consoles_ ? consoles_->GetRefPoint() : TVektor{});
        const std::string folder = CupProgramFolder();
        try {
            cups.SaveToFile(MakeAbsolutePath("SaugerPos.txt", folder), TTextKind::NcProgram);
            program.SaveToFile(MakeAbsolutePath("SaugerPos.SPF", folder), TTextKind::NcProgram);
            Untrue({TNoticeTopic::CupProgram});
        } catch (const std::exception& e) {
            Tell(std::string("SaugerPos: ") + e.what(), {TNoticeTopic::CupProgram});
        }
        // Replaces the lines of all three indexes, including those DocumentGeneration took from a
        // document, even if saving failed.
        for (TStringList& l : cupLines_) l = program;
    }
    Picture();
}

std::string TJobPlaces::CupProgramFolder() const {
    // Beside the program when it may be written there, else in the data folder.
    const std::string exe = GetExePath();
    return FolderExists(exe) && FolderWritable(exe) ? exe : BaseDir;
}

// An index out of range is drawn to the nearest valid one: -1 reads 0, 5 reads 2.
const TStringList& TJobPlaces::CupLines(int index) const { return cupLines_[size_t(std::clamp(index, 0, 2))]; }

void TJobPlaces::SetTraverseMode(int mode) {
    traverseMode_ = mode;
    // The mode goes to the consoles first, so that the positions written next already follow it.
    if (consoles_) consoles_->SetMode(mode);
    WriteCupPositions();
}

}  // namespace kv
