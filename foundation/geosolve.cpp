/*
 * Solves equations up to the fourth degree in closed form and uses them for plane geometry with
 * lines, circles, arcs and ellipses. Functions that take points turn them into line coefficients
 * (a*x + b*y + c = 0) or rotate them into the ellipse's own frame, hand over to the X_ routines
 * working on bare numbers, and carry the result back. Fillets, tangents and arc constructions are
 * in turn assembled from those crossings. No state is kept between calls: results come back
 * through reference parameters, and the return value, a count or a success flag, says whether they
 * mean anything. Degenerate input such as parallel lines or coinciding centres is answered by that
 * return value.
 */
#include "foundation/geosolve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {

// Points closer than a thousandth of a millimetre define no circle: a circle
// through them would be a rounding artefact.
constexpr Extended kSamePointEps = 0.001L;

}  // namespace

namespace {

TVektor Pt(Extended X, Extended Y, Extended Z = 0) { return TVektor{X, Y, Z}; }

// Fills the slots after the first N with the last root.
void RepeatLast(int32_t N, Extended* const* Slots, int32_t Count) {
    // Without a root there is no last one to copy, so the slots keep what the caller put there.
    // With N = 2 and Count = 4, slots three and four both become the second root.
    if (N < 1) return;
    for (int32_t i = N; i < Count; ++i) *Slots[i] = *Slots[N - 1];
}

// Orders just the N slots that hold roots, so that the zero fillers behind them cannot slip in
// between. One root or none needs no ordering.
void SortSlots(int32_t N, Extended& X1, Extended& X2, Extended& X3, Extended& X4) {
    if (N == 2) Sort(X1, X2);
    else if (N == 3) Sort3(X1, X2, X3);
    else if (N == 4) Sort4(X1, X2, X3, X4);
}

// Rotates V - M into the frame of the ellipse (its major axis along X).
TVektor ToEllipse(const TVektor& V, const TVektor& M, Extended Phi) {
    // Shift first, rotate second; FromEllipse undoes this in the opposite order. Changing the
    // order in one of them alone breaks the round trip.
    TVektor d = RotVektor(-Phi, SubVektor(V, M));
    d.z = 0;
    return d;
}

TVektor FromEllipse(const TVektor& V, const TVektor& M, Extended Phi) {
    return AddVektor(RotVektor(Phi, Pt(V.x, V.y)), M);
}

}  // namespace

// --- equations --------------------------------------------------------------

int32_t Equ1G(Extended A, Extended B, Extended& X) {
    // Solves A*X + B = 0. A null A answers 0 whatever B is, so "no solution" and "every X is a
    // solution" look alike to the caller.
    X = 0;
    if (IsNull(A)) return 0;
    X = -B / A;
    return 1;
}

// Solves A*X^2 + B*X + C = 0 and drops to the linear case when A is null. The slots hold no stale
// values: with one root X2 repeats X1, with none both are 0.
int32_t Equ2G(Extended A, Extended B, Extended C, Extended& X1, Extended& X2) {
    X1 = X2 = 0;
    if (IsNull(A)) {
        int32_t n = Equ1G(B, C, X1);
        X2 = X1;
        return n;
    }
    // For 1, -5, 6 this gives d = 25 - 24 = 1, m = 2.5 and w = 0.5, hence the roots 3 and 2.
    Extended d = B * B - 4 * A * C;
    if (d < 0) return 0;
    Extended m = -B / (2 * A);
    if (d == 0) {
        X1 = X2 = m;
        return 1;
    }
    Extended w = std::sqrt(d) / (2 * A);
    X1 = m + w;
    X2 = m - w;
    // The sign of w follows the sign of A, so without sorting the order of the two roots would
    // depend on how the equation was signed.
    Sort(X1, X2);
    return 2;
}

// Solves the cubic by removing its square term: x = t - b/3 leaves t^3 + p*t + q = 0, and the sign
// of g tells how many real roots there are. The roots are not sorted, and unused slots stay 0
// unless A was null.
int32_t Equ3G(Extended A, Extended B, Extended C, Extended D, Extended& X1, Extended& X2, Extended& X3) {
    X1 = X2 = X3 = 0;
    if (IsNull(A)) {
        int32_t n = Equ2G(B, C, D, X1, X2);
        X3 = X2;
        return n;
    }
    Extended b = B / A, c = C / A, e = D / A;
    Extended p = c - b * b / 3;
    Extended q = 2 * b * b * b / 27 - b * c / 3 + e;
    Extended g = p * p * p / 27 + q * q / 4;
    Extended shift = -b / 3;
    // One real root, by Cardano's formula. The other two are complex, so X2 and X3 remain 0.
    if (g > 0) {
        Extended w = std::sqrt(g);
        X1 = CubeRoot(-q / 2 + w) + CubeRoot(-q / 2 - w) + shift;
        return 1;
    }
    // Here two roots coincide. The double root is reported once, so the answer is 2; a triple root
    // also answers 2, with X1 equal to X2.
    if (g == 0) {
        Extended u = CubeRoot(-q / 2);
        X1 = 2 * u + shift;
        X2 = -u + shift;
        return 2;
    }
    // Three real roots, found by trisecting an angle. A null q must count as positive: a factor of
    // 0 would make m null and the next division fail.
    Extended s = IsNull(q) ? 1 : Sign(q);
    Extended m = std::sqrt(std::fabs(p / 3)) * s;
    Extended k = q / (2 * m * m * m);
    // k is the cosine of phi, and giving m the sign of q keeps it from being negative. Rounding
    // can lift k a little above 1, hence the clamp under the root.
    Extended phi = Polar(k, std::sqrt(std::max<Extended>(0, 1 - k * k)));
    // For x^3 - 6x^2 + 11x - 6 the values are p = -1, q = 0, k = 0 and phi = 90 degrees with a
    // shift of 2, which gives X1 = 1, X2 = 3 and X3 = 2, in that order.
    X1 = -2 * m * std::cos(phi / 3) + shift;
    X2 = 2 * m * std::cos((kPi - phi) / 3) + shift;
    X3 = 2 * m * std::cos((phi + kPi) / 3) + shift;
    return 3;
}

// Solves A*x^4 + B*x^2 + C = 0 as a quadratic in y = x^2. For 1, -5, 4 the y values are 4 and 1,
// so the roots are 2, -2, 1 and -1.
int32_t EquBi(Extended A, Extended B, Extended C, Extended& X1, Extended& X2, Extended& X3, Extended& X4) {
    X1 = X2 = X3 = X4 = 0;
    Extended y[2];
    int32_t ny = Equ2G(A, B, C, y[0], y[1]);
    Extended* slots[4] = {&X1, &X2, &X3, &X4};
    int32_t n = 0;
    for (int32_t i = 0; i < ny; ++i) {
        // Zero is its own negative, so it is entered once instead of as a pair.
        if (IsNull(y[i])) {
            *slots[n++] = 0;
        } else if (y[i] > 0) {
            Extended r = std::sqrt(y[i]);
            *slots[n++] = r;
            *slots[n++] = -r;
        }
        // a negative y has no real square root: no root
    }
    SortSlots(n, X1, X2, X3, X4);
    RepeatLast(n, slots, 4);
    return n;
}

