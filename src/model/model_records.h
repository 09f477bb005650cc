// The records of the model module: model bases (handle type 13,
// "ModelBase"), the shared data of a model as loaded, and models (handle
// type 14, "Model"), drawable instances of a base with their own frame and
// mesh states, material and texture copies, shape, animation and physics
// state. Every other model file reads and writes these records; the
// operations live in model_module.h (life cycle), model_draw.h (deferred
// draw), model_device.h (the interface sides) and model_state.h (draw-state
// propagation and matrices).
//
// Conventions:
// - A count-and-array pair is an int32 count then a pointer to the first of
//   that many contiguous elements. A model's frame, mesh, texture and
//   triangle-list arrays run parallel to its base's.
// - An owned flag guards the pointer after it: non-zero means the pointer
//   is a tracked heap block of its own, freed by the deletion code; zero
//   means it lies inside the record's DataBlock and goes with it.
// - Frame matrices are 3 x 4 affine, row by row, translation in column 3:
//   twelve doubles when UseDoubleMatrices is set, else twelve floats in the
//   first half of the same place (ModelMatrix3x4).
// - Change bits are 32-bit words; bit 0 of the first word stands for the
//   whole model.
// Nothing here allocates; the model file loader that fills the records is
// not part of the program (tests build records in memory).
// Main thread only.
#pragma once
#include "core/handle_manager.h"
#include <cstdint>
#include <vector>

class btRigidBody;
class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btOverlappingPairCallback;

