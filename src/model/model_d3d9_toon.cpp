/*
 * Lights a triangle list's vertices on the CPU and builds the two arrays used for that and for the
 * outline. MDL_D3D9_CreateCpuVertices has to succeed before lighting does anything, since the
 * lighting writes into its array. MDL_D3D9_ComputeToonLighting first takes a snapshot of lights,
 * material constants and view, then passes it to MDL_D3D9_LightToonVertices, which reads only that
 * snapshot and the list. Each pass rewrites the colours and coordinate sets 1 and 2 in place but
 * leaves the stored positions and normals alone, so passes can repeat.
 */
#include "model/model_d3d9_toon.h"
#include "core/base_functions.h"
#include "core/tracked_memory.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d9_buffers.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace DuZiz {
namespace {

// Steps by the mesh's stride, not by sizeof, because the coordinate sets trail the fixed part and
// their number differs by mesh.
const ModelBaseMeshVertex* MeshVertex(const ModelBaseMesh* mesh, int index) {
    return reinterpret_cast<const ModelBaseMeshVertex*>(static_cast<const uint8_t*>(mesh->Vertices) +
                                                        static_cast<size_t>(index) * mesh->VertexStride);
}

// The list's mesh, its vertex array and every vertex index are sound.
bool ListIsSound(const ModelBaseTriangleList* list) {
    const ModelBaseMesh* mesh = list->Mesh;
    if (!mesh || !mesh->Vertices || mesh->UvSetCount < 0 || mesh->UvSetCount > kModelUvSetMax) return false;
    // A set is two floats, so a vertex must reach 8 bytes per set past the start of Uv; 2 sets
    // need 16. With a shorter stride the coordinate copy would read beyond the vertex.
    if (mesh->VertexStride < static_cast<int>(offsetof(ModelBaseMeshVertex, Uv)) + 8 * mesh->UvSetCount) return false;
    // An empty list is sound even without an index array.
    if (list->VertexCount < 0 || (list->VertexCount > 0 && !list->VertexIndices)) return false;
    for (int i = 0; i < list->VertexCount; ++i)
        if (list->VertexIndices[i] < 0 || list->VertexIndices[i] >= mesh->VertexCount) return false;
    return true;
}

// Multiplies a row vector by the matrix, so the translation sits in row 3.
Vector3F Point(Vector3F p, const Matrix4F& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
// As Point but without the translation row; the result is not brought to unit length.
Vector3F Direction(Vector3F p, const Matrix4F& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0], p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
}
float Dot(Vector3F a, Vector3F b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3F Normal(Vector3F v) {
    Vector3F out;
    NormalizeVector3F(&out, v);
    return out;
}

// The negated test also sends not-a-number to 0, which a plain v <= 0 would let through to the
// cast. Fractions are cut off, so 254.9999 gives 254.
uint8_t Byte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

float Largest(const float c[3]) { return std::max(c[0], std::max(c[1], c[2])); }

} // namespace

// One set gives (1 + 4) * 16 = 80 bytes: 32 for position, normal and colours, then three sets of
// 16. No set gives the same 80, and two sets give 96.
int MDL_D3D9_CpuVertexStride(int uvSets) { return (std::max(uvSets, 1) + 4) * 16; }

bool MDL_D3D9_CreateCpuVertices(ModelBaseTriangleList* list) {
    if (!list) return false;
    // An existing array is kept as it is; later changes to the mesh's colours or coordinates are
    // not copied again.
    if (list->DeviceScratch.D3D9CpuVertices) return true;
    if (!ListIsSound(list)) return false;
    const ModelBaseMesh* mesh = list->Mesh;
    const int stride = MDL_D3D9_CpuVertexStride(mesh->UvSetCount);
    // The lighting steps through the array by this stored value, so it must match the stride the
    // array is allocated with. At most 8 sets give 192, well within 16 bits.
    list->CpuVertexStride = static_cast<uint16_t>(stride);
    // Zeroing matters: sets not written below, and the position and normal of vertex types other
    // than 0, start at zero. Room for at least one vertex gives an empty list an array too.
    auto* vertices = static_cast<uint8_t*>(
        TrackedAllocZeroed(static_cast<size_t>(std::max(list->VertexCount, 1)) * stride, "ZaReduvO3V9", __LINE__));
    if (!vertices) return false;
    const uint8_t* elements = list->PositionData ? MDL_D3D9_Align16(list->PositionData) : nullptr;
    for (int v = 0; v < list->VertexCount; ++v) {
        uint8_t* c = vertices + static_cast<size_t>(v) * stride;
        const ModelBaseMeshVertex* m = MeshVertex(mesh, list->VertexIndices[v]);
        std::memcpy(c + kCpuVertexDiffuse, m->DiffuseColor, 4);
        std::memcpy(c + kCpuVertexSpecular, m->SpecularColor, 4);
        const auto* uv = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(m) + offsetof(ModelBaseMeshVertex, Uv));
        for (int j = 0; j < mesh->UvSetCount; ++j) {
            const float set[4] = {uv[2 * j], uv[2 * j + 1], 1.0f, 1.0f};
            std::memcpy(c + kCpuVertexTexCoords + 16 * j, set, 16);
        }
        // A mesh of one set gives it as set 1 too, as its device buffers
        // do: the second diffuse layer's stage reads set 1.
        if (mesh->UvSetCount == 1) std::memcpy(c + kCpuVertexTexCoords + 16, c + kCpuVertexTexCoords, 16);
        // A type 0 element is 32 bytes, with the position at byte 0 and the normal at byte 16;
        // three floats of each are taken.
        if (list->VertexType == 0 && elements) {
            std::memcpy(c, elements + static_cast<size_t>(v) * 32, 12);
            std::memcpy(c + kCpuVertexNormal, elements + static_cast<size_t>(v) * 32 + 16, 12);
        }
    }
    list->DeviceScratch.D3D9CpuVertices = vertices;
    return true;
}