// Solves the quartic after substituting x = y - b/4, which removes the cubic term and leaves y^4 +
// p*y^2 + q*y + r. A null A hands the whole problem to Equ3G, with the last slot repeated.
int32_t Equ4G(Extended A, Extended B, Extended C, Extended D, Extended E, Extended& X1, Extended& X2,
              Extended& X3, Extended& X4) {
    X1 = X2 = X3 = X4 = 0;
    if (IsNull(A)) {
        int32_t n = Equ3G(B, C, D, E, X1, X2, X3);
        X4 = X3;
        return n;
    }
    Extended b = B / A, c = C / A, d = D / A, e = E / A;
    Extended b2 = b * b;
    Extended p = c - 3 * b2 / 8;
    Extended q = b2 * b / 8 - b * c / 2 + d;
    Extended r = e - b * d / 4 + b2 * c / 16 - 3 * b2 * b2 / 256;
    Extended* slots[4] = {&X1, &X2, &X3, &X4};
    int32_t n = 0;
    // Without a linear term the equation is biquadratic. For the quartic with roots 1, 2, 3 and 4,
    // b is -10, q is 0, p = -2.5 and r = 0.5625; y comes out as ±1.5 and ±0.5, and adding 2.5
    // restores the roots.
    if (IsNull(q)) {
        n = EquBi(1, p, r, X1, X2, X3, X4);
    } else {
        Extended z, z2, z3;
        // Resolvent cubic of Ferrari's method. One real root z is enough to split the quartic into
        // two quadratics, so z2 and z3 are not looked at.
        if (Equ3G(8, -4 * p, -8 * r, 4 * p * r - q * q, z, z2, z3) > 0) {
            Extended w = z * z - r;
            if (w == 0) {
                n = EquBi(1, p, r, X1, X2, X3, X4);
            } else if (w > 0) {
                Extended s = std::sqrt(w);
                // With this f the product of (y^2 - f*y + z - s) and (y^2 + f*y + z + s) is the
                // reduced quartic again: the y term is -2*f*s, which equals q. q is not null here,
                // so neither is f.
                Extended f = -q / (2 * s);
                Extended y1, y2, y3, y4;
                int32_t n1 = Equ2G(1, -f, z - s, y1, y2);
                int32_t n2 = Equ2G(1, f, z + s, y3, y4);
                // Each quadratic may have 0, 1 or 2 roots, so the ones found are packed to the
                // front before sorting.
                Extended roots[4] = {y1, y2, y3, y4};
                for (int32_t i = 0; i < n1; ++i) *slots[n++] = roots[i];
                for (int32_t i = 0; i < n2; ++i) *slots[n++] = roots[2 + i];
                SortSlots(n, X1, X2, X3, X4);
            }
        }
    }
    // Every slot is shifted back, also those without a root.
    for (Extended* s : slots) *s -= b / 4;
    // When n is 0 this does nothing and the four slots hold -b/4, not 0. Callers have to go by the
    // count and not by the values.
    RepeatLast(n, slots, 4);
    return n;
}

// --- intersections by coefficients --------------------------------------------

int32_t X_GerGer(Extended A1, Extended B1, Extended C1, Extended A2, Extended B2, Extended C2, Extended& X,
                 Extended& Y) {
    X = Y = 0;
    // Cramer's rule. For x = 2 as (1, 0, -2) and y = 3 as (0, 1, -3), d is 1 and the result is (2,
    // 3).
    Extended d = A1 * B2 - A2 * B1;
    // The lines are parallel. Their C values alone decide between -1 (same line) and 0 (no
    // crossing), so neither answer leaves a point in X and Y.
    if (IsNull(d)) return IsEqual(C1, C2) ? -1 : 0;
    X = (B1 * C2 - B2 * C1) / d;
    Y = (A2 * C1 - A1 * C2) / d;
    return 1;
}

int32_t X_KrsGer(Extended Mx, Extended My, Extended R, Extended A, Extended B, Extended C, Extended& X1,
                 Extended& Y1, Extended& X2, Extended& Y2) {
    X1 = Y1 = X2 = Y2 = 0;
    Extended n = A * A + B * B;
    // No direction for the line or no radius for the circle is answered with -1, which is why
    // callers test for n < 1 and not for n == 0.
    if (n == 0 || R == 0) return -1;
    // h and k are measured in units of the vector (A, B), so the line need not be normalised. With
    // centre 0, R = 5 and the line x = 3 written as 2, 0, -6: n = 4, h = 1.5, foot (3, 0), k = 4,
    // sk = 2, and the points are (3, 4) and (3, -4).
    Extended h = -(C + A * Mx + B * My) / n;
    Extended fx = Mx + A * h, fy = My + B * h;
    // Squared half chord in the same units. A negative value means the line passes outside the
    // circle, exactly 0 means it touches at the foot point.
    Extended k = R * R / n - h * h;
    if (k < 0) return 0;
    if (k == 0) {
        X1 = fx;
        Y1 = fy;
        return 1;
    }
    Extended sk = std::sqrt(k);
    X1 = fx - B * sk;
    Y1 = fy + A * sk;
    X2 = fx + B * sk;
    Y2 = fy - A * sk;
    // The point with the smaller X comes first, independent of the direction of the line. With
    // equal X the order is left as computed, so there it does depend on the signs of A and B.
    if (X1 > X2) {
        std::swap(X1, X2);
        std::swap(Y1, Y2);
    }
    return 2;
}

int32_t X_KrsKrs(Extended M1x, Extended M1y, Extended R1, Extended M2x, Extended M2y, Extended R2, Extended& X1,
                 Extended& Y1, Extended& X2, Extended& Y2) {
    X1 = Y1 = X2 = Y2 = 0;
    // Radii may arrive with a sign, for example from an offset larger than the radius. Just their
    // size matters here.
    R1 = std::fabs(R1);
    R2 = std::fabs(R2);
    // Circles with a common centre have no common chord line: they are the same circle (-1) or
    // never meet (0).
    if (IsEqual(M1x, M2x) && IsEqual(M1y, M2y)) return IsEqual(R1, R2) ? -1 : 0;
    // Subtracting one circle equation from the other cancels the squares and leaves the line
    // through both crossings. Two circles of radius 5 about (0, 0) and (6, 0) give 12x - 36 = 0,
    // so x = 3 and the points are (3, 4) and (3, -4).
    return X_KrsGer(M1x, M1y, R1, 2 * (M2x - M1x), 2 * (M2y - M1y),
                    (M1x * M1x + M1y * M1y - R1 * R1) - (M2x * M2x + M2y * M2y - R2 * R2), X1, Y1, X2, Y2);
}

int32_t X_EllGer(Extended Ra, Extended Rb, Extended A, Extended B, Extended C, Extended& X1, Extended& Y1,
                 Extended& X2, Extended& Y2) {
    X1 = Y1 = X2 = Y2 = 0;
    if (IsNull(Ra)) return -1;
    // Stretch Y by Ra/Rb so the ellipse becomes the circle of radius Ra; the
    // line's B takes the inverse factor (no division by a null Rb).
    Extended k = Rb / Ra;
    int32_t n = X_KrsGer(0, 0, Ra, A, B * k, C, X1, Y1, X2, Y2);
    // X was not stretched, so just Y goes back. With Ra = 5, Rb = 2.5 and the line x = 3 the
    // circle gives (3, ±4) and the ellipse (3, ±2).
    Y1 *= k;
    Y2 *= k;
    return n;
}

int32_t X_EllKrs(Extended Ra, Extended Rb, Extended Cx, Extended Cy, Extended R, Extended& X1, Extended& Y1,
                 Extended& X2, Extended& Y2, Extended& X3, Extended& Y3, Extended& X4, Extended& Y4) {
    X1 = Y1 = X2 = Y2 = X3 = Y3 = X4 = Y4 = 0;
    // An ellipse with equal radii is a circle, and e below would vanish. At most two points
    // result; the third and fourth stay 0.
    if (IsEqual(Rb, Ra)) return X_KrsKrs(0, 0, Ra, Cx, Cy, R, X1, Y1, X2, Y2);
    if (IsNull(Ra)) return -1;
    Extended* xs[4] = {&X1, &X2, &X3, &X4};
    Extended* ys[4] = {&Y1, &Y2, &Y3, &Y4};
    Extended e = 1 - Rb * Rb / (Ra * Ra);
    int32_t n = 0;
    // A circle centred on the X axis needs its own way, because the general one divides by Cy.
    // Putting the ellipse's y^2 into the circle equation leaves a quadratic in x.
    if (IsNull(Cy)) {
        Extended x[2];
        int32_t nx = Equ2G(e, -2 * Cx, Cx * Cx + Rb * Rb - R * R, x[0], x[1]);
        for (int32_t i = 0; i < nx; ++i) {
            // The quadratic knows nothing of the ellipse's extent, so a root beyond ±Ra is dropped
            // here. At a == 0 the point is an end of the X axis and counts once; otherwise the two
            // mirrored points are entered.
            Extended a = 1 - (x[i] / Ra) * (x[i] / Ra);
            if (a < 0) continue;
            if (a == 0) {
                *xs[n] = x[i];
                *ys[n++] = 0;
            } else {
                Extended y = Rb * std::sqrt(a);
                *xs[n] = x[i];
                *ys[n++] = y;
                *xs[n] = x[i];
                *ys[n++] = -y;
            }
        }
        return n;
    }
    // Eliminating y^2 between the two curves gives y = u*x^2 + w*x + k, so every x found has
    // exactly one y.
    Extended u = e / (2 * Cy);
    Extended w = -Cx / Cy;
    Extended k = (Cx * Cx + Cy * Cy + Rb * Rb - R * R) / (2 * Cy);
    Extended x[4];
    // That parabola put into the ellipse equation gives the quartic in x. The y values then come
    // from the parabola and not from a square root, which would leave the sign open.
    n = Equ4G(u * u, 2 * u * w, Rb * Rb / (Ra * Ra) + w * w + 2 * u * k, 2 * w * k, k * k - Rb * Rb, x[0], x[1],
              x[2], x[3]);
    for (int32_t i = 0; i < n; ++i) {
        *xs[i] = x[i];
        *ys[i] = u * x[i] * x[i] + w * x[i] + k;
    }
    return n;
}

