// The Direct3D 9 model side's software toon lighting for the fixed-function
// path, and the two system-memory arrays of a triangle list it works on:
// the CPU vertex array (position, normal, diffuse and specular bytes, then
// four-float coordinate sets: the mesh's own, set 1 the diffuse brightness,
// set 2 the specular brightness or the sphere-map coordinates) and the
// outline position array (x, y, z and a packed colour per vertex, from the
// first 16-byte boundary of its block).
//
// Bounds kept here: a CPU vertex always holds at least three coordinate
// sets (a mesh without sets of its own is laid out as with one), so set 2
// lies inside it; lists whose vertex indices leave their mesh or whose mesh
// claims more than 8 sets get no array; the lighting takes at most the four
// lights whose colours the back end keeps in its constant blocks; every
// colour byte is clamped to 0-255.
// Main thread only.
#pragma once
#include "core/math_helpers.h"
#include "model/model_records.h"

namespace DuZiz {

constexpr int kModelToonMaxLights = 4;

struct ModelToonLight {
    int type;                   // 1 point, 2 spot, 3 directional
    Vector3F position, direction;
    float theta, phi;           // inner and outer cone angles
    float diffuse[3], specular[3], ambient[3];
    float attenuation[3];
};

// Everything the lighting reads besides the list.
struct ModelToonInputs {
    int lightCount;             // at most kModelToonMaxLights
    ModelToonLight lights[kModelToonMaxLights];
    float diffuse[4], specular[4];   // material, r g b a
    float power;
    float ambientEmissive[3];   // global ambient x material ambient + emissive
    Matrix4F view;              // row vectors multiplied from the left
};

// CPU vertex fields.
constexpr int kCpuVertexNormal = 12, kCpuVertexDiffuse = 24, kCpuVertexSpecular = 28, kCpuVertexTexCoords = 32;
// Bytes per CPU vertex of a mesh with `uvSets` sets of its own: the
// position, normal and colours, then its sets and the lighting's two, at
// least three sets in all (the vertex holds stride / 16 - 2 sets).
int MDL_D3D9_CpuVertexStride(int uvSets);

bool MDL_D3D9_CreateCpuVertices(ModelBaseTriangleList* list);
bool MDL_D3D9_CreateOutlinePositions(ModelBaseTriangleList* list);

// The inputs as the back end last set them: the front end's enabled lights
// (at most four), the light table, the uploaded light and material
// constants and the front end's view matrix.
void MDL_D3D9_GatherToonInputs(ModelToonInputs* out);
// Lights every CPU vertex of the list (material types 1 and 2 only); world
// (or null) moves positions and normals first.
void MDL_D3D9_LightToonVertices(ModelBaseTriangleList* list, const ModelToonInputs& in, int renormalize,
                                const Matrix4F* world);
void MDL_D3D9_ComputeToonLighting(ModelBaseTriangleList* list, int renormalize, const Matrix4F* world);

// The pieces of the lighting: the spot cone factor and the hue factors of a
// colour (each channel over the largest; (1, 1, 1) for black or grey).
float MDL_D3D9_ToonSpotFactor(float rho, float cosHalfPhi, float cosHalfTheta);
void MDL_D3D9_ToonHue(const float colour[3], float out[3]);

} // namespace DuZiz
