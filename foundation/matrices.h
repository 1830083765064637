// Single-precision 4x4 matrices: the drawing matrix of contour elements and the
// working-plane frames of the simulator. Points are row vectors multiplied from
// the left (v' = v*M), so a translation sits in row 3; element (i, j) is M[4*i + j].
// Sums and products are formed in Extended and stored as singles.
#pragma once

#include <array>

namespace kv {

using TVector3 = std::array<float, 3>;
using TVector4 = std::array<float, 4>;
using TMatrix4 = std::array<float, 16>;

extern const TMatrix4 IdentityMatrix4;
extern const TMatrix4 ZeroMatrix4;

void CopyVector3(const TVector3& Src, TVector3& Dst);
void CopyVector4(const TVector4& Src, TVector4& Dst);
// Out = V*M; Out may be V.
void TransformVector4(const TVector4& V, const TMatrix4& M, TVector4& Out);
// 3x3 determinant, arguments row by row.
float MatrixDet3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3);
float MatrixDet4(const TMatrix4& M);     // cofactor expansion along row 0
void AdjointMatrix4(TMatrix4& M);         // M replaced by its adjugate
void ScaleMatrix4(TMatrix4& M, float F);
// M replaced by its inverse; a singular M (determinant rounds to 0) becomes the identity.
void InvertMatrix4(TMatrix4& M);
// C = A*B; C may be A or B.
void MultiplyMatrix4(const TMatrix4& A, const TMatrix4& B, TMatrix4& C);
// Counter-clockwise turns about X, Y and Z by the angle of sine S and cosine C.
void RotationMatrixX(TMatrix4& M, float S, float C);
void RotationMatrixY(TMatrix4& M, float S, float C);
void RotationMatrixZ(TMatrix4& M, float S, float C);
void TranslationMatrix(const TVector3& V, TMatrix4& M);  // identity with row 3 = (V, 1)

}  // namespace kv