// --- intersections by points -----------------------------------------------------

namespace {

// A line through two points in normal form, worked out once for the crossing
// and for the tests of the points found.
struct TLineCoef {
    Extended a = 0, b = 0, c = 0;
    TLineCoef(const TVektor& P1, const TVektor& P2) { Vektor2Ger(P1, P2, a, b, c); }
    // InALine(P, P1, P2, Eps), on these coefficients
    bool Holds(const TVektor& P, const TVektor& P1, const TVektor& P2, Extended Eps) const {
        // The coefficients describe an endless line; the rectangle test is what limits it to the
        // stretch between the end points. These are not stored, so the caller must pass the same
        // two the line was built from.
        return EqualF(a * P.x + b * P.y + c, 0, Eps) && InRect(P, P1, P2, Eps);
    }
};

// Passes on the count of X_GerGer. For 0 and -1 the point X is the origin and carries no meaning.
int32_t CrossLines(const TLineCoef& l1, const TLineCoef& l2, TVektor& X) {
    Extended x, y;
    int32_t n = X_GerGer(l1.a, l1.b, l1.c, l2.a, l2.b, l2.c, x, y);
    X = Pt(x, y);
    return n;
}

int32_t CrossLineCircle(const TLineCoef& l, const TVektor& M, Extended R, TVektor& X1, TVektor& X2) {
    Extended x1, y1, x2, y2;
    int32_t n = X_KrsGer(M.x, M.y, R, l.a, l.b, l.c, x1, y1, x2, y2);
    X1 = Pt(x1, y1);
    X2 = Pt(x2, y2);
    return n;
}

}  // namespace

// The point pairs stand for endless lines here; Schnitt_SS is the variant that checks the
// segments.
int32_t Schnitt_SS_Prim(const TVektor& A1, const TVektor& A2, const TVektor& B1, const TVektor& B2, TVektor& X) {
    return CrossLines(TLineCoef(A1, A2), TLineCoef(B1, B2), X);
}

int32_t Schnitt_SB_Prim(const TVektor& A1, const TVektor& A2, const TVektor& M, Extended R, TVektor& X1,
                        TVektor& X2) {
    return CrossLineCircle(TLineCoef(A1, A2), M, R, X1, X2);
}

int32_t Schnitt_BB_Prim(const TVektor& M1, const TVektor& M2, Extended R1, Extended R2, TVektor& X1, TVektor& X2) {
    Extended x1, y1, x2, y2;
    int32_t n = X_KrsKrs(M1.x, M1.y, R1, M2.x, M2.y, R2, x1, y1, x2, y2);
    X1 = Pt(x1, y1);
    X2 = Pt(x2, y2);
    return n;
}

int32_t Schnitt_ES_Prim(const TVektor& M, const TVektor& A1, const TVektor& A2, const TVektor& P1,
                        const TVektor& P2, TVektor& X1, TVektor& X2) {
    Extended ra, rb, phi, a, b, c, x1, y1, x2, y2;
    // The line is moved into the frame of the ellipse, where centre and axes drop out of the
    // equations, and the crossings are moved back.
    NormEllipse(A1, A2, ra, rb, phi);
    Vektor2Ger(ToEllipse(P1, M, phi), ToEllipse(P2, M, phi), a, b, c);
    int32_t n = X_EllGer(ra, rb, a, b, c, x1, y1, x2, y2);
    // Both points are transformed whatever the count is, so a slot without a crossing ends up at M
    // and not at the origin.
    X1 = FromEllipse(Pt(x1, y1), M, phi);
    X2 = FromEllipse(Pt(x2, y2), M, phi);
    return n;
}

int32_t Schnitt_EB_Prim(const TVektor& M, const TVektor& A1, const TVektor& A2, const TVektor& C, Extended R,
                        std::array<TVektor, 4>& X) {
    Extended ra, rb, phi;
    Extended x[4], y[4];
    NormEllipse(A1, A2, ra, rb, phi);
    TVektor c = ToEllipse(C, M, phi);
    int32_t n = X_EllKrs(ra, rb, c.x, c.y, R, x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3]);
    // As above, slots beyond n turn into the centre M; just the first n are crossings.
    for (int i = 0; i < 4; ++i) X[i] = FromEllipse(Pt(x[i], y[i]), M, phi);
    return n;
}

int32_t Schnitt_SS(const TVektor& A1, const TVektor& A2, const TVektor& B1, const TVektor& B2, Extended Eps,
                   TVektor& X, int32_t& N) {
    const TLineCoef a(A1, A2), b(B1, B2);
    // N reports the crossing of the endless lines, the return value that of the segments. For
    // (0,0)-(1,0) against (3,-1)-(3,1) X is (3, 0), N is 1 and the answer is 0, since X lies
    // outside the first segment.
    N = CrossLines(a, b, X);
    // The codes are shifted here: parallel lines answer -2, because 0 already means a crossing
    // outside the segments. A coinciding line keeps its -1.
    if (N == 0) return -2;
    if (N == -1) return -1;
    return a.Holds(X, A1, A2, Eps) && b.Holds(X, B1, B2, Eps) ? 1 : 0;
}

namespace {

// Keeps the points that pass Valid, the valid ones first; answers how many.
template <class F>
int32_t KeepValid(int32_t N, TVektor& X1, TVektor& X2, F Valid) {
    if (N < 1) return 0;
    bool v1 = Valid(X1);
    // With a single crossing X2 is a filler that might pass the test by chance, so it is not
    // asked.
    bool v2 = N >= 2 && Valid(X2);
    // Swapping instead of overwriting keeps the rejected point available in X2. If neither passes,
    // the order stays.
    if (!v1 && v2) std::swap(X1, X2);
    return (v1 ? 1 : 0) + (v2 ? 1 : 0);
}

}  // namespace

int32_t Schnitt_SB(const TVektor& L1, const TVektor& L2, const TVektor& AS, const TVektor& AE, const TVektor& M,
                   Extended R, Extended Phi, Extended Eps, TVektor& X1, TVektor& X2, int32_t& N) {
    const TLineCoef line(L1, L2);
    N = CrossLineCircle(line, M, R, X1, X2);
    if (N < 1) return 0;
    // Just the sign of Phi is used, as the direction from AS to AE; the extent of the arc follows
    // from its end points.
    const TArcSpan arc(AS, AE, M, Eps, Phi < 0);
    return KeepValid(N, X1, X2, [&](const TVektor& P) { return line.Holds(P, L1, L2, Eps) && arc.Contains(P); });
}

int32_t Schnitt_BS(const TVektor& AS, const TVektor& AE, const TVektor& M, const TVektor& L1, const TVektor& L2,
                   Extended R, Extended Phi, Extended Eps, TVektor& X1, TVektor& X2, int32_t& N) {
    // An arc run backwards from AE to AS with the opposite sweep covers the same points, so both
    // elements are reversed and the work is left to Schnitt_SB.
    return Schnitt_SB(L2, L1, AE, AS, M, R, -Phi, Eps, X1, X2, N);
}