bool MDL_D3D9_CreateOutlinePositions(ModelBaseTriangleList* list) {
    if (!list) return false;
    if (list->DeviceArray.D3D9OutlinePositions) return true;
    if (list->VertexCount < 0) return false;
    // The extra 16 bytes leave room to move the start up to a 16-byte boundary and still hold
    // every vertex.
    void* block = TrackedAllocZeroed((static_cast<size_t>(list->VertexCount) + 1) * 16, "ZaReduvO3V9", __LINE__);
    if (!block) return false;
    if (list->VertexType == 0 && list->PositionData) {
        // Without a material the width is 0 and the outline lies on the surface itself.
        const float w = list->Mesh && list->Mesh->Material ? list->Mesh->Material->OutlineWidth : 0.0f;
        const auto* elements = reinterpret_cast<const float*>(MDL_D3D9_Align16(list->PositionData));
        auto* entries = reinterpret_cast<float*>(MDL_D3D9_Align16(block));
        for (int v = 0; v < list->VertexCount; ++v) {
            const float* e = elements + static_cast<size_t>(v) * 8;
            // Pushes the position out along the normal: y = 1 with normal y = 1 and width 0.2
            // gives 1.2. The fourth float of each entry stays zero here.
            for (int c = 0; c < 3; ++c) entries[4 * v + c] = e[c] + e[4 + c] * w;
        }
    }
    // The block's own start is stored, not the aligned address, so whoever reads the entries must
    // align it again.
    list->DeviceArray.D3D9OutlinePositions = block;
    return true;
}

// Works on cosines, so a larger rho is nearer the cone's axis. Between the cones the factor rises
// linearly: with cosHalfPhi 0.5, cosHalfTheta 0.9 and rho 0.7 it is 0.2 / 0.4 = 0.5.
float MDL_D3D9_ToonSpotFactor(float rho, float cosHalfPhi, float cosHalfTheta) {
    if (cosHalfPhi > rho) return 0.0f;
    if (rho > cosHalfTheta) return 1.0f;
    float span = cosHalfTheta - cosHalfPhi;
    // When both cones are equal, only a rho equal to both cosines gets here; the small span turns
    // 0 / 0 into 0.
    if (std::fabs(span) < 1e-7f) span = 1e-7f;
    return (rho - cosHalfPhi) / span;
}

