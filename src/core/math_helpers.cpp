// Vector, matrix and plane helpers.
#include "core/math_helpers.h"
#include <cmath>

namespace DuZiz {
namespace {

// The sums are gathered in a local matrix and copied out at the end, so out may be the same matrix
// as a or b. Writing straight to out would overwrite factors that later sums still read.
template <class T>
void Product(T out[4][4], const T a[4][4], const T b[4][4]) {
    T r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Row i of a meets column j of b, so with row vectors the product applies a first and
            // b second.
            T s = 0;
            for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
            r[i][j] = s;
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = r[i][j];
}

// Determinant of the 3 x 3 minor that leaves out row `skipRow` and column
// `skipCol`.
template <class T>
T Minor(const T m[4][4], int skipRow, int skipCol) {
    // r and c list the rows and columns that stay, in ascending order, which the sign pattern in
    // Invert relies on. Leaving out row 1 gives r = {0, 2, 3}.
    int r[3], c[3];
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != skipRow) r[n++] = i;
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != skipCol) c[n++] = i;
    return m[r[0]][c[0]] * (m[r[1]][c[1]] * m[r[2]][c[2]] - m[r[1]][c[2]] * m[r[2]][c[1]]) -
           m[r[0]][c[1]] * (m[r[1]][c[0]] * m[r[2]][c[2]] - m[r[1]][c[2]] * m[r[2]][c[0]]) +
           m[r[0]][c[2]] * (m[r[1]][c[0]] * m[r[2]][c[1]] - m[r[1]][c[1]] * m[r[2]][c[0]]);
}

// Inverts by cofactors: the transposed cofactor matrix divided by the determinant. All cofactors
// are computed before out is written, so out may be the same matrix as in.
template <class T>
int Invert(T out[4][4], const T in[4][4], T threshold) {
    T cof[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cof[i][j] = (((i + j) & 1) ? -1 : 1) * Minor(in, i, j);
    // Expansion along row 0 reuses the cofactors already computed.
    T det = 0;
    for (int j = 0; j < 4; ++j) det += in[0][j] * cof[0][j];
    // The limit is absolute, not relative to the size of the elements: a uniform scale of 0.001
    // has determinant 1e-9 and is refused, although it has an inverse.
    if (det > -threshold && det < threshold) return -1;
    // The swapped indices cof[j][i] do the transposing.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = cof[j][i] / det;
    return 0;
}

template <class T>
void Identity(T m[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1 : 0;
}

double Dot(const Vector3D& a, const Vector3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

} // namespace

int WidenMatrixToDouble(Matrix4D* out, const Matrix4F* in) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = in->m[i][j];
    return 0;
}

// Each element is rounded to float, so widening the result again need not give back the original
// doubles.
int NarrowMatrixToFloat(Matrix4F* out, const Matrix4D* in) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = float(in->m[i][j]);
    return 0;
}

int SetIdentityMatrix(Matrix4F* out) { Identity(out->m); return 0; }
int SetIdentityMatrixD(Matrix4D* out) { Identity(out->m); return 0; }

int MultiplyMatrix4F(Matrix4F* out, const Matrix4F* a, const Matrix4F* b) {
    if (out) Product(out->m, a->m, b->m);
    return 0;
}

int MultiplyMatrixD(Matrix4D* out, const Matrix4D* a, const Matrix4D* b) {
    if (out) Product(out->m, a->m, b->m);
    return 0;
}

// The local copy allows a transpose in place; without it, elements below the diagonal would be
// read after they were overwritten.
int TransposeMatrix4F(Matrix4F* out, const Matrix4F* in) {
    Matrix4F t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t.m[i][j] = in->m[j][i];
    *out = t;
    return 0;
}

// The f suffix matters: the threshold has to have the element type, or the template argument T
// could not be deduced.
int InvertMatrixF(Matrix4F* out, const Matrix4F* in) { return Invert(out->m, in->m, 1e-7f); }
int InvertMatrix4D(Matrix4D* out, const Matrix4D* in) { return Invert(out->m, in->m, 1e-7); }