// Phi2 stands before Phi1 in the parameter list, unlike the other pairs. Exchanging them would
// give each arc the direction of the other one.
int32_t Schnitt_BB(const TVektor& AS1, const TVektor& AE1, const TVektor& AS2, const TVektor& AE2,
                   const TVektor& M1, const TVektor& M2, Extended R1, Extended R2, Extended Phi2, Extended Phi1,
                   Extended Eps, TVektor& X1, TVektor& X2, int32_t& N) {
    N = Schnitt_BB_Prim(M1, M2, R1, R2, X1, X2);
    if (N < 1) return 0;
    const TArcSpan arc1(AS1, AE1, M1, Eps, Phi1 < 0), arc2(AS2, AE2, M2, Eps, Phi2 < 0);
    return KeepValid(N, X1, X2, [&](const TVektor& P) { return arc1.Contains(P) && arc2.Contains(P); });
}

// --- constructions ----------------------------------------------------------------

void Mittelsenkrechte(const TVektor& P1, const TVektor& P2, Extended& A, Extended& B, Extended& C) {
    TVektor mid = MidPoint(P1, P2);
    // Turning P2 a quarter about the midpoint gives a second point of the bisector. P1 and P2 must
    // differ, otherwise both points are the same and define no line.
    Vektor2Ger(mid, DrehVektor(kPi / 2, P2, mid), A, B, C);
}

bool TangenteKreis(const TVektor& P, const TVektor& M, Extended R, TVektor& T1, TVektor& T2) {
    T1 = T2 = TVektor{};
    Extended d = Abstand(P, M);
    // A point on or inside the circle is refused, and so is a NaN, which a test written as R >= d
    // would let through.
    if (!(R < d)) return false;
    // The touching points lie at ±alpha from the direction towards P. With M = 0, R = 3 and P =
    // (5, 0): the cosine is 0.6, v = (3, 0), and T1 and T2 are (1.8, 2.4) and (1.8, -2.4).
    Extended alpha = std::acos(R / d);
    TVektor v = Pt((P.x - M.x) * R / d, (P.y - M.y) * R / d);
    T1 = AddVektor(M, RotVektor(alpha, v));
    T2 = AddVektor(M, RotVektor(-alpha, v));
    return true;
}

bool Tangente2Kreise(const TVektor& M1, const TVektor& M2, Extended R1, Extended R2, TVektor& T1, TVektor& T2) {
    Extended d = Abstand(M1, M2);
    if (IsNull(d)) return false;
    // T1 and T2 are input as well: rough picks that say which of up to four tangents is wanted.
    // The pairs below list circle 1 first, so the picks are exchanged if T1 lies nearer to circle
    // 2.
    if (AbstandKreis(T1, M1, R1) > AbstandKreis(T1, M2, R2)) std::swap(T1, T2);

    struct Pair { TVektor a, b; };
    Pair pairs[4];
    int n = 0;
    // Outer tangents.
    if (IsNull(R2 - R1)) {
        TVektor v = Pt((M2.x - M1.x) * R1 / d, (M2.y - M1.y) * R1 / d);
        for (Extended turn : {kPi / 2, -kPi / 2}) {
            TVektor o = RotVektor(turn, v);
            pairs[n++] = {AddVektor(M1, o), AddVektor(M2, o)};
        }
    } else {
        // The tangent from the smaller centre to the circle of the radius
        // difference runs parallel to an outer tangent.
        bool small1 = std::fabs(R1) < std::fabs(R2);
        const TVektor& ms = small1 ? M1 : M2;
        const TVektor& mb = small1 ? M2 : M1;
        Extended rs = small1 ? R1 : R2, rb = small1 ? R2 : R1;
        TVektor u[2];
        // Fails when the smaller circle lies inside the bigger one, in which case there is no
        // outer tangent.
        if (TangenteKreis(ms, mb, std::fabs(R1 - R2), u[0], u[1])) {
            for (const TVektor& t : u) {
                // t gives the direction of the common normal. With radius 5 at (0, 0) and 2 at (5,
                // 0) the difference is 3 and one t is (1.8, 2.4), so the tangent runs from (3, 4)
                // to (6.2, 1.6).
                TVektor onBig = ScaleVektorTo(t, mb, rb);
                TVektor onSmall = ScaleVektorTo(AddVektor(ms, SubVektor(t, mb)), ms, rs);
                // Keeps the order circle 1, circle 2, whichever was the smaller.
                pairs[n++] = small1 ? Pair{onSmall, onBig} : Pair{onBig, onSmall};
            }
        }
    }
    // Inner tangents through the inner centre of similitude H.
    if (!IsNull(R1 + R2) && !IsNull(R1)) {
        // H divides the centre line in the ratio R1 : R2; radii 1 and 2 at a distance of 6 put it
        // 2 away from M1. If the circles overlap, H lies inside circle 1 and TangenteKreis
        // refuses.
        TVektor h = AddVektor(M1, MultVektor(R1 / (R1 + R2), SubVektor(M2, M1)));
        TVektor u[2];
        if (TangenteKreis(h, M1, R1, u[0], u[1])) {
            // Scaling by -R2/R1 about H maps circle 1 onto circle 2, and so the one touching point
            // onto the other. This division is why a null R1 is excluded above.
            for (const TVektor& t : u) pairs[n++] = {t, AddVektor(h, MultVektor(-R2 / R1, SubVektor(t, h)))};
        }
    }
    if (n == 0) return false;
    int best = 0;
    Extended bestSum = 0;
    for (int i = 0; i < n; ++i) {
        // The tangent whose two ends together lie nearest to the picks wins; on a tie the earlier
        // pair stays.
        Extended s = Abstand(T1, pairs[i].a) + Abstand(T2, pairs[i].b);
        if (i == 0 || s < bestSum) {
            best = i;
            bestSum = s;
        }
    }
    T1 = pairs[best].a;
    T2 = pairs[best].b;
    return true;
}

int32_t KreisMittelpunkt(const TVektor& P1, const TVektor& P2, Extended R, TVektor& M1, TVektor& M2) {
    M1 = M2 = TVektor{};
    if (EqualP(0, P1, P2, kSamePointEps)) return 0;
    Extended dx = P1.x - P2.x, dy = P1.y - P2.y;
    const Extended z = P2.z;
    // Both differences must be clearly non-zero, since the branches below divide by one of them.
    // Chords parallel to an axis take the simpler way further down.
    if (SignEps(dx, 1e-8L) != 0 && SignEps(dy, 1e-8L) != 0) {
        // Offsets (u, v) from P2: u^2 + v^2 = R^2 and u*dx + v*dy = L.
        Extended L = (dx * dx + dy * dy) / 2;
        // Eliminating one offset leaves a quadratic in the other. For P2 = (0, 0), P1 = (1, 1) and
        // R = 1: L = 1, n2 = 2, the roots are 0 and 1, and the centres are (1, 0) and (0, 1).
        Extended n2 = dx * dx + dy * dy;
        Extended s1, s2;
        int32_t n;
        if (dx < dy) {
            n = Equ2G(n2, -2 * L * dx, L * L - R * R * dy * dy, s1, s2);
            M1 = Pt(P2.x + s1, P2.y + (L - s1 * dx) / dy, z);
            M2 = Pt(P2.x + s2, P2.y + (L - s2 * dx) / dy, z);
        } else {
            n = Equ2G(n2, -2 * L * dy, L * L - R * R * dx * dx, s1, s2);
            M1 = Pt(P2.x + (L - s1 * dy) / dx, P2.y + s1, z);
            M2 = Pt(P2.x + (L - s2 * dy) / dx, P2.y + s2, z);
        }
        // Without a root s1 and s2 are 0 and the formulas above still produce points, which must
        // not get out.
        if (n == 0) M1 = M2 = TVektor{};
        return n;
    }
    Extended half = Abstand(P1, P2) / 2;
    // Squared distance of the centre from the chord. A chord of 6 with R = 5 gives 25 - 9 = 16, so
    // h = 4; a negative value means the chord is longer than the diameter.
    Extended rad = R * R - half * half;
    if (rad < 0) return 0;
    Extended h = std::sqrt(rad);
    TVektor mid = MidPoint(P1, P2);
    // The centres lie on the perpendicular through the midpoint.
    bool vertical = SignEps(dx, 1e-8L) == 0;
    M1 = vertical ? Pt(mid.x + h, mid.y, z) : Pt(mid.x, mid.y + h, z);
    M2 = vertical ? Pt(mid.x - h, mid.y, z) : Pt(mid.x, mid.y - h, z);
    // True when h is null within tolerance: the chord is a diameter and both centres coincide.
    if (IsEqual(h, -h)) {
        M2 = M1;
        return 1;
    }
    return 2;
}

