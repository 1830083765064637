// The panel the machine writes a program for.
#include "machine/machpanel.h"

#include <cmath>

#include "foundation/ncglobal.h"
#include "machine/maschine.h"
#include "machine/machtools.h"

namespace kv {

namespace {

// A point this close outside the panel box still lies on it (a thousandth of a
// millimetre, below what the machine positions).
constexpr Extended kPanelTolerance = 0.001L;

// The stop record of no stop: every field zero, also those whose defaults are
// not (a StandardZOffset of -1000 would read as "the default offset").
TEdgeRec NoStop() {
    TEdgeRec e;
    e.Visible = 0;
    e.StandardZOffset = 0;
    return e;
}

}  // namespace

// ---------------------------------------------------------------- TWorkPieceData

Extended TWorkPieceData::FaceValue(int i) const {
    RangeCheck(i, 0, 5);
    return FaceLevels[i];
}

void TWorkPieceData::SetFaceValue(int i, Extended v) {
    RangeCheck(i, 0, 5);
    FaceLevels[i] = v;
}

// ---------------------------------------------------------------- the panel

TMachinePanel::TMachinePanel(TMachine& machine) : machine_(machine), stop_(NoStop()) {}

void TMachinePanel::SetPanel(const TVektor& position, Extended length, Extended width, Extended thickness) {
    panelSize_ = TVektor{length, width, thickness};
    panelPos_ = position;
    if (panelPos_.z < machine_.MinDistZ) panelPos_.z = machine_.MinDistZ;
    UpdateOrigin();
}

void TMachinePanel::SetOrigin(const TVektor& p) {
    originOffset_ = p;
    UpdateStopOffset();
    UpdateOrigin();
}

// A number of 0 or less counts as stop 1. A number above EdgeCount stays in stopNr_, but the stop
// itself is then the all-zero one.
void TMachinePanel::SelectEdge(int n) {
    TMaschDef* const def = machine_.Def();
    stopNr_ = n <= 0 ? 1 : n;
    if (def && stopNr_ <= def->EdgeCount())
        stop_ = def->GetEdge(stopNr_);
    else
        stop_ = NoStop();
    UpdateOrigin();
}

void TMachinePanel::UpdateStopOffset() { stopOffset_ = ApplyEdgeModes(stop_.EdgeX, stop_.EdgeY, 0, originOffset_); }

void TMachinePanel::UpdateOrigin() {
    TMaschDef* const def = machine_.Def();
    TVektor e;
    if (stop_.EdgeX == 1)
        e.x = panelSize_.x / 2;
    else if (stop_.EdgeX == 2)
        e.x = -panelSize_.x;
    if (stop_.EdgeY == 1)
        e.y = panelSize_.y / 2;
    else if (stop_.EdgeY == 2)
        e.y = -panelSize_.y;
    const int dx = machine_.StopDirX(), dy = machine_.StopDirY();
    // The stop directions mirror the stop position but not the edge shift: a stop at x 1000 with
    // direction 1, EdgeX 2 and a length of 800 gives 1000 - 800 = 200.
    stopRef_ = TVektor{stop_.Pos.x * dx + e.x, stop_.Pos.y * dy + e.y, stop_.Pos.z};

    std::string text = stop_.Fields;
    if (text.empty() && def) {
        // A stop without fields of its own gets the run of fields the panel covers along x. With
        // fields of 0..1000, 1000..2000 and 2000..3000 and a panel from 500 to 1500, first stays
        // 1, last stops at 3 and is stepped back to 2, which gives "12". An unnamed field ends
        // either search.
        TFieldRec f[5];
        for (int i = 1; i <= 4; ++i) f[i] = def->GetField(i);
        const Extended start = stopRef_.x + originOffset_.x;
        const Extended end = start + panelSize_.x;
        int first = 1, last;
        if (dx > 0) {
            while (first < 4 && !f[first].Name.empty() && f[first].Max.x < start) ++first;
            last = first + 1;
            while (last <= 4 && !f[last].Name.empty() && f[last].Min.x < end) ++last;
        } else {
            while (first < 4 && !f[first].Name.empty() && end < -f[first].Max.x) ++first;
            // In the mirrored direction a field spans -Max.x to -Min.x, so the comparisons swap
            // ends: a panel from -1500 to -500 again meets fields 1 and 2.
            last = first + 1;
            while (last <= 4 && !f[last].Name.empty() && start < -f[last].Min.x) ++last;
        }
        last = std::min(last - 1, 4);
        // If the first search ended on an unnamed field, last equals first here, and stepping back
        // leaves the loop below empty.
        if (f[last].Name.empty()) --last;
        for (int i = first; i <= last; ++i) text += std::to_string(i);
    }
    SetFieldText(text);
}

// Turns each digit 1 to 4 into the first character of that field's name; an unnamed field keeps
// its digit. The text "0" keeps the fields found so far.
void TMachinePanel::SetFieldText(const std::string& digits) {
    TMaschDef* const def = machine_.Def();
    if (digits == "0") return;
    std::string r = digits;
    if (def) {
        for (char& c : r) {
            if (c < '1' || c > '4') continue;
            TFieldRec f = def->GetField(c - '0');
            if (!f.Name.empty()) c = f.Name[0];
        }
    }
    usedFields_ = r;
}

// Subtracting the tool offset gives the machine reference position that puts the tool tip on p.
// With p.z -5, a tool offset of -150, a thickness of 19 and the stop values at 0, z becomes -5 +
// 150 + 19 = 164.
TVektor TMachinePanel::ToMachinePoint(const TVektor& p) const {
    TVektor r = AddVektor(AddVektor(SubVektor(p, machine_.Tools().ToolOffset()), stopRef_), stopOffset_);
    r.z += panelSize_.z;
    return r;
}

Extended TMachinePanel::FaceOffset(int face) const {
    Extended e = 0;
    switch (face) {
        case 1:
        case 3: e = panelSize_.x; break;
        case 2:
        case 4: e = panelSize_.y; break;
        case 0:
        case 5: e = panelSize_.z; break;
        default: e = 0; break;
    }
    return e + machine_.Tools().ToolExtent().z;
}

Extended TMachinePanel::FaceLevel(int n) const {
    RangeCheck(n, 0, 5);
    return faceLevels_[n];
}

bool TMachinePanel::IsInPanel(const TVektor& p) const {
    const Extended eps = kPanelTolerance;
    return p.x >= -eps && p.y >= -eps && p.z >= -eps && p.x <= panelSize_.x + eps && p.y <= panelSize_.y + eps &&
           p.z <= panelSize_.z + eps;
}

TVektor TMachinePanel::ProjectToFace(int face, const TVektor& p) const {
    TVektor r = p;
    switch (face) {
        case 0: r.z = 0; break;
        case 1: r.x = 0; break;
        case 2: r.y = 0; break;
        case 3: r.x = panelSize_.x; break;
        case 4: r.y = panelSize_.y; break;
        case 5: r.z = panelSize_.z; break;
        default: break;
    }
    return r;
}

// Copies the values out of the record but keeps its address, which the panel does not own. Binding
// the same address again does nothing, so a record changed in place is read only after the binding
// was dropped.
void TMachinePanel::BindWorkpiece(const TWorkPieceData* data) {
    TMaschDef* const def = machine_.Def();
    if (data == bound_) return;
    bound_ = data;
    if (!data) {
        panelSize_ = panelPos_ = originOffset_ = TVektor{};
        reportFlags_ = {};
        faceLevels_ = {};
        stopNr_ = 0;
        return;
    }
    panelSize_ = TVektor{data->Length, data->Width, data->Thickness};
    panelPos_ = data->Position;
    if (panelPos_.z < machine_.MinDistZ) panelPos_.z = machine_.MinDistZ;
    reportFlags_ = data->ReportFlags;
    // The level of face 0 only rises from one workpiece to the next (30 followed by 20 stays 30)
    // until a null binding zeroes it; the other levels are replaced.
    faceLevels_[0] = std::max(data->FaceLevels[0], faceLevels_[0]);
    for (int i = 1; i < 6; ++i) faceLevels_[i] = data->FaceLevels[i];
    stopNr_ = data->StopNr < 1 ? 1 : data->StopNr;
    stop_ = (def && stopNr_ <= def->EdgeCount()) ? def->GetEdge(stopNr_) : NoStop();
    // A disabled stop gives way to the first enabled one, or to the all-zero stop if there is
    // none; stopNr_ keeps the number asked for.
    if (!stop_.Enabled) {
        stop_ = NoStop();
        if (def)
            for (int i = 1; i <= def->EdgeCount(); ++i)
                if (def->GetEdge(i).Enabled) {
                    stop_ = def->GetEdge(i);
                    break;
                }
    }
    originOffset_ = data->Origin;
    UpdateStopOffset();
    UpdateOrigin();
    // Runs after UpdateOrigin so that the workpiece's own fields replace the computed ones.
    SetFieldText(data->Fields);
    machine_.OriginChanged();
}

const TWorkPieceData& TMachinePanel::TableWorkpiece(int i) const {
    RangeCheck(i, 0, TableWorkpieceCount() - 1);
    return table_[i];
}

void TMachinePanel::SetTableWorkpiece(int i, const TWorkPieceData& data) {
    RangeCheck(i, 0, TableWorkpieceCount() - 1);
    // Dropping the binding makes the next BindWorkpiece read the new contents; otherwise the equal
    // address would end that call early.
    if (bound_ == &table_[i]) bound_ = nullptr;
    table_[i] = data;
}

void TMachinePanel::SetTableWorkpieceCount(int n) {
    RangeCheck(n, 0, INT32_MAX);
    // A bound entry of the table would dangle once the table moves.
    for (auto& w : table_)
        if (bound_ == &w) bound_ = nullptr;
    table_.resize(n);
}

// Takes the highest top among the other entries, which are told from the bound one by address.
// With a workpiece bound it returns the rise over that one's top, at least 0: a top at 45 against
// one at 19 gives 26. With none bound it returns the height itself.
Extended TMachinePanel::OtherWorkpiecesClearance() const {
    TMaschDef* const def = machine_.Def();
    Extended m = 0;
    bool any = false;
    for (const TWorkPieceData& w : table_) {
        if (&w == bound_) continue;
        Extended stopZ = 0;
        if (def && w.StopNr >= 1 && w.StopNr <= def->EdgeCount()) stopZ = def->GetEdge(w.StopNr).Pos.z;
        Extended top = w.FaceLevels[0] + w.Thickness + w.Origin.z + stopZ;
        m = any ? std::max(m, top) : top;
        any = true;
    }
    if (!any) m = 0;
    if (!bound_) return m;
    return std::max<Extended>(m - stopRef_.z - originOffset_.z - panelSize_.z - faceLevels_[0], 0);
}

// Converts pointA and pointB in place for the caller, whether or not the box fits. The code names
// the first limit broken: 5 to 7 for x, y, z too low, 8 to 10 for too high. Touching a limit is
// allowed.
bool TMachinePanel::CheckRange(const TVektor& boxMin, const TVektor& boxMax, TVektor& pointA, TVektor& pointB,
                               int& code) const {
    TMaschDef* const def = machine_.Def();
    TVektor r1, r2;
    if (def) {
        r1 = def->MinP;
        r2 = def->MaxP;
    }
    r1.x *= machine_.StopDirX();
    r1.y *= machine_.StopDirY();
    r2.x *= machine_.StopDirX();
    r2.y *= machine_.StopDirY();
    // A stop direction of -1 turns limits of 0..3000 into 0..-3000, so the pair has to be put in
    // order again.
    SortVektor(r1, r2);
    pointA = ToMachinePoint(pointA);
    pointB = ToMachinePoint(pointB);
    TVektor a = ToMachinePoint(boxMin), b = ToMachinePoint(boxMax);
    SortVektor(a, b);
    if (a.x < r1.x)
        code = 5;
    else if (a.y < r1.y)
        code = 6;
    else if (a.z < r1.z)
        code = 7;
    else if (b.x > r2.x)
        code = 8;
    else if (b.y > r2.y)
        code = 9;
    else if (b.z > r2.z)
        code = 10;
    else
        code = 0;
    return code == 0;
}

void TMachinePanel::Reset() {
    // Comes before the clear because bound_ may point into table_.
    BindWorkpiece(nullptr);
    table_.clear();
}

void TMachinePanel::AssignTo(TMachinePanel& d) const {
    d.usedFields_ = usedFields_;
    d.panelSize_ = panelSize_;
    d.panelPos_ = panelPos_;
    d.stopOffset_ = stopOffset_;
    d.stopNr_ = stopNr_;
    d.stop_ = stop_;
}

}  // namespace kv
