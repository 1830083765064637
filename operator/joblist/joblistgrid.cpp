// The job list's place grid: its header and columns, the cells, and the
// operator's edits in it.
#include "operator/joblist/joblists2.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

#include <algorithm>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"
#include "foundation/msgtext.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "operator/joblist/jobfiles.h"
#include "operator/joblist/joblistparts.h"

namespace kv {

using joblist::FitGridColumns;
using joblist::ShortName;

namespace {

// Fields in column order; the first is empty, so the place column has no title of its own. The
// mirror titles are quoted because they contain a blank.
constexpr const char* kDefaultHeader = ",Name,DX,DY,DZ,OX,OY,OZ,\"\xC2\xB1 X\",\"\xC2\xB1 Y\",   #,Info";
// One width for each column: ReadColumnWidths indexes this list without checking its count, so a
// new column needs a field here too.
constexpr const char* kDefaultWidths = "30,100,54,54,54,54,54,54,30,30,30,173";

// The smallest width of the info column (pixels).
constexpr int kMinInfoWidth = 40;
// Samples the columns must show in full: a length and a count.
constexpr const char* kLengthSample = "-88888.888";
constexpr const char* kCountSample = "8888";

}  // namespace

// Works through the columns left of info, adding up what they take, and gives info the rest. With
// the default widths and no text needing more, used is 130 + 6 * 54 + 3 * 30 = 544: a viewport of
// 700 leaves info 156, one of 560 would leave 16 and is raised to 40. The stored width of the info
// column is not read.
void joblist::FitGridColumns(QTableWidget* grid, const std::array<int, kJobColumns>& stored) {
    if (!grid) return;
    const QFontMetrics fm(grid->font());
    const QFontMetrics hm(grid->horizontalHeader()->font());
    const int pad = 2 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
    int used = 0;
    for (int c = 0; c < jcInfo; ++c) {
        int w = stored[size_t(c)];
        // Only labels already set can be measured, so the header texts, units included, have to be
        // in place before the fit.
        if (QTableWidgetItem* h = grid->horizontalHeaderItem(c)) w = std::max(w, hm.horizontalAdvance(h->text()) + pad);
        if (c >= jcDX && c <= jcOZ) w = std::max(w, fm.horizontalAdvance(QLatin1String(kLengthSample)) + pad);
        if (c == jcCount) w = std::max(w, fm.horizontalAdvance(QLatin1String(kCountSample)) + pad);
        grid->setColumnWidth(c, w);
        used += w;
    }
    // With a stretched last section the header sizes the info column itself.
    if (!grid->horizontalHeader()->stretchLastSection())
        grid->setColumnWidth(jcInfo, std::max(kMinInfoWidth, grid->viewport()->width() - used));
}

// Only the last extension goes: "jobs/door.left.pan" becomes "door.left".
std::string joblist::ShortName(const std::string& path) { return ChangeFileExt(ExtractFileName(path), ""); }

void TJobListForm2::SetGridHeader() {
    TStringList l;
    l.SetCommaText(GetStringOr("grid_head_line", kDefaultHeader));
    QStringList labels;
    const std::string unit = g_LengUnit.GetUnitName();
    for (int c = 0; c < kJobColumns; ++c) {
        // A header text with too few fields leaves the remaining columns untitled.
        std::string h = c < l.Count() ? l[c] : std::string();
        if (c >= jcDX && c <= jcOZ) {
            // A unit already in the text is cut first, so "DX [mm]" and plain "DX" both end up
            // with the one unit now in use.
            const size_t at = h.find(" [");
            if (at != std::string::npos) h.erase(at);
            h += " [" + unit + "]";
        }
        labels << QString::fromStdString(h);
    }
    grid_->setHorizontalHeaderLabels(labels);
}

void TJobListForm2::ReadColumnWidths() {
    TStringList l;
    l.SetCommaText(Ini ? Ini->ReadString("JobList", "ColWidth", kDefaultWidths) : std::string(kDefaultWidths));
    TStringList def;
    def.SetCommaText(kDefaultWidths);
    for (int c = 0; c < kJobColumns; ++c) {
        int32_t w = 0;
        // A missing, unreadable or negative field keeps the width the column already has; the
        // default steps in only where that is still 0. A stored 0 is accepted, and the fit then
        // widens the column to its header and samples.
        if (c < l.Count() && TryStrToInt(Trim(l[c]), w) && w >= 0)
            colWidths_[size_t(c)] = w;
        else if (colWidths_[size_t(c)] == 0)
            colWidths_[size_t(c)] = StrToIntDef(def[c], 30);
    }
    FitGridColumns(grid_, colWidths_);
}

void TJobListForm2::ResizeGrid() {
    const int n = GetPlaceCount();
    // The flag marks cell changes made by the program, since QTableWidget signals those just as it
    // does the operator's.
    gridEditing_ = true;
    grid_->setRowCount(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < kJobColumns; ++c)
            if (!grid_->item(r, c)) {
                // Only cells without an item get one, so rows that stay keep their contents. The
                // grid owns the items it is given.
                auto* item = new QTableWidgetItem;
                if (c == jcPlace) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                grid_->setItem(r, c, item);
            }
    gridEditing_ = false;
    // every row and the header in full (20 * n + 23 at the designed row height of 19)
    const int rows = n * (grid_->verticalHeader()->defaultSectionSize() + 1) +
                     grid_->horizontalHeader()->sizeHint().height() + 2 * grid_->frameWidth() + 2;
    // With 10 rows of 19, a header of 19 and a frame of 1, rows is 200 + 19 + 2 + 2 = 223, and the
    // panel's height stays between 223 and 263.
    pnlPlaceUse_->setMinimumHeight(rows);
    pnlPlaceUse_->setMaximumHeight(rows + 40);
}

// Rows count from 1 here, as places do, and from 0 in the Qt grid. A row outside the grid or a
// cell without an item is skipped. The flag is restored, not cleared, because UpdateRow calls this
// with it already set and still has cells to write.
void TJobListForm2::SetGridCell(int row, int col, const std::string& text) {
    if (row < 1 || row > grid_->rowCount()) return;
    QTableWidgetItem* item = grid_->item(row - 1, col);
    if (!item) return;
    const bool was = gridEditing_;
    gridEditing_ = true;
    item->setText(QString::fromStdString(text));
    gridEditing_ = was;
}

// Rewrites the whole row from the place and its document. SetCellText relies on this to replace a
// refused entry with what really holds.
void TJobListForm2::UpdateRow(int row) {
    TAnschlag* at = GetPlace(row);
    if (!at) return;
    const TAnschlag& place = *at;
    TSelkDoc* doc = GetDocument(row);
    const bool was = gridEditing_;
    gridEditing_ = true;
    SetGridCell(row, jcPlace, place.Edge.Name);
    if (doc && doc->ItemPanel()) {
        TItemPanel& p = *doc->ItemPanel();
        SetGridCell(row, jcName, ShortName(doc->Files().AktFile()));
        const Extended v[6] = {p.GetDX(), p.GetDY(), p.GetDZ(), p.GetOX(), p.GetOY(), p.GetOZ()};
        // The order of v must match the columns jcDX to jcOZ, which have to stay consecutive.
        for (int i = 0; i < 6; ++i) SetGridCell(row, jcDX + i, g_LengUnit.FormatLength(v[i]));
        SetGridCell(row, jcInfo, doc->ItemPlatte() ? doc->ItemPlatte()->ShortComment() : std::string());
    } else {
        // Without a panel only its own cells are emptied; mirroring and count belong to the place
        // and are still shown below.
        for (int c = jcName; c <= jcOZ; ++c) SetGridCell(row, c, "");
        SetGridCell(row, jcInfo, "");
    }
    SetGridCell(row, jcMirrorX, place.MirrorX ? "x" : "");
    SetGridCell(row, jcMirrorY, place.MirrorY ? "x" : "");
    SetGridCell(row, jcCount, std::to_string(place.Anzahl));
    gridEditing_ = was;
    ShowPlaceProblem(row);
}

void TJobListForm2::ShowPlaceProblem(int row) {
    if (!grid_ || row < 1 || row > grid_->rowCount()) return;
    QTableWidgetItem* item = grid_->item(row - 1, jcPlace);
    if (!item) return;
    const std::string why = places_->PlaceProblem(row);
    const bool was = gridEditing_;
    gridEditing_ = true;
    item->setToolTip(QString::fromStdString(why));
    // An empty reason sets default brushes, which gives the cell back the grid's normal colours.
    // Colour changes are signalled as cell changes too, hence the flag.
    item->setBackground(why.empty() ? QBrush() : QBrush(Qt::red));
    item->setForeground(why.empty() ? QBrush() : QBrush(Qt::white));
    gridEditing_ = was;
}

// Column comes first here, unlike in SetGridCell. An empty result can mean an empty cell or one
// that does not exist.
std::string TJobListForm2::CellText(int col, int row) const {
    if (row < 1 || row > grid_->rowCount() || col < 0 || col >= kJobColumns) return std::string();
    QTableWidgetItem* item = grid_->item(row - 1, col);
    return item ? item->text().toStdString() : std::string();
}

// --- grid edits ----------------------------------------------------------------------------------

void TJobListForm2::ApplyGridEdit(int gridRow, int gridCol) {
    // Qt's row counts from 0, the place from 1; the column is the same in both.
    const std::string text = CellText(gridCol, gridRow + 1);
    SetCellText(gridCol, gridRow + 1, text);
}

// Carries one cell's text over to the place or its panel. Column 0 is never taken as an edit, and
// a place that may not be edited has its row redrawn, so the typed text disappears.
void TJobListForm2::SetCellText(int col, int row, const std::string& text) {
    if (row < 1 || row > GetPlaceCount() || col <= 0 || col >= kJobColumns) return;
    if (!places_->CanEditPlace(row)) {
        UpdateRow(row);
        return;
    }
    TSelkDoc* doc = GetDocument(row);
    switch (col) {
        case jcName: {
            const std::string name = Trim(text);
            // an emptied name leaves the place as it is, and the grid shows it so
            if (name.empty()) {
                UpdateRow(row);
                return;
            }
            // the job file's rule: a name is taken in its folder (the one the
            // file list shows, or its own), and a link there leading out is refused
            const bool relative = IsRelativePath(name) && !folder_.empty();
            // With folder_ "/jobs", "door.pan" is asked for as "/jobs/door.pan" and checked
            // against "/jobs"; a full path is checked against its own folder.
            const std::string asked = relative ? IncludeTrailingPathDelimiter(folder_) + name : name;
            std::string refusal;
            const std::string file = PanelFileInFolder(asked, relative ? folder_ : ExtractFileDir(asked), refusal);
            if (!refusal.empty()) {
                Tell({refusal, {TNoticeTopic::Place, row}});
                UpdateRow(row);
                return;
            }
            // Has to come before the document changes, as CheckCombined follows once the change is
            // made.
            places_->RememberCombined();
            // a name that is no file is said so by the load
            TSelkDoc* loaded = places_->LoadDocument(file.empty() ? asked : file, row);
            // A failed load passes null on, which empties the place just as DeleteRowDocument
            // does; the redraw then removes the typed name.
            SetDocument(row, loaded);
            if (!loaded) UpdateRow(row);
            places_->CheckCombined(row);
            return;
        }
        case jcDX:
        case jcDY:
        case jcDZ:
        case jcOX:
        case jcOY:
        case jcOZ: {
            if (!doc || !doc->ItemPanel()) {
                UpdateRow(row);
                return;
            }
            Extended v = 0;
            std::string t = Trim(text);
            // The parser gets a point whatever the local separator: "2,5" becomes "2.5", and with
            // a unit factor of 25.4 that is 63.5 mm.
            std::replace(t.begin(), t.end(), LocalDecimalSeparator(), '.');
            // beyond double's range a size would be saved as "INF": as not parsed
            const double mm = TryStrToFloat(t, v) ? static_cast<double>(v * g_LengUnit.GetFactor()) : NAN;
            if (!std::isfinite(mm)) {
                // The panel keeps its value; only the cell is blanked, until the row is next
                // redrawn.
                SetGridCell(row, col, "");
                return;
            }
            // Of the six values only DX and OX, the size and offset along X, go through the
            // combined check.
            if (col == jcDX || col == jcOX) places_->RememberCombined();
            TItemPanel& p = *doc->ItemPanel();
            switch (col) {
                case jcDX: p.SetDX(mm); break;
                case jcDY: p.SetDY(mm); break;
                case jcDZ: p.SetDZ(mm); break;
                case jcOX: p.SetOX(mm); break;
                case jcOY: p.SetOY(mm); break;
                default: p.SetOZ(mm); break;
            }
            doc->PanelChanged();
            // The entry is written back in the unit's own format, so the cell does not keep the
            // text as typed.
            SetGridCell(row, col, g_LengUnit.FormatLength(mm));
            if (col == jcDX || col == jcOX) places_->CheckCombined(row);
            return;
        }
        case jcInfo:
            if (doc && doc->ItemPlatte()) {
                // The comment is stored untrimmed, unlike the other entries.
                doc->ItemPlatte()->SetShortComment(text);
                SetGridCell(row, jcInfo, text);
            } else {
                UpdateRow(row);
            }
            return;
        case jcMirrorX:
            // Any text other than blanks switches mirroring on, not just the "x" the grid shows.
            SetMirrorX(row, !Trim(text).empty());
            return;
        case jcMirrorY:
            SetMirrorY(row, !Trim(text).empty());
            return;
        case jcCount: {
            // SetCount is called whether or not the text parses, so n starts from the present
            // count.
            int32_t n = places_->GetCount(row);
            TryStrToInt(Trim(text), n);
            places_->SetCount(row, n);
            return;
        }
        default:
            return;
    }
}

void TJobListForm2::DeleteRowDocument(int row) {
    if (row < 1 || row > GetPlaceCount() || !places_->CanEditPlace(row)) return;
    SetDocument(row, nullptr);
}

void TJobListForm2::ToggleMirror(int col, int row) {
    if (row < 1 || row > GetPlaceCount() || !places_->CanEditPlace(row)) return;
    // The cell's editor is closed before the state changes, so that it does not stay open over the
    // new mark.
    grid_->closePersistentEditor(grid_->item(row - 1, col));
    if (col == jcMirrorX)
        SetMirrorX(row, !GetMirrorX(row));
    else if (col == jcMirrorY)
        SetMirrorY(row, !GetMirrorY(row));
}

// The grid: Ctrl+Del empties the current row's place.
bool TJobListForm2::GridEvent(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    if (ke->key() == Qt::Key_Delete && (ke->modifiers() & Qt::ControlModifier)) {
        // Without a current row currentRow is -1, which gives place 0, and DeleteRowDocument
        // ignores that. The key counts as handled even when nothing was emptied.
        DeleteRowDocument(grid_->currentRow() + 1);
        return true;
    }
    return false;
}

}  // namespace kv