bool BogenMittelpunkt(const TVektor& P1, const TVektor& P2, Extended Sweep, TVektor& M, Extended& R) {
    M = TVektor{};
    R = 0;
    Extended d = Abstand(P1, P2);
    Extended s = std::fabs(Sweep);
    // A sweep beyond a half turn has the same chord and radius as its complement, 270 degrees as
    // 90. A full turn becomes 0 and is refused below, because its chord does not fix a centre.
    if (s > kPi) s = 2 * kPi - s;
    Extended h = s / 2;
    if (IsNull(d) || IsNull(h)) return false;
    // Half the chord is R times the sine of half the sweep. From (0, 0) to (2, 0) with 90 degrees,
    // R = 1.414, e = 2, and the centre is (1, 1).
    R = (d / 2) / std::sin(h);
    TVektor half = Pt((P2.x - P1.x) / 2, (P2.y - P1.y) / 2);
    // A half circle can come out a hair negative under the root.
    Extended e = std::sqrt(std::max<Extended>(0, 4 * R * R - d * d));
    TVektor c = AddVektor(P1, half);
    if (!IsNull(e)) {
        // The centre lies left of the chord for a counter-clockwise arc up to a half turn and for
        // a clockwise one beyond it, otherwise to the right.
        Extended turn = ((Sweep >= 0 && Sweep <= kPi) || Sweep < -kPi) ? kPi / 2 : -kPi / 2;
        c = AddVektor(c, MultVektor(e / d, RotVektor(turn, half)));
    }
    M = Pt(c.x, c.y, P1.z);
    return true;
}

bool BogenDreiPunkte(const TVektor& P1, const TVektor& P2, const TVektor& P3, TVektor& M, Extended& R,
                     Extended& Sweep) {
    R = Sweep = 0;
    M = Pt(0, 0, P1.z);
    if (EqualP(0, P1, P2, kSamePointEps) || EqualP(0, P2, P3, kSamePointEps) || EqualP(0, P1, P3, kSamePointEps))
        return false;
    Extended a1, b1, c1, a2, b2, c2, x, y;
    Mittelsenkrechte(P1, P2, a1, b1, c1);
    Mittelsenkrechte(P2, P3, a2, b2, c2);
    // Three points on one line have parallel bisectors, so no circle is found.
    if (X_GerGer(a1, b1, c1, a2, b2, c2, x, y) != 1) return false;
    M = Pt(x, y, P1.z);
    R = Abstand(M, P1);
    // Angles are brought into one turn from 0 to 2*pi, which the comparison of their order below
    // relies on.
    auto angle = [&](const TVektor& P) {
        Extended a = GetAngle(M, P);
        return a < 0 ? a + 2 * kPi : a;
    };
    Extended w1 = angle(P1), w2 = angle(P2), w3 = angle(P3);
    Sweep = w3 - w1;
    // If P2 does not lie between the others in angle, the arc passes through the zero direction.
    // For 300, 350 and 20 degrees the difference is -280; the order breaks, a full turn is added,
    // and the sweep is 80.
    if ((w1 < w2) != (w2 < w3)) Sweep += w1 < w3 ? -2 * kPi : 2 * kPi;
    return true;
}

bool BogenTang2Punkte(Extended Angle, const TVektor& P1, const TVektor& P2, TVektor& M, Extended& R,
                      Extended& Sweep) {
    M = TVektor{};
    R = Sweep = 0;
    Extended d = Abstand(P1, P2);
    if (IsNull(d)) return false;
    Extended a1, b1, c1, a2, b2, c2, x, y;
    // The centre lies on the normal at P1 and on the bisector of the chord. If P2 lies straight
    // ahead along Angle, the two are parallel and there is no arc.
    Vektor2Ger(P1, AddPolar(P1, d, Angle + kPi / 2), a1, b1, c1);
    Mittelsenkrechte(P1, P2, a2, b2, c2);
    if (X_GerGer(a1, b1, c1, a2, b2, c2, x, y) != 1) return false;
    M = Pt(x, y, P1.z);
    R = Abstand(M, P1);
    Extended w1 = GetPositivPhi(GetAngle(M, P1));
    Sweep = GetPositivPhi(GetAngle(M, P2)) - w1;
    Extended dir = Sweep >= 0 ? w1 + kPi / 2 : w1 - kPi / 2;
    // The direction of travel at P1 either matches Angle or is opposite to it, so the coarse limit
    // is enough. From (0, 0) to (1, 1) with Angle 0 the first sweep is -270 degrees and starts
    // backwards; adding a full turn gives 90.
    if (std::fabs(GetProperPhi(dir - Angle)) > 0.1L) Sweep += Sweep >= 0 ? -2 * kPi : 2 * kPi;
    return true;
}

// --- fillets --------------------------------------------------------------------

bool Runden2Ger(const TVektor& L1a, const TVektor& L1b, const TVektor& L2a, const TVektor& L2b, Extended R,
                TVektor& M, TVektor& T1, TVektor& T2, bool& Clockwise) {
    M = T1 = T2 = TVektor{};
    Clockwise = false;
    Extended a1, b1, c1, a2, b2, c2, x, y;
    Vektor2Ger(L1a, L1b, a1, b1, c1);
    Vektor2Ger(L2a, L2b, a2, b2, c2);
    if (X_GerGer(a1, b1, c1, a2, b2, c2, x, y) != 1) return false;
    Clockwise = GetProperPhi(GetAngle(L2a, L2b) - GetAngle(L1a, L1b)) < 0;
    // A right turn puts the centre on the right of both lines, where signed distances are
    // negative.
    if (Clockwise) R = -R;
    // The centre lies at the signed distance R (left of both lines).
    y = (R * (a2 - a1) - (a2 * c1 - a1 * c2)) / (a2 * b1 - a1 * b2);
    // Of the two lines the one with the larger x coefficient is solved, to avoid dividing by
    // almost nothing. Both cannot be 0, as parallel lines were refused above.
    x = std::fabs(a1) >= std::fabs(a2) ? (R - c1 - b1 * y) / a1 : (R - c2 - b2 * y) / a2;
    M = Pt(x, y, L1a.z);
    T1 = LotpunktGerade(M, a1, b1, c1);
    T2 = LotpunktGerade(M, a2, b2, c2);
    return true;
}

