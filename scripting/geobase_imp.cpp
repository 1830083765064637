// Geobase_imp: the geometry routines under their own names, the point,
// polar, cylindrical and rectangle records, point arrays and the projector.
#include <vector>

#include "foundation/geobase.h"
#include "foundation/geosolve.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

namespace {

// Fields are bound by member pointer, so a script works on the members of the C++ record under the
// same names.
void RegisterRecords(ScriptBinder& b) {
    b.Record<TCylind>("TCylind").Field("r", &TCylind::r).Field("phi", &TCylind::phi).Field("z", &TCylind::z);
    b.Record<TFRect>("TFRect");  // opaque: scripts pass it on to the rectangle routines
    b.Record<TPolar>("TPolar").Field("r", &TPolar::r).Field("phi", &TPolar::phi).Field("rho", &TPolar::rho);
    b.Record<TVektor>("TVektor").Field("x", &TVektor::x).Field("y", &TVektor::y).Field("z", &TVektor::z);
}

// Checks of the conditions the native routines assert.
Extended CheckedRoot(Extended x, int32_t n) {
    // There is no 0th root, so the exponent is tested before the native call. A script then gets
    // an error with the routine's name instead of running into the native assertion.
    CheckArg(n != 0, "Root", "N = 0");
    return Root(x, n);
}

// The nearest of no points does not exist, so an empty array is refused here. A single point is
// enough to pass.
TVektor CheckedNearestPointArr(const TVektor& p, const std::vector<TVektor>& points) {
    CheckArg(!points.empty(), "NearestPointArr", "no points");
    return NearestPointArr(p, points);
}

// The messages count differently from the parameters: r1 and r2 are ra and rb, and x0 and x1 are
// x1 and x2. The checks build on each other, since the second needs a valid ra and the third a
// valid range and rb.
Extended CheckedMaxAbstandToEllipse(Extended ra, Extended rb, Extended mx, Extended my, Extended jx, Extended jy,
                                    Extended x1, Extended x2, Extended r) {
    constexpr const char* name = "MaxAbstandToEllipse";
    // Both radii must be positive and ra strictly the larger, so a circle is refused: 100 and 50
    // pass, 100 and 100 do not.
    CheckArg(rb > 0 && rb < ra, name, "r1 > r2 > 0");
    // With ra = 100, the pair 0 and 80 passes, as does 80 and 0, because the order is not tested.
    // 40 and 40 fails, since it leaves no range, and 0 and 120 fails, since it reaches past the
    // ellipse.
    CheckArg(x1 >= 0 && x1 <= ra && x2 >= 0 && x2 <= ra && x1 != x2, name, "x0, x1 in [0, r1] and different");
    // The tolerance is 0, so jx gets no margin at the ends of the range. jy may run from 0 to rb,
    // both included, which keeps the point on the positive side.
    CheckArg(InRange(jx, x1, x2, 0) && jy >= 0 && jy <= rb, name, "point of the arc inside the range");
    return MaxAbstandToEllipse(ra, rb, mx, my, jx, jy, x1, x2, r);
}

// The script name is made from the C++ name, so the two cannot drift apart. It takes a bare
// address, which works where the name stands for one function; overloads and checked versions are
// registered by hand below.
#define KV_GEO(name) b.Routine(#name, &name, capPure)

// The routines in the order of registration.
void RegisterRoutines(ScriptBinder& b) {
    KV_GEO(CCW);
    KV_GEO(GetAxisVektor);
    KV_GEO(GetAxisVektorCom);
    KV_GEO(PermutatePlus);
    KV_GEO(PermutateMinus);
    KV_GEO(CalcRTascheCom);
    KV_GEO(SwapInt);
    KV_GEO(SortInt);
    // The cast picks the signature with two Extended references, a choice the macro's bare address
    // cannot express. Changing the caller's variables through references still counts as capPure.
    b.Routine("SwapDouble", static_cast<void (*)(Extended&, Extended&)>(&SwapDouble), capPure);
    KV_GEO(SwapBool);
    KV_GEO(RoundTo);
    KV_GEO(RoundUp);
    KV_GEO(RoundDown);
    KV_GEO(NormalizeRect);  // no unit registers TRect: only Null reaches it, and does nothing
    KV_GEO(Parallele);
    KV_GEO(Vektor);
    KV_GEO(MakeFRect);
    KV_GEO(NormalizeFRect);
    KV_GEO(ScaleFRect);
    KV_GEO(FrameFRect);
    KV_GEO(IntersectFRect);
    KV_GEO(ATan);
    KV_GEO(Polar);
    KV_GEO(SignIt);
    // Registered under the native name but pointing to the checked version, so scripts cannot get
    // past the test for n = 0. NearestPointArr and MaxAbstandToEllipse are done the same way.
    b.Routine("Root", &CheckedRoot, capPure);
    KV_GEO(RelSmall);
    KV_GEO(IsNull);
    KV_GEO(IsEqual);
    KV_GEO(SwapFloat);
    KV_GEO(Sort);
    KV_GEO(Sort3);
    KV_GEO(Sort4);
    // The lambda gives the binder one definite parameter type, a vector by reference, so the
    // sorted order goes back into the caller's array.
    b.Routine("SortFloat", [](std::vector<Extended>& v) { SortFloat(v); }, capPure);
    KV_GEO(SortVektor);
    KV_GEO(Pts2Ger);
    KV_GEO(Vektor2Ger);
    KV_GEO(AddVektor);
    KV_GEO(SubVektor);
    KV_GEO(AddVektorXY);
    KV_GEO(SubVektorXY);
    KV_GEO(AddPolar);
    KV_GEO(SubPolar);
    KV_GEO(MultVektorXY);
    KV_GEO(MultVektor);
    KV_GEO(DrehVektor);
    KV_GEO(RotVektor);
    KV_GEO(AbsVektor);
    KV_GEO(AbsVektor3D);
    KV_GEO(VektorNormalize);
    KV_GEO(MatrixVektorProdukt);
    KV_GEO(ParallelProjektion);
    KV_GEO(WinkelVektor);
    KV_GEO(SkalarProdukt);
    KV_GEO(SkalarProdukt3D);
    KV_GEO(VektorProdukt);
    KV_GEO(VektorWinkel);
    KV_GEO(Kart2Polar);
    KV_GEO(Polar2Kart);
    KV_GEO(Kart2Polar3D);
    KV_GEO(DrehVektor3D);
    KV_GEO(ScaleVektorTo);
    KV_GEO(Verschiebe);
    KV_GEO(MovePointOnLine);
    KV_GEO(MidPoint);
    KV_GEO(NearestPoint);
    b.Routine("NearestPointArr", &CheckedNearestPointArr, capPure);
    KV_GEO(MinFloat);
    KV_GEO(MaxFloat);
    KV_GEO(MinPoint);
    KV_GEO(MaxPoint);
    KV_GEO(SwapVektor);
    KV_GEO(Sign);
    KV_GEO(SignEps);
    KV_GEO(Abstand);
    KV_GEO(Abstand3);
    KV_GEO(AbstandGerade);
    KV_GEO(AbstandKreis);
    KV_GEO(EqualF);
    KV_GEO(EqualP);
    KV_GEO(SetVektorSide);
    KV_GEO(InRange);
    KV_GEO(InRect);
    // The lambda settles the points as a vector, and eps becomes an argument the script has to be
    // given a value for in this signature.
    b.Routine("InPolygon", [](const TVektor& p, const std::vector<TVektor>& points, Extended eps) {
        return InPolygon(p, points, eps);
    }, capPure);
    KV_GEO(InEllipse);
    KV_GEO(InALine);
    KV_GEO(InAnArc);
    KV_GEO(DistLine);
    KV_GEO(DistArc);
    KV_GEO(DistEllipse);
    KV_GEO(LotpunktGerade);
    KV_GEO(LotpunktKreis);
    KV_GEO(LotpunktEllipse);
    KV_GEO(TangenteEllipse);
    KV_GEO(TangenteKreis);
    KV_GEO(Mittelsenkrechte);
    KV_GEO(Tangente2Kreise);
    KV_GEO(KreisMittelpunkt);
    KV_GEO(BogenMittelpunkt);
    KV_GEO(BogenDreiPunkte);
    KV_GEO(BogenTang2Punkte);
    KV_GEO(Runden2Ger);
    KV_GEO(RundenGerKrs);
    KV_GEO(Runden2Krs);
    KV_GEO(ComplementAngle);
    KV_GEO(GetAngle);
    KV_GEO(GetArc);
    KV_GEO(GetDeltaArc);
    KV_GEO(GetProperPhi);
    KV_GEO(GetPositivPhi);
    KV_GEO(GetDirection);
    KV_GEO(Equ1G);
    KV_GEO(Equ2G);
    KV_GEO(Equ3G);
    KV_GEO(Equ4G);
    KV_GEO(EquBi);
    KV_GEO(X_GerGer);
    KV_GEO(X_KrsGer);
    KV_GEO(X_KrsKrs);
    KV_GEO(X_EllGer);
    KV_GEO(X_EllKrs);
    KV_GEO(Schnitt_SS_Prim);
    KV_GEO(Schnitt_SB_Prim);
    KV_GEO(Schnitt_BB_Prim);
    KV_GEO(Schnitt_ES_Prim);
    KV_GEO(Schnitt_SS);
    KV_GEO(Schnitt_SB);
    KV_GEO(Schnitt_BS);
    KV_GEO(Schnitt_BB);
    KV_GEO(NormEllipse);
    KV_GEO(EllWinkelPunkt);
    KV_GEO(KreisAnEllipse);
    KV_GEO(TangEllipse);
    KV_GEO(FastEllipse);
    KV_GEO(BaseCoordinates);
    KV_GEO(SinCos);
    KV_GEO(Tan);
    KV_GEO(Projection);
    KV_GEO(GetTurnAxis);
    KV_GEO(TurnVektor);
    KV_GEO(Range360Grad);
    KV_GEO(GradFromFace);
    KV_GEO(VektorFromFace);
    KV_GEO(GradFromDirection);
    KV_GEO(VektorFromDirection);
    KV_GEO(FaceFromDirection);
    KV_GEO(GradToVektor);
    KV_GEO(VektorToGrad);
    KV_GEO(GetMirDir);
    KV_GEO(GetSideVektor);
    KV_GEO(GetSidePolar);
    KV_GEO(SideRotVektor);
    KV_GEO(SideAddDepth);
    KV_GEO(SideGetDepth);
    KV_GEO(GetConjugates);
    KV_GEO(SplitDirection);
    KV_GEO(Make2TangentArcs);
    b.Routine("MaxAbstandToEllipse", &CheckedMaxAbstandToEllipse, capPure);
}

#undef KV_GEO

// TProjector has no constructor in this binding, so scripts use one they are handed. TVektorArray
// can be created, empty or from points.
void RegisterClasses(ScriptBinder& b) {
    BindClass<TProjector>(b, "TProjector")
        .Method("Changed", &TProjector::Changed)
        .Method("Projection", &TProjector::Projection, capRead);
    // CreateFrom allocates the object with new and hands the bare pointer to the binder. PStart
    // and PEnd have no setter; points are changed through Punkt.
    BindClass<TVektorArray>(b, "TVektorArray")
        .Constructor<>("Create")
        .ConstructorFn("CreateFrom", [](const std::vector<TVektor>& points) { return new TVektorArray(points); })
        .IndexedProperty("Punkt", &TVektorArray::GetPunkt, &TVektorArray::SetPunkt, true)
        .Property("PStart", &TVektorArray::GetPStart)
        .Property("PEnd", &TVektorArray::GetPEnd);
}

void RegisterConstants(ScriptBinder& b) {
    // These values and the angle constants below come from the native names, so a change there
    // reaches scripts without an edit here.
    b.Constant("dtRechts", Variant(dtRechts));
    b.Constant("dtOben", Variant(dtOben));
    b.Constant("dtLinks", Variant(dtLinks));
    b.Constant("dtUnten", Variant(dtUnten));
    // Currency in the original; a real here. Scripts test for no object with nil or Assigned.
    b.Constant("Null", Variant(0.0));
    // A real like Null, not the integer 1.
    b.Constant("Eins", Variant(1.0));
    b.Constant("Pi2", Variant(Pi2));
    b.Constant("Pi15", Variant(Pi15));
    b.Constant("Pi05", Variant(Pi05));
    b.Constant("GradPi", Variant(GradPi));
    b.Constant("PiGrad", Variant(PiGrad));
}

}  // namespace

// The records go in before the routines and classes, whose signatures use TVektor and the other
// record types.
void RegisterGeobaseImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    RegisterRecords(b);
    RegisterRoutines(b);
    RegisterClasses(b);
    RegisterConstants(b);
}

}  // namespace kv
