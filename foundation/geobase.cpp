#include "foundation/geobase.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/classes.h"

namespace kv {

namespace {

// A vector shorter than this has no direction: VektorNormalize gives the null
// vector, and a projection does not divide by it. Far below any length the
// panel program holds (10 pm), well above the rounding of lengths in mm.
constexpr Extended kNoDirectionLength = 1e-8L;
// Points closer than this count as one in Verschiebe.
constexpr Extended kVerschiebeEps = 0.001L;
// Range360Grad keeps angles that print as 0.000 or 360.000 at 0.
constexpr Extended kGradFoldLow = -0.0005L;
constexpr Extended kGradFoldHigh = 359.9995L;

Extended PlusZero(Extended v) { return v == 0 ? 0 : v; }  // folds -0 into +0

}  // namespace

// --- streams ------------------------------------------------------------------------

void WriteVektor(TStream& s, const TVektor& v) {
    s.WriteExtended(v.x);
    s.WriteExtended(v.y);
    s.WriteExtended(v.z);
}

TVektor ReadVektor(TStream& s) {
    TVektor v;
    v.x = s.ReadExtended();
    v.y = s.ReadExtended();
    v.z = s.ReadExtended();
    return v;
}

// --- scalars ---------------------------------------------------------------------------

bool RelSmall(Extended A, Extended B) { return std::fabs(A) < std::fabs(B) * 1e-12L + 1e-15L; }

int32_t Sign(Extended X) {
    if (IsNull(X)) return 0;
    return X >= 0 ? 1 : -1;
}

int32_t SignEps(Extended X, Extended Eps) {
    if (std::fabs(X) < Eps) return 0;
    return X >= 0 ? 1 : -1;
}

Extended SignIt(Extended Value, Extended S) { return S >= 0 ? std::fabs(Value) : -std::fabs(Value); }

Extended Root(Extended X, int32_t N) {
    KV_CHECK(N != 0);
    if (X == 0) return 0;
    if (X == 1) return 1;
    return SignIt(std::exp(std::log(std::fabs(X)) / N), X);
}

Extended CubeRoot(Extended X) { return Root(X, 3); }
Extended Tan(Extended X) { return std::tan(X); }

// No integer intermediate: values beyond the integer range round as well.
Extended RoundTo(Extended Value, Extended Step) {
    if (Step == 0) return Value;
    return Step * std::nearbyint(Value / Step);
}

namespace {
Extended PowerOfTen(int32_t Digits) {
    // 10^n is exact in Extended up to n = 27; a negative n is 1 / 10^-n as the run time did it.
    if (Digits >= 0) return std::pow(10.0L, static_cast<Extended>(Digits));
    return 1 / std::pow(10.0L, -static_cast<Extended>(Digits));
}
}  // namespace

Extended RoundUp(Extended X, int32_t Digits) {
    Extended f = PowerOfTen(Digits);
    return std::ceil(X * f) / f;
}

Extended RoundDown(Extended X, int32_t Digits) {
    Extended f = PowerOfTen(Digits);
    return std::floor(X * f) / f;
}

void SwapInt(int32_t& A, int32_t& B) { std::swap(A, B); }
void SwapDouble(double& A, double& B) { std::swap(A, B); }
void SwapDouble(Extended& A, Extended& B) { std::swap(A, B); }
void SwapFloat(Extended& A, Extended& B) { std::swap(A, B); }
void SwapBool(bool& A, bool& B) { std::swap(A, B); }

void SortInt(int32_t& A, int32_t& B) {
    if (B < A) std::swap(A, B);
}

void Sort3(Extended& A, Extended& B, Extended& C) {
    Sort(A, B);
    Sort(A, C);
    Sort(B, C);
}

void Sort4(Extended& A, Extended& B, Extended& C, Extended& D) {
    Sort(A, B);
    Sort(A, C);
    Sort(A, D);
    Sort(B, C);
    Sort(B, D);
    Sort(C, D);
}

void SortFloat(std::span<Extended> Values) {
    for (size_t i = 0; i < Values.size(); ++i)
        for (size_t j = i + 1; j < Values.size(); ++j) Sort(Values[i], Values[j]);
}

// --- angles -------------------------------------------------------------------------------

Extended ATan(Extended Y, Extended X) {
    if (Y == 0) {
        // along the X axis: what atan2 answers for +0, without its cost
        if (X > 0) return 0;
        if (X < 0) return kPi;
    }
    if (X != 0) return std::atan2(PlusZero(Y), X);  // +0 so the result stays in (-pi, pi]
    if (Y > 0) return Pi05;
    if (Y < 0) return -Pi05;
    return 0;
}

Extended Polar(Extended X, Extended Y) { return ATan(Y, X); }

// The folds below use fmod rather than repeated steps so that huge angles from
// formulas cannot hang; the boundary values (pi, -pi, 2pi) come out as the steps gave them.
Extended GetPositivPhi(Extended A) {
    if (!std::isfinite(A)) return A;
    // within a turn fmod gives A itself: the common case needs no division
    if (A < 0 && A > -Pi2) return A + Pi2;
    if (A < 0) {
        Extended r = std::fmod(A, Pi2);
        return r < 0 ? r + Pi2 : 0;
    }
    if (A > Pi2) {
        Extended r = std::fmod(A, Pi2);
        return r == 0 ? Pi2 : r;  // stepping down from a multiple ends at 2pi
    }
    return A;
}

Extended GetProperPhi(Extended A) {
    if (!std::isfinite(A)) return A;
    // within a turn fmod gives A itself: the common cases need no division
    if (A > kPi && A < Pi2) return A - Pi2;
    if (A < -kPi && A > -Pi2) return A + Pi2;
    if (A > kPi) {
        Extended r = std::fmod(A, Pi2);
        if (r > kPi) r -= Pi2;
        return PlusZero(r);
    }
    if (A < -kPi) {
        Extended r = std::fmod(A, Pi2);
        if (r < -kPi) r += Pi2;
        return PlusZero(r);
    }
    return A;
}

Extended ComplementAngle(Extended A) { return A >= 0 ? A - Pi2 : A + Pi2; }

Extended Range360Grad(Extended A) {
    if (!std::isfinite(A)) return A;
    if (A >= kGradFoldLow && A < kGradFoldHigh) return A;
    Extended r = std::fmod(A, 360.0L);
    if (r < kGradFoldLow) r += 360;
    if (r >= kGradFoldHigh) r -= 360;
    return r;
}

namespace {
// Folding by the stored 2pi drifts off the true angle by 1e-19 per turn: up to
// this angle (about 1e-15 off) the fold stands; beyond it the library, which
// reduces exactly, answers.
constexpr Extended kSinCosFoldLimit = 65536;
}  // namespace

void SinCos(Extended Angle, Extended& Sin, Extended& Cos) {
    if (!(std::fabs(Angle) < kSinCosFoldLimit)) {  // and NaN and the infinities: NaN
        Sin = std::sin(Angle);
        Cos = std::cos(Angle);
        // exact at the quarter turns as below: within IsNull of one the sine or cosine is that small
        if (IsNull(Sin)) Sin = 0, Cos = Cos < 0 ? -1 : 1;
        else if (IsNull(Cos)) Cos = 0, Sin = Sin < 0 ? -1 : 1;
        return;
    }
    Extended a = GetPositivPhi(Angle);
    if (IsNull(a) || IsEqual(Pi2, a)) {
        Sin = 0;
        Cos = 1;
    } else if (IsEqual(Pi05, a)) {
        Sin = 1;
        Cos = 0;
    } else if (IsEqual(kPi, a)) {
        Sin = 0;
        Cos = -1;
    } else if (IsEqual(Pi15, a)) {
        Sin = -1;
        Cos = 0;
    } else {
        // Reduced to the nearest quarter turn here: the library's own reduction of
        // a long double takes its general (slow) path for anything beyond pi/4.
        // Half pi in two parts: q * hi is exact for q <= 4, lo holds the rest.
        constexpr Extended kHalfPiHi = 0xc90fdaa22168c23p-59L;
        constexpr Extended kHalfPiLo = 0x9898cc51701b839ap-124L;
        const int q = static_cast<int>(std::rint(a / Pi05));
        const Extended r = (a - q * kHalfPiHi) - q * kHalfPiLo;
        const Extended s = std::sin(r), c = std::cos(r);
        switch (q & 3) {
            case 0: Sin = s, Cos = c; break;
            case 1: Sin = c, Cos = -s; break;
            case 2: Sin = -s, Cos = -c; break;
            default: Sin = -c, Cos = s; break;
        }
    }
}

Extended GetAngle(const TVektor& Centre, const TVektor& P) { return ATan(P.y - Centre.y, P.x - Centre.x); }

Extended GetArc(const TVektor& From, const TVektor& To, const TVektor& Centre, bool Clockwise) {
    const TVektor& f = Clockwise ? To : From;
    const TVektor& t = Clockwise ? From : To;
    Extended a0 = GetAngle(Centre, f);
    Extended a1 = GetAngle(Centre, t);
    if (a0 < 0) a0 += Pi2;
    if (a1 < 0) a1 += Pi2;
    Extended s = a1 - a0;
    if (s < 0) s += Pi2;
    if (s >= Pi2) s = 0;  // a sweep a rounding error short of a turn: the points coincide
    if (s == 0) return 0;
    return Clockwise ? -s : s;
}

Extended GetDeltaArc(const TVektor& From, const TVektor& To, const TVektor& Centre) {
    return GetProperPhi(GetArc(From, To, Centre, false));
}

int32_t GetDirection(Extended A) {
    if (!std::isfinite(A)) return -1;
    Extended a = std::fmod(A, Pi2);
    if (a < 0) a += Pi2;
    if (IsEqual(a, 0) || IsEqual(a, Pi2)) return dtRechts;
    if (IsEqual(a, Pi05)) return dtOben;
    if (IsEqual(a, kPi)) return dtLinks;
    if (IsEqual(a, Pi15)) return dtUnten;
    return -1;
}

Extended WinkelVektor(const TVektor& A, const TVektor& B) { return ATan(B.y, B.x) - ATan(A.y, A.x); }
Extended VektorWinkel(const TVektor& V) { return Polar(V.x, V.y); }

// --- vectors ---------------------------------------------------------------------------------

TVektor AddVektorXY(const TVektor& A, const TVektor& B) { return {A.x + B.x, A.y + B.y, A.z}; }
TVektor SubVektorXY(const TVektor& A, const TVektor& B) { return {A.x - B.x, A.y - B.y, A.z}; }
TVektor MultVektor(Extended F, const TVektor& V) { return {F * V.x, F * V.y, F * V.z}; }
TVektor MultVektorXY(Extended F, const TVektor& V) { return {F * V.x, F * V.y, V.z}; }

TVektor AddPolar(const TVektor& V, Extended R, Extended Phi) {
    Extended s, c;
    SinCos(Phi, s, c);
    return {V.x + R * c, V.y + R * s, V.z};
}

TVektor SubPolar(const TVektor& V, Extended R, Extended Phi) {
    Extended s, c;
    SinCos(Phi, s, c);
    return {V.x - R * c, V.y - R * s, V.z};
}

TVektor RotVektor(Extended Angle, const TVektor& V) {
    Extended s, c;
    SinCos(Angle, s, c);
    return {c * V.x - s * V.y, s * V.x + c * V.y, V.z};
}

TVektor DrehVektor(Extended Angle, const TVektor& V, const TVektor& Centre) {
    TVektor r = RotVektor(Angle, {V.x - Centre.x, V.y - Centre.y, 0});
    return {Centre.x + r.x, Centre.y + r.y, V.z};
}

TVektor DrehVektor3D(int32_t Axis, Extended Angle, const TVektor& V) {
    Extended s, c;
    SinCos(Axis < 0 ? -Angle : Angle, s, c);
    switch (Axis < 0 ? -static_cast<int64_t>(Axis) : Axis) {
        case 1: return {V.x, c * V.y - s * V.z, s * V.y + c * V.z};
        case 2: return {c * V.x + s * V.z, V.y, -s * V.x + c * V.z};
        case 3: return {c * V.x - s * V.y, s * V.x + c * V.y, V.z};
        default: return V;  // no such axis
    }
}

TVektor SchwenkVektor(const TVektor& V, Extended C, Extended A) {
    Extended sc, cc, sa, ca;
    SinCos(C, sc, cc);
    SinCos(A, sa, ca);
    return {(cc * V.x - sc * V.y) * ca, (sc * V.x + cc * V.y) * ca, sa * V.z};
}

TVektor TurnVektor(int32_t Code, const TVektor& V) {
    const Extended x = V.x, y = V.y, z = V.z;
    switch (Code) {
        case 1: return {x, -z, y};
        case -1: return {x, z, -y};
        case 2: return {-z, y, x};
        case -2: return {z, y, -x};
        case 3: return {-y, x, z};
        case -3: return {y, -x, z};
        // A mirror is its own inverse, so the negated code (the way every turn is
        // undone) mirrors as well.
        case 11:
        case -11: return {x, -y, z};
        case 12:
        case -12: return {-x, y, z};
        case 13:
        case -13: return {x, y, -z};
        case 21:
        case -21: return {x, -y, -z};
        case 22:
        case -22: return {-x, y, -z};
        case 23:
        case -23: return {-x, -y, z};
        default: return V;
    }
}

TVektor PermutatePlus(const TVektor& V) { return {V.z, V.x, V.y}; }
TVektor PermutateMinus(const TVektor& V) { return {V.y, V.z, V.x}; }

TVektor GetAxisVektor(int32_t Axis, Extended Value) {
    switch (Axis) {
        case 1: return {Value, 0, 0};
        case 2: return {0, Value, 0};
        case 3: return {0, 0, Value};
        default: return {};
    }
}

void GetAxisVektorCom(int32_t Axis, Extended Value, Extended& X, Extended& Y, Extended& Z) {
    TVektor v = GetAxisVektor(Axis, Value);
    X = v.x;
    Y = v.y;
    Z = v.z;
}

Extended AbsVektor(const TVektor& V) { return std::hypot(V.x, V.y); }
Extended AbsVektor3D(const TVektor& V) { return std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z); }

