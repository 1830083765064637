// 4x4 single-precision matrices with row vectors; expected inverses and
// determinants come from numpy.linalg (float64), compared at single precision.
#include "foundation/geobase.h"
#include "foundation/matrices.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kv;

namespace {

// The tolerance is absolute, so callers must choose eps to suit the size of the entries they
// compare.
void ExpectMatrixNear(const TMatrix4& a, const TMatrix4& b, float eps) {
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(a[k], b[k], eps);
    }
}

// Element 4 * i + j is row i, column j. The result is a separate matrix, so no entry is read after
// it was overwritten.
TMatrix4 Transposed(const TMatrix4& m) {
    TMatrix4 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t[4 * j + i] = m[4 * i + j];
    return t;
}

// Axes 1, 2 and 3 are X, Y and Z; another number matches no branch and returns m as it was
// declared. Sine and cosine are worked out in Extended and narrowed to float only for the matrix.
TMatrix4 Rotation(int axis, Extended angle) {
    Extended s, c;
    SinCos(angle, s, c);
    TMatrix4 m;
    if (axis == 1) RotationMatrixX(m, static_cast<float>(s), static_cast<float>(c));
    if (axis == 2) RotationMatrixY(m, static_cast<float>(s), static_cast<float>(c));
    if (axis == 3) RotationMatrixZ(m, static_cast<float>(s), static_cast<float>(c));
    return m;
}

}  // namespace

// Rows count from 0, so the shift sits in the last one. With a row vector, (1,0,0,1) picks row 0
// plus row 3: (1+5, 6, 7, 1). With w = 0 row 3 drops out.
TEST(Matrices, TranslationSitsInRowThree) {
    TMatrix4 t;
    TranslationMatrix({5, 6, 7}, t);
    TVector4 out;
    TransformVector4({1, 0, 0, 1}, t, out);
    EXPECT_EQ(out, (TVector4{6, 6, 7, 1}));
    TransformVector4({1, 0, 0, 0}, t, out);  // a direction (w = 0) does not move
    EXPECT_EQ(out, (TVector4{1, 0, 0, 0}));
    TVector4 v{1, 2, 3, 1};
    TransformVector4(v, t, v);  // output may be the input
    EXPECT_EQ(v, (TVector4{6, 8, 10, 1}));
    TVector3 a{1, 2, 3}, b{};
    CopyVector3(a, b);
    EXPECT_EQ(b, a);
    TVector4 c{}, d{1, 2, 3, 4};
    CopyVector4(d, c);
    EXPECT_EQ(c, d);
}

// The rotations turn counter-clockwise about their axis, as DrehVektor3D does.
TEST(Matrices, RotationsAgreeWithDrehVektor3D) {
    const TVektor p = Vektor(1, 2, 3);
    for (int axis = 1; axis <= 3; ++axis) {
        for (Extended a : {0.3L, kPi / 2, -2.0L}) {
            SCOPED_TRACE(::testing::Message() << "axis " << axis << " angle " << static_cast<double>(a));
            TVector4 out;
            TransformVector4({1, 2, 3, 1}, Rotation(axis, a), out);
            TVektor q = DrehVektor3D(axis, a, p);
            EXPECT_NEAR(out[0], static_cast<float>(q.x), 1e-6);
            EXPECT_NEAR(out[1], static_cast<float>(q.y), 1e-6);
            EXPECT_NEAR(out[2], static_cast<float>(q.z), 1e-6);
            // A rotation has no shift and no projective part, so w must come through as exactly 1.
            EXPECT_EQ(out[3], 1);
        }
    }
    TVector4 out;
    // This holds only if the cosine of the quarter turn is exactly 0 in the matrix; a tiny
    // remainder, as a rounded pi / 2 commonly gives, would fail the exact comparison.
    TransformVector4({1, 0, 0, 1}, Rotation(3, kPi / 2), out);
    EXPECT_EQ(out, (TVector4{0, 1, 0, 1}));  // exact at quarter turns
}

// The transpose gives the expected inverse without a table of numbers.
TEST(Matrices, InverseOfARotationIsItsTranspose) {
    for (int axis = 1; axis <= 3; ++axis) {
        SCOPED_TRACE(axis);
        TMatrix4 r = Rotation(axis, 0.7L);
        TMatrix4 inv = r;
        InvertMatrix4(inv);
        ExpectMatrixNear(inv, Transposed(r), 1e-6f);
    }
    TMatrix4 r;
    // A product of rotations is again a rotation, so the transpose still serves; turning about all
    // three axes also fills entries that are zero in a single turn.
    MultiplyMatrix4(Rotation(1, 0.4L), Rotation(2, -1.1L), r);
    MultiplyMatrix4(r, Rotation(3, 2.5L), r);
    TMatrix4 inv = r;
    InvertMatrix4(inv);
    ExpectMatrixNear(inv, Transposed(r), 1e-6f);
}

