// Vector, matrix and plane helpers.
#include "core/math_helpers.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace DuZiz;

static const double kPi = 3.14159265358979323846;

namespace {

// An affine matrix for row vectors: the last column is 0, 0, 0, 1 and the bottom row holds the
// translation 5, 6, 7. It is not symmetric, so mixed-up rows and columns change the results.
Matrix4F Sample() {
    Matrix4F m = {{{2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 4, 0}, {5, 6, 7, 1}}};
    return m;
}

} // namespace

TEST(MathHelpers, ProductsAndTranspose) {
    Matrix4F a = Sample(), b = Sample(), separate, id;
    // Output and input may be the same matrix, here and in the second product below. The separate
    // product must come first, because the in-place one overwrites a.
    TransposeMatrix4F(&b, &b);
    MultiplyMatrix4F(&separate, &a, &b);
    MultiplyMatrix4F(&a, &a, &b);
    EXPECT_EQ(std::memcmp(&a, &separate, sizeof a), 0);
    EXPECT_EQ(separate.m[0][0], 2 * 2 + 1 * 1);            // row 0 . row 0 of the sample
    EXPECT_EQ(separate.m[3][2], 5 * 0 + 6 * 1 + 7 * 4);    // row 3 . row 2
    SetIdentityMatrix(&id);
    Matrix4F s = Sample(), r;
    MultiplyMatrix4F(&r, &s, &id);
    EXPECT_EQ(std::memcmp(&r, &s, sizeof r), 0);
    // A null output must be tolerated; the check is that the call returns.
    MultiplyMatrix4F(nullptr, &s, &id);
    Matrix4D wide;
    // Small whole numbers are exact in both float and double, so the round trip can be compared
    // byte by byte.
    WidenMatrixToDouble(&wide, &s);
    NarrowMatrixToFloat(&r, &wide);
    EXPECT_EQ(std::memcmp(&r, &s, sizeof r), 0);
}