// Builds a world-to-camera matrix whose columns 0 to 2 are the camera's right, up and forward
// axes. eye and target must differ and up must not be parallel to the view direction, or a zero
// vector gets normalised.
int MakeLookAtMatrixD(Matrix4D* out, const Vector3D* eye, const Vector3D* target, const Vector3D* up) {
    Vector3D f = {target->x - eye->x, target->y - eye->y, target->z - eye->z};
    // up x f gives the right axis and f x r the true up axis, so the given up need not be
    // perpendicular to the view. Looking along +z with up = +y gives r = +x and u = +y.
    Vector3D r = {f.z * up->y - f.y * up->z, f.x * up->z - f.z * up->x, f.y * up->x - f.x * up->y};
    Vector3D u = {r.z * f.y - r.y * f.z, r.x * f.z - r.z * f.x, r.y * f.x - r.x * f.y};
    NormalizeVectorD(&r, &r);
    NormalizeVectorD(&u, &u);
    NormalizeVectorD(&f, &f);
    const double rv[3] = {r.x, r.y, r.z}, uv[3] = {u.x, u.y, u.z}, fv[3] = {f.x, f.y, f.z};
    for (int i = 0; i < 3; ++i) {
        out->m[i][0] = rv[i];
        out->m[i][1] = uv[i];
        out->m[i][2] = fv[i];
        out->m[i][3] = 0;
    }
    // Row 3 moves the eye to the origin, measured along the camera axes.
    out->m[3][0] = -Dot(r, *eye);
    out->m[3][1] = -Dot(u, *eye);
    out->m[3][2] = -Dot(f, *eye);
    out->m[3][3] = 1;
    return 0;
}

// fov is the full vertical angle in radians, and a negative aspect selects 0.75. aspect is height
// over width, as it scales x down relative to y.
int MakePerspectiveMatrixD(Matrix4D* out, double fov, double nearZ, double farZ, double aspect) {
    if (aspect < 0) aspect = 0.75;
    double s, c;
    SinCosDouble(&s, &c, fov / 2);
    // Both divisors are tested before out is cleared, so a refused call leaves it as it was.
    if (std::fabs(farZ - nearZ) < 1e-4 || std::fabs(s) < 1e-4) return -1;
    *out = Matrix4D{};
    // The cotangent of the half angle: a fov of 90 degrees gives 1 for y and, at aspect 0.75, 0.75
    // for x.
    out->m[1][1] = c / s;
    out->m[0][0] = out->m[1][1] * aspect;
    // With the division by w, these two terms map z = nearZ to 0 and z = farZ to 1.
    out->m[2][2] = farZ / (farZ - nearZ);
    out->m[3][2] = -nearZ * farZ / (farZ - nearZ);
    // Copies the view depth z into w for the later perspective division.
    out->m[2][3] = 1;
    return 0;
}

int MakeOrthoMatrixD(Matrix4D* out, double size, double nearZ, double farZ, double aspect) {
    if (aspect < 0) aspect = 0.75;
    if (std::fabs(nearZ - farZ) < 1e-4) return -1;
    *out = Matrix4D{};
    out->m[1][1] = 2 / size;
    // size is the visible height, and size / aspect the width: 480 at 0.75 gives 640, so x is
    // scaled by 2 / 640.
    out->m[0][0] = 2 / (size / aspect);
    out->m[2][2] = 1 / (farZ - nearZ);
    // Together with the scale in row 2 this takes nearZ to 0 and farZ to 1; w stays 1.
    out->m[3][2] = nearZ / (nearZ - farZ);
    out->m[3][3] = 1;
    return 0;
}