// InvertMatrix4 reports nothing when there is no inverse: identity comes back, just as for an
// identity input. A caller who must tell the two apart has to look at the determinant.
TEST(Matrices, SingularMatrixInvertsToIdentity) {
    TMatrix4 m = {1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 5, 6, 7, 1};  // two equal rows
    EXPECT_EQ(MatrixDet4(m), 0);
    InvertMatrix4(m);
    EXPECT_EQ(m, IdentityMatrix4);
    TMatrix4 z = ZeroMatrix4;
    InvertMatrix4(z);
    EXPECT_EQ(z, IdentityMatrix4);
    // Tiny but not zero in single precision still inverts.
    TMatrix4 s = IdentityMatrix4;
    ScaleMatrix4(s, 1e-10f);
    // The scaling reached all 16 entries, so the corner is set back to 1. The determinant is then
    // about 1e-30, which float still holds as a normal number; with 1e-10 in the corner it would
    // be 1e-40, below that range.
    s[15] = 1;
    InvertMatrix4(s);
    EXPECT_NEAR(s[0], 1e10f, 1e4f);
}

// Expected values: numpy.linalg.inv and numpy.linalg.det in float64.
TEST(Matrices, InverseAndDeterminantAgainstNumpy) {
    struct Case { TMatrix4 m; double det; TMatrix4 inv; };
    const Case kCases[] = {
        {{2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, -2, 3, 1},
         25.000000000000007,
         {0.48f, 0.04f, -0.12f, 0, -0.16f, 0.32f, 0.04f, 0, 0.04f, -0.08f, 0.24f, 0, -2.84f, 0.68f, -0.04f, 1}},
        {{1, 2, 3, 4, 0, 1, 2, 3, 1, 0, 1, 2, 2, 1, 0, 1.5f},
         5.000000000000001,
         {0.5f, -1, 0.5f, 0, 0.2f, 0.2f, -1, 0.4f, 1.1f, -1.4f, 0.5f, -0.8f, -0.8f, 1.2f, 0, 0.4f}},
        {{0.5f, -1.25f, 2, 0.75f, 3, 0.25f, -1, 2, -2, 1, 0.5f, -0.5f, 1, 1, 1, 1},
         -9.093749999999998,
         {-0.302405498f, -0.426116838f, -0.900343643f, 0.628865979f, -0.384879725f, -0.178694158f,
          -0.0549828179f, 0.618556701f, 0.12371134f, -0.371134021f, -0.268041237f, 0.515463918f,
          0.563573883f, 0.975945017f, 1.2233677f, -0.762886598f}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.det);
        // The tolerance is relative to the determinant; fabs keeps it positive for the third case,
        // whose determinant is negative.
        EXPECT_NEAR(MatrixDet4(c.m), c.det, 1e-5 * std::fabs(c.det));
        TMatrix4 inv = c.m;
        InvertMatrix4(inv);
        ExpectMatrixNear(inv, c.inv, 2e-6f);
        // The adjugate is det * inverse.
        TMatrix4 adj = c.m;
        AdjointMatrix4(adj);
        TMatrix4 scaled = c.inv;
        ScaleMatrix4(scaled, static_cast<float>(c.det));
        // The entries are the inverse times the determinant, up to 25 * 2.84 = 71 in the first
        // case, so the tolerance is ten times wider than for the inverse.
        ExpectMatrixNear(adj, scaled, 2e-5f);
        TMatrix4 one;
        // This checks the computed inverse against the input itself, independent of the table.
        MultiplyMatrix4(c.m, inv, one);
        ExpectMatrixNear(one, IdentityMatrix4, 2e-6f);
    }
    // Expanded along 1, 2, 3: 1*(0-24) - 2*(0-20) + 3*(0-5) = -24 + 40 - 15 = 1.
    EXPECT_EQ(MatrixDet3(1, 2, 3, 0, 1, 4, 5, 6, 0), 1);
}

TEST(Matrices, MultiplyMayWriteIntoAnInput) {
    const TMatrix4 a = {1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 1, 2, 3, 1};
    const TMatrix4 b = {2, 0, 0, 0, 1, 1, 0, 0, 0, 5, 1, 0, -1, -2, -3, 1};
    TMatrix4 c;
    MultiplyMatrix4(a, b, c);
    // Row 0 of a times b: 1*(2,0,0,0) + 2*(1,1,0,0) = (4, 2, 0, 0).
    EXPECT_EQ(c[0], 4);
    EXPECT_EQ(c[1], 2);
    // Row 3: (1,2,3,1)*b = (2+2-1, 2+15-2, 3-3, 1) = (3, 15, 0, 1).
    EXPECT_EQ(c[12], 3);
    EXPECT_EQ(c[13], 15);
    EXPECT_EQ(c[14], 0);
    TMatrix4 intoA = a;
    MultiplyMatrix4(intoA, b, intoA);
    EXPECT_EQ(intoA, c);
    TMatrix4 intoB = b;
    // Row 2 of a is (4,0,1,0), so c[8] = 4*2 + 0 = 8. Writing straight into b row by row would
    // already have turned that 2 into 4 and give 16.
    MultiplyMatrix4(a, intoB, intoB);
    EXPECT_EQ(intoB, c);
    TMatrix4 sq = a, expect;
    MultiplyMatrix4(a, a, expect);
    MultiplyMatrix4(sq, sq, sq);
    EXPECT_EQ(sq, expect);
    // Row vectors: translating then rotating is T*R.
    TMatrix4 t, tr;
    TranslationMatrix({1, 0, 0}, t);
    MultiplyMatrix4(t, Rotation(3, kPi / 2), tr);
    TVector4 out;
    // The origin moves to (1,0,0) and then turns to (0,1,0). In the order R*T the turn would leave
    // it in place and the result would be (1,0,0).
    TransformVector4({0, 0, 0, 1}, tr, out);
    EXPECT_EQ(out, (TVector4{0, 1, 0, 1}));
}
