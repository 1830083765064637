// Value types of all geometry (points, polar and cylindrical coordinates,
// float rectangles) and the flat library of routines on them: tolerant
// comparisons, angle folding, rounding, vector arithmetic, lines, distances,
// point tests and the six faces of a panel.
//
// Lengths are millimetres, angles radians unless a name says Grad (degrees).
// Scripts see these routines under the same names and argument orders.
// "In the plane" means x and y only; such routines copy z from their first
// vector argument.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "foundation/classes.h"
#include "foundation/sysutils.h"

namespace kv {

// A point or a direction in millimetres; 30 bytes (three 10-byte reals) in streams.
struct TVektor {
    Extended x = 0, y = 0, z = 0;
    bool operator==(const TVektor&) const = default;
};

// Spherical coordinates: length, azimuth from +X in the XY plane, polar angle from +Z.
struct TPolar {
    Extended r = 0, phi = 0, rho = 0;
};

struct TCylind {
    Extended r = 0, phi = 0, z = 0;
};

// Float rectangle; nothing keeps the corners ordered.
struct TFRect {
    TVektor P0, P1;
};

// The platform's integer rectangle.
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Operators for C++ callers; every routine below also exists under its name.
inline TVektor operator+(const TVektor& a, const TVektor& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVektor operator-(const TVektor& a, const TVektor& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVektor operator-(const TVektor& a) { return {-a.x, -a.y, -a.z}; }
inline TVektor operator*(Extended f, const TVektor& v) { return {f * v.x, f * v.y, f * v.z}; }
inline TVektor operator*(const TVektor& v, Extended f) { return {f * v.x, f * v.y, f * v.z}; }

// The 30-byte stream form: x, y, z as little-endian 80-bit reals.
void WriteVektor(TStream& s, const TVektor& v);
TVektor ReadVektor(TStream& s);

// --- named constants (scripts see them under these names) -------------------
constexpr int32_t dtRechts = 1;  // direction right, 0 degrees
constexpr int32_t dtOben = 2;    // direction up, 90 degrees
constexpr int32_t dtLinks = 3;   // direction left, 180 degrees
constexpr int32_t dtUnten = 4;   // direction down, 270 degrees
constexpr Extended Null = 0;
constexpr Extended Eins = 1;
constexpr Extended kPi = 3.14159265358979323846264338327950288L;
constexpr Extended Pi2 = 2 * kPi;
constexpr Extended Pi15 = 1.5L * kPi;
constexpr Extended Pi05 = kPi / 2;
constexpr Extended GradPi = kPi / 180;  // degrees to radians
constexpr Extended PiGrad = 180 / kPi;  // radians to degrees

// --- angles --------------------------------------------------------------------
// The angle in [0, pi] whose cosine is X; EInvalidOp outside [-1, 1] (as the run time raised).
Extended ArcCos(Extended X);
constexpr Extended DegToRad(Extended Deg) { return Deg * GradPi; }
constexpr Extended RadToDeg(Extended Rad) { return Rad * PiGrad; }

// --- scalars and tolerances ----------------------------------------------------
// Below this a real counts as zero (IsNull, IsEqual, Sign).
constexpr Extended kNullEps = 1e-12L;
// The small routines are inline: contours call them per element and per point.
inline bool IsNull(Extended X) { return std::fabs(X) < kNullEps; }  // |X| < 1e-12
inline bool IsEqual(Extended A, Extended B) { return IsNull(B - A); }
inline bool EqualF(Extended A, Extended B, Extended Eps) { return std::fabs(A - B) < Eps; }  // strict
bool RelSmall(Extended A, Extended B);            // |A| < |B|*1e-12 + 1e-15
int32_t Sign(Extended X);                         // 0 when IsNull, else +1 / -1
int32_t SignEps(Extended X, Extended Eps);        // 0 when |X| < Eps, else +1 / -1
Extended SignIt(Extended Value, Extended S);      // |Value| with the sign of S (S >= 0 -> +)
inline Extended MinFloat(Extended A, Extended B) { return B < A ? B : A; }
inline Extended MaxFloat(Extended A, Extended B) { return B > A ? B : A; }
// N-th root keeping the sign of X (even roots of negatives come out negative).
// N = 0 fails a consistency check.
Extended Root(Extended X, int32_t N);
Extended CubeRoot(Extended X);  // Root(X, 3), for the cubic solver
Extended Tan(Extended X);
// min(A,B) - Eps <= Value <= max(A,B) + Eps.
inline bool InRange(Extended Value, Extended A, Extended B, Extended Eps) {
    if (B < A) {
        const Extended t = A;
        A = B;
        B = t;
    }
    return A - Eps <= Value && Value <= B + Eps;
}
// Step * round-half-even(Value / Step); Value when Step = 0.
Extended RoundTo(Extended Value, Extended Step);
Extended RoundUp(Extended X, int32_t Digits);    // ceil(X*10^Digits)/10^Digits
Extended RoundDown(Extended X, int32_t Digits);  // floor(X*10^Digits)/10^Digits

void SwapInt(int32_t& A, int32_t& B);
void SwapDouble(double& A, double& B);
void SwapDouble(Extended& A, Extended& B);
void SwapFloat(Extended& A, Extended& B);
void SwapBool(bool& A, bool& B);
void SortInt(int32_t& A, int32_t& B);                      // exchanged when B < A
inline bool Sort(Extended& A, Extended& B) {  // true when exchanged
    if (B < A) {
        const Extended t = A;
        A = B;
        B = t;
        return true;
    }
    return false;
}
void Sort3(Extended& A, Extended& B, Extended& C);         // ascending
void Sort4(Extended& A, Extended& B, Extended& C, Extended& D);
void SortFloat(std::span<Extended> Values);                // ascending, in place

// --- angles ------------------------------------------------------------------------
// Angle of (X, Y); exact pi/2, -pi/2 or 0 when X is exactly 0.
Extended ATan(Extended Y, Extended X);
Extended Polar(Extended X, Extended Y);  // ATan(Y, X)
// Sine and cosine, exact at multiples of 90 degrees so axis-parallel geometry stays so.
void SinCos(Extended Angle, Extended& Sin, Extended& Cos);
Extended GetProperPhi(Extended A);     // into [-pi, pi]; pi and -pi stay
Extended GetPositivPhi(Extended A);    // into [0, 2pi]; 2pi stays
Extended ComplementAngle(Extended A);  // the same end point swept the other way
Extended Range360Grad(Extended A);     // degrees into [-0.0005, 359.9995)
Extended GetAngle(const TVektor& Centre, const TVektor& P);  // in (-pi, pi]
// Sweep from From to To about Centre: [0, 2pi) counter-clockwise, (-2pi, 0] clockwise;
// never a full turn.
Extended GetArc(const TVektor& From, const TVektor& To, const TVektor& Centre, bool Clockwise);
Extended GetDeltaArc(const TVektor& From, const TVektor& To, const TVektor& Centre);  // [-pi, pi]
// dtRechts..dtUnten when A is a multiple of 90 degrees, else -1.
int32_t GetDirection(Extended A);
Extended WinkelVektor(const TVektor& A, const TVektor& B);  // angle(B) - angle(A), not folded
Extended VektorWinkel(const TVektor& V);

// --- vectors ----------------------------------------------------------------------
inline TVektor Vektor(Extended X, Extended Y, Extended Z) { return {X, Y, Z}; }
inline TVektor AddVektor(const TVektor& A, const TVektor& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }
inline TVektor SubVektor(const TVektor& A, const TVektor& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
TVektor AddVektorXY(const TVektor& A, const TVektor& B);
TVektor SubVektorXY(const TVektor& A, const TVektor& B);
TVektor MultVektor(Extended F, const TVektor& V);
TVektor MultVektorXY(Extended F, const TVektor& V);
TVektor AddPolar(const TVektor& V, Extended R, Extended Phi);
TVektor SubPolar(const TVektor& V, Extended R, Extended Phi);
TVektor RotVektor(Extended Angle, const TVektor& V);  // about Z, z kept
TVektor DrehVektor(Extended Angle, const TVektor& V, const TVektor& Centre);
// About X (1), Y (2) or Z (3); a negative code turns by -Angle; other codes return V.
TVektor DrehVektor3D(int32_t Axis, Extended Angle, const TVektor& V);
TVektor SchwenkVektor(const TVektor& V, Extended C, Extended A);
// Quarter turns +-1..3 (undone by the negated code), mirrors +-11..13 and half
// turns +-21..23 (their own inverses); other codes return V.
TVektor TurnVektor(int32_t Code, const TVektor& V);
TVektor PermutatePlus(const TVektor& V);   // (z, x, y)
TVektor PermutateMinus(const TVektor& V);  // (y, z, x)
TVektor GetAxisVektor(int32_t Axis, Extended Value);
void GetAxisVektorCom(int32_t Axis, Extended Value, Extended& X, Extended& Y, Extended& Z);
Extended AbsVektor(const TVektor& V);    // length in the plane
Extended AbsVektor3D(const TVektor& V);  // length in space
TVektor VektorNormalize(const TVektor& V);  // null vector when the length is below 1e-8
// The point at plane distance L from Base towards P; Base when P and Base coincide in the plane.
TVektor ScaleVektorTo(const TVektor& P, const TVektor& Base, Extended L);
Extended SkalarProdukt(const TVektor& A, const TVektor& B);  // in the plane
Extended SkalarProdukt3D(const TVektor& A, const TVektor& B);
TVektor VektorProdukt(const TVektor& A, const TVektor& B);
TVektor MatrixVektorProdukt(const TVektor& C1, const TVektor& C2, const TVektor& C3, const TVektor& V);
// P projected along D onto z = 0; P when P.z is null or D has no z component.
TVektor ParallelProjektion(const TVektor& D, const TVektor& P);
TVektor Projection(const TVektor& V);  // the oblique view of 3D sketches
void Kart2Polar(const TVektor& V, Extended& R, Extended& Phi);
TVektor Polar2Kart(Extended R, Extended Phi);
TPolar Kart2Polar3D(const TVektor& V);  // the null vector gives (0, 0, 0)
TVektor Polar2Kart3D(const TPolar& P);
inline TVektor MinPoint(const TVektor& A, const TVektor& B) {
    return {MinFloat(A.x, B.x), MinFloat(A.y, B.y), MinFloat(A.z, B.z)};
}
inline TVektor MaxPoint(const TVektor& A, const TVektor& B) {
    return {MaxFloat(A.x, B.x), MaxFloat(A.y, B.y), MaxFloat(A.z, B.z)};
}
void SwapVektor(TVektor& A, TVektor& B);
inline void SortVektor(TVektor& A, TVektor& B) {  // A gets the minima, B the maxima
    Sort(A.x, B.x);
    Sort(A.y, B.y);
    Sort(A.z, B.z);
}
TVektor RoundVektor(const TVektor& V, Extended Step);
TVektor MidPoint(const TVektor& A, const TVektor& B);
TVektor MovePointOnLine(const TVektor& A, const TVektor& B, Extended T);
TVektor NearestPoint(const TVektor& A, const TVektor& B, const TVektor& P);  // A on a tie
// The first of Points nearest to P; an empty array fails a consistency check.
TVektor NearestPointArr(const TVektor& P, std::span<const TVektor> Points);
TVektor Verschiebe(const TVektor& P, const TVektor& A, const TVektor& B, const TVektor& Base, Extended D);

// --- rectangles --------------------------------------------------------------------
TFRect MakeFRect(const TVektor& A, const TVektor& B);
void NormalizeFRect(TFRect& R);
void ScaleFRect(TFRect& R, Extended F);  // normalised, x and y scaled about the centre
void FrameFRect(TFRect& R, Extended D);  // normalised, grown by D in x and y
// True when the rectangles' x ranges overlap, or else their y ranges (either
// suffices, not both); touching counts.
bool IntersectFRect(const TFRect& A, const TFRect& B);
void NormalizeRect(TRect& R);
// Corners of a rectangle of half sizes A, B turned by Angle about Centre:
// (-A,-B), (A,-B), (A,B), (-A,B) in this order; z of Centre.
std::array<TVektor, 4> CalcRTasche(const TVektor& Centre, Extended A, Extended B, Extended Angle);
void CalcRTascheCom(Extended X, Extended Y, Extended A, Extended B, Extended Angle,
                    Extended& X1, Extended& Y1, Extended& X2, Extended& Y2,
                    Extended& X3, Extended& Y3, Extended& X4, Extended& Y4);

// --- lines in normal form A*x + B*y + C = 0, distances, point tests -----------------
// The normal (A, B) points to the left of the direction from the first point to the second.
void Pts2Ger(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended& A, Extended& B, Extended& C);
void Vektor2Ger(const TVektor& P1, const TVektor& P2, Extended& A, Extended& B, Extended& C);
Extended Abstand(const TVektor& A, const TVektor& B);   // in the plane
Extended Abstand3(const TVektor& A, const TVektor& B);  // in space
// Signed distance, positive on the left; 0 for a line without normal (A = B = 0).
Extended AbstandGerade(const TVektor& P, Extended A, Extended B, Extended C);
Extended AbstandKreis(const TVektor& P, const TVektor& M, Extended R);  // negative inside
TVektor LotpunktGerade(const TVektor& P, Extended A, Extended B, Extended C);
TVektor LotpunktKreis(const TVektor& P, const TVektor& M, Extended R);
// Moves both points by D to the left of P0 -> P1.
void Parallele(TVektor& P0, TVektor& P1, Extended D);
Extended DistLine(const TVektor& P, const TVektor& A, const TVektor& B);
// Arc from A about M by the signed Sweep (positive counter-clockwise).
Extended DistArc(const TVektor& P, const TVektor& M, const TVektor& A, Extended Sweep);
// Two points meet within Eps in the plane of Side (all three coordinates for unknown sides).
inline bool EqualP(int32_t Side, const TVektor& A, const TVektor& B, Extended Eps) {
    switch (Side) {
        case 0:
        case 5: return EqualF(A.x, B.x, Eps) && EqualF(A.y, B.y, Eps);
        case 1:
        case 3: return EqualF(A.y, B.y, Eps) && EqualF(A.z, B.z, Eps);
        case 2:
        case 4: return EqualF(A.x, B.x, Eps) && EqualF(A.z, B.z, Eps);
        default: return EqualF(A.x, B.x, Eps) && EqualF(A.y, B.y, Eps) && EqualF(A.z, B.z, Eps);
    }
}
TVektor SetVektorSide(int32_t Side, const TVektor& V, const TVektor& W);
bool InRect(const TVektor& P, const TVektor& A, const TVektor& B, Extended Eps);
bool InALine(const TVektor& P, const TVektor& A, const TVektor& B, Extended Eps);
bool InAnArc(const TVektor& P, const TVektor& PA, const TVektor& PE, const TVektor& M, Extended Eps,
             bool Clockwise);
// InAnArc for many points of one arc: the arc's radius and end angles are
// worked out once (the same values, so the same answers). Most points are
// decided on estimates in double precision where those cannot change the
// answer; the exact values are worked out only for the others.
class TArcSpan {
public:
    TArcSpan(const TVektor& PA, const TVektor& PE, const TVektor& M, Extended Eps, bool Clockwise);
    bool Contains(const TVektor& P) const;

private:
    bool ContainsExactly(const TVektor& P) const;
    // 1 held, 0 not held, -1 too close to call on the estimates
    int ContainsQuickly(const TVektor& P) const;
    // The angle estimates, worked out when first needed; false when too close to call.
    bool Angles() const;

    TVektor pa_, ps_, pe_, m_;  // first point, start and end in counter-clockwise order, centre
    Extended eps_;
    // estimates: radius, tolerance as an angle, start and end seen from the centre
    bool quick_ = false;
    double r_ = 0, tolAngle_ = 0;
    double sx_ = 0, sy_ = 0, ex_ = 0, ey_ = 0;
    // for the orientation test: the angle a point must keep from the ends, the
    // turn from start to end (cross product), the ends' lengths as |x| + |y|
    bool turnClear_ = false;
    double clear_ = 0, crossSE_ = 0, n1s_ = 0, n1e_ = 0;
    // start and end angle (the end lifted above the start): -1 not yet, 0 too close to call, 1 worked out
    mutable int angles_ = -1;
    mutable double aS_ = 0, aE_ = 0;
    // the exact radius and angles, once asked for
    mutable bool exact_ = false;
    mutable Extended rX_ = 0, aAX_ = 0, aEX_ = 0;
};
bool InPolygon(const TVektor& P, std::span<const TVektor> Points, Extended Eps);  // always false
// 1 counter-clockwise, -1 clockwise; collinear: -1 with P0 between, 1 when P2 is beyond P1, else 0.
int32_t CCW(const TVektor& P0, const TVektor& P1, const TVektor& P2);
// V ~ S*U + T*W (least squares in space); false and outputs untouched when U, W are parallel.
bool BaseCoordinates(const TVektor& V, const TVektor& U, const TVektor& W, Extended& S, Extended& T);

// --- faces (Side 0..5) and plane directions ------------------------------------------
int32_t GetTurnAxis(int32_t Side);  // 0 for unknown sides
TVektor GetSideVektor(int32_t Side);  // the face normal; ERangeError outside 0..5
TPolar GetSidePolar(int32_t Side);
void GetConjugates(int32_t Side, TVektor& U, TVektor& V);  // untouched for unknown sides
TVektor VektorFromFace(int32_t Face);  // null vector outside 0..5
Extended GradFromFace(int32_t Face);
int32_t FaceFromDirection(int32_t D);
Extended GradFromDirection(int32_t D);
TVektor VektorFromDirection(int32_t D);
TVektor GradToVektor(Extended Deg);  // (cos, sin, 2): z = 2 marks a direction in the XY plane
Extended VektorToGrad(const TVektor& V);
TVektor GetMirDir(int32_t Axis, const TVektor& V);
TVektor SideRotVektor(int32_t Side, Extended A, Extended B, const TVektor& V);  // ERangeError outside 0..5
TVektor SideAddDepth(int32_t Side, const TVektor& V, Extended D);
Extended SideGetDepth(int32_t Side, const TVektor& A, const TVektor& B);
void SplitDirection(int32_t Side, const TVektor& V, Extended& A1, Extended& A2);

// The side a mirror maps a panel side to: kind 1 (in y) exchanges sides 2 and
// 4, kind 2 (in x) exchanges 1 and 3, kind 3 (in z) exchanges 0 and 5; other
// sides and kinds are returned unchanged.
int32_t GetMirSide(int32_t Kind, int32_t Side);

// --- point array ----------------------------------------------------------------------
// Growable array of points with a range-checked index (EListError); a new one holds one point.
class TVektorArray : public TObject {
public:
    TVektorArray();
    explicit TVektorArray(std::span<const TVektor> Points);
    static TVektorArray CreateFrom(std::span<const TVektor> Points) { return TVektorArray(Points); }
    virtual ~TVektorArray() = default;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    void SetCount(int32_t n);  // new points are null vectors
    TVektor GetPunkt(int32_t i) const;
    void SetPunkt(int32_t i, const TVektor& P);
    TVektor& operator[](int32_t i);  // Punkt, checked
    const TVektor& operator[](int32_t i) const;
    TVektor GetPStart() const { return GetPunkt(0); }
    TVektor GetPEnd() const { return GetPunkt(Count() - 1); }
    void SetPStart(const TVektor& P) { SetPunkt(0, P); }
    void SetPEnd(const TVektor& P) { SetPunkt(Count() - 1, P); }
    void Add(const TVektor& P) { items_.push_back(P); }
    void Insert(int32_t i, const TVektor& P);  // 0 <= i <= Count
    void Delete(int32_t i);
    void Clear() { items_.clear(); }
    const std::vector<TVektor>& Points() const { return items_; }

private:
    void Check(int32_t i) const;
    std::vector<TVektor> items_;
};

// --- projector ------------------------------------------------------------------------
class TProjector;
using TProjectorEvent = std::function<void(TProjector& Sender)>;

// A small projection object; nothing in the program sets its coefficients, they start at 0.
class TProjector : public TObject {
public:
    virtual ~TProjector() = default;
    virtual void Changed();  // fires OnChange when assigned
    // (-x*Coef1 + y*Coef3, -(x*Coef3 + y*Coef1)*Coef2 + z*Coef4, 0)
    TVektor Projection(const TVektor& V) const;

    TProjectorEvent OnChange;
    Extended Coef1 = 0, Coef2 = 0, Coef3 = 0, Coef4 = 0;
};

}  // namespace kv
