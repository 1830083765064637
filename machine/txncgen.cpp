// The NC generator draw target.
#include "machine/txncgen.h"

#include <cmath>

#include "foundation/classes.h"
#include "machine/maschine.h"
#include "machine/nc_contour.h"
#include "machine/nc_data.h"
#include "machine/nc_pocket.h"

namespace kv {

namespace {

// The index is the face number: 0 is the top, 5 the bottom and 1 to 4 are the sides.
const TVektor kFaceNormals[6] = {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}};

bool Finite(const TVektor& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Numbers a record carries into the geometry; an item whose formula failed to
// a non-number must not reach the machine.
bool FiniteRecord(const TxParRec& r) {
    for (const TVektor* v : {&r.Normal, &r.P1, &r.P2, &r.P3, &r.P4, &r.P5, &r.RotAxis})
        if (!Finite(*v)) return false;
    for (double d : {r.SizeX, r.SizeY, r.SizeZ, r.Diameter, r.Radius, r.Angle, r.Slope, r.Width, r.Height, r.Depth,
                     r.DepthEnd, r.DeltaDepth})
        if (!std::isfinite(d)) return false;
    // A separate loop, because a braced list needs one common type and these fields are Extended,
    // not double.
    for (Extended d : {r.RotAngle, r.LeadInLength, r.LeadOutLength})
        if (!std::isfinite(d)) return false;
    for (Extended d : r.SafetyDist)
        if (!std::isfinite(d)) return false;
    return true;
}

// The infeed of grooves, pockets and contours; rectangular pockets start their
// passes at the surface.
void TakePasses(TGeoElement& op, const TxParRec& r, bool withStart) {
    // The record has no field of its own for the start of the passes; DepthEnd carries it. Without
    // withStart the operation keeps the start depth it already has.
    if (withStart) op.PassStartDepth = r.DepthEnd;
    op.PassDepth = r.DeltaDepth;
    op.PassCount = r.DeltaCount;
}

}  // namespace

// The normal must be a unit vector along an axis: (0, -1, 0) gives 2, while (0, -2, 0) matches no
// entry and falls back to 0, the top.
int FaceOfNormal(const TVektor& n) {
    if (n.x == 0 && n.y == 0 && n.z == 0) return 0;
    for (int i = 0; i < 6; ++i)
        if (n.x == kFaceNormals[i].x && n.y == kFaceNormals[i].y && n.z == kFaceNormals[i].z) return i;
    return 0;
}

// ---------------------------------------------------------------- TxParObj

TxParObj::TxParObj(const TxParRec& record) : Rec(record) {
    if (record.Lines) {
        lines_ = std::make_unique<TStringList>();
        lines_->Assign(*record.Lines);
        // Copying the record copied the pointer to the item's own lines as well, so it is turned
        // to the copy held here, which lives as long as this object.
        Rec.Lines = lines_.get();
    }
}

// ---------------------------------------------------------------- TxBase

void TxBase::Clear() {
    TRefList::Clear();
    // The replay cursor points into the list just emptied and must not be used again. The
    // workpiece fields and the three values keep their last content.
    Reset();
}

// Each record is stored, whatever its type. The workpiece fields and the three values follow the
// latest record of their kind, so a second workpiece replaces the size and origin of the first.
bool TxBase::Put(const TxParRec& r) {
    Append(new TxParObj(r));
    if (r.RecType == rtWorkpiece) {
        WorkpieceSizeX = r.SizeX;
        WorkpieceSizeY = r.SizeY;
        WorkpieceSizeZ = r.SizeZ;
        WorkpieceOrigin = r.P1;
        HasWorkpiece = 1;
    } else if (r.RecType == rtThreeValues) {
        ValueA = r.ValueA;
        ValueB = r.ValueB;
        ValueC = r.ValueC;
    }
    return true;
}

// A null cursor means both not started and finished. With two records the calls give true, true,
// false, and a fourth starts over at the first. The DIN lines in out still belong to the stored
// record and are valid until the list is cleared.
bool TxBase::GetNext(TxParRec& out) {
    cursor_ = static_cast<TxParObj*>(cursor_ ? cursor_->Next() : Head());
    if (!cursor_) return false;
    out = cursor_->Rec;
    return true;
}

// ---------------------------------------------------------------- TxNcGen

TxNcGen::TxNcGen() { Clear(); }

TxNcGen::~TxNcGen() = default;

void TxNcGen::Clear() {
    TxBase::Clear();
    // The new program needs its error handler set again, as the old one went with the old program.
    // The handler holds this object's address, which is fine because the program is owned here.
    program_ = std::make_unique<TNC_WP>();
    program_->OnError = [this](int32_t ref, int32_t sub, int32_t code) { ReportError(ref, sub, code); };
    stack_.Clear();
    // The open contour and those on the stack belonged to the old program, so none of these
    // pointers may be kept.
    open_ = nullptr;
}

// The name is kept in the program, so it is lost at the next Clear and has to be set after it.
bool TxNcGen::SetProgramName(const std::string& name) {
    program_->SetName(name);
    return true;
}

void TxNcGen::ReportError(int32_t itemRef, int32_t subIndex, int32_t code) {
    if (OnError) OnError(itemRef, subIndex, code);
}

// The flag is what Generate asks between its steps; the program is told separately, as it cannot
// see the flag.
void TxNcGen::Cancel() {
    cancel_ = true;
    program_->Cancel();
}

// Gives an operation its face and the data that leads back to its item, then hands it to the
// program. It is tied to the workpiece added last, index 2 after three of them, so a workpiece
// record has to come before its operations; without one the index is -1.
void TxNcGen::AddOperation(TNC_Obj* op, const TxParRec& r, int face) {
    op->SetSide(face);
    op->Level = r.Level;
    op->Priority = r.Priority;
    op->ItemNumber = r.ItemId;
    op->ItemRef = r.ItemId;
    op->ItemSubIndex = r.SubIndex;
    op->WorkpieceIndex = program_->WorkpieceCount() - 1;
    program_->AddOp(op);
}

// Elements between the begin and end of a contour go into that contour, others straight into the
// program. The workpiece index follows the same rule as for operations.
void TxNcGen::AddElement(TGeoElement* e, const TxParRec& r) {
    e->ItemNumber = r.ItemId;
    e->WorkpieceIndex = program_->WorkpieceCount() - 1;
    if (open_)
        open_->AddElement(e);
    else
        program_->AddElement(e);
}

// One function per record type, by type number; a type without one (none,
// the three values) adds nothing to the program.
const std::array<TxNcGen::TPutRecord, 18> TxNcGen::kPutRecord = {
    nullptr,                       // 0
    &TxNcGen::PutWorkpiece,        // rtWorkpiece
    &TxNcGen::PutProbe,            // rtProbe
    &TxNcGen::PutDrilling,         // rtDrilling
    &TxNcGen::PutGroove,           // rtGroove
    &TxNcGen::PutCircPocket,       // rtCircPocket
    &TxNcGen::PutRectPocket,       // rtRectPocket
    &TxNcGen::PutContourBegin,     // rtContourBegin
    &TxNcGen::PutLine,             // rtLine
    &TxNcGen::PutArc,              // rtArc
    &TxNcGen::PutCircle,           // rtCircle
    &TxNcGen::PutPoint,            // rtPoint
    &TxNcGen::PutDinText,          // rtDinText
    &TxNcGen::PutContourEnd,       // rtContourEnd
    nullptr,                       // rtNone
    &TxNcGen::PutEdgeMode,         // rtEdgeMode
    &TxNcGen::PutCup,              // rtCup
    nullptr,                       // rtThreeValues
};

bool TxNcGen::Put(const TxParRec& r) {
    if (!TxBase::Put(r)) return false;
    if (!FiniteRecord(r)) {
        // A bad record is reported and adds nothing to the program, yet the result is true, so the
        // caller does not see a failure. The record itself has already been stored by then.
        ReportError(r.ItemId, r.SubIndex, kFailBadData);
        return true;
    }
    // The type is used as an index into the table, so numbers outside it must be caught first.
    // They are passed over without an error report.
    if (r.RecType < 0 || r.RecType >= static_cast<int32_t>(kPutRecord.size())) return true;
    if (const TPutRecord put = kPutRecord[static_cast<size_t>(r.RecType)]) (this->*put)(r, FaceOfNormal(r.Normal));
    return true;
}

// Later operations and elements belong to this workpiece until the next such record. For this type
// the record's six safety distances are the levels of the six faces, in the order of the face
// numbers.
void TxNcGen::PutWorkpiece(const TxParRec& r, int) {
    auto w = std::make_shared<TWorkPieceData>();
    w->Length = r.SizeX;
    w->Width = r.SizeY;
    w->Thickness = r.SizeZ;
    w->Origin = r.P1;
    w->Position = r.P2;
    w->ReportFlags = {r.UseFinX != 0, r.UseFinY != 0, r.UseFinZ != 0};
    for (int i = 0; i < 6; ++i) w->FaceLevels[i] = r.SafetyDist[i];
    w->StopNr = r.Anschlag;
    w->Fields = r.Felder;
    program_->AddWorkpiece(std::move(w));
    program_->HasWorkpiece = 1;
}

void TxNcGen::PutProbe(const TxParRec& r, int face) {
    auto* t = new TNC_Tast;
    t->Init(r.P1);
    AddOperation(t, r, face);
}

// Through or blind into the top or bottom face, horizontal into a side face.
void TxNcGen::PutDrilling(const TxParRec& r, int face) {
    // The three kinds share this base pointer, so the cycle and the item data are set in one place
    // below.
    TNC_VB* d;
    if (face == 0 || face == 5) {
        if (r.Through) {
            auto* db = new TNC_DB;
            db->Init(r.P1, r.Feed, r.ToolNumber, r.Feed2, r.Diameter, r.Depth);
            d = db;
        } else {
            d = new TNC_VB;
            d->Init(r.P1, r.Feed, r.ToolNumber, r.Diameter, r.Depth);
        }
    } else {
        auto* hb = new TNC_HB;
        // The record's angle is relative to the face, so the direction of the face is added. Feed2
        // goes in here and for through holes; the blind vertical drilling takes just one feed.
        hb->Init(r.P1, r.Feed, r.ToolNumber, r.Feed2, r.Depth, r.Slope, GradFromFace(face) + r.Angle, r.Diameter,
                 r.P1.z);
        d = hb;
    }
    d->Cycle = r.Cycle;
    AddOperation(d, r, face);
}

void TxNcGen::PutGroove(const TxParRec& r, int face) {
    auto* g = new TNC_NT;
    // Feed2 comes before Feed in this call, the reverse of the drillings and the circular pocket.
    g->Init(r.P1, r.P2, r.ToolNumber, r.Feed2, r.Feed, r.Width);
    g->Correction = r.Correct;
    g->SetRotation(r.Option);
    g->Slope = r.Angle;
    TakePasses(*g, r, true);
    AddOperation(g, r, face);
}

void TxNcGen::PutCircPocket(const TxParRec& r, int face) {
    auto* k = new TNC_KT;
    k->Init(r.P1, r.Feed, r.Depth, r.Radius, r.Feed2, r.ToolNumber);
    // Just this bit counts: flags of 3 set the switch, flags of 1 do not.
    k->PocketSwitch = (r.Flags & 0x02) != 0;
    k->Diameter = r.Diameter;
    k->DirFlag = r.DirFlag;
    k->SetRotation(r.Option);
    TakePasses(*k, r, true);
    k->Through = r.Through;
    AddOperation(k, r, face);
}

void TxNcGen::PutRectPocket(const TxParRec& r, int face) {
    auto* k = new TNC_RT;
    // The pocket is given twice, by its four corners here and by centre, width, height and angle
    // below; both must describe the same rectangle.
    k->Init(r.P1, {r.P2, r.P3, r.P4, r.P5}, r.Depth, r.Feed, r.ToolNumber);
    k->Diameter = r.Diameter;
    k->PocketSwitch = (r.Flags & 0x02) != 0;
    k->DirFlag = r.DirFlag;
    k->Width = r.Width;
    k->Height = r.Height;
    k->RotationAngle = r.Angle;
    k->CornerRadius = r.Radius;
    k->Centre = r.P1;
    k->SetRotation(r.Option);
    TakePasses(*k, r, false);
    k->Through = r.Through;
    AddOperation(k, r, face);
}

// Opens a contour (an edge contour in edge mode); the elements that follow
// go into it until its end record.
void TxNcGen::PutContourBegin(const TxParRec& r, int face) {
    TNC_KN* k;
    if (edgeMode_) {
        auto* e = new TNC_Kante;
        // The block is handed over at this moment, so a later edge mode record does not affect
        // contours already begun.
        e->SetEdgeBlock(edgeBlock_);
        k = e;
    } else {
        k = new TNC_KN;
    }
    k->Init(r.P1, r.Feed, r.LeadIn, r.ToolNumber, r.Depth);
    k->ZOverride = r.ZOverride;
    // The record's 0 becomes -1, while 1 and 2 are taken as they are. Other values leave the side
    // that the new contour starts with.
    if (r.Correct == 0)
        k->CorrectionSide = -1;
    else if (r.Correct == 1 || r.Correct == 2)
        k->CorrectionSide = r.Correct;
    k->LeadInKind = r.LeadIn;
    k->LeadInLength = r.LeadInLength;
    k->LeadOutKind = r.LeadOut;
    k->LeadOutLength = r.LeadOutLength;
    k->Diameter = r.Diameter;
    k->SetFlags(r.Flags);
    k->ContourOption = r.ContourOption;
    TakePasses(*k, r, true);
    k->Through = r.Through;
    k->SetRotAxis(r.RotAxis);
    k->SetRotAngle(r.RotAngle);
    // The contour open so far is put aside, even when it is null, so each end record finds its
    // counterpart. Beginning A pushes null and beginning B inside it pushes A; the end of B makes
    // A current again, and the end of A leaves none open.
    stack_.Push(open_);
    open_ = k;
    AddOperation(k, r, face);
}

void TxNcGen::PutLine(const TxParRec& r, int face) {
    // The constructor takes DepthEnd before Depth, as does that of the arc.
    AddElement(new TK_Gerade(face, r.P1, r.P2, r.DepthEnd, r.Depth, r.Feed, r.Option), r);
}

void TxNcGen::PutArc(const TxParRec& r, int face) {
    AddElement(new TK_Bogen(face, r.P1, r.P2, r.DepthEnd, r.Depth, r.Angle, r.Feed, r.Option, r.ArcDir), r);
}

// A full circle starts on its centre's right.
void TxNcGen::PutCircle(const TxParRec& r, int face) {
    TVektor start = r.P1;
    // With the centre at (100, 50) and a radius of 20 the start is (120, 50).
    start.x += r.Radius;
    AddElement(new TK_Kreis(face, r.P1, start, r.Depth, r.Feed, r.Option), r);
}

void TxNcGen::PutPoint(const TxParRec& r, int face) {
    AddElement(new TK_Punkt(face, r.P1, r.Depth, r.Feed, r.Option), r);
}

void TxNcGen::PutDinText(const TxParRec& r, int face) {
    std::vector<std::string> lines;
    // A record without lines gives a text operation with an empty list.
    if (r.Lines)
        for (int i = 0; i < r.Lines->Count(); ++i) lines.push_back((*r.Lines)[i]);
    AddOperation(new TNC_Txt(r.P1, r.ToolNumber, lines), r, face);
}

void TxNcGen::PutContourEnd(const TxParRec&, int) {
    // Closing only changes where later elements go; the contour has been in the program since its
    // begin record. An end without a begin leaves no contour open.
    open_ = stack_.IsEmpty() ? nullptr : static_cast<TNC_KN*>(stack_.Pop());
}

void TxNcGen::PutEdgeMode(const TxParRec& r, int) {
    // Affects contours begun from now on, and a later record of this type replaces the block for
    // those after it.
    edgeMode_ = true;
    edgeBlock_ = r.EdgeBlock;
}

void TxNcGen::PutCup(const TxParRec& r, int face) {
    auto* c = new TNC_Sauger;
    c->Init(r.P1);
    AddOperation(c, r, face);
}

namespace {

// Puts the machine's progress hook and workpiece table back however Generate ends.
class TGenerationScope {
public:
    // Remembers the hook before Generate sets its own, and keeps the tool data cache on while the
    // object lives.
    explicit TGenerationScope(TMachine& m) : m_(m), hook_(m.ProgressHook()) {
        if (m_.Def()) m_.Def()->SetToolDataCache(true);
    }
    ~TGenerationScope() {
        if (m_.Def()) m_.Def()->SetToolDataCache(false);
        m_.SetProgressHook(hook_);
        m_.Panel().SetTableWorkpieceCount(0);
    }

private:
    TMachine& m_;
    TProgressHook hook_;
};

}  // namespace

// The steps work one after another on the same program, so their order matters: operations are
// prepared, expanded and split before they are checked, put in order and written out. A cancel
// takes effect between two steps, and those already done are not undone.
bool TxNcGen::Generate(TMachine* machine) {
    if (!program_ || !machine) return false;
    TNC_WP& wp = *program_;
    // Without a panel there is nothing to bind the operations to.
    if (wp.WorkpieceCount() == 0) throw ENcError("the panel program has no panel record");
    TGenerationScope scope(*machine);
    // Binds the workpiece the program reports as current; an index outside the table, such as -1,
    // leaves the binding alone.
    machine->SetProgressHook([machine](int workpiece, int) {
        if (workpiece >= 0 && workpiece < machine->Panel().TableWorkpieceCount())
            machine->Panel().BindWorkpiece(&machine->Panel().TableWorkpiece(workpiece));
    });
    machine->ResetGeneration();
    machine->Panel().SetTableWorkpieceCount(wp.WorkpieceCount());
    for (int i = 0; i < wp.WorkpieceCount(); ++i) machine->Panel().SetTableWorkpiece(i, *wp.Workpiece(i));
    // The first workpiece is bound before any step runs. It exists because an empty program was
    // turned away above.
    machine->Panel().BindWorkpiece(&machine->Panel().TableWorkpiece(0));
    machine->BeginGeneration();

    wp.PrepareOps();
    if (Cancelled()) return false;
    wp.ExpandMultiTools();
    if (Cancelled()) return false;
    if (machine->CheckLeftRight) {
        wp.SplitOperations();
        if (Cancelled()) return false;
    }
    // The steps before this one are not given the machine; those after it are, and need its
    // definition.
    if (!machine->Def()) return false;
    wp.CheckErrors(*machine, -1);
    if (Cancelled()) return false;
    wp.MinimizeToolChanges(*machine);
    if (Cancelled()) return false;
    wp.PreselectTools(machine);
    if (Cancelled()) return false;
    wp.Sequence(*machine);
    if (Cancelled()) return false;
    wp.Emit(*machine);
    // A cancel during the output leaves the program unsaved.
    return !Cancelled();
}

}  // namespace kv