TVektor VektorNormalize(const TVektor& V) {
    Extended l = AbsVektor3D(V);
    if (EqualF(l, 0, kNoDirectionLength)) return {};
    return {V.x / l, V.y / l, V.z / l};
}

TVektor ScaleVektorTo(const TVektor& P, const TVektor& Base, Extended L) {
    TVektor d = SubVektor(P, Base);
    Extended n = AbsVektor(d);
    if (IsNull(n)) return Base;  // no direction to go
    return AddVektor(Base, MultVektor(L / n, d));
}

Extended SkalarProdukt(const TVektor& A, const TVektor& B) { return A.x * B.x + A.y * B.y; }
Extended SkalarProdukt3D(const TVektor& A, const TVektor& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }

TVektor VektorProdukt(const TVektor& A, const TVektor& B) {
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}

TVektor MatrixVektorProdukt(const TVektor& C1, const TVektor& C2, const TVektor& C3, const TVektor& V) {
    return {V.x * C1.x + V.y * C2.x + V.z * C3.x, V.x * C1.y + V.y * C2.y + V.z * C3.y,
            V.x * C1.z + V.y * C2.z + V.z * C3.z};
}

TVektor ParallelProjektion(const TVektor& D, const TVektor& P) {
    if (EqualF(P.z, 0, kNoDirectionLength)) return P;
    if (EqualF(D.z, 0, kNoDirectionLength)) return P;  // a direction in the plane never reaches z = 0
    return {P.x + P.z * D.x / D.z, P.y + P.z * D.y / D.z, 0};
}