bool RundenGerKrs(const TVektor& L1, const TVektor& L2, const TVektor& Q, const TVektor& CP, const TVektor& CM,
                  bool Flip, Extended R, TVektor& M, TVektor& T1, TVektor& T2, bool& Clockwise) {
    M = T1 = T2 = TVektor{};
    Clockwise = false;
    // Everything relative to the circle centre.
    const TVektor o{};
    TVektor l1 = Pt(L1.x - CM.x, L1.y - CM.y), l2 = Pt(L2.x - CM.x, L2.y - CM.y);
    // Reference point for choosing between two crossings: halfway between the end of the line and
    // Q.
    TVektor ref = MidPoint(l2, Pt(Q.x - CM.x, Q.y - CM.y));
    Extended rho = Abstand(CP, CM);
    // Without a line there is nothing to round.
    if (IsNull(Abstand(l1, l2))) return false;
    Extended a, b, c;
    Vektor2Ger(l1, l2, a, b, c);
    Extended f = AbstandGerade(o, a, b, c);
    // A gap wider than R between line and circle is not bridged.
    if (R + rho < std::fabs(f)) return false;

    Extended lineOff, circOff;
    TVektor g0 = l1, g1 = l2;  // the given line
    TVektor s{};
    if (rho > std::fabs(f)) {
        TVektor x1, x2;
        int32_t n = Schnitt_SB_Prim(l1, l2, o, rho, x1, x2);
        if (n < 1) throw EGeometricError("geometric error");
        // The line cuts the circle, so the corner to be rounded is the crossing nearest to the
        // reference point.
        s = n == 1 ? x1 : NearestPoint(x1, x2, ref);
        Extended ta = GetAngle(l1, s);
        // Direction of travel on the circle at the corner: the radius turned a quarter, the other
        // way round when Flip is set. Its angle against the line tells a left turn from a right
        // one.
        Extended tb = GetAngle(o, s) + (Flip ? -kPi / 2 : kPi / 2);
        Extended t = GetProperPhi(tb - ta);
        Clockwise = t < 0;
        lineOff = t >= 0 ? R : -R;
        // A positive offset places the fillet inside the circle, a negative one outside. With rho
        // = 10 and R = 2 the centre lies 8 or 12 from the circle's centre.
        circOff = ((!Flip && t >= 0) || (Flip && t < 0)) ? R : -R;
        g1 = s;
    } else {
        // The line misses or just touches the circle, so the fillet sits outside the circle, on
        // the side of the line where the circle's centre lies.
        lineOff = f < 0 ? -R : R;
        circOff = -R;
        Clockwise = !Flip;
    }
    // The centre: on the line moved by the line offset and on the circle moved
    // by the circle offset. Where the line misses the circle the nearer of the
    // two candidates to the reference point is taken.
    TVektor m0 = g0, m1 = g1;
    Parallele(m0, m1, lineOff);
    TVektor x1, x2;
    int32_t n = Schnitt_SB_Prim(m0, m1, o, rho - circOff, x1, x2);
    if (n < 1) return false;
    Extended ga, gb, gc;
    Vektor2Ger(g0, g1, ga, gb, gc);
    // After a cut, g1 is the corner and m1 the same corner moved by the offset, so the centre
    // closest to it belongs to that corner.
    TVektor toward = rho > std::fabs(f) ? m1 : ref;
    TVektor m = n == 1 ? x1 : NearestPoint(x1, x2, toward);
    TVektor t1 = LotpunktGerade(m, ga, gb, gc);
    TVektor t2 = LotpunktKreis(m, o, rho);
    M = Pt(m.x + CM.x, m.y + CM.y, CM.z);
    T1 = Pt(t1.x + CM.x, t1.y + CM.y, CM.z);
    T2 = Pt(t2.x + CM.x, t2.y + CM.y, CM.z);
    return true;
}

bool Runden2Krs(const TVektor& C1P, const TVektor& Q, const TVektor& C2P, const TVektor& /*Spare*/,
                const TVektor& C1M, const TVektor& C2M, bool Flip1, bool Flip2, Extended R, TVektor& M,
                TVektor& T1, TVektor& T2, bool& Clockwise) {
    M = T1 = T2 = TVektor{};
    Clockwise = false;
    Extended rho1 = Abstand(C1P, C1M), rho2 = Abstand(C2P, C2M), d = Abstand(C1M, C2M);
    TVektor ref = MidPoint(Q, C2P);
    // As with line and circle, a gap wider than R is refused.
    if (d > R + rho1 + rho2) return false;
    Extended off1 = R, off2 = R;
    TVektor x1, x2;
    // Separate circles: both offsets keep the value R, so the fillet touches them from outside.
    if (d > rho1 + rho2) {
        Clockwise = Flip1 == Flip2 ? !Flip2 : Flip2;
    } else {
        int32_t n = Schnitt_BB_Prim(C1M, C2M, rho1, rho2, x1, x2);
        if (n < 1) return false;
        TVektor s = n == 1 ? x1 : NearestPoint(x1, x2, ref);
        Extended b = GetAngle(C1M, s) + (Flip1 ? -kPi / 2 : kPi / 2);
        Extended a = GetAngle(C2M, s) + (Flip2 ? -kPi / 2 : kPi / 2);
        Clockwise = GetProperPhi(a - b) < 0;
        bool differ = Flip1 != Flip2;
        // Flip2 ^ differ is the same as Flip1, so circle 1 grows by R when its own flag and
        // Clockwise disagree, and shrinks by R when they agree. The next line does the same for
        // circle 2 with Flip2.
        off1 = (Flip2 ^ Clockwise ^ differ) ? R : -R;
        off2 = (Flip1 ^ Clockwise ^ differ) ? R : -R;
    }
    // The fillet's centre has a fixed distance from both centres, so it is a crossing of the two
    // offset circles.
    int32_t n = Schnitt_BB_Prim(C1M, C2M, rho1 + off1, rho2 + off2, x1, x2);
    if (n < 1) return false;
    TVektor m = n == 1 ? x1 : NearestPoint(x1, x2, ref);
    M = Pt(m.x, m.y, C1M.z);
    T1 = LotpunktKreis(M, C1M, rho1);
    T2 = LotpunktKreis(M, C2M, rho2);
    return true;
}

// --- biarc ----------------------------------------------------------------------

namespace {

// Two arcs joining at J must run in the same direction there; the angle between
// their directions may differ by rounding only.
constexpr Extended kJunctionTolerance = 1e-6L;

// Direction of travel at P on an arc about M swept with the sign of Sweep.
Extended TravelDirection(const TVektor& M, const TVektor& P, Extended Sweep) {
    return GetAngle(M, P) + (Sweep >= 0 ? kPi / 2 : -kPi / 2);
}

// Sweep from From to To about M in the sense in which an arc leaving or
// reaching Tangent-wise at On turns: counter-clockwise when M lies to the left.
Extended SweepWithTangent(const TVektor& From, const TVektor& To, const TVektor& M, const TVektor& On,
                          Extended Tangent) {
    Extended s, c;
    SinCos(Tangent, s, c);
    // Cross product of the tangent and the vector from On to M. With a tangent of 0 degrees and M
    // straight above On it is positive, so M lies to the left.
    bool left = c * (M.y - On.y) - s * (M.x - On.x) > 0;
    return GetArc(From, To, M, !left);
}

}  // namespace