TEST(MathHelpers, Inverse) {
    Matrix4F s = Sample(), inv, prod;
    ASSERT_EQ(InvertMatrixF(&inv, &s), 0);
    MultiplyMatrix4F(&prod, &s, &inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(prod.m[i][j], i == j ? 1 : 0, 1e-5) << i << j;

    Matrix4F tiny;
    SetIdentityMatrix(&tiny);
    // With the other diagonal entries at 1, this entry is the determinant. 5e-8 is refused and
    // leaves out untouched, 2e-7 is accepted, so the limit for singular lies between them.
    tiny.m[0][0] = 5e-8f;
    Matrix4F out = Sample();
    EXPECT_EQ(InvertMatrixF(&out, &tiny), -1);
    EXPECT_EQ(std::memcmp(&out, &s, sizeof out), 0);
    tiny.m[0][0] = 2e-7f;
    EXPECT_EQ(InvertMatrixF(&out, &tiny), 0);
    EXPECT_FLOAT_EQ(out.m[0][0], 1 / 2e-7f);

    Matrix4D d, dinv;
    SetIdentityMatrixD(&d);
    d.m[3][0] = 4;   // translation
    ASSERT_EQ(InvertMatrix4D(&dinv, &d), 0);
    EXPECT_EQ(dinv.m[3][0], -4);
    d.m[1][1] = 0;
    EXPECT_EQ(InvertMatrix4D(&dinv, &d), -1);
}

TEST(MathHelpers, CameraMatrices) {
    Matrix4D p;
    // Field of view 90 degrees, near 1, far 101. The y scale is 1 / tan(45 degrees) = 1, depth is
    // 101 / 100 = 1.01 with offset -1 * 1.01, and the aspect of -1 gives an x scale of 0.75. The 1
    // in m[2][3] copies z into w for the later divide.
    ASSERT_EQ(MakePerspectiveMatrixD(&p, kPi / 2, 1, 101, -1), 0);
    EXPECT_NEAR(p.m[1][1], 1, 1e-12);
    EXPECT_NEAR(p.m[0][0], 0.75, 1e-12);
    EXPECT_NEAR(p.m[2][2], 1.01, 1e-12);
    EXPECT_NEAR(p.m[3][2], -1.01, 1e-12);
    EXPECT_EQ(p.m[2][3], 1);
    EXPECT_EQ(p.m[3][3], 0);
    Matrix4D keep = p;
    // Near and far almost equal, or a field of view of 0, would mean dividing by nearly nothing.
    // Both return -1 and leave the matrix as it was.
    EXPECT_EQ(MakePerspectiveMatrixD(&p, kPi / 2, 1, 1.00001, 1), -1);
    EXPECT_EQ(MakePerspectiveMatrixD(&p, 0, 1, 10, 1), -1);
    EXPECT_EQ(std::memcmp(&p, &keep, sizeof p), 0);

    Matrix4D o;
    // Width follows from height and aspect: 480 / 0.75 = 640. Equal near and far values fail
    // below.
    ASSERT_EQ(MakeOrthoMatrixD(&o, 480, 0, 1, 0.75), 0);
    EXPECT_DOUBLE_EQ(o.m[0][0], 2.0 / 640);
    EXPECT_DOUBLE_EQ(o.m[1][1], 2.0 / 480);
    EXPECT_EQ(MakeOrthoMatrixD(&o, 480, 1, 1, 0.75), -1);

    Matrix4D v;
    // Centre and size of the viewport. Clip (1, 1) lands at x = 320 + 320 = 640 and y = 240 - 240
    // = 0, since y points down on the screen.
    SetViewportMatrixD(&v, 320, 240, 640, 480);
    Vector3D clip = {1, 1, 0}, screen;
    double w;
    TransformPoint4D(&screen, &w, &clip, 1, &v);
    EXPECT_EQ(screen.x, 640);
    EXPECT_EQ(screen.y, 0);
    EXPECT_EQ(w, 1);

    // A camera at (0, 0, -10) looking at the origin sees the origin 10 ahead.
    Matrix4D look;
    Vector3D eye = {0, 0, -10}, target = {0, 0, 0}, up = {0, 1, 0}, origin = {0, 0, 0}, seen;
    MakeLookAtMatrixD(&look, &eye, &target, &up);
    TransformPoint4D(&seen, &w, &origin, 1, &look);
    EXPECT_NEAR(seen.x, 0, 1e-12);
    EXPECT_NEAR(seen.y, 0, 1e-12);
    EXPECT_NEAR(seen.z, 10, 1e-12);
    Vector3D right = {1, 0, -10};
    TransformPoint4D(&seen, &w, &right, 1, &look);
    EXPECT_NEAR(seen.x, 1, 1e-12);   // left-handed: +x stays to the right
}

TEST(MathHelpers, Vectors) {
    Vector3F out;
    // A length of 0.0001 counts as zero. The result is then -1 in the components, a marker and not
    // a direction, so callers must test for it: the return value is just the output pointer.
    EXPECT_EQ(NormalizeVector3F(&out, {0.0001f, 0, 0}), &out);
    EXPECT_EQ(out.x, -1);
    EXPECT_EQ(out.z, -1);
    EXPECT_EQ(GetVectorLength3F({0.0001f, 0, 0}), 0);
    EXPECT_EQ(GetVectorLength3F({3, 4, 0}), 5);
    NormalizeVector3F(&out, {0, 3, 4});
    EXPECT_FLOAT_EQ(out.y, 0.6f);
    Vector3F a = {1, 2, 3}, b = {4, 5, 6};
    EXPECT_EQ(DotVectorF(&a, &b), 32);

    PlaneD plane;
    Vector3D point = {0, 0, 5}, normal = {0, 0, 2};
    // The normal is scaled to length 1 first, so c = 1 and d = -(1 * 5) = -5. A zero normal fills
    // the plane with the same -1 marker.
    MakePlaneFromPointNormalD(&plane, &point, &normal);
    EXPECT_EQ(plane.c, 1);
    EXPECT_EQ(plane.d, -5);
    Vector3D zero = {0, 0, 0};
    MakePlaneFromPointNormalD(&plane, &point, &zero);
    EXPECT_EQ(plane.a, -1);
    EXPECT_EQ(plane.d, -1);

    Vector3D x = {1, 0, 0}, y = {0, 1, 0}, z;
    CrossVectorD(&z, &x, &y);
    EXPECT_EQ(z.z, 1);
    SubtractVectorD(&z, &x, &y);
    EXPECT_EQ(z.y, -1);

    Matrix4F m = Sample();
    Vector3F v = {1, 1, 1}, p, dir;
    // A point takes the translation row and a direction does not: x is 2 + 1 + 0 = 3 for the
    // direction and 3 + 5 = 8 for the point.
    TransformPoint3F(&p, &v, &m);
    TransformDirection3F(&dir, &v, &m);
    EXPECT_EQ(p.x, 2 + 1 + 0 + 5);
    EXPECT_EQ(dir.x, 2 + 1 + 0);
    EXPECT_EQ(p.z, 1 + 0 + 4 + 7);
}