TVektor Projection(const TVektor& V) { return {V.x + V.z / 2, V.y - V.z / 2, 0}; }

void Kart2Polar(const TVektor& V, Extended& R, Extended& Phi) {
    R = AbsVektor(V);
    Phi = ATan(V.y, V.x);
}

TVektor Polar2Kart(Extended R, Extended Phi) {
    Extended s, c;
    SinCos(Phi, s, c);
    return {R * c, R * s, 0};
}

TPolar Kart2Polar3D(const TVektor& V) {
    TPolar p;
    p.r = AbsVektor3D(V);
    p.phi = ATan(V.y, V.x);
    if (p.r == 0 || !std::isfinite(p.r)) {
        p.rho = p.r == 0 ? 0 : Pi05;
        return p;
    }
    p.rho = std::acos(std::clamp(V.z / p.r, -1.0L, 1.0L));
    return p;
}

TVektor Polar2Kart3D(const TPolar& P) {
    Extended sp, cp, sr, cr;
    SinCos(P.phi, sp, cp);
    SinCos(P.rho, sr, cr);
    return {P.r * cp * sr, P.r * sp * sr, P.r * cr};
}

void SwapVektor(TVektor& A, TVektor& B) { std::swap(A, B); }

TVektor RoundVektor(const TVektor& V, Extended Step) {
    return {RoundTo(V.x, Step), RoundTo(V.y, Step), RoundTo(V.z, Step)};
}

