// A model of one mesh built by hand for the Direct3D 9 mesh-draw tests: a
// square of two triangles (four vertices, corners at +-half in x and y,
// z = 0, normals (0, 0, -1) towards the viewer), one material, one texture
// slot, an identity frame matrix, and a buffer block whose device buffers
// the test supplies when it wants the shader path.
#pragma once
#include "core/tracked_memory.h"
#include "model/model_d3d9_buffers.h"
#include "model/model_records.h"
#include <cstring>
#include <vector>

namespace model_test {

struct SquareModel {
    DuZiz::ModelBaseHandleRecord base{};
    DuZiz::ModelHandleRecord model{};
    DuZiz::ModelBaseFrame baseFrame{};
    DuZiz::ModelFrame frame{};
    DuZiz::ModelBaseMaterial baseMaterial{};
    DuZiz::ModelMaterial material{};
    DuZiz::ModelBaseTexture baseTexture{};
    DuZiz::ModelTexture texture{};
    DuZiz::ModelBaseMesh baseMesh{};
    DuZiz::ModelMesh mesh{};
    DuZiz::ModelBaseTriangleList list{};
    DuZiz::ModelTriangleList instanceList{};
    DuZiz::ModelBufferBlock block{};
    std::vector<uint8_t> vertices, positions;
    float normals[4][9] = {};   // normal, tangent, binormal per mesh vertex
    int32_t vertexIndices[4] = {0, 1, 2, 3};
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    uint16_t outlineIndices[6] = {0, 2, 1, 0, 3, 2};
    std::vector<float> copyMatrices;

    explicit SquareModel(float half = 0.5f, int materialType = 0) {
        baseMaterial.Type = materialType;
        baseMaterial.SphereTexture = -1;
        material.BaseMaterial = &baseMaterial;
        const float white[4] = {1, 1, 1, 1};
        std::memcpy(material.Diffuse, white, 16);
        material.Power = 1;
        material.DiffuseGradTexture = material.SpecularGradTexture = -1;
        material.SphereTexture = -1;
        material.BlendParam = 255;
        material.OutlineColor[3] = 1;
        texture.BaseTexture = &baseTexture;
        texture.ScaleU = texture.ScaleV = 1;
        texture.AddressU = texture.AddressV = 1;

        const int stride = 20 + 8;
        vertices.assign(4 * stride, 0);
        positions.assign(4 * 32 + 16, 0);
        float* e = reinterpret_cast<float*>(DuZiz::MDL_D3D9_Align16(positions.data()));
        const float corners[4][2] = {{-half, -half}, {-half, half}, {half, half}, {half, -half}};
        for (int v = 0; v < 4; ++v) {
            auto* mv = reinterpret_cast<DuZiz::ModelBaseMeshVertex*>(vertices.data() + v * stride);
            std::memset(mv->DiffuseColor, 0xFF, 4);
            e[v * 8 + 0] = corners[v][0], e[v * 8 + 1] = corners[v][1], e[v * 8 + 2] = 0;
            e[v * 8 + 6] = -1;   // normal z
            mv->NormalIndex = v;
            normals[v][2] = -1;
        }
        baseFrame.Normals = normals;
        baseMesh.Frame = &baseFrame;
        baseMesh.Material = &baseMaterial;
        baseMesh.TriangleListCount = 1;
        baseMesh.FirstTriangleList = &list;
        baseMesh.UvSetCount = 1;
        baseMesh.VertexCount = 4;
        baseMesh.VertexStride = stride;
        baseMesh.Vertices = vertices.data();
        list.Mesh = &baseMesh;
        list.VertexCount = 4;
        list.VertexIndices = vertexIndices;
        list.PositionData = positions.data();
        list.IndexCount = 6;
        list.Indices = indices;
        list.OutlineIndexCount = 6;
        list.OutlineIndices = outlineIndices;
        list.CopiesPerBatch = 1;

        base.TextureCount = 1;
        base.MatricesPerCopy = 1;
        base.FrameCount = 1;
        base.Frames = &baseFrame;
        base.MeshCount = 1;
        base.Meshes = &baseMesh;
        base.TriangleListCount = 1;
        base.TriangleLists = &list;
        model.Base = &base;
        model.Frames = &frame;
        model.Meshes = &mesh;
        model.Textures = &texture;
        model.TriangleLists = &instanceList;
        model.UseZBuffer = 0;
        model.ZCompareFunc = D3DCMP_LESSEQUAL;
        frame.Model = &model;
        frame.BaseFrame = &baseFrame;
        frame.LocalToWorld.f[0][0] = frame.LocalToWorld.f[1][1] = frame.LocalToWorld.f[2][2] = 1;
        frame.TextureTransform[0][0] = frame.TextureTransform[1][1] = frame.TextureTransform[2][2] =
            frame.TextureTransform[3][3] = 1;
        mesh.Frame = &frame;
        mesh.BaseMesh = &baseMesh;
        mesh.Material = &material;
        mesh.EffOpacity = 1;
        mesh.FirstTriangleList = &instanceList;
        mesh.BlendMode = mesh.BlendParam = -1;
        instanceList.Mesh = &mesh;
    }
    ~SquareModel() { DuZiz::MDL_D3D9_FreeTriangleListArrays(&list); }
    // Gives the list a block whose buffers are the (fake) objects passed in.
    void UseBlock(void* vertexBuffer, void* indexBuffer, int vertexSize = 96) {
        block.VertexSize = vertexSize;
        block.Device.D3D9.VertexBuffer = vertexBuffer;
        block.Device.D3D9.IndexBuffer = indexBuffer;
        list.BufferBlock = &block;
        list.BlockFirstVertex = 8;
        list.BlockFirstIndex = 12;
        list.BlockOutlineFirstIndex = 30;
    }
    // Turns the square into a skinned list of `kind` (1 four bones, 2
    // eight) whose vertices all have the given weights and bone slots.
    // Skinned elements: four bones weights 0, position 16, normal 32, slots
    // 44 (48 bytes); eight bones weights 0-31, normal 32, slots 44 and 60,
    // position 48 (64 bytes).
    void Skin(int kind, const float* weights, const uint8_t* slots) {
        const int size = kind == 1 ? 48 : 64, position = kind == 1 ? 16 : 48;
        float from[32];
        std::memcpy(from, DuZiz::MDL_D3D9_Align16(positions.data()), sizeof from);
        positions.assign(size_t(4 * size + 16), 0);
        uint8_t* e = DuZiz::MDL_D3D9_Align16(positions.data());
        for (int v = 0; v < 4; ++v) {
            uint8_t* el = e + v * size;
            std::memcpy(el, weights, kind == 1 ? 16 : 32);
            std::memcpy(el + position, from + v * 8, 12);
            std::memcpy(el + 32, from + v * 8 + 4, 12);
            std::memcpy(el + 44, slots, 4);
            if (kind == 2) std::memcpy(el + 60, slots + 4, 4);
        }
        list.PositionData = positions.data();
        list.VertexType = uint16_t(kind);
    }
    // Instancing with `copies` queued copies, one matrix each (copy c
    // translated by c in x).
    void Instance(int copies, int perBatch) {
        base.UseInstancing = 1;
        list.CopiesPerBatch = perBatch;
        model.CopyCount = copies;
        copyMatrices.assign(size_t(copies) * 12, 0.0f);
        for (int c = 0; c < copies; ++c) {
            float* m = &copyMatrices[size_t(c) * 12];
            m[0] = m[5] = m[10] = 1, m[3] = float(c);
        }
        model.CopyMatrices = copyMatrices.data();
    }
};

} // namespace model_test