// Takes the brightness out of a colour: (0.2, 0.4, 0.1) becomes (0.5, 1, 0.25). Colours with
// almost no sum or spread give white, which also avoids dividing by a zero maximum.
void MDL_D3D9_ToonHue(const float colour[3], float out[3]) {
    const float hi = Largest(colour), lo = std::min(colour[0], std::min(colour[1], colour[2]));
    if (colour[0] + colour[1] + colour[2] < 1e-5f || hi - lo < 1e-5f) {
        out[0] = out[1] = out[2] = 1.0f;
        return;
    }
    for (int c = 0; c < 3; ++c) out[c] = colour[c] / hi;
}

// Joins two sources: type, position, direction and cone angles come from the light table, while
// colours and attenuation come from the mirrored vertex constants. Both must describe the same
// lights in the same order.
void MDL_D3D9_GatherToonInputs(ModelToonInputs* out) {
    *out = ModelToonInputs{};
    const auto* constants = reinterpret_cast<const float*>(g_D3D9ShaderConstants.mirror[kD3D9VertexFloat]);
    auto reg = [&](int r) { return constants + 4 * r; };
    out->lightCount = std::clamp(g_Transform3D.enabledLightCount, 0, kModelToonMaxLights);
    for (int i = 0; i < out->lightCount; ++i) {
        const D3DLIGHT9& d = g_D3D9StateCache.light[i];
        ModelToonLight& l = out->lights[i];
        l.type = d.Type;
        l.position = {d.Position.x, d.Position.y, d.Position.z};
        l.direction = {d.Direction.x, d.Direction.y, d.Direction.z};
        l.theta = d.Theta;
        l.phi = d.Phi;
        // Each light takes 7 registers from 16 on, so light 1 starts at 23. The three attenuation
        // terms straddle two registers: the last two floats of the block's fourth and the first of
        // its fifth.
        std::memcpy(l.diffuse, reg(16 + 7 * i), 12);
        std::memcpy(l.specular, reg(17 + 7 * i), 12);
        std::memcpy(l.ambient, reg(18 + 7 * i), 12);
        l.attenuation[0] = reg(19 + 7 * i)[2];
        l.attenuation[1] = reg(19 + 7 * i)[3];
        l.attenuation[2] = reg(20 + 7 * i)[0];
    }
    std::memcpy(out->diffuse, reg(11), 16);
    std::memcpy(out->specular, reg(12), 16);
    out->power = reg(13)[0];
    std::memcpy(out->ambientEmissive, reg(1), 12);
    out->view = g_Transform3D.viewF;
}