TVektor MidPoint(const TVektor& A, const TVektor& B) {
    return {(A.x + B.x) * 0.5L, (A.y + B.y) * 0.5L, (A.z + B.z) * 0.5L};
}

TVektor MovePointOnLine(const TVektor& A, const TVektor& B, Extended T) {
    return {A.x + (B.x - A.x) * T, A.y + (B.y - A.y) * T, A.z + (B.z - A.z) * T};
}

TVektor NearestPoint(const TVektor& A, const TVektor& B, const TVektor& P) {
    return Abstand(A, P) <= Abstand(B, P) ? A : B;
}

TVektor NearestPointArr(const TVektor& P, std::span<const TVektor> Points) {
    KV_CHECK(!Points.empty());
    size_t best = 0;
    Extended bestDist = Abstand(Points[0], P);
    for (size_t i = 1; i < Points.size(); ++i) {
        Extended d = Abstand(Points[i], P);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return Points[best];
}

TVektor Verschiebe(const TVektor& P, const TVektor& A, const TVektor& B, const TVektor& Base, Extended D) {
    TVektor r = Base;
    if (!EqualP(0, B, P, kVerschiebeEps)) r = AddVektorXY(r, Polar2Kart(D, GetAngle(P, B)));
    if (!EqualP(0, A, P, kVerschiebeEps)) r = AddVektorXY(r, Polar2Kart(D, GetAngle(P, A)));
    return r;
}

// --- rectangles ---------------------------------------------------------------------------------

TFRect MakeFRect(const TVektor& A, const TVektor& B) { return {A, B}; }
void NormalizeFRect(TFRect& R) { SortVektor(R.P0, R.P1); }

void ScaleFRect(TFRect& R, Extended F) {
    NormalizeFRect(R);
    auto scale = [F](Extended& p0, Extended& p1) {
        Extended c = (p0 + p1) / 2;
        Extended h = (p1 - p0) * F / 2;
        p0 = c - h;
        p1 = c + h;
    };
    scale(R.P0.x, R.P1.x);
    scale(R.P0.y, R.P1.y);
}

void FrameFRect(TFRect& R, Extended D) {
    NormalizeFRect(R);
    R.P0.x -= D;
    R.P0.y -= D;
    R.P1.x += D;
    R.P1.y += D;
}

bool IntersectFRect(const TFRect& A, const TFRect& B) {
    TFRect a = A, b = B;
    NormalizeFRect(a);
    NormalizeFRect(b);
    // Either range is enough: scripts written for this routine count on that.
    const bool overlapX = a.P0.x <= b.P1.x && b.P0.x <= a.P1.x;
    const bool overlapY = a.P0.y <= b.P1.y && b.P0.y <= a.P1.y;
    return overlapX || overlapY;
}

void NormalizeRect(TRect& R) {
    SortInt(R.Left, R.Right);
    SortInt(R.Top, R.Bottom);
}

std::array<TVektor, 4> CalcRTasche(const TVektor& Centre, Extended A, Extended B, Extended Angle) {
    const Extended sx[4] = {-A, A, A, -A};
    const Extended sy[4] = {-B, -B, B, B};
    std::array<TVektor, 4> r;
    for (int i = 0; i < 4; ++i) {
        TVektor p = RotVektor(Angle, {sx[i], sy[i], 0});
        r[i] = {Centre.x + p.x, Centre.y + p.y, Centre.z};
    }
    return r;
}

void CalcRTascheCom(Extended X, Extended Y, Extended A, Extended B, Extended Angle, Extended& X1,
                    Extended& Y1, Extended& X2, Extended& Y2, Extended& X3, Extended& Y3, Extended& X4,
                    Extended& Y4) {
    auto c = CalcRTasche({X, Y, 0}, A, B, Angle);
    X1 = c[0].x, Y1 = c[0].y;
    X2 = c[1].x, Y2 = c[1].y;
    X3 = c[2].x, Y3 = c[2].y;
    X4 = c[3].x, Y4 = c[3].y;
}

// --- lines, distances, point tests -----------------------------------------------------------------

void Pts2Ger(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended& A, Extended& B, Extended& C) {
    A = Y1 - Y2;
    B = X2 - X1;
    Extended L = std::hypot(A, B);
    if (IsNull(L)) {
        C = X1 * Y2 - X2 * Y1;
        return;
    }
    A /= L;
    B /= L;
    C = X1 * Y2 / L - X2 * Y1 / L;
}

void Vektor2Ger(const TVektor& P1, const TVektor& P2, Extended& A, Extended& B, Extended& C) {
    Pts2Ger(P1.x, P1.y, P2.x, P2.y, A, B, C);
}

Extended Abstand(const TVektor& A, const TVektor& B) {
    const Extended dx = B.x - A.x, dy = B.y - A.y;
    // hypot of a zero and a value is that value's magnitude, exactly; axis-parallel
    // distances are common and need not pay for the general case
    if (dy == 0) return std::fabs(dx);
    if (dx == 0) return std::fabs(dy);
    return std::hypot(dx, dy);
}

Extended Abstand3(const TVektor& A, const TVektor& B) { return AbsVektor3D(SubVektor(B, A)); }

Extended AbstandGerade(const TVektor& P, Extended A, Extended B, Extended C) {
    Extended h = std::hypot(A, B);
    if (h == 0) return 0;  // no line: nothing to measure against
    return (A * P.x + B * P.y + C) / h;
}

Extended AbstandKreis(const TVektor& P, const TVektor& M, Extended R) { return Abstand(P, M) - R; }

// The foot is the midpoint of the chord that a circle about P cuts from the line,
// that is P moved along the normal by its signed distance.
TVektor LotpunktGerade(const TVektor& P, Extended A, Extended B, Extended C) {
    Extended d = AbstandGerade(P, A, B, C);
    if (IsNull(std::fabs(d))) return P;
    Extended h = std::hypot(A, B);
    return {P.x - d * A / h, P.y - d * B / h, P.z};
}

TVektor LotpunktKreis(const TVektor& P, const TVektor& M, Extended R) {
    Extended l = Abstand(P, M);
    if (IsNull(R) || IsNull(l)) return M;
    Extended f = R / l;
    return {M.x + (P.x - M.x) * f, M.y + (P.y - M.y) * f, P.z};
}

void Parallele(TVektor& P0, TVektor& P1, Extended D) {
    Extended l = Abstand(P0, P1);
    if (IsNull(l)) return;
    Extended ox = (P0.y - P1.y) * D / l;
    Extended oy = (P1.x - P0.x) * D / l;
    P0.x += ox;
    P0.y += oy;
    P1.x += ox;
    P1.y += oy;
}

Extended DistLine(const TVektor& P, const TVektor& A, const TVektor& B) {
    Extended dA = Abstand(P, A);
    Extended dB = Abstand(P, B);
    if (EqualF(dA, dB, 1e-8L)) return Abstand(P, MidPoint(A, B));
    Extended a, b, c;
    Vektor2Ger(A, B, a, b, c);
    TVektor F = LotpunktGerade(P, a, b, c);
    bool steep = std::fabs(A.y - B.y) > std::fabs(A.x - B.x);
    bool inside = steep ? InRange(F.y, A.y, B.y, 0) : InRange(F.x, A.x, B.x, 0);
    return inside ? Abstand(P, F) : MinFloat(dA, dB);
}

Extended DistArc(const TVektor& P, const TVektor& M, const TVektor& A, Extended Sweep) {
    Extended r = Abstand(A, M);
    if (r < 1e-8L) return Abstand(P, M);
    Extended phi = GetArc(A, P, M, Sweep < 0);
    if (InRange(phi, 0, Sweep, 0)) return std::fabs(Abstand(P, M) - r);
    TVektor E = DrehVektor(Sweep, A, M);
    return MinFloat(Abstand(P, A), Abstand(P, E));
}

TVektor SetVektorSide(int32_t Side, const TVektor& V, const TVektor& W) {
    switch (Side) {
        case 0:
        case 5: return {W.x, W.y, V.z};
        case 1:
        case 3: return {V.x, W.y, W.z};
        case 2:
        case 4: return {W.x, V.y, W.z};
        default: return W;  // no depth component: all of W
    }
}

bool InRect(const TVektor& P, const TVektor& A, const TVektor& B, Extended Eps) {
    return InRange(P.x, A.x, B.x, Eps) && InRange(P.y, A.y, B.y, Eps);
}

bool InALine(const TVektor& P, const TVektor& A, const TVektor& B, Extended Eps) {
    Extended a, b, c;
    Vektor2Ger(A, B, a, b, c);
    return EqualF(a * P.x + b * P.y + c, 0, Eps) && InRect(P, A, B, Eps);
}

// The quick test. The exact one: with r the distance of the first point from
// the centre and aS, aE the angles of start and end (aE lifted by 2pi when not
// above aS), a point at distance d and angle aP (lifted by 2pi when below aS)
// is held when |d - r| < eps and r*aP <= r*aE + eps (r*aS - eps <= r*aP always
// holds then). Estimated in double precision, every angle is within 1e-15 rad
// and every length within 1e-15 of itself relative to the exact value, and the
// rounding of the exact test acts below 1e-17 rad; so wherever an estimate is
// farther than kArcMargin (relative) from the threshold it is tested against,
// it gives the exact answer. Values that do not convert to normal doubles, or
// a tolerance that is not small against the radius, go to the exact test.
// Most points need no angle at all: one that lies farther than the tolerance
// (as an angle) from both ends is held exactly when it lies between them, and
// the signs of cross products tell that (see kOrientMargin).
namespace {

constexpr double kArcMargin = 1e-12;
// The orientation test decides a point only where it lies farther than the
// tolerance and this (as angles) from the arc's ends and their opposites: a
// cross product above this share of the product of the lengths (taken as
// |x| + |y|, never below the length) has the sign of the sine of the angle, far
// beyond rounding, and the sine is at most the angle.
constexpr double kOrientMargin = 1e-9;
constexpr double kPiD = 3.14159265358979323846;

// A difference as a double, when it converts at full precision (or is zero).
bool ToDouble(Extended v, double& d) {
    d = static_cast<double>(v);
    return v == 0 ? (d = 0, true) : std::isnormal(d);
}

// GetAngle's angle of (x, y), estimated: +0 for a zero, so the negative X axis reads pi.
double AngleEstimate(double x, double y) {
    if (x == 0) return y > 0 ? kPiD / 2 : y < 0 ? -kPiD / 2 : 0;
    if (y == 0) return x > 0 ? 0 : kPiD;  // atan2's answers on the X axis, without its cost
    return std::atan2(y, x);
}

}  // namespace

TArcSpan::TArcSpan(const TVektor& PA, const TVektor& PE, const TVektor& M, Extended Eps, bool Clockwise)
    : pa_(PA), ps_(Clockwise ? PE : PA), pe_(Clockwise ? PA : PE), m_(M), eps_(Eps) {
    double rx, ry, sx, sy, ex, ey;
    if (!ToDouble(pa_.x - m_.x, rx) || !ToDouble(pa_.y - m_.y, ry) || !ToDouble(ps_.x - m_.x, sx) ||
        !ToDouble(ps_.y - m_.y, sy) || !ToDouble(pe_.x - m_.x, ex) || !ToDouble(pe_.y - m_.y, ey))
        return;
    const double eps = static_cast<double>(Eps);
    r_ = std::sqrt(rx * rx + ry * ry);
    // far from over- and underflow of the squares, a tolerance well below a radian
    if (!(r_ > 1e-100 && r_ < 1e100) || !(eps >= 0) || !(eps / r_ < 1)) return;
    tolAngle_ = eps / r_;
    sx_ = sx, sy_ = sy, ex_ = ex, ey_ = ey;
    clear_ = tolAngle_ + kOrientMargin;
    n1s_ = std::fabs(sx) + std::fabs(sy);
    n1e_ = std::fabs(ex) + std::fabs(ey);
    crossSE_ = sx * ey - sy * ex;
    turnClear_ = clear_ < 0.5 && std::fabs(crossSE_) > clear_ * n1s_ * n1e_;
    quick_ = true;
}

bool TArcSpan::Angles() const {
    if (angles_ < 0) {
        angles_ = 0;
        aS_ = AngleEstimate(sx_, sy_);
        aE_ = AngleEstimate(ex_, ey_);
        if (ps_.x - m_.x == pe_.x - m_.x && ps_.y - m_.y == pe_.y - m_.y) {
            aE_ = aS_ + 2 * kPiD;  // the same point: the same exact angles, a full turn
        } else {
            if (std::fabs(aE_ - aS_) <= kArcMargin) return false;
            if (aE_ < aS_) aE_ += 2 * kPiD;
        }
        angles_ = 1;
    }
    return angles_ == 1;
}

int TArcSpan::ContainsQuickly(const TVektor& P) const {
    double dx, dy;
    if (!ToDouble(P.x - m_.x, dx) || !ToDouble(P.y - m_.y, dy)) return -1;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (!(d < 1e100) || (d != 0 && !(d > 1e-100))) return -1;
    const double eps = static_cast<double>(eps_);
    const double off = std::fabs(d - r_);
    if (std::fabs(off - eps) <= kArcMargin * (d + r_ + eps)) return -1;
    if (off > eps) return 0;
    if (turnClear_) {
        // Without angles: a point clear of both ends (and of their opposites),
        // by more than the tolerance as an angle, lies inside the arc exactly
        // when the turns from the start to it and from it to the end say so.
        const double n1p = std::fabs(dx) + std::fabs(dy);
        const double crossSP = sx_ * dy - sy_ * dx, crossPE = dx * ey_ - dy * ex_;
        if (std::fabs(crossSP) > clear_ * n1s_ * n1p && std::fabs(crossPE) > clear_ * n1p * n1e_) {
            const bool inside = crossSE_ > 0 ? crossSP > 0 && crossPE > 0 : crossSP > 0 || crossPE > 0;
            return inside ? 1 : 0;
        }
    }
    if (!Angles()) return -1;
    double aP = AngleEstimate(dx, dy);
    if (std::fabs(aP - aS_) <= kArcMargin) return -1;
    if (aP < aS_) aP += 2 * kPiD;
    const double over = aP - aE_;  // beyond the end by this angle
    if (std::fabs(over - tolAngle_) <= kArcMargin * (1 + tolAngle_)) return -1;
    return over < tolAngle_ ? 1 : 0;
}

bool TArcSpan::ContainsExactly(const TVektor& P) const {
    if (!exact_) {
        rX_ = Abstand(m_, pa_);
        aAX_ = GetAngle(m_, ps_);
        aEX_ = GetAngle(m_, pe_);
        if (aEX_ <= aAX_) aEX_ += Pi2;
        exact_ = true;
    }
    if (!EqualF(Abstand(m_, P), rX_, eps_)) return false;
    Extended aP = GetAngle(m_, P);
    if (aP < aAX_) aP += Pi2;
    return InRange(rX_ * aP, rX_ * aAX_, rX_ * aEX_, eps_);
}

bool TArcSpan::Contains(const TVektor& P) const {
    if (quick_) {
        const int q = ContainsQuickly(P);
        if (q >= 0) return q == 1;
    }
    return ContainsExactly(P);
}

bool InAnArc(const TVektor& P, const TVektor& PA, const TVektor& PE, const TVektor& M, Extended Eps,
             bool Clockwise) {
    return TArcSpan(PA, PE, M, Eps, Clockwise).Contains(P);
}

bool InPolygon(const TVektor& P, std::span<const TVektor> Points, Extended Eps) { return false; }

int32_t CCW(const TVektor& P0, const TVektor& P1, const TVektor& P2) {
    Extended d1x = P1.x - P0.x, d1y = P1.y - P0.y;
    Extended d2x = P2.x - P0.x, d2y = P2.y - P0.y;
    int32_t s = Sign(d1x * d2y - d1y * d2x);
    if (s != 0) return s;
    if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
    if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y) return 1;
    return 0;
}