namespace DuZiz {

constexpr int kModelHandleMax = 32768;
constexpr int kModelMaxTriangleListBones = 54;
constexpr int kModelVertexKinds = 3;          // rigid, four-bone, eight-bone
constexpr int kModelUvSetMax = 8;
constexpr int kModelMaterialLayerMax = 8;

struct ModelHandleRecord;
struct ModelBaseHandleRecord;
struct ModelBaseFrame;
struct ModelBaseMesh;
struct ModelBaseTriangleList;
struct ModelFrame;
struct ModelMesh;
struct ModelMaterial;

union ModelMatrix3x4 {
    double d[3][4];
    float f[3][4];
};

// ---- Model base parts ----

struct ModelBaseMaterial {
    int32_t Type;               // 0 plain, 1 and 2 toon (outline pass), 3-8 further kinds
    int32_t NormalMapCount;     // non-zero: the lists' vertices carry tangent and binormal
    int32_t NormalMapTexture;
    int32_t SphereTexture;      // -1 none
    float OutlineWidth;
};

struct ModelBaseTexture {
    int32_t BlocksOwned;
    void* Blocks[2];
    int32_t ColorBlocksOwned;
    void* ColorBlocks[2];
    void* ColorImage;           // always owned
    int32_t AlphaBlocksOwned;
    void* AlphaBlocks[2];
    void* AlphaImage;           // always owned
    int32_t HasAlpha;
    int32_t GraphHandle;
    int32_t SphereFallback;
    int32_t UseAltGraph;
    int32_t AltGraphHandle;     // not owned by the base
    int32_t AltHasAlpha;
};

struct ModelBaseShapeVertex {
    int32_t TargetVertex;
    float Position[3];
    float Normal[3];
};

struct ModelBaseShapeMesh {
    ModelBaseMesh* Mesh;
    uint32_t VertexCount;
    ModelBaseShapeVertex* Vertices;
    int32_t VerticesOwned;
};

struct ModelBaseShape {
    int32_t LoaderWords[2];
    int32_t ShapeMeshCount;
    ModelBaseShapeMesh* FirstShapeMesh;
};

struct ModelBaseFrame {
    float BoxMin[3];
    float BoxMax[3];
    int32_t NoCulling;
    int32_t MeshCount;
    ModelBaseMesh* FirstMesh;
    int32_t BoneMatrixRefCount;
    int32_t PositionStride;
    void* Positions;            // entries begin with 3 floats
    void* Normals;              // Normal, Tangent, Binormal: 3 floats each
    int32_t NormalsOwned;
    int32_t ShapeCount;
    ModelBaseShape* Shapes;
};

// The head of one vertex; the texture-coordinate sets (two floats each)
// follow from Uv on, and the whole vertex is the mesh's VertexStride long.
struct ModelBaseMeshVertex {
    int32_t PositionIndex;
    int32_t NormalIndex;
    uint8_t DiffuseColor[4];    // blue, green, red, alpha
    uint8_t SpecularColor[4];
    uint32_t LoaderWord;
    float Uv[1][2];
};

struct ModelBaseMesh {
    ModelBaseFrame* Frame;
    ModelBaseMaterial* Material;
    int32_t UsesVertexColor;
    int32_t UsesVertexSpecular;
    int32_t HasTranslucentVertex;
    int32_t TriangleListCount;
    ModelBaseTriangleList* FirstTriangleList;
    uint8_t CullMode;           // 0 none, 1 and 2 the two directions
    uint8_t HasShapes;
    uint8_t DrawInLastPass;
    int32_t UvSetCount;         // 0-8
    int32_t VertexCount;
    int32_t VertexStride;
    void* Vertices;
    int32_t VerticesOwned;
};

struct ModelBufferBlock {
    int32_t VertexCount;
    int32_t IndexCount;
    void* VertexData;
    void* IndexData;
    int32_t VertexSize;
    void* DeviceData;           // points at the interface part below
    ModelBufferBlock* Next;
    ModelBufferBlock* Prev;
    union {
        struct {
            void* VertexBuffer;     // ID3D11Buffer
            void* IndexBuffer;
        } D3D11;
        struct {
            uint32_t VertexFormat;
            void* VertexBuffer;     // IDirect3DVertexBuffer9
            void* IndexBuffer;      // IDirect3DIndexBuffer9
        } D3D9;
    } Device;
};

struct ModelBaseTriangleList {
    ModelBaseMesh* Mesh;
    uint16_t VertexType;        // 0 rigid, 1 four-bone, 2 eight-bone, 3 free-bone
    uint16_t PositionElementSize;
    uint16_t CpuVertexStride;
    int32_t VertexCount;
    int32_t MaxBonesPerVertex;
    int32_t BoneCount;
    int32_t BoneList[kModelMaxTriangleListBones];
    int32_t* VertexIndices;
    int32_t VertexIndicesOwned;
    union {
        uint8_t D3D11SkinnedThisDraw;
        void* D3D9CpuVertices;
    } DeviceScratch;
    union {
        void* D3D11VertexData;
        void* D3D9OutlinePositions;
    } DeviceArray;
    void* PositionData;
    int32_t PositionDataOwned;
    uint16_t IndexCount;
    uint16_t* Indices;
    uint16_t OutlineIndexCount;
    uint16_t* OutlineIndices;
    int32_t CopiesPerBatch;
    ModelBufferBlock* BufferBlock;
    int32_t BlockFirstVertex;
    int32_t BlockFirstIndex;
    int32_t BlockOutlineFirstIndex;
};

struct ModelBaseNamedItem {
    int32_t BlocksOwned;
    void* Blocks[2];
};

// A heap block of a chain (the base's ExtraBlocks, the chain caches): the
// pointer to the next block sits in its third 32-bit word.
struct ModelChainBlock {
    uint32_t LoaderWords[2];
    ModelChainBlock* Next;
};

struct ModelBaseHandleRecord {
    HandleHeader head;
    void* DataBlock;
    int32_t InstanceCount;
    ModelHandleRecord* LastInstance;
    ModelHandleRecord* FirstInstance;
    int32_t UseInstancing;
    int32_t MatricesPerCopy;
    int32_t SortMeshesByMaterial;
    int32_t RefCount;
    int32_t FrameCount;
    ModelBaseFrame* Frames;
    int32_t MaterialCount;
    ModelBaseMaterial* Materials;
    int32_t TextureCount;
    ModelBaseTexture* Textures;
    int32_t TexturesOwned;
    int32_t MeshCount;
    ModelBaseMesh* Meshes;
    int32_t CopyFrameOffset;
    int32_t ShapeMeshCount;
    ModelBaseShapeMesh* ShapeMeshes;
    int32_t PhysicsBodyCount;
    int32_t PhysicsJointCount;
    int32_t TriangleListCount;
    ModelBaseTriangleList* TriangleLists;
    void* ExtraBlock;
    int32_t NamedItemCount;
    ModelBaseNamedItem* NamedItems;
    int32_t BufferBlockCount;
    int32_t BuffersCreated;
    int32_t BufferBlockListCounts[kModelVertexKinds][2][kModelUvSetMax + 1];
    ModelBufferBlock* BufferBlockListHeads[kModelVertexKinds][2][kModelUvSetMax + 1];
    ModelBufferBlock* BufferBlockListTails[kModelVertexKinds][2][kModelUvSetMax + 1];
    ModelChainBlock* ExtraBlocks;
};

// ---- Model parts ----

// Where a node's bits live: `Word` holds its own bit (`OwnMask`); with
// descendants, `SubtreeMasks` gives `SubtreeWordCount` mask words laid out
// from `Word` on that cover the node and its whole subtree.
struct ModelChangeDescriptor {
    const uint32_t* SubtreeMasks;   // null: the node covers only its own bit
    int32_t SubtreeWordCount;
    uint32_t OwnMask;
};

struct ModelChangeLink {
    const ModelChangeDescriptor* Descriptor;
    uint32_t* Word;
};

struct ModelTextureLayer {
    int32_t LoaderWords[2];
    int32_t Texture;            // index into the model's Textures
    int32_t BlendType;
};

struct ModelMaterial {
    ModelBaseMaterial* BaseMaterial;
    float Diffuse[4];
    float Ambient[4];
    float Specular[4];
    float Emissive[4];
    float Power;
    float ExtraParams[4];
    int32_t DiffuseLayerCount;
    ModelTextureLayer DiffuseLayers[kModelMaterialLayerMax];
    int32_t SpecularLayerCount;
    ModelTextureLayer SpecularLayers[kModelMaterialLayerMax];
    int32_t DiffuseGradTexture;     // negative: a default-ramp selector
    int32_t SpecularGradTexture;
    int32_t SphereTexture;          // -1 none
    int32_t DiffuseGradBlendType;
    int32_t SpecularGradBlendType;
    int32_t SphereBlendType;
    float OutlineWidth;
    float OutlineDotWidth;
    float OutlineColor[4];
    int32_t AlphaTestEnable;
    int32_t AlphaFunc;
    int32_t AlphaRef;
    int32_t BlendMode;
    int32_t BlendParam;
    int32_t ShaderColor[3];
};

struct ModelTexture {
    ModelBaseTexture* BaseTexture;
    void* OwnBlocks[6];
    int32_t OwnHasAlpha;
    int32_t HasOwnGraph;
    int32_t OwnGraphHandle;
    int32_t OwnSphereFallback;
    int32_t UseUserGraph;
    int32_t UserGraphHandle;
    int32_t UserHasAlpha;
    int32_t AddressU;
    int32_t AddressV;
    float ScaleU;
    float ScaleV;
    int32_t FilterMode;         // 0 nearest, 1 bilinear, 2 anisotropic
};

struct ModelTriangleList {
    ModelMesh* Mesh;
    int32_t LoaderWord;
    void* ShapedPositions;
    void* DeviceVertexData;
};

struct ModelBaseShape;
struct ModelShapeState {
    int32_t LoaderWord;
    ModelBaseShape* Shape;
    int32_t Mode;               // 0 own + attachments, 1 own only, else off
    float Rate;
};

struct ModelAnimChannel {
    ModelFrame* Target;
    float* ShapeRates;
};

struct ModelAnimData {
    int32_t ChannelCount;
};

struct ModelAnimState {
    ModelAnimData* Data;
    ModelAnimChannel* Channels;
};

struct ModelAnimAttach {
    uint8_t InUse;
    uint8_t Disabled;
    ModelAnimState* State;      // a tracked heap block of the slot
};

struct ModelFrameAnimBlend {
    uint8_t Active;
    float BlendRate;
    ModelAnimChannel* Channel;
};

struct ModelPhysicsBody {
    int32_t KeepOnTeardown;
    btRigidBody* Body;
};

struct ModelPhysicsJoint {
    int32_t Flag;
    int32_t State;
};

struct ModelPhysicsWorld {
    btCollisionConfiguration* Configuration;
    btDispatcher* Dispatcher;
    btBroadphaseInterface* Broadphase;
    btConstraintSolver* Solver;
    btDiscreteDynamicsWorld* World;
    btOverlappingPairCallback* PairCallback;
};

struct ModelFrame {
    ModelHandleRecord* Model;
    ModelBaseFrame* BaseFrame;
    ModelFrame* Parent;
    ModelFrame* FirstChild;
    ModelFrame* NextSibling;
    ModelChangeLink MatrixChangeLink;
    ModelMatrix3x4 LocalToWorld;
    uint8_t WorldMatrixFValid;
    float WorldMatrixF[4][4];
    int32_t UseTextureTransform;
    float TextureTransform[4][4];
    void** BoneMatrixRefs;
    uint8_t CacheValid[2][2];
    void* Caches[2][2];
    ModelChainBlock* ChainCache;
    ModelMesh* FirstMesh;
    ModelShapeState* ShapeStates;
    uint8_t ShapesDirty;
    ModelChangeLink DrawChangeLink;
    uint8_t Visible;
    uint8_t HasColorScale;
    float ColorScale[16];       // diffuse, ambient, specular, emissive (RGBA each)
    float Opacity;
    uint8_t EffVisible;
    uint8_t EffHasColorScale;
    float EffColorScale[16];
    float EffOpacity;
};

struct ModelMesh {
    ModelFrame* Frame;
    ModelBaseMesh* BaseMesh;
    ModelMaterial* Material;
    ModelChangeLink DrawChangeLink;
    uint8_t Visible;
    uint8_t HasColorScale;
    float ColorScale[16];
    float Opacity;
    uint8_t EffVisible;
    uint8_t EffHasColorScale;
    float EffColorScale[16];
    float EffOpacity;
    uint8_t TranslucencyKnown;
    uint8_t Translucent;
    float* ShapedVertices;      // per vertex: position and normal, 3 floats each
    ModelTriangleList* FirstTriangleList;
    int32_t BlendMode;          // -1: the material's
    int32_t BlendParam;         // -1: the material's
    uint8_t CacheValid[2];
    void* Caches[2];
    ModelChainBlock* ChainCache;
};

struct ModelHandleRecord {
    HandleHeader head;
    void* DataBlock;
    ModelHandleRecord* PrevInstance;
    ModelHandleRecord* NextInstance;
    int32_t BaseHandle;
    ModelBaseHandleRecord* Base;        // null: never set up
    uint32_t* ChangeBits;
    int32_t ChangeBitsSize;             // bytes
    ModelFrame* Frames;
    void* BoneMatrices;
    int32_t CopyCount;
    float* CopyMatrices;                // 12 floats per queued copy
    uint8_t ShapesChanged;
    uint8_t ShapesFrozen;
    ModelPhysicsBody* PhysicsBodies;
    ModelPhysicsJoint* PhysicsJoints;
    ModelTriangleList* TriangleLists;
    ModelMesh* Meshes;
    ModelTexture* Textures;
    int32_t TexturesOwned;
    uint8_t CacheValid[2][2];
    void* Caches[2][2];
    ModelChainBlock* ChainCache;
    int32_t AttachedCount;
    int32_t AttachSlotCount;
    ModelAnimAttach* AttachSlots;       // owned
    ModelFrameAnimBlend* FrameAttachBlend;   // entry (f, s) at f * AttachSlotCount + s
    uint8_t Visible;
    uint8_t HasColorScale;
    float ColorScale[16];
    float Opacity;
    uint8_t UsePremultipliedAlpha;
    int32_t SkipMeshPass;
    int32_t SkipOutline;
    int32_t SkipOutlineWithUserShaders;
    int32_t UseZBuffer;
    int32_t WriteZBuffer;
    int32_t ZCompareFunc;
    int32_t ZBias;
    uint8_t WireFrame;
    int32_t MaxAnisotropy;
    ModelPhysicsWorld Physics;
};

// The checked record of a model base or model handle (type, slot, check
// bits), after waiting for its pending asynchronous loads; null when the
// check or the wait fails.
ModelBaseHandleRecord* GetModelBaseRecord(int handle);
ModelHandleRecord* GetModelRecord(int handle);

// Every live handle of `type`, lowest slot first; empty while the type is
// not registered.
std::vector<int> CollectModelHandles(int type);

} // namespace DuZiz
