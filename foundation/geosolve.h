// Geometric solvers: polynomial roots up to degree four, intersections of
// lines, circles and ellipses, tangents, arc constructions, fillets, biarcs and
// the approximation of ellipses by arcs. Everything works in the XY plane.
//
// Counts answer how many solutions were written (0 none, -1 infinitely many or
// an invalid input); outputs are cleared first. Scripts see every routine under
// its name with this argument order.
#pragma once

#include <array>

#include "foundation/geobase.h"

namespace kv {

// A construction met a case its own rules exclude ("geometric error"), or
// FastEllipse got points from different quadrants.
KV_DECLARE_EXCEPTION(EGeometricError, Exception);

// A geometric query of the drawing tools that has no answer; the message is a
// message key (or its language text), which the picker shows.
KV_DECLARE_EXCEPTION(ECadException, Exception);
inline constexpr const char* kNoIntersectionKey = "no_intersection";
inline constexpr const char* kNoTangentPossibleKey = "no_tangent_possible";
// Two shapes that do not meet.
class ENoIntersection : public ECadException {
public:
    ENoIntersection() : ECadException(kNoIntersectionKey) {}
    using ECadException::ECadException;
};
// No tangent from the point to the shape.
class ENoTangentPossible : public ECadException {
public:
    ENoTangentPossible() : ECadException(kNoTangentPossibleKey) {}
    using ECadException::ECadException;
};

// --- equations --------------------------------------------------------------
// A*x + B = 0: 1 with X = -B/A, 0 when A is null.
int32_t Equ1G(Extended A, Extended B, Extended& X);
// A*x^2 + B*x + C = 0: 2 roots ascending, 1 double root (in both slots), 0.
int32_t Equ2G(Extended A, Extended B, Extended C, Extended& X1, Extended& X2);
// Cardano. Three real roots come in Cardano's order, not sorted; unused slots
// stay 0 (the quadratic fallback repeats its second slot in the third).
int32_t Equ3G(Extended A, Extended B, Extended C, Extended D, Extended& X1, Extended& X2, Extended& X3);
// Ferrari. Roots ascending; slots without a root repeat the last root.
int32_t Equ4G(Extended A, Extended B, Extended C, Extended D, Extended E, Extended& X1, Extended& X2,
              Extended& X3, Extended& X4);
// A*x^4 + B*x^2 + C = 0. Roots ascending, unused slots repeat the last root; a
// negative root of the quadratic in x^2 gives no root.
int32_t EquBi(Extended A, Extended B, Extended C, Extended& X1, Extended& X2, Extended& X3, Extended& X4);

// --- intersections by coefficients (lines A*x + B*y + C = 0) ----------------
// 1 point; 0 parallel; -1 the same line (IsEqual(C1, C2)).
int32_t X_GerGer(Extended A1, Extended B1, Extended C1, Extended A2, Extended B2, Extended C2, Extended& X,
                 Extended& Y);
// Circle and line: 2 (ordered by X), 1 touching (second point stays 0), 0;
// -1 when A = B = 0 or R = 0.
int32_t X_KrsGer(Extended Mx, Extended My, Extended R, Extended A, Extended B, Extended C, Extended& X1,
                 Extended& Y1, Extended& X2, Extended& Y2);
// Two circles (radii taken absolute); concentric: -1 for equal radii, else 0.
int32_t X_KrsKrs(Extended M1x, Extended M1y, Extended R1, Extended M2x, Extended M2y, Extended R2, Extended& X1,
                 Extended& Y1, Extended& X2, Extended& Y2);
// Axis-parallel ellipse about the origin (Ra along X, Rb along Y) and a line; -1 when Ra is null.
int32_t X_EllGer(Extended Ra, Extended Rb, Extended A, Extended B, Extended C, Extended& X1, Extended& Y1,
                 Extended& X2, Extended& Y2);
// Ellipse as above and a circle: up to four points; -1 when Ra is null.
int32_t X_EllKrs(Extended Ra, Extended Rb, Extended Cx, Extended Cy, Extended R, Extended& X1, Extended& Y1,
                 Extended& X2, Extended& Y2, Extended& X3, Extended& Y3, Extended& X4, Extended& Y4);

// --- intersections of segments and arcs given by points ---------------------
// The _Prim routines intersect the carrying lines and circles and answer the
// count of the routine above. An ellipse is a centre and two semi-axis vectors.
int32_t Schnitt_SS_Prim(const TVektor& A1, const TVektor& A2, const TVektor& B1, const TVektor& B2, TVektor& X);
int32_t Schnitt_SB_Prim(const TVektor& A1, const TVektor& A2, const TVektor& M, Extended R, TVektor& X1,
                        TVektor& X2);
int32_t Schnitt_BB_Prim(const TVektor& M1, const TVektor& M2, Extended R1, Extended R2, TVektor& X1, TVektor& X2);
int32_t Schnitt_ES_Prim(const TVektor& M, const TVektor& A1, const TVektor& A2, const TVektor& P1,
                        const TVektor& P2, TVektor& X1, TVektor& X2);
// All four slots are mapped back into the drawing, also those without a point.
int32_t Schnitt_EB_Prim(const TVektor& M, const TVektor& A1, const TVektor& A2, const TVektor& C, Extended R,
                        std::array<TVektor, 4>& X);

// Segments and arcs (start, end, centre, radius, signed sweep): N receives the
// count of the carrying curves, the result how many points lie on both pieces
// (the valid ones first). Schnitt_SS answers -2 for parallel and -1 for
// coincident segments.
int32_t Schnitt_SS(const TVektor& A1, const TVektor& A2, const TVektor& B1, const TVektor& B2, Extended Eps,
                   TVektor& X, int32_t& N);
int32_t Schnitt_SB(const TVektor& L1, const TVektor& L2, const TVektor& AS, const TVektor& AE, const TVektor& M,
                   Extended R, Extended Phi, Extended Eps, TVektor& X1, TVektor& X2, int32_t& N);
int32_t Schnitt_BS(const TVektor& AS, const TVektor& AE, const TVektor& M, const TVektor& L1, const TVektor& L2,
                   Extended R, Extended Phi, Extended Eps, TVektor& X1, TVektor& X2, int32_t& N);
// Note the order: the sweep of the second arc comes before that of the first.
int32_t Schnitt_BB(const TVektor& AS1, const TVektor& AE1, const TVektor& AS2, const TVektor& AE2,
                   const TVektor& M1, const TVektor& M2, Extended R1, Extended R2, Extended Phi2, Extended Phi1,
                   Extended Eps, TVektor& X1, TVektor& X2, int32_t& N);

// --- constructions ------------------------------------------------------------
void Mittelsenkrechte(const TVektor& P1, const TVektor& P2, Extended& A, Extended& B, Extended& C);
// Tangent points from P to the circle; false when P is not outside (R >= distance).
bool TangenteKreis(const TVektor& P, const TVektor& M, Extended R, TVektor& T1, TVektor& T2);
// The common tangent nearest to the points T1 (on circle 1) and T2 (on circle 2)
// that come in; false when the centres coincide or no tangent exists.
bool Tangente2Kreise(const TVektor& M1, const TVektor& M2, Extended R1, Extended R2, TVektor& T1, TVektor& T2);
// Centres of the circles of radius R through both points: 0, 1 or 2.
int32_t KreisMittelpunkt(const TVektor& P1, const TVektor& P2, Extended R, TVektor& M1, TVektor& M2);
// Centre and radius of the arc from P1 to P2 with the signed sweep.
bool BogenMittelpunkt(const TVektor& P1, const TVektor& P2, Extended Sweep, TVektor& M, Extended& R);
// The arc from P1 through P2 to P3.
bool BogenDreiPunkte(const TVektor& P1, const TVektor& P2, const TVektor& P3, TVektor& M, Extended& R,
                     Extended& Sweep);
// The arc from P1 to P2 leaving P1 in the direction Angle.
bool BogenTang2Punkte(Extended Angle, const TVektor& P1, const TVektor& P2, TVektor& M, Extended& R,
                      Extended& Sweep);

// Fillets of radius R: centre M, tangent points T1 (first curve) and T2 (second).
bool Runden2Ger(const TVektor& L1a, const TVektor& L1b, const TVektor& L2a, const TVektor& L2b, Extended R,
                TVektor& M, TVektor& T1, TVektor& T2, bool& Clockwise);
// Line through L1, L2 with the reference Q; the circle through CP about CM. Raises
// EGeometricError ("geometric error") when a line that cuts the circle yields no point.
bool RundenGerKrs(const TVektor& L1, const TVektor& L2, const TVektor& Q, const TVektor& CP, const TVektor& CM,
                  bool Flip, Extended R, TVektor& M, TVektor& T1, TVektor& T2, bool& Clockwise);
// Spare is not used.
bool Runden2Krs(const TVektor& C1P, const TVektor& Q, const TVektor& C2P, const TVektor& Spare,
                const TVektor& C1M, const TVektor& C2M, bool Flip1, bool Flip2, Extended R, TVektor& M,
                TVektor& T1, TVektor& T2, bool& Clockwise);

// Biarc from P1 (leaving in direction A1) to P2 (arriving in direction A2),
// meeting tangentially at J; centres M1, M2, radii R1, R2 and signed sweeps.
// False when the tangents are parallel or no tangent pair of this family exists.
bool Make2TangentArcs(const TVektor& P1, const TVektor& P2, Extended A1, Extended A2, TVektor& J, TVektor& M1,
                      TVektor& M2, Extended& R1, Extended& R2, Extended& Phi1, Extended& Phi2);

// --- ellipses -----------------------------------------------------------------
// RMajor and Phi from the longer semi-axis vector (the first on a tie).
void NormEllipse(const TVektor& A1, const TVektor& A2, Extended& RMajor, Extended& RMinor, Extended& Phi);
int32_t EllWinkelPunkt(Extended Ra, Extended Rb, Extended Angle, TVektor& P);
int32_t TangEllipse(Extended Ra, Extended Rb, const TVektor& P, Extended& A, Extended& B, Extended& C);
int32_t KreisAnEllipse(Extended Ra, Extended Rb, const TVektor& P, const TVektor& Q, TVektor& M, Extended& R);
bool InEllipse(const TVektor& P, const TVektor& M, const TVektor& A1, const TVektor& A2, Extended Eps);
Extended DistEllipse(const TVektor& P, const TVektor& M, const TVektor& A1, const TVektor& A2, TVektor& Lot);
TVektor LotpunktEllipse(const TVektor& P, const TVektor& M, const TVektor& A1, const TVektor& A2);
bool TangenteEllipse(const TVektor& P, const TVektor& M, const TVektor& A1, const TVektor& A2, TVektor& T1,
                     TVektor& T2);
// Largest deviation of the arc about (Mx, My) with radius R from the upper half
// of the ellipse over X1..X2; (Jx, Jy) is a point of the arc. Argument ranges are
// checked (EAssertionFailed).
Extended MaxAbstandToEllipse(Extended Ra, Extended Rb, Extended Mx, Extended My, Extended Jx, Extended Jy,
                             Extended X1, Extended X2, Extended R);
// Two arcs touching the ellipse at P1 and P2 (centres M1, M2, radii R1, R2)
// that meet at J on the ellipse, where the ray from the centre towards the
// crossing of the tangents leaves it. 0 on success, -1 (parallel tangents),
// -2, -3, -5, -6 on failure; EGeometricError for points in different quadrants.
int32_t FastEllipse(Extended Ra, Extended Rb, Extended Eps, const TVektor& P1, const TVektor& P2, TVektor& J,
                    TVektor& M1, TVektor& M2, Extended& R1, Extended& R2);
// Distance from (Px, Py) in the first quadrant to the ellipse, and the nearest point.
Extended EllLotpunkt(Extended& X, Extended& Y, Extended Px, Extended Py, Extended Rx, Extended Ry);

}  // namespace kv