bool BaseCoordinates(const TVektor& V, const TVektor& U, const TVektor& W, Extended& S, Extended& T) {
    Extended uu = SkalarProdukt3D(U, U);
    Extended ww = SkalarProdukt3D(W, W);
    Extended uw = SkalarProdukt3D(U, W);
    Extended det = uu * ww - uw * uw;
    if (det == 0) return false;
    Extended vu = SkalarProdukt3D(V, U);
    Extended vw = SkalarProdukt3D(V, W);
    S = (vu * ww - vw * uw) / det;
    T = (vw * uu - vu * uw) / det;
    return true;
}

// --- faces -------------------------------------------------------------------------------------------

namespace {

struct FaceRow {
    TVektor normal, u, v;
    int32_t turn;     // GetTurnAxis: maps the face into the XY plane
    int32_t rotAxis;  // axis code for SideRotVektor
    TVektor fromFace;
};

const FaceRow kFaces[6] = {
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0, 2, {0, 0, -1}},
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 2, 2, {1, 0, 0}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1, {0, 1, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, -2, -2, {-1, 0, 0}},
    {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, -1, -1, {0, -1, 0}},
    {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}, 21, -2, {0, 0, 1}},
};

bool ValidSide(int32_t Side) { return Side >= 0 && Side <= 5; }