bool Make2TangentArcs(const TVektor& P1, const TVektor& P2, Extended A1, Extended A2, TVektor& J, TVektor& M1,
                      TVektor& M2, Extended& R1, Extended& R2, Extended& Phi1, Extended& Phi2) {
    J = M1 = M2 = TVektor{};
    R1 = R2 = Phi1 = Phi2 = 0;
    TVektor T, C;
    // T is the crossing of the two end tangents and C that of the two normals. Parallel ones leave
    // no finite point, so such ends are refused.
    if (Schnitt_SS_Prim(P1, AddPolar(P1, 1, A1), P2, AddPolar(P2, 1, A2), T) != 1) return false;
    if (Schnitt_SS_Prim(P1, AddPolar(P1, 1, A1 + kPi / 2), P2, AddPolar(P2, 1, A2 - kPi / 2), C) != 1)
        return false;
    Extended a = Abstand(C, P1), g = Abstand(C, P2), l = Abstand(P1, T), o = Abstand(P2, T);
    Extended t = GetDeltaArc(P1, P2, C);
    Extended sn, cs;
    SinCos(t, sn, cs);
    // P1, P2 and C on one line: no pair of this family.
    if (IsNull(sn)) return false;
    Extended v = cs / sn;
    Extended B = g * cs - a, K = a * cs - g, Q = a * a - 2 * a * g * cs + g * g;
    Extended E = 2 * (o * v * (1 - cs) + B);
    Extended U = 2 * o * (l * (1 - cs) + v * K) + Q - 2 * l * v * B;
    Extended W = (2 * o * K - v * Q) * l;
    Extended x1, x2;
    int32_t n = Equ2G(E, U, W, x1, x2);
    if (n == 0) return false;
    Extended r1 = n == 1 ? x1 : (a < g ? x2 : x1);
    // Guards the division that derives the second radius from the first.
    if (IsNull(r1 - l * v)) return false;
    Extended r2 = (r1 * v + l) * o / (r1 - l * v);
    // Each centre lies on the normal at its end point, so both arcs meet the given tangents
    // whatever the radii. A radius can be negative, which is why its size is taken below.
    TVektor m1 = ScaleVektorTo(C, P1, r1), m2 = ScaleVektorTo(C, P2, r2);

    // The arcs join where the two circles touch, on the line of the centres.
    // Only when both circles are one does the junction follow the tangent point T.
    TVektor j;
    Extended dm = Abstand(m1, m2);
    if (IsNull(dm)) {
        j = DrehVektor(GetDeltaArc(P1, T, m1), P1, m1);
    } else {
        TVektor u = Pt((m2.x - m1.x) / dm, (m2.y - m1.y) / dm);
        TVektor ja = AddVektor(m1, MultVektor(std::fabs(r1), u));
        TVektor jb = SubVektor(m1, MultVektor(std::fabs(r1), u));
        // Two points of circle 1 lie on the centre line, and the one that also fits circle 2 is
        // the junction. For radii 2 and 3 with centres 5 apart it is ja; for radii 2 and 5 with
        // centres 3 apart it is jb, which lies 5 from m2.
        j = std::fabs(Abstand(ja, m2) - std::fabs(r2)) <= std::fabs(Abstand(jb, m2) - std::fabs(r2)) ? ja : jb;
    }
    Extended phi1 = SweepWithTangent(P1, j, m1, P1, A1);
    // The second arc is known by its tangent at the end, the first by its tangent at the start,
    // hence the different reference points.
    Extended phi2 = SweepWithTangent(j, P2, m2, P2, A2);
    // Circles of this family may touch with the arcs meeting head-on at J;
    // that is a corner, not a biarc.
    if (std::fabs(GetProperPhi(TravelDirection(m1, j, phi1) - TravelDirection(m2, j, phi2))) > kJunctionTolerance)
        return false;
    // The outputs are filled after the last test, so a refusal leaves them all zero.
    J = Pt(j.x, j.y, P1.z);
    M1 = Pt(m1.x, m1.y, P1.z);
    M2 = Pt(m2.x, m2.y, P1.z);
    R1 = r1;
    R2 = r2;
    Phi1 = phi1;
    Phi2 = phi2;
    return true;
}

// --- ellipses ---------------------------------------------------------------------

void NormEllipse(const TVektor& A1, const TVektor& A2, Extended& RMajor, Extended& RMinor, Extended& Phi) {
    // Just the direction of the longer axis is kept; the shorter one is taken to stand at a right
    // angle to it. With equal lengths A1 counts as the major axis.
    Extended l1 = AbsVektor(A1), l2 = AbsVektor(A2);
    if (l1 >= l2) {
        Kart2Polar(A1, RMajor, Phi);
        RMinor = l2;
    } else {
        Kart2Polar(A2, RMajor, Phi);
        RMinor = l1;
    }
}

int32_t EllWinkelPunkt(Extended Ra, Extended Rb, Extended Angle, TVektor& P) {
    P = TVektor{};
    if (IsNull(Ra) || IsNull(Rb)) return -1;
    Extended s, c;
    SinCos(Angle, s, c);
    // Angle is the true direction seen from the centre, not the ellipse parameter. For Ra = 2, Rb
    // = 1 and 45 degrees r is about 1.265, which gives the point (0.894, 0.894).
    Extended r = Ra * Rb / std::sqrt(Ra * Ra * s * s + Rb * Rb * c * c);
    P = Pt(r * c, r * s);
    return 0;
}

int32_t TangEllipse(Extended Ra, Extended Rb, const TVektor& P, Extended& A, Extended& B, Extended& C) {
    A = B = C = 0;
    if (IsNull(Ra) || IsNull(Rb)) return -1;
    // The tangent at P is x*Px/Ra^2 + y*Py/Rb^2 = 1, which holds for a P on the ellipse. The
    // coefficients are not normalised, so they do not measure distances.
    A = P.x / (Ra * Ra);
    B = P.y / (Rb * Rb);
    C = -1;
    return 0;
}

int32_t KreisAnEllipse(Extended Ra, Extended Rb, const TVektor& P, const TVektor& Q, TVektor& M, Extended& R) {
    M = TVektor{};
    R = 0;
    Extended ta, tb, tc;
    if (TangEllipse(Ra, Rb, P, ta, tb, tc) != 0) return -1;
    // The normal at P runs along the tangent's (A, B).
    Extended a1, b1, c1, a2, b2, c2, x, y;
    Vektor2Ger(P, Pt(P.x + ta, P.y + tb), a1, b1, c1);
    Mittelsenkrechte(P, Q, a2, b2, c2);
    // The circle touches the ellipse at P and passes through Q, so its centre lies on the normal
    // and on the bisector. They are parallel, and the call fails, when Q lies on the tangent at P.
    if (X_GerGer(a1, b1, c1, a2, b2, c2, x, y) != 1) return -1;
    M = Pt(x, y);
    R = Abstand(P, M);
    return 0;
}

bool InEllipse(const TVektor& P, const TVektor& M, const TVektor& A1, const TVektor& A2, Extended Eps) {
    TVektor v = SubVektor(P, M);
    if (AbsVektor(v) < Eps) return true;
    Extended s, t;
    // In the base of the two axes the ellipse becomes the unit circle, so the length of (s, t) is
    // below 1 inside.
    if (!BaseCoordinates(v, A1, A2, s, t)) return false;
    // The tolerance acts at the mean radius.
    Extended c = (AbsVektor(A1) + AbsVektor(A2)) / 2;
    return c * std::hypot(s, t) < c + Eps;
}

Extended EllLotpunkt(Extended& X, Extended& Y, Extended Px, Extended Py, Extended Rx, Extended Ry) {
    X = Y = 0;
    // With a null radius the foot point is given as the centre, and the distance is measured to
    // it.
    if (IsNull(Ry) || IsNull(Rx)) return std::hypot(Px, Py);
    if (IsEqual(1, std::hypot(Px / Rx, Py / Ry))) {
        X = Px;
        Y = Py;
        return 0;
    }
    Extended L = Rx * Rx - Ry * Ry;
    // A point on the X axis is handled apart, because the quartic below divides by Ry*Py.
    if (IsNull(Py)) {
        if (IsNull(Rx - Ry)) {
            X = Px >= 0 ? Rx : -Rx;
            return Px >= 0 ? std::fabs(Rx - Px) : std::fabs(Rx + Px);
        }
        // Up to this distance from the centre the foot leaves the vertex. With radii 5 and 3 the
        // limit is 3.2; Px = 1.6 gives c = 0.5 and the foot (2.5, 2.598), while Px = 4 gives the
        // vertex (5, 0).
        Extended v = L / Rx;
        if (Px > v) {
            X = Rx;
            return std::fabs(Px - Rx);
        }
        if (Px < -v) {
            X = -Rx;
            return std::fabs(Rx + Px);
        }
        Extended c = Rx * Px / L;
        X = Rx * c;
        // The foot has a mirror image below the axis at the same distance; the upper one is
        // reported.
        Y = Ry * std::sqrt(std::max<Extended>(0, 1 - c * c));
        return std::hypot(X - Px, Y);
    }
    Extended k = Ry * Py;
    Extended t[4];
    // The roots t are tangents of half the ellipse parameter, at the points where the distance to
    // (Px, Py) is stationary. The leading 1 and the final -1 have opposite signs, so there are
    // real roots, as the check demands.
    int32_t n = Equ4G(1, 2 * (L + Rx * Px) / k, 0, -2 * (L - Rx * Px) / k, -1, t[0], t[1], t[2], t[3]);
    KV_CHECK(n > 0);
    Extended best = 0;
    for (int32_t i = 0; i < n; ++i) {
        Extended q = 1 + t[i] * t[i];
        Extended x = Rx * (1 - t[i] * t[i]) / q, y = Ry * 2 * t[i] / q;
        Extended d = std::hypot(x - Px, y - Py);
        // The stationary points include the farthest one as well, so the smallest distance has to
        // be searched for.
        if (i == 0 || d < best) {
            best = d;
            X = x;
            Y = y;
        }
    }
    return best;
}