// Material type 2 keeps full light colours in the vertex colours and puts only the geometric light
// amount in set 1. Other types store hues in the colours and the brightness in sets 1 and 2. A
// list without a CPU array, sound indices or a material is left untouched.
void MDL_D3D9_LightToonVertices(ModelBaseTriangleList* list, const ModelToonInputs& in, int renormalize,
                                const Matrix4F* world) {
    if (!list || !list->DeviceScratch.D3D9CpuVertices || !ListIsSound(list) || !list->Mesh->Material) return;
    const ModelBaseMesh* mesh = list->Mesh;
    const int stride = list->CpuVertexStride;
    const int sets = stride / 16 - 2;
    // Material colours as bytes, blue green red alpha like the vertices.
    uint8_t materialDiffuse[4], materialSpecular[4];
    for (int c = 0; c < 3; ++c) {
        // Index 2 - c turns red, green, blue into the vertices' blue, green, red order.
        materialDiffuse[2 - c] = static_cast<uint8_t>(std::clamp(static_cast<int>(in.diffuse[c] * 255), 0, 255));
        materialSpecular[2 - c] = static_cast<uint8_t>(std::clamp(static_cast<int>(in.specular[c] * 255), 0, 255));
    }
    materialDiffuse[3] = static_cast<uint8_t>(std::clamp(static_cast<int>(in.diffuse[3] * 255), 0, 255));
    materialSpecular[3] = static_cast<uint8_t>(std::clamp(static_cast<int>(in.specular[3] * 255), 0, 255));

    const int lights = std::clamp(in.lightCount, 0, kModelToonMaxLights);
    // The cone cosines do not depend on the vertex, so they are worked out once per light.
    float cosHalfPhi[kModelToonMaxLights], cosHalfTheta[kModelToonMaxLights];
    for (int i = 0; i < lights; ++i) {
        float s;
        SinCosFloat(&s, &cosHalfPhi[i], in.lights[i].phi * 0.5f);
        SinCosFloat(&s, &cosHalfTheta[i], in.lights[i].theta * 0.5f);
    }
    const int type = mesh->Material->Type;
    const bool sphere = type == 2 && mesh->Material->SphereTexture >= 0;

    for (int v = 0; v < list->VertexCount; ++v) {
        uint8_t* c = static_cast<uint8_t*>(list->DeviceScratch.D3D9CpuVertices) + static_cast<size_t>(v) * stride;
        const ModelBaseMeshVertex* m = MeshVertex(mesh, list->VertexIndices[v]);
        Vector3F p, n;
        std::memcpy(&p, c, 12);
        std::memcpy(&n, c + kCpuVertexNormal, 12);
        // Only local copies are moved; the array keeps its untransformed geometry, so another pass
        // may use another matrix.
        if (world) {
            p = Point(p, *world);
            n = Normal(Direction(n, *world));
        }
        if (renormalize) {
            const float len = SqrtFloat(Dot(n, n));
            n = {n.x / len, n.y / len, n.z / len};
        }
        // ld feeds the diffuse hue and ls the highlight. lda is the brightness source, or for type
        // 2 the plain sum of diffuse colours; amb and br are used by type 2 alone.
        float ld[3] = {}, lda[3] = {}, ls[3] = {}, amb[3] = {}, br = 0;
        // Needed even without lights, because the sphere-map coordinates are made from it.
        const Vector3F nv = Direction(n, in.view);
        if (lights > 0) {
            // The eye is the origin of view space, so the direction to it is the negated position.
            const Vector3F e = Point(p, in.view);
            const Vector3F eyeHat = Normal({-e.x, -e.y, -e.z});
            for (int i = 0; i < lights; ++i) {
                const ModelToonLight& light = in.lights[i];
                Vector3F l;
                float ndotl, att = 1.0f, spot = 1.0f;
                const bool directional = light.type == 3;
                if (directional) {
                    // The direction runs from the light towards the vertex, hence the minus in the
                    // dot product. The other branch gives l the same sense, so the half-vector
                    // code below serves both.
                    l = light.direction;
                    ndotl = std::max(0.0f, -Dot(l, n));
                } else {
                    const Vector3F d = {light.position.x - p.x, light.position.y - p.y, light.position.z - p.z};
                    const float dist = GetVectorLength3F(d);
                    // A light on the vertex has no direction, and a light
                    // with no attenuation terms lights fully, as the device
                    // programs give it (their sum is kept at 1e-6 or more).
                    const float inv = dist > 0.0f ? 1.0f / dist : 0.0f;
                    const Vector3F ln = {d.x * inv, d.y * inv, d.z * inv};
                    l = {-ln.x, -ln.y, -ln.z};
                    // With terms 1, 0 and 0.25 at distance 2 this is 1 / (1 + 0 + 1) = 0.5.
                    att = 1.0f / std::max(1e-6f, light.attenuation[0] + light.attenuation[1] * dist +
                                                     light.attenuation[2] * dist * dist);
                    ndotl = std::max(0.0f, Dot(ln, n));
                    if (light.type == 2)
                        spot = MDL_D3D9_ToonSpotFactor(-Dot(light.direction, ln), cosHalfPhi[i], cosHalfTheta[i]);
                }
                const float g = ndotl * att * spot;
                for (int k = 0; k < 3; ++k) {
                    // For type 2 the colours are summed without angle or distance, which go into
                    // br instead. Otherwise lda also carries the ambient light, unaffected by
                    // ndotl, while ld leaves it out so that ambient does not tint the hue.
                    if (type == 2) {
                        amb[k] += light.ambient[k];
                        lda[k] += light.diffuse[k];
                    } else {
                        ld[k] += light.diffuse[k] * g;
                        lda[k] += (light.diffuse[k] * ndotl + light.ambient[k]) * (directional ? 1.0f : att * spot);
                    }
                }
                if (type == 2) br += g;
                const Vector3F lv = Direction(l, in.view);
                const Vector3F h = Normal({eyeHat.x - lv.x, eyeHat.y - lv.y, eyeHat.z - lv.z});
                const float nh = Dot(nv, h);
                // A negative base would make pow give not-a-number for a fractional power. The
                // highlight is not scaled by ndotl.
                if (nh >= 0) {
                    const float k = std::pow(nh, in.power) * (directional ? 1.0f : att * spot);
                    for (int ch = 0; ch < 3; ++ch) ls[ch] += light.specular[ch] * k;
                }
            }
        }
        const uint8_t* diffuseBase = mesh->UsesVertexColor ? m->DiffuseColor : materialDiffuse;
        const uint8_t* specularBase = mesh->UsesVertexSpecular ? m->SpecularColor : materialSpecular;
        uint8_t* diffuse = c + kCpuVertexDiffuse;
        uint8_t* specular = c + kCpuVertexSpecular;
        auto* set1 = reinterpret_cast<float*>(c + kCpuVertexTexCoords + 16);
        float* set2 = sets >= 3 ? reinterpret_cast<float*>(c + kCpuVertexTexCoords + 32) : nullptr;
        if (type == 2) {
            for (int k = 0; k < 3; ++k) {
                // Ambient and emissive are added after the base colour is scaled: base 200, lda
                // 0.5 and a sum of 0.1 give 100 + 25.5, stored as 125.
                const float a = (amb[k] + in.ambientEmissive[k]) * 255.0f;
                diffuse[2 - k] = Byte(std::clamp(diffuseBase[2 - k] * lda[k] + a, 0.0f, 254.9999f));
                specular[2 - k] = Byte(specularBase[2 - k] * std::clamp(ls[k], 0.0f, 254.9999f));
            }
            set1[0] = set1[1] = br;
            if (sphere && set2) {
                // Maps the view-space normal from -1..1 to 0..1 with y turned over: a normal
                // pointing straight up gives (0.5, 0).
                set2[0] = 0.5f + 0.5f * nv.x;
                set2[1] = 0.5f - 0.5f * nv.y;
            }
        } else {
            // Added after the light loop so that it counts once, and so that an unlit vertex still
            // gets this brightness.
            for (int k = 0; k < 3; ++k) lda[k] += in.ambientEmissive[k];
            float hd[3], hs[3];
            MDL_D3D9_ToonHue(ld, hd);
            MDL_D3D9_ToonHue(ls, hs);
            for (int k = 0; k < 3; ++k) {
                diffuse[2 - k] = Byte(diffuseBase[2 - k] * hd[k]);
                specular[2 - k] = Byte(specularBase[2 - k] * hs[k]);
            }
            // The hue left out the strength of the light; the largest channel supplies it here as
            // a coordinate, the same in both directions.
            set1[0] = set1[1] = Largest(lda);
            if (set2) set2[0] = set2[1] = Largest(ls);
        }
        // Alpha is taken from the base colour unlit.
        diffuse[3] = diffuseBase[3];
        specular[3] = specularBase[3];
    }
}

void MDL_D3D9_ComputeToonLighting(ModelBaseTriangleList* list, int renormalize, const Matrix4F* world) {
    ModelToonInputs in;
    MDL_D3D9_GatherToonInputs(&in);
    MDL_D3D9_LightToonVertices(list, in, renormalize, world);
}

} // namespace DuZiz