const FaceRow& CheckedFace(int32_t Side) {
    if (!ValidSide(Side)) throw ERangeError(kRangeCheckError);
    return kFaces[Side];
}

int32_t AbsInt(int32_t D) {
    if (D == INT32_MIN) return INT32_MAX;  // no positive counterpart; not a face anyway
    return D < 0 ? -D : D;
}

}  // namespace

int32_t GetTurnAxis(int32_t Side) { return ValidSide(Side) ? kFaces[Side].turn : 0; }

int32_t GetMirSide(int32_t Kind, int32_t Side) {
    // the pair of sides each mirror kind exchanges
    static constexpr int32_t kPairs[3][2] = {{2, 4}, {1, 3}, {0, 5}};
    if (Kind < 1 || Kind > 3) return Side;
    const auto& p = kPairs[Kind - 1];
    return Side == p[0] ? p[1] : Side == p[1] ? p[0] : Side;
}

Extended ArcCos(Extended X) {
    if (!(X >= -1 && X <= 1)) throw EInvalidOp("Invalid floating point operation");
    return std::acos(X);
}
TVektor GetSideVektor(int32_t Side) { return CheckedFace(Side).normal; }
TPolar GetSidePolar(int32_t Side) { return Kart2Polar3D(GetSideVektor(Side)); }

