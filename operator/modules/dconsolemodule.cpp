// The console module: configuration, assignment, cup labels and drawing.
#include "operator/modules/dconsolemodule.h"

#include <algorithm>
#include <cmath>

#include "document/anschlag.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/dxfdatei.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/cuplines.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "foundation/sysutils.h"
#include "items/typebase.h"
#include "items/typeitem.h"
#include "items/typesaug.h"
#include "items/uconsolecups.h"
#include "machine/maschine.h"

namespace kv {

namespace {

// Consoles and "Min" keys a console file may name at most (a bad count must
// not allocate without end).
constexpr int kMaxConsoles = 1000;
// A console stands within its travel limits when it is this close to them (mm).
constexpr Extended kLimitPlay = 1;

// The outlines are kept relative to their console, so drawing works on a shifted copy. GetMinMax
// has to follow the move, because the labels are set at the copy's Min and Max.
std::unique_ptr<TKontur> MovedCopy(const TKontur& k, const TVektor& by) {
    auto c = std::make_unique<TKontur>();
    const_cast<TKontur&>(k).AssignTo(c.get());
    c->MoveDelta(by);
    c->GetMinMax();
    return c;
}

void LogConsoleProblem(const std::string& text) {
    WriteExceptLog("Console module: " + text);
}

void CheckTable(int table) {
    if (table < 1 || table > 2) throw ERangeError("index out of range");
}

}  // namespace

// Outline is never null from the start; the loader, the assignment and the drawing use it without
// a test, so an outline that is missing must be an empty TKontur.
TConsoleRec::TConsoleRec() : Outline(std::make_unique<TKontur>()) {}
TConsoleRec::~TConsoleRec() = default;

TConsoleModule::TConsoleModule() : positioner_(std::make_unique<TConsolePositioner>()) {}
TConsoleModule::~TConsoleModule() = default;

// Decides which of two models is live: the positioner with its own configuration, or the simple
// lists in consoles_ and tables_. Loading, assignment, table data and drawing branch on it.
bool TConsoleModule::PositionerInCharge() const { return positioner_->GetNewOptimizer(); }

// The positioner must load first: ReadSimpleConfiguration asks PositionerInCharge, which takes its
// answer from the positioner. With no TraversenName the file name stays empty and the simple part
// reads nothing.
void TConsoleModule::LoadConfiguration() {
    fileName_ = TraversenName.empty() ? std::string() : MakeAbsolutePath(TraversenName, ConfDir);
    TMachine* machine = CurrentMachine();
    if (machine && machine->Def())
        positioner_->LoadConfig(fileName_, machine->Def());
    else
        positioner_->LoadConfig(fileName_);
    staticCups_ = positioner_->GetStaticCups();
    ReadSimpleConfiguration(fileName_);
}

void TConsoleModule::ReadSimpleConfiguration(const std::string& fileName) {
    // Outlines, margins and thresholds of an earlier file are cleared before the returns below, so
    // they don't linger when nothing new is read.
    for (auto& list : consoles_)
        for (auto& c : list) c->Outline->Clear();
    defLeft_ = defRight_ = 0;
    defMin_.clear();
    if (PositionerInCharge()) return;
    TMachine* machine = CurrentMachine();
    if (!machine || !machine->Def() || fileName.empty()) return;
    TMemIniFile ini(fileName);
    defLeft_ = ini.ReadFloat("Default", "Left", 0);
    defRight_ = ini.ReadFloat("Default", "Right", 0);
    // Reading stops at the first key that is missing or 0: with Min3, Min4 and Min6 in the file,
    // only the first two count.
    for (int k = 3; k < 3 + kMaxConsoles; ++k) {
        const Extended v = ini.ReadFloat("Default", "Min" + std::to_string(k), 0);
        if (v == 0) break;
        defMin_.push_back(v);
    }
    TMaschDef& def = *machine->Def();
    for (int n = 1; n <= 2; ++n) {
        const std::string section = "Table" + std::to_string(n);
        int refEdge = ini.ReadInteger(section, "RefEdge", 0);
        if (refEdge == 0) refEdge = 1;
        // std::max keeps the upper bound from dropping below 1 when there are no edges; std::clamp
        // requires the bounds in order.
        const TEdgeRec edge = def.GetEdge(std::clamp(refEdge, 1, std::max(1, def.EdgeCount())));
        TConsoleTableData& t = tables_[n - 1];
        t.RefPoint = edge.Pos;
        t.EdgeX = edge.EdgeX;
        t.EdgeY = edge.EdgeY;
        const Extended sign = t.EdgeX == 2 ? -1 : 1;
        const int count = std::clamp(ini.ReadInteger(section, "Count", 0), 0, kMaxConsoles);
        auto& list = consoles_[n - 1];
        list.resize(static_cast<size_t>(count));
        for (auto& c : list)
            if (!c) c = std::make_unique<TConsoleRec>();
        for (int k = 1; k <= count; ++k) {
            const std::string s = ini.ReadString(section, std::to_string(k), "");
            if (s.empty()) continue;
            TConsoleRec& c = *list[static_cast<size_t>(k - 1)];
            const int typ = ini.ReadInteger(s, "Typ", 0);
            const Extended defPosX = ini.ReadFloat(s, "DefPosX", 0);
            const std::string outline =
                ini.ReadString("Edge" + std::to_string(refEdge), "Typ" + std::to_string(typ), "");
            std::unique_ptr<TKontur> k2;
            // An outline that cannot be read is logged and replaced by an empty one; the console
            // itself is kept with its position, and the rest of the file is still read.
            if (!outline.empty()) {
                try {
                    k2 = dxfdatei::LoadIniImage(ini, outline, ConfDXFDir, dxfdatei::TDxfReading::Tolerant);
                } catch (const std::exception& e) {
                    LogConsoleProblem("outline " + outline + ": " + e.what());
                }
            }
            if (k2) {
                // Only Y and Z are moved to the reference point. X is left out because Position
                // already contains RefPoint.x and is added when the outline is drawn or compared.
                k2->MoveDelta(TVektor{0, t.RefPoint.y, t.RefPoint.z});
                k2->GetMinMax();
                c.Outline = std::move(k2);
            } else {
                c.Outline = std::make_unique<TKontur>();
            }
            c.Table = n;
            // With EdgeX 2 the distance runs towards smaller X: a reference at 3000 and DefPosX
            // 500 give 2500, otherwise 3500.
            c.DefaultPos = sign * defPosX + t.RefPoint.x;
            c.Position = c.DefaultPos;
        }
    }
}

TVektor TConsoleModule::GetRefPoint() const {
    return PositionerInCharge() ? positioner_->Config()->TableOrigin : TVektor{};
}

TConsoleTableData TConsoleModule::TableData(int table) const {
    CheckTable(table);
    if (PositionerInCharge()) {
        TConsoleTableData d;
        TConsoleConfig* cfg = positioner_->Config();
        if (cfg && table <= cfg->TableCount()) {
            const TConsoleTable& t = cfg->Table(table);
            d.RefPoint = t.Edge;
            d.EdgeX = t.EdgeX;
            d.EdgeY = t.EdgeY;
        }
        return d;
    }
    return tables_[table - 1];
}

int TConsoleModule::ConsoleCount(int table) const {
    CheckTable(table);
    return static_cast<int>(consoles_[table - 1].size());
}

TConsoleRec& TConsoleModule::Console(int table, int index) const {
    CheckTable(table);
    const int own = ConsoleCount(table);
    if (index >= 1 && index <= own) return *consoles_[table - 1][static_cast<size_t>(index - 1)];
    // Indexes past the table's own consoles go on into the other table, from its last console
    // backwards. With 3 consoles on table 1 and 4 on table 2, Console(1, 4) is the fourth of table
    // 2 and Console(1, 7) its first. AssignConsoles uses this to borrow.
    const int other = 3 - table;
    const int k = index - own;
    const int otherCount = ConsoleCount(other);
    if (k >= 1 && k <= otherCount) return *consoles_[other - 1][static_cast<size_t>(otherCount - k)];
    throw ERangeError("index out of range");
}

const TSaugerPos& TConsoleModule::CupLabel(int i) const {
    // The bound is labelCount_ and not the vector's size: labels_ only grows and may hold entries
    // of an earlier run past the count.
    if (i < 0 || i >= labelCount_) throw ERangeError("index out of range");
    return labels_[static_cast<size_t>(i)];
}

// Old labels go and the positioner is cleared first, also when there is no job list. The cup
// labels are made for both models; the simple assignment then always reports success and leaves
// the list untouched, while the positioner's answer counts as solved only when GetResult gives 0.
bool TConsoleModule::PositionConsoles(TStringList& list) {
    labelCount_ = 0;
    positioner_->Clear();
    if (!jobList_) return false;
    MakeCupLabels();
    if (!PositionerInCharge()) {
        SimpleAssignment();
        return true;
    }
    for (int row = 1; row <= jobList_->GetPlaceCount(); ++row)
        if (TSelkDoc* doc = jobList_->GetDocument(row)) doc->Consoles().AddTraversen(positioner_.get());
    const bool solved = positioner_->GetResult(true, &list) == 0;
    // Positions no table reaches are told beside the answer.
    const std::string dropped = positioner_->DroppedText();
    if (!dropped.empty()) list.Add(dropped);
    return solved;
}

void TConsoleModule::MakeCupLabels() {
    for (int row = 1; row <= jobList_->GetPlaceCount(); ++row) {
        TSelkDoc* doc = jobList_->GetDocument(row);
        TAnschlag* place = jobList_->GetPlace(row);
        if (!doc || !place) continue;
        const int table = place->Edge.Group;
        const TConsoleTableData t = (table == 1 || table == 2) ? TableData(table) : TConsoleTableData{};
        const TStringList& lines = doc->Consoles().SaugerPositionen();
        for (int i = 0; i < lines.Count(); ++i) {
            TSaugerPos label;
            // A blank line still takes a label, without text; a line that does not parse, or whose
            // cup is gone, takes none.
            if (!Trim(lines[i]).empty()) {
                int id = 0;
                Extended a = 0, b = 0, c = 0, d = 0;
                if (!StrToIdFloats(lines[i], id, a, b, c, d)) continue;
                // A line whose id names no cup (the panel changed since) gives no label.
                auto* cup = dynamic_cast<TItemSauger*>(FindItemById(static_cast<uint32_t>(id)));
                if (!cup) continue;
                const TVektor nc = cup->GetNcPosition();
                const TVektor disp = cup->GetDispOffset();
                label.Point = TVektor{nc.x + c, nc.y + d, 0};
                // u and v count from the table's reference point, with the sign turned for an edge
                // of 2. At RefPoint.x 3000 with EdgeX 2, a sum a + c + disp.x of 2800 gives -200,
                // shown as 200.
                Extended u = a + c + disp.x - t.RefPoint.x;
                Extended v = b + d + disp.y - t.RefPoint.y;
                if (t.EdgeX == 2) u = -u;
                if (t.EdgeY == 2) v = -v;
                const int64_t ru = static_cast<int64_t>(Round(u)), rv = static_cast<int64_t>(Round(v));
                if (dynamic_cast<TItemSaugerTraeger*>(cup->Traeger()))
                    label.Text = Format("%d", {rv});
                else
                    label.Text = Format("%d : %d", {ru, rv});
            }
            if (static_cast<int>(labels_.size()) <= labelCount_) labels_.resize(static_cast<size_t>(labelCount_ + 1));
            labels_[static_cast<size_t>(labelCount_++)] = label;
        }
    }
}

std::vector<std::string> TConsoleModule::PlacePositions(TSelkDoc& doc) const {
    const TStringList& own = doc.Consoles().TraversenPositionen();
    std::vector<std::string> r;
    for (int i = 0; i < own.Count(); ++i) r.push_back(own[i]);
    if (!r.empty()) return r;
    const Extended x = doc.Placement().CalcOffset().x;
    const Extended dx = doc.ItemPlatte() ? doc.ItemPlatte()->GetDX() : 0;
    const int total = ConsoleCount(1) + ConsoleCount(2);
    // m is the number of consoles between the two outer ones; total - 2 keeps those two in
    // reserve. With enough consoles, Min3 = 800, Min4 = 1200, both margins 100 and a panel of 1000
    // at x = 0, m is 1 and the positions are 100, 900 and 500; AssignConsoles sorts them.
    int m = 0;
    while (m < static_cast<int>(defMin_.size()) && m < total - 2 && defMin_[static_cast<size_t>(m)] <= dx) ++m;
    r.push_back(FormatFloat("00000.000", x + defLeft_));
    r.push_back(FormatFloat("00000.000", x + dx - defRight_));
    for (int j = 1; j <= m; ++j)
        r.push_back(FormatFloat("00000.000", x + defLeft_ + j * (dx - defLeft_ - defRight_) / (m + 1)));
    return r;
}

void TConsoleModule::AssignConsoles(const std::vector<std::string>& positions, int table) {
    CheckTable(table);
    // By value: the texts are written with a fixed width, which sorts as text
    // only from 0 up to 99999.999.
    std::vector<Extended> values;
    for (const std::string& s : positions) {
        Extended v = 0;
        if (TryStrToFloat(Trim(s), v)) values.push_back(v);
    }
    std::stable_sort(values.begin(), values.end());
    // Consoles are handed out from the reference side, so with EdgeX 2 the largest X goes to
    // console 1 and the clearance test below is mirrored.
    const bool descending = TableData(table).EdgeX == 2;
    if (descending) std::reverse(values.begin(), values.end());
    const int total = ConsoleCount(1) + ConsoleCount(2);
    int next = 1;
    Extended last = 0;
    TConsoleRec* lastConsole = nullptr;
    for (const Extended d : values) {
        if (next > total) break;
        TConsoleRec& n = Console(table, next);
        if (lastConsole) {
            const TKontur& c = *lastConsole->Outline;
            const TKontur& k = *n.Outline;
            // Touching is allowed. With outlines from -50 to 50 and the last console at 500,
            // ascending, 580 fails (550 > 530) and 600 passes. A position that fails is dropped,
            // and the same console is tried for the next one.
            const bool fits = descending ? last + c.Min.x >= d + k.Max.x : !(last + c.Max.x > d + k.Min.x);
            if (!fits) continue;
        }
        // A console borrowed from the other table now counts for this one; DrawSimple measures its
        // label from this table's edge.
        n.Table = table;
        n.Position = d;
        last = d;
        lastConsole = &n;
        ++next;
    }
}

void TConsoleModule::SimpleAssignment() {
    // Undoes the last run, including the Table of borrowed consoles, so that consoles given no
    // position stand at their default.
    for (int t = 1; t <= 2; ++t)
        for (auto& c : consoles_[t - 1]) {
            c->Position = c->DefaultPos;
            c->Table = t;
        }
    auto placesOf = [&](int table, const std::function<void(TSelkDoc&)>& each) {
        for (int row = 1; row <= jobList_->GetPlaceCount(); ++row) {
            TAnschlag* place = jobList_->GetPlace(row);
            TSelkDoc* doc = jobList_->GetDocument(row);
            if (place && doc && place->Edge.Group == table) each(*doc);
        }
    };
    auto append = [&](std::vector<std::string>& all, TSelkDoc& doc) {
        for (std::string& s : PlacePositions(doc)) all.push_back(std::move(s));
    };
    // Mode 2 pools the positions of both tables and numbers from table 1, mode 1 pools them for
    // each table, and otherwise each document is assigned alone, starting again at the table's
    // first console.
    if (mode_ == 2) {
        std::vector<std::string> all;
        for (int t = 1; t <= 2; ++t) placesOf(t, [&](TSelkDoc& doc) { append(all, doc); });
        AssignConsoles(all, 1);
        return;
    }
    for (int t = 1; t <= 2; ++t) {
        if (mode_ == 1) {
            std::vector<std::string> all;
            placesOf(t, [&](TSelkDoc& doc) { append(all, doc); });
            AssignConsoles(all, t);
        } else {
            placesOf(t, [&](TSelkDoc& doc) { AssignConsoles(PlacePositions(doc), t); });
        }
    }
}

void TConsoleModule::DrawLabel(TRealWorld& view, const std::string& text, const TVektor& at) {
    TFRect out;
    view.DrawText(text, at, out, 1, 2, clBlack, clYellow, true);
}

bool TConsoleModule::TableHasEdgeY0Document(int table) const {
    if (!jobList_) return false;
    for (int row = 1; row <= jobList_->GetPlaceCount(); ++row) {
        TAnschlag* place = jobList_->GetPlace(row);
        if (place && place->Edge.Group == table && place->Edge.EdgeY == 0 && jobList_->GetDocument(row)) return true;
    }
    return false;
}

void TConsoleModule::Draw(TRealWorld& view, bool labels) {
    if (!view.Canvas) return;
    // Nothing thrown while painting reaches the caller; it is logged, and the rest of this drawing
    // is left out. Cup labels come last so that they lie over the outlines.
    try {
        if (PositionerInCharge())
            DrawPositioner(view, labels);
        else
            DrawSimple(view, labels);
        if (labels)
            for (int i = 0; i < labelCount_; ++i) DrawLabel(view, labels_[size_t(i)].Text, labels_[size_t(i)].Point);
    } catch (...) {
        LogPaintError("TConsoleModule.Draw");
    }
}

void TConsoleModule::DrawPositioner(TRealWorld& view, bool labels) {
    TConsoleConfig* cfg = positioner_->Config();
    if (!cfg) return;
    for (int i = 0; i < cfg->Count(); ++i) {
        TConsole* c = cfg->GetConsole(i);
        if (!c || !c->GetKontur()) continue;
        // Marking Feed on the copy leaves the configuration's outline as it was.
        auto outline = MovedCopy(*c->GetKontur(), TVektor{c->Position, 0, 0});
        // A console outside its travel shows dashed.
        if (!InRange(c->Position, c->GetMinPos(), c->GetMaxPos(), kLimitPlay))
            for (TElement* e = outline->Head(); e; e = e->Next()) e->Feed = -1;
        outline->Draw(view);
        for (int k = 0; k < c->Count(); ++k) {
            TCup* cup = c->GetCup(k);
            if (!cup || !cup->Kontur()) continue;
            MovedCopy(*cup->Kontur(), TVektor{c->Position, cup->Position, 0})->Draw(view);
        }
        if (labels && c->GetPosCount() > 0) {
            const Extended refX = (c->Table >= 1 && c->Table <= cfg->TableCount()) ? cfg->Table(c->Table).Edge.x : 0;
            DrawLabel(view, FormatFloat("####0", c->Position - refX),
                      TVektor{c->GetKontur()->Ref.x + c->Position, outline->Min.y, 0});
        }
    }
}

void TConsoleModule::DrawSimple(TRealWorld& view, bool labels) {
    for (int t = 1; t <= 2; ++t) {
        // If a document lies at a place with EdgeY 0 on this table, labels go to the low Y side of
        // the consoles, otherwise to the high side.
        const bool lowEdge = TableHasEdgeY0Document(t);
        for (const auto& c : consoles_[t - 1]) {
            auto outline = MovedCopy(*c->Outline, TVektor{c->Position, 0, 0});
            outline->Draw(view);
            if (!labels || c->Outline->Size() == 0) continue;
            const Extended refX = (c->Table == 1 || c->Table == 2) ? tables_[c->Table - 1].RefPoint.x : 0;
            DrawLabel(view, FormatFloat("####0", c->Position - refX),
                      TVektor{outline->Ref.x, lowEdge ? outline->Min.y : outline->Max.y, outline->Ref.z});
        }
    }
}

}  // namespace kv