int SetViewportMatrixD(Matrix4D* out, double cx, double cy, double width, double height) {
    *out = Matrix4D{};
    out->m[0][0] = width * 0.5;
    // The minus sign turns y over: clip y = 1 lands at cy - height / 2, the top of a screen whose
    // y grows downwards.
    out->m[1][1] = -height * 0.5;
    out->m[2][2] = 1;
    out->m[3][3] = 1;
    out->m[3][0] = cx;
    out->m[3][1] = cy;
    return 0;
}

int MakePlaneFromPointNormalD(PlaneD* out, const Vector3D* point, const Vector3D* normal) {
    double n2 = Dot(*normal, *normal);
    // The test is on the squared length, so it catches normals shorter than about 3.2e-5, and the
    // call still returns 0.
    if (n2 < 1e-9) {
        *out = PlaneD{-1, -1, -1, -1};
        return 0;
    }
    double len = SqrtDouble(n2);
    out->a = normal->x / len;
    out->b = normal->y / len;
    out->c = normal->z / len;
    // Chosen so that a*x + b*y + c*z + d is 0 on the plane: normal (0, 2, 0) through (5, 3, 1)
    // gives (0, 1, 0, -3).
    out->d = -(out->a * point->x + out->b * point->y + out->c * point->z);
    return 0;
}

// The new vector is complete before it is assigned, so out may equal in, as the look-at matrix
// does it.
int NormalizeVectorD(Vector3D* out, const Vector3D* in) {
    double len = SqrtDouble(Dot(*in, *in));
    *out = Vector3D{in->x / len, in->y / len, in->z / len};
    return 0;
}

int SubtractVectorD(Vector3D* out, const Vector3D* a, const Vector3D* b) {
    *out = Vector3D{a->x - b->x, a->y - b->y, a->z - b->z};
    return 0;
}

int CrossVectorD(Vector3D* out, const Vector3D* a, const Vector3D* b) {
    *out = Vector3D{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return 0;
}

float DotVectorF(const Vector3F* a, const Vector3F* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// Takes w as 1, so row 3 is added, and does not compute the resulting w; a projection needs
// TransformPoint4D.
int TransformPoint3F(Vector3F* out, const Vector3F* v, const Matrix4F* m) {
    Vector3F r;
    r.x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0] + m->m[3][0];
    r.y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1] + m->m[3][1];
    r.z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2] + m->m[3][2];
    *out = r;
    return 0;
}

// Leaves out row 3, so a translation has no effect on directions.
int TransformDirection3F(Vector3F* out, const Vector3F* v, const Matrix4F* m) {
    Vector3F r;
    r.x = v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0];
    r.y = v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1];
    r.z = v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2];
    *out = r;
    return 0;
}

int TransformPoint4D(Vector3D* outXyz, double* outW, const Vector3D* v, double w, const Matrix4D* m) {
    double in[4] = {v->x, v->y, v->z, w}, r[4];
    for (int j = 0; j < 4; ++j) r[j] = in[0] * m->m[0][j] + in[1] * m->m[1][j] + in[2] * m->m[2][j] + in[3] * m->m[3][j];
    *outXyz = Vector3D{r[0], r[1], r[2]};
    *outW = r[3];
    return 0;
}

// v is a copy, so out may point to the vector passed in.
Vector3F* NormalizeVector3F(Vector3F* out, Vector3F v) {
    float n2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (n2 < 1e-7f) {
        *out = Vector3F{-1, -1, -1};
        return out;
    }
    float len = SqrtFloat(n2);
    *out = Vector3F{v.x / len, v.y / len, v.z / len};
    return out;
}

// Shares its limit with NormalizeVector3F: the length is 0 just where that function gives its
// fixed vector.
float GetVectorLength3F(Vector3F v) {
    float n2 = v.x * v.x + v.y * v.y + v.z * v.z;
    return n2 < 1e-7f ? 0.0f : SqrtFloat(n2);
}

int NormalizeAndClipRect(IntRect* rect, const IntRect* bound) { return ClampRectIntoRect(rect, bound); }

} // namespace DuZiz