void GetConjugates(int32_t Side, TVektor& U, TVektor& V) {
    if (!ValidSide(Side)) return;
    U = kFaces[Side].u;
    V = kFaces[Side].v;
}

TVektor VektorFromFace(int32_t Face) { return ValidSide(Face) ? kFaces[Face].fromFace : TVektor{}; }
Extended GradFromFace(int32_t Face) { return Face != 0 ? static_cast<Extended>(Face) * 90 - 90 : 0; }
int32_t FaceFromDirection(int32_t D) { return AbsInt(D); }
Extended GradFromDirection(int32_t D) { return GradFromFace(AbsInt(D)); }
TVektor VektorFromDirection(int32_t D) { return VektorFromFace(AbsInt(D)); }

TVektor GradToVektor(Extended Deg) {
    Extended s, c;
    SinCos(Deg * GradPi, s, c);
    return {c, s, 2.0L};
}

Extended VektorToGrad(const TVektor& V) {
    Extended u, v;
    if (V.z > 1.5L) u = V.x, v = V.y;
    else if (V.z < -1.5L) u = V.x, v = -V.y;
    else if (V.y > 1.5L) u = V.z, v = V.x;
    else if (V.y < -1.5L) u = V.z, v = -V.x;
    else if (V.x > 1.5L) u = V.y, v = V.z;
    else if (V.x < -1.5L) u = V.y, v = -V.z;
    else u = V.x, v = V.y;
    return ATan(v, u) * PiGrad;
}