Extended DistEllipse(const TVektor& P, const TVektor& M, const TVektor& A1, const TVektor& A2, TVektor& Lot) {
    Extended ra, rb, phi, x, y;
    NormEllipse(A1, A2, ra, rb, phi);
    TVektor v = ToEllipse(P, M, phi);
    // The search runs in the first quadrant; the signs kept here put the foot back on the side
    // where P lies.
    Extended sx = v.x < 0 ? -1 : 1, sy = v.y < 0 ? -1 : 1;
    Extended d = EllLotpunkt(x, y, std::fabs(v.x), std::fabs(v.y), ra, rb);
    Lot = FromEllipse(Pt(x * sx, y * sy), M, phi);
    return d;
}

TVektor LotpunktEllipse(const TVektor& P, const TVektor& M, const TVektor& A1, const TVektor& A2) {
    TVektor lot;
    DistEllipse(P, M, A1, A2, lot);
    return lot;
}

bool TangenteEllipse(const TVektor& P, const TVektor& M, const TVektor& A1, const TVektor& A2, TVektor& T1,
                     TVektor& T2) {
    T1 = T2 = TVektor{};
    Extended ra, rb, phi;
    NormEllipse(A1, A2, ra, rb, phi);
    // A flat ellipse has no tangent from outside that touches it in one point.
    if (IsNull(ra) || IsNull(rb)) return false;
    TVektor v = ToEllipse(P, M, phi);
    TVektor u1, u2;
    // Dividing by the radii turns the ellipse into the unit circle, and touching survives that
    // scaling. With radii 4 and 2 and P = (8, 0) the circle sees (2, 0), and the points come back
    // as (2, ±1.732).
    if (!TangenteKreis(Pt(v.x / ra, v.y / rb), TVektor{}, 1, u1, u2)) return false;
    T1 = FromEllipse(Pt(u1.x * ra, u1.y * rb), M, phi);
    T2 = FromEllipse(Pt(u2.x * ra, u2.y * rb), M, phi);
    return true;
}

Extended MaxAbstandToEllipse(Extended Ra, Extended Rb, Extended Mx, Extended My, Extended Jx, Extended Jy,
                             Extended X1, Extended X2, Extended R) {
    KV_CHECK(Ra > 0);
    KV_CHECK(Rb > 0);
    KV_CHECK(Rb < Ra);
    KV_CHECK(X1 >= 0 && X1 <= Ra);
    KV_CHECK(X2 >= 0 && X2 <= Ra);
    KV_CHECK(X1 != X2);
    KV_CHECK(InRange(Jx, X1, X2, 0));
    KV_CHECK(Jy >= 0 && Jy <= Rb);
    Extended ex, ey;
    // Starts with the distance of the junction (Jx, Jy) from the ellipse; the extremes found below
    // can just raise it.
    Extended result = EllLotpunkt(ex, ey, Jx, Jy, Ra, Rb);
    // Points of the ellipse where the distance to the arc centre is extreme.
    Extended L = Ra * Ra - Rb * Rb;
    Extended t[4];
    // Same equation as in EllLotpunkt but without dividing by Rb*My, so a centre on the X axis
    // simply lowers the degree and Equ4G copes with it.
    int32_t n = Equ4G(Rb * My, 2 * (L + Ra * Mx), 0, -2 * (L - Ra * Mx), -Rb * My, t[0], t[1], t[2], t[3]);
    Extended lo = std::min(X1, X2), hi = std::max(X1, X2);
    for (int32_t i = 0; i < n; ++i) {
        Extended x = Ra, y = 0;
        if (std::fabs(t[i]) >= 1e-12L) {
            Extended q = 1 + t[i] * t[i];
            x = Ra * (1 - t[i] * t[i]) / q;
            y = Rb * 2 * t[i] / q;
        }
        // Counts extremes in the upper half strictly between X1 and X2; the two ends themselves
        // are left out.
        if (y >= 0 && x > lo && x < hi) result = std::max(result, std::fabs(std::hypot(x - Mx, y - My) - R));
    }
    return result;
}

int32_t FastEllipse(Extended Ra, Extended Rb, Extended Eps, const TVektor& P1, const TVektor& P2, TVektor& J,
                    TVektor& M1, TVektor& M2, Extended& R1, Extended& R2) {
    J = M1 = M2 = TVektor{};
    R1 = R2 = 0;
    int32_t sx1 = Sign(P1.x), sx2 = Sign(P2.x), sy1 = Sign(P1.y), sy2 = Sign(P2.y);
    // A point on an axis has sign 0 and takes over the side of the other point, so (5, 0) and (0,
    // 3) both count as first quadrant.
    if (sx1 == 0) sx1 = sx2;
    if (sx2 == 0) sx2 = sx1;
    if (sy1 == 0) sy1 = sy2;
    if (sy2 == 0) sy2 = sy1;
    if (sx1 != sx2 || sy1 != sy2) throw EGeometricError("ellipse points not in same quadrants");
    const Extended sx = sx1 < 0 ? -1 : 1, sy = sy1 < 0 ? -1 : 1;
    // The iteration is symmetric in the two points, so they keep their order.
    const TVektor q1 = Pt(std::fabs(P1.x), std::fabs(P1.y)), q2 = Pt(std::fabs(P2.x), std::fabs(P2.y));

    Extended a1, b1, c1, a2, b2, c2, x, y;
    TangEllipse(Ra, Rb, q1, a1, b1, c1);
    TangEllipse(Ra, Rb, q2, a2, b2, c2);
    // The search for the junction starts where the two tangents cross. For radii 5 and 3 with the
    // ends (5, 0) and (0, 3) that is (5, 3).
    if (X_GerGer(a1, b1, c1, a2, b2, c2, x, y) != 1) return -1;
    TVektor j = Pt(x, y), m1, m2;
    Extended r1 = 0, r2 = 0;
    int32_t result = 0;
    Extended lastMove = std::numeric_limits<Extended>::infinity();
    // Each step must shrink the move; the cap only guards against a tolerance
    // that can never be met.
    for (int step = 0; step < 1000; ++step) {
        Extended la, lb, lc, ex1, ey1, ex2, ey2;
        // The ray from the centre through j meets the ellipse at e, and the line's other crossing
        // lies on the opposite side. The quadrant test picks the right one.
        Pts2Ger(0, 0, j.x, j.y, la, lb, lc);
        if (X_EllGer(Ra, Rb, la, lb, lc, ex1, ey1, ex2, ey2) != 2) {
            result = -2;
            break;
        }
        auto inQuadrant = [&](Extended ex, Extended ey) { return Sign(ex) == Sign(j.x) && Sign(ey) == Sign(j.y); };
        TVektor e;
        if (inQuadrant(ex1, ey1)) e = Pt(ex1, ey1);
        else if (inQuadrant(ex2, ey2)) e = Pt(ex2, ey2);
        else {
            result = -3;
            break;
        }
        // The circles pass through that crossing: J itself lies on both
        // tangents, and no circle touching at P1 passes through it.
        if (KreisAnEllipse(Ra, Rb, q1, e, m1, r1) != 0) {
            result = -5;
            break;
        }
        if (KreisAnEllipse(Ra, Rb, q2, e, m2, r2) != 0) {
            result = -6;
            break;
        }
        TVektor s1, s2;
        int32_t n = Schnitt_BB_Prim(m1, m2, r1, r2, s1, s2);
        // Both circles pass through e. If they merely touch, that point is the junction and the
        // iteration is over; without any crossing j keeps its last value.
        if (n < 2) {
            if (n == 1) j = s1;
            break;
        }
        TVektor next = NearestPoint(s1, s2, j);
        Extended move = Abstand(next, j);
        KV_CHECK(move < lastMove);
        lastMove = move;
        j = next;
        if (move < Eps) break;
    }
    // Undoes the mirroring into the first quadrant. Codes from -2 downwards still arrive here, so
    // the outputs then hold the state of the last step, whereas -1 leaves them zero.
    auto back = [&](const TVektor& v) { return Pt(v.x * sx, v.y * sy); };
    J = back(j);
    M1 = back(m1);
    M2 = back(m2);
    R1 = r1;
    R2 = r2;
    return result;
}

}  // namespace kv
