// Vector, matrix and plane routines for the graphics back ends, the sound
// module and the model module: float/double matrix conversion, identity,
// product, transpose, inverse, the camera matrices of the 3D set-up
// (left-handed look-at, perspective, orthographic, viewport), planes and
// small vector operations. Matrices are row-major and points are row
// vectors multiplied on the left (v x M), so the translation is in row 3.
//
// Callers: graphics back ends, sound, models.
// Bad input: the inverses and projections return -1 and leave out
// unchanged on a singular or degenerate input; NormalizeVector3F,
// GetVectorLength3F and MakePlaneFromPointNormalD return fixed values for
// (near) zero vectors; NormalizeVectorD and the look-at matrix do not check.
// Threading: reentrant; nothing allocates, logs or keeps state.
#pragma once
#include "core/base_functions.h"

namespace DuZiz {

struct Vector3F { float x, y, z; };
struct Vector3D { double x, y, z; };
struct Matrix4F { float m[4][4]; };
struct Matrix4D { double m[4][4]; };
struct PlaneD { double a, b, c, d; };

int WidenMatrixToDouble(Matrix4D* out, const Matrix4F* in);
int NarrowMatrixToFloat(Matrix4F* out, const Matrix4D* in);
int SetIdentityMatrix(Matrix4F* out);
int SetIdentityMatrixD(Matrix4D* out);
int MultiplyMatrix4F(Matrix4F* out, const Matrix4F* a, const Matrix4F* b);
int MultiplyMatrixD(Matrix4D* out, const Matrix4D* a, const Matrix4D* b);
int TransposeMatrix4F(Matrix4F* out, const Matrix4F* in);
int InvertMatrixF(Matrix4F* out, const Matrix4F* in);
int InvertMatrix4D(Matrix4D* out, const Matrix4D* in);
int MakeLookAtMatrixD(Matrix4D* out, const Vector3D* eye, const Vector3D* target, const Vector3D* up);
int MakePerspectiveMatrixD(Matrix4D* out, double fov, double nearZ, double farZ, double aspect);
int MakeOrthoMatrixD(Matrix4D* out, double size, double nearZ, double farZ, double aspect);
int SetViewportMatrixD(Matrix4D* out, double cx, double cy, double width, double height);
int MakePlaneFromPointNormalD(PlaneD* out, const Vector3D* point, const Vector3D* normal);
int NormalizeVectorD(Vector3D* out, const Vector3D* in);
int SubtractVectorD(Vector3D* out, const Vector3D* a, const Vector3D* b);
int CrossVectorD(Vector3D* out, const Vector3D* a, const Vector3D* b);
float DotVectorF(const Vector3F* a, const Vector3F* b);
int TransformPoint3F(Vector3F* out, const Vector3F* v, const Matrix4F* m);
int TransformDirection3F(Vector3F* out, const Vector3F* v, const Matrix4F* m);
int TransformPoint4D(Vector3D* outXyz, double* outW, const Vector3D* v, double w, const Matrix4D* m);
Vector3F* NormalizeVector3F(Vector3F* out, Vector3F v);
float GetVectorLength3F(Vector3F v);
int NormalizeAndClipRect(IntRect* rect, const IntRect* bound);

} // namespace DuZiz