TVektor GetMirDir(int32_t Axis, const TVektor& V) {
    switch (Axis) {
        case 1: return {V.x, -V.y, V.z};
        case 2: return {-V.x, V.y, V.z};
        case 3: return {V.x, V.y, -V.z};
        default: return V;
    }
}

TVektor SideRotVektor(int32_t Side, Extended A, Extended B, const TVektor& V) {
    return DrehVektor3D(3, B, DrehVektor3D(CheckedFace(Side).rotAxis, A, V));
}

TVektor SideAddDepth(int32_t Side, const TVektor& V, Extended D) {
    TVektor r = V;
    switch (Side) {
        case 0: r.z += D; break;
        case 1: r.x += D; break;
        case 2: r.y += D; break;
        case 3: r.x -= D; break;
        case 4: r.y -= D; break;
        case 5: r.z -= D; break;
        default: break;
    }
    return r;
}

Extended SideGetDepth(int32_t Side, const TVektor& A, const TVektor& B) {
    switch (Side) {
        case 0: return B.z - A.z;
        case 1: return B.x - A.x;
        case 2: return B.y - A.y;
        case 3: return A.x - B.x;
        case 4: return A.y - B.y;
        case 5: return A.z - B.z;
        default: return 0;
    }
}

void SplitDirection(int32_t Side, const TVektor& V, Extended& A1, Extended& A2) {
    TPolar p = GetSidePolar(Side);
    TPolar q = Kart2Polar3D(V);
    A1 = GetProperPhi(q.phi - p.phi) * PiGrad;
    A2 = GetProperPhi(q.rho - p.rho) * PiGrad;
    if (Side == 5) A2 = -A2;
}

// --- TVektorArray -------------------------------------------------------------------------------------

TVektorArray::TVektorArray() : items_(1) {}
TVektorArray::TVektorArray(std::span<const TVektor> Points) : items_(Points.begin(), Points.end()) {}

void TVektorArray::Check(int32_t i) const {
    if (i < 0 || i >= Count()) throw EListError(Format("List index out of bounds (%d)", {i}));
}

void TVektorArray::SetCount(int32_t n) {
    if (n < 0) throw EListError(Format("List count out of bounds (%d)", {n}));
    items_.resize(static_cast<size_t>(n));
}

TVektor TVektorArray::GetPunkt(int32_t i) const {
    Check(i);
    return items_[static_cast<size_t>(i)];
}

void TVektorArray::SetPunkt(int32_t i, const TVektor& P) {
    Check(i);
    items_[static_cast<size_t>(i)] = P;
}

TVektor& TVektorArray::operator[](int32_t i) {
    Check(i);
    return items_[static_cast<size_t>(i)];
}

const TVektor& TVektorArray::operator[](int32_t i) const {
    Check(i);
    return items_[static_cast<size_t>(i)];
}

void TVektorArray::Insert(int32_t i, const TVektor& P) {
    if (i < 0 || i > Count()) throw EListError(Format("List index out of bounds (%d)", {i}));
    items_.insert(items_.begin() + i, P);
}

void TVektorArray::Delete(int32_t i) {
    Check(i);
    items_.erase(items_.begin() + i);
}

// --- TProjector ----------------------------------------------------------------------------------------

void TProjector::Changed() {
    if (OnChange) OnChange(*this);
}

TVektor TProjector::Projection(const TVektor& V) const {
    return {-V.x * Coef1 + V.y * Coef3, -(V.x * Coef3 + V.y * Coef1) * Coef2 + V.z * Coef4, 0};
}

}  // namespace kv
