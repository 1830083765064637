/*
 * Does the matrix arithmetic for row vectors, widening each float before it is multiplied and
 * rounding when a result is stored. Inversion builds on the other routines: 3x3 minors give the
 * determinant and the adjugate, and the adjugate divided by the determinant is the inverse.
 * Results that depend on several input elements are collected in a local array first, so input and
 * output may be the same object. The rotation and translation builders overwrite the whole matrix.
 */
#include "foundation/matrices.h"

#include <cmath>

#include "foundation/sysutils.h"

namespace kv {

const TMatrix4 IdentityMatrix4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const TMatrix4 ZeroMatrix4 = {};

namespace {

// Below this the determinant of a single-precision matrix is zero.
constexpr Extended kSingularDet = 1e-100L;

inline Extended E(float v) { return static_cast<Extended>(v); }
inline float At(const TMatrix4& M, int i, int j) { return M[4 * i + j]; }

// Expands down the first column, a1, b1, c1, with signs +, -, +.
Extended Det3(Extended a1, Extended a2, Extended a3, Extended b1, Extended b2, Extended b3, Extended c1,
              Extended c2, Extended c3) {
    return a1 * (b2 * c3 - b3 * c2) - b1 * (a2 * c3 - a3 * c2) + c1 * (a2 * b3 - a3 * b2);
}

// Minor of element (i, j): the 3x3 determinant without row i and column j.
float Minor(const TMatrix4& M, int i, int j) {
    float m[9];
    int k = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == i) continue;
        for (int c = 0; c < 4; ++c) {
            if (c == j) continue;
            // Kept elements are packed row by row, the order MatrixDet3 expects.
            m[k++] = At(M, r, c);
        }
    }
    return MatrixDet3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

}  // namespace

void CopyVector3(const TVector3& Src, TVector3& Dst) { Dst = Src; }
void CopyVector4(const TVector4& Src, TVector4& Dst) { Dst = Src; }

void TransformVector4(const TVector4& V, const TMatrix4& M, TVector4& Out) {
    TVector4 r;
    for (int j = 0; j < 4; ++j) {
        Extended s = 0;
        for (int i = 0; i < 4; ++i) s += E(V[i]) * E(At(M, i, j));
        r[j] = static_cast<float>(s);
    }
    Out = r;
}

float MatrixDet3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3) {
    return static_cast<float>(Det3(a1, a2, a3, b1, b2, b3, c1, c2, c3));
}

float MatrixDet4(const TMatrix4& M) {
    Extended d = 0;
    for (int j = 0; j < 4; ++j) {
        Extended cof = E(Minor(M, 0, j));
        // Signs alternate +, -, +, - along row 0. Each minor has already been rounded to single
        // precision.
        d += (j % 2 == 0 ? 1 : -1) * E(At(M, 0, j)) * cof;
    }
    return static_cast<float>(d);
}

void AdjointMatrix4(TMatrix4& M) {
    TMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float m = Minor(M, i, j);
            // Row and column are swapped here, and M stays untouched until the end because Minor
            // still reads it.
            r[4 * j + i] = (i + j) % 2 == 0 ? m : -m;  // transposed cofactor
        }
    M = r;
}

void ScaleMatrix4(TMatrix4& M, float F) {
    for (float& v : M) v = static_cast<float>(E(v) * E(F));
}

void InvertMatrix4(TMatrix4& M) {
    // Must be taken before AdjointMatrix4 overwrites M. For the diagonal 2, 2, 2, 1 it is 8; the
    // first adjugate element is 4, and 4/8 gives 0.5.
    float d = MatrixDet4(M);
    // The smallest nonzero float is far above this limit, so only a determinant stored as exactly
    // 0 gets here.
    if (std::fabs(E(d)) < kSingularDet) {
        M = IdentityMatrix4;
        return;
    }
    AdjointMatrix4(M);
    ScaleMatrix4(M, static_cast<float>(1 / E(d)));
}

// With row vectors v*(A*B) equals (v*A)*B, so A acts first and B second.
void MultiplyMatrix4(const TMatrix4& A, const TMatrix4& B, TMatrix4& C) {
    TMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            Extended s = 0;
            for (int k = 0; k < 4; ++k) s += E(At(A, i, k)) * E(At(B, k, j));
            r[4 * i + j] = static_cast<float>(s);
        }
    C = r;
}

// With S = 1 and C = 0 the Y axis goes to Z. S and C are used as given, so a pair off the unit
// circle also scales.
void RotationMatrixX(TMatrix4& M, float S, float C) {
    M = ZeroMatrix4;
    M[0] = 1;
    M[5] = C;
    M[6] = S;
    M[9] = -S;
    M[10] = C;
    M[15] = 1;
}

// The signs sit opposite to those of X and Z, since a positive turn about Y takes Z to X.
void RotationMatrixY(TMatrix4& M, float S, float C) {
    M = ZeroMatrix4;
    M[0] = C;
    M[2] = -S;
    M[5] = 1;
    M[8] = S;
    M[10] = C;
    M[15] = 1;
}

void RotationMatrixZ(TMatrix4& M, float S, float C) {
    M = ZeroMatrix4;
    M[0] = C;
    M[1] = S;
    M[4] = -S;
    M[5] = C;
    M[10] = 1;
    M[15] = 1;
}

// Moves only vectors whose fourth component is not 0: with V = (10, 0, 0), (1, 2, 3, 1) becomes
// (11, 2, 3, 1).
void TranslationMatrix(const TVector3& V, TMatrix4& M) {
    M = IdentityMatrix4;
    M[12] = V[0];
    M[13] = V[1];
    M[14] = V[2];
}

}  // namespace kv
