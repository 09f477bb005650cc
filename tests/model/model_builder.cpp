/*
 * Builds model base and model records directly in memory, so that tests have bases and models
 * without loading a file. A base is built first from a description; a model is then built from the
 * base's handle, copying its shape: same frame, mesh and list indices, with pointers from each
 * copy back to its base part. The parent indices travel between the two steps in a static map
 * keyed by the base handle. Each record's arrays share one zeroed block, while the optional owned
 * parts get heap blocks of their own. Building a model also changes its base, which gains a list
 * entry and a reference.
 */
#include "model_builder.h"
#include "core/tracked_memory.h"
#include <cstring>
#include <map>

using namespace DuZiz;

namespace model_test {
namespace {

constexpr const char* kFile = "model_builder";

// Places arrays in one block: offsets first, then the block.
struct Layout {
    size_t size = 0;
    // Rounds the running size up to a multiple of 16, then reserves the bytes there and returns
    // the offset. Add(20) then Add(8) on an empty layout give offsets 0 and 32 and a size of 40.
    // Adding 0 bytes still returns an offset, but nothing may be read or written through it.
    size_t Add(size_t bytes) {
        size = (size + 15) & ~size_t(15);
        size_t at = size;
        size += bytes;
        return at;
    }
};

template <class T> T* At(void* block, size_t offset) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(block) + offset);
}

// Since __LINE__ is taken here, all blocks made through this helper are recorded under this one
// line, whoever asked for them.
void* Block(size_t bytes = 32) { return TrackedAllocZeroed(bytes, kFile, __LINE__); }

// The frame tree of each built base (the base record has no parent links;
// the model's frames carry them).
std::map<int, std::vector<int>>& Parents() {
    static std::map<int, std::vector<int>> parents;
    return parents;
}

} // namespace

// Puts each new block in front of the chain, so the returned head is the block allocated last and
// the first one ends the chain with a null Next. A count of 0 or less gives null. The 16 extra
// bytes are room behind the header.
ModelChainBlock* MakeChain(int count) {
    ModelChainBlock* head = nullptr;
    for (int i = 0; i < count; ++i) {
        auto* block = static_cast<ModelChainBlock*>(Block(sizeof(ModelChainBlock) + 16));
        block->Next = head;
        head = block;
    }
    return head;
}

int BuildModelBase(const BaseDesc& desc) {
    const int F = int(desc.frames.size()), M = int(desc.meshes.size()), Mat = desc.materialCount,
              T = desc.textureCount;
    int handle = CreateHandle(kHandleTypeModelBase, 0, -1);
    if (handle < 0) return -1;
    auto* base = reinterpret_cast<ModelBaseHandleRecord*>(GetHandleObject(handle));

    Layout layout;
    const size_t frames = layout.Add(sizeof(ModelBaseFrame) * F);
    const size_t meshes = layout.Add(sizeof(ModelBaseMesh) * M);
    const size_t materials = layout.Add(sizeof(ModelBaseMaterial) * Mat);
    const size_t textures = layout.Add(sizeof(ModelBaseTexture) * T);
    const size_t lists = layout.Add(sizeof(ModelBaseTriangleList) * M);
    // Room for the one named item is always reserved, but NamedItems points to it only when owned
    // blocks are requested.
    const size_t named = layout.Add(sizeof(ModelBaseNamedItem));
    void* data = TrackedAllocZeroed(layout.size, kFile, __LINE__);
    base->DataBlock = data;
    base->RefCount = 1;
    base->SortMeshesByMaterial = desc.sortMeshesByMaterial;
    base->UseInstancing = desc.useInstancing;
    base->FrameCount = F;
    base->Frames = At<ModelBaseFrame>(data, frames);
    base->MeshCount = M;
    base->Meshes = At<ModelBaseMesh>(data, meshes);
    base->MaterialCount = Mat;
    base->Materials = At<ModelBaseMaterial>(data, materials);
    base->TextureCount = T;
    base->Textures = At<ModelBaseTexture>(data, textures);
    base->TriangleListCount = M;
    base->TriangleLists = At<ModelBaseTriangleList>(data, lists);
    base->PhysicsBodyCount = desc.physicsBodies;
    std::vector<int>& parents = Parents()[handle];
    // The map keeps its entries for the whole run, so a handle value that comes up again would
    // otherwise add its parents behind the old ones.
    parents.clear();
    for (const FrameDesc& f : desc.frames) parents.push_back(f.parent);

    // The block starts zeroed, so only fields whose starting value is not 0 need setting.
    for (int m = 0; m < Mat; ++m) base->Materials[m].SphereTexture = -1;
    for (int f = 0; f < F; ++f) {
        ModelBaseFrame& frame = base->Frames[f];
        std::memcpy(frame.BoxMin, desc.frames[f].boxMin, sizeof(frame.BoxMin));
        std::memcpy(frame.BoxMax, desc.frames[f].boxMax, sizeof(frame.BoxMax));
        frame.NoCulling = desc.frames[f].noCulling;
    }
    for (int i = 0; i < M; ++i) {
        const MeshDesc& s = desc.meshes[i];
        ModelBaseMesh& mesh = base->Meshes[i];
        ModelBaseFrame& frame = base->Frames[s.frame];
        // FirstMesh and MeshCount describe one unbroken run, which is why the meshes must come
        // grouped by frame. Meshes on frames 0, 0, 1 give frame 0 the run 0 to 1 and frame 1 the
        // run starting at 2; the order 0, 1, 0 would make frame 0's run of two take in frame 1's
        // mesh. The frame and material indices are used unchecked and must be in range.
        if (frame.MeshCount == 0) frame.FirstMesh = &mesh;
        frame.MeshCount++;
        mesh.Frame = &frame;
        mesh.Material = &base->Materials[s.material];
        mesh.UsesVertexColor = s.usesVertexColor;
        mesh.HasTranslucentVertex = s.hasTranslucentVertex;
        mesh.DrawInLastPass = uint8_t(s.drawInLastPass);
        mesh.TriangleListCount = 1;
        mesh.FirstTriangleList = &base->TriangleLists[i];
        base->TriangleLists[i].Mesh = &mesh;
    }
    // These handles must be set before the owned branch below, which copies the whole texture
    // array.
    for (int t = 0; t < T; ++t) {
        base->Textures[t].GraphHandle = -1;
        base->Textures[t].AltGraphHandle = -1;
    }
    if (desc.ownedBlocks) {
        base->ExtraBlock = Block();
        base->ExtraBlocks = MakeChain(2);
        base->NamedItemCount = 1;
        base->NamedItems = At<ModelBaseNamedItem>(data, named);
        base->NamedItems[0] = {1, {Block(), Block()}};
        // Moves the textures out of the data block into a heap array. This has to precede the loop
        // below, so that its blocks and flags land in the array that Textures finally points to.
        if (T > 0) {
            auto* own = static_cast<ModelBaseTexture*>(Block(sizeof(ModelBaseTexture) * T));
            std::memcpy(own, base->Textures, sizeof(ModelBaseTexture) * T);
            base->Textures = own;
            base->TexturesOwned = 1;
        }
        for (int t = 0; t < T; ++t) {
            ModelBaseTexture& tex = base->Textures[t];
            tex.BlocksOwned = tex.ColorBlocksOwned = tex.AlphaBlocksOwned = 1;
            tex.Blocks[0] = Block(), tex.Blocks[1] = Block();
            tex.ColorBlocks[0] = Block(), tex.ColorBlocks[1] = Block();
            tex.AlphaBlocks[0] = Block(), tex.AlphaBlocks[1] = Block();
            tex.ColorImage = Block();
            tex.AlphaImage = Block();
        }
        for (int f = 0; f < F; ++f) {
            base->Frames[f].Normals = Block();
            base->Frames[f].NormalsOwned = 1;
        }
        for (int i = 0; i < M; ++i) {
            base->Meshes[i].Vertices = Block();
            base->Meshes[i].VerticesOwned = 1;
            base->TriangleLists[i].VertexIndices = static_cast<int32_t*>(Block());
            base->TriangleLists[i].VertexIndicesOwned = 1;
            base->TriangleLists[i].PositionData = Block();
            base->TriangleLists[i].PositionDataOwned = 1;
        }
    }
    return handle;
}

namespace {

// Bit numbers by frame and by mesh index. frameEnd is exclusive: a frame's subtree covers the bits
// from frameBit up to, but not including, frameEnd.
struct BitPlan {
    std::vector<int> frameBit, frameEnd, meshBit;
};

// Numbers one subtree by recursion, with next as the shared counter. With next at 1, a root with
// two meshes and a child frame with one mesh get root 1, meshes 2 and 3, child 4 and its mesh 5;
// both frames then end at 6.
void PlanFrame(const ModelBaseHandleRecord* base, const std::vector<int>& parents, int f, int& next, BitPlan& plan) {
    plan.frameBit[f] = next++;
    // A frame without meshes has a null FirstMesh, so the index is worked out only when there is a
    // run.
    const int firstMesh = base->Frames[f].MeshCount ? int(base->Frames[f].FirstMesh - base->Meshes) : 0;
    for (int i = 0; i < base->Frames[f].MeshCount; ++i) plan.meshBit[firstMesh + i] = next++;
    for (int c = 0; c < int(parents.size()); ++c)
        if (parents[c] == f) PlanFrame(base, parents, c, next, plan);
    plan.frameEnd[f] = next;
}

} // namespace

int BuildModel(int baseHandle, int ownedBlocks, int attachSlots) {
    auto* base = reinterpret_cast<ModelBaseHandleRecord*>(GetHandleObject(baseHandle));
    if (!base) return -1;
    const int F = base->FrameCount, M = base->MeshCount, Mat = base->MaterialCount, T = base->TextureCount;

    std::vector<int> parents = Parents()[baseHandle];
    // Frames without a recorded parent become roots.
    parents.resize(F, -1);

    BitPlan plan{std::vector<int>(F), std::vector<int>(F), std::vector<int>(M)};
    // Numbering starts at 1 because bit 0 stands for the whole model.
    int next = 1;
    for (int f = 0; f < F; ++f)
        if (parents[f] < 0) PlanFrame(base, parents, f, next, plan);
    // Rounds up to whole 32-bit words: 32 bits in use need one word, 33 need two.
    const int words = (next + 31) / 32;

    int handle = CreateHandle(kHandleTypeModel, 0, -1);
    if (handle < 0) return -1;
    auto* model = reinterpret_cast<ModelHandleRecord*>(GetHandleObject(handle));

    Layout layout;
    const size_t frames = layout.Add(sizeof(ModelFrame) * F);
    const size_t meshes = layout.Add(sizeof(ModelMesh) * M);
    const size_t materials = layout.Add(sizeof(ModelMaterial) * Mat);
    const size_t textures = layout.Add(sizeof(ModelTexture) * T);
    const size_t lists = layout.Add(sizeof(ModelTriangleList) * M);
    const size_t bits = layout.Add(sizeof(uint32_t) * words);
    const size_t descriptors = layout.Add(sizeof(ModelChangeDescriptor) * (F + M));
    // Every frame gets as many mask words as the whole bit set has, the most a subtree could span.
    const size_t masks = layout.Add(sizeof(uint32_t) * words * F);
    const size_t blends = layout.Add(sizeof(ModelFrameAnimBlend) * F * attachSlots);
    const size_t bodies = layout.Add(sizeof(ModelPhysicsBody) * base->PhysicsBodyCount);
    void* data = TrackedAllocZeroed(layout.size, kFile, __LINE__);

    model->DataBlock = data;
    model->BaseHandle = baseHandle;
    model->Base = base;
    model->Frames = At<ModelFrame>(data, frames);
    model->Meshes = At<ModelMesh>(data, meshes);
    model->Textures = At<ModelTexture>(data, textures);
    model->TriangleLists = At<ModelTriangleList>(data, lists);
    model->ChangeBits = At<uint32_t>(data, bits);
    model->ChangeBitsSize = words * 4;
    for (int w = 0; w < words; ++w) model->ChangeBits[w] = 0xFFFFFFFFu;
    model->PhysicsBodies = At<ModelPhysicsBody>(data, bodies);
    model->Visible = 1;
    model->Opacity = 1.0f;
    for (float& s : model->ColorScale) s = 1.0f;

    // The model record gets no pointer to these copies; they are reached through each mesh's
    // Material.
    auto* materialCopies = At<ModelMaterial>(data, materials);
    for (int m = 0; m < Mat; ++m) {
        ModelMaterial& mat = materialCopies[m];
        mat.BaseMaterial = &base->Materials[m];
        for (int k = 0; k < 4; ++k) mat.Diffuse[k] = 1.0f;
        mat.BlendMode = 1;
        mat.BlendParam = 255;
        mat.SphereTexture = -1;
    }
    for (int t = 0; t < T; ++t) {
        model->Textures[t].BaseTexture = &base->Textures[t];
        model->Textures[t].OwnGraphHandle = -1;
        model->Textures[t].UserGraphHandle = -1;
    }

    auto* desc = At<ModelChangeDescriptor>(data, descriptors);
    auto* maskPool = At<uint32_t>(data, masks);
    // Stores the bit's mask in the descriptor and returns a link pairing it with the word that
    // holds the bit. Bit 37 gives mask 1 << 5 and word 1.
    auto linkFor = [&](int bit, ModelChangeDescriptor* d) {
        d->OwnMask = 1u << (bit % 32);
        return ModelChangeLink{d, &model->ChangeBits[bit / 32]};
    };
    for (int f = 0; f < F; ++f) {
        ModelFrame& frame = model->Frames[f];
        frame.Model = model;
        frame.BaseFrame = &base->Frames[f];
        frame.Parent = parents[f] >= 0 ? &model->Frames[parents[f]] : nullptr;
        // Scanning upward from f + 1 is enough because parents come before their children. Parents
        // -1, 0, 0, 1 give frame 0 the first child 1, and frame 1 the sibling 2 and the first
        // child 3. Roots share the parent -1, so they are chained as siblings too.
        for (int c = f + 1; c < F; ++c) {
            if (parents[c] == f && !frame.FirstChild) frame.FirstChild = &model->Frames[c];
            if (parents[c] == parents[f] && !frame.NextSibling) frame.NextSibling = &model->Frames[c];
        }
        frame.Visible = 1;
        frame.Opacity = 1.0f;
        for (float& s : frame.ColorScale) s = 1.0f;
        // The other elements stay 0 from the zeroed block, which leaves no translation.
        frame.LocalToWorld.f[0][0] = frame.LocalToWorld.f[1][1] = frame.LocalToWorld.f[2][2] = 1.0f;
        ModelChangeDescriptor* d = &desc[f];
        frame.DrawChangeLink = linkFor(plan.frameBit[f], d);
        uint32_t* subtree = maskPool + f * words;
        const int firstWord = plan.frameBit[f] / 32;
        // Mask words count from the word holding the frame's own bit, the same word DrawChangeLink
        // points to, so mask word 0 lines up with it. A subtree on bits 30 to 34 gets 0xC0000000
        // in word 0 and 7 in word 1.
        for (int b = plan.frameBit[f]; b < plan.frameEnd[f]; ++b) subtree[b / 32 - firstWord] |= 1u << (b % 32);
        d->SubtreeMasks = subtree;
        // Counts from the last bit used, not the exclusive end: bits 30 and 31 end at 32, and
        // using 32 itself would claim a second word.
        d->SubtreeWordCount = (plan.frameEnd[f] - 1) / 32 - firstWord + 1;
        // Subtracting the base's array start turns the base pointer into an index, which then
        // selects the model's own mesh.
        if (base->Frames[f].MeshCount) frame.FirstMesh = &model->Meshes[base->Frames[f].FirstMesh - base->Meshes];
    }
    for (int i = 0; i < M; ++i) {
        ModelMesh& mesh = model->Meshes[i];
        const ModelBaseMesh& bm = base->Meshes[i];
        mesh.Frame = &model->Frames[bm.Frame - base->Frames];
        mesh.BaseMesh = &base->Meshes[i];
        mesh.Material = &materialCopies[bm.Material - base->Materials];
        // Mesh descriptors follow the F frame descriptors. Their subtree masks stay null, since a
        // mesh owns a single bit.
        mesh.DrawChangeLink = linkFor(plan.meshBit[i], &desc[F + i]);
        mesh.Visible = 1;
        mesh.Opacity = 1.0f;
        for (float& s : mesh.ColorScale) s = 1.0f;
        mesh.FirstTriangleList = &model->TriangleLists[i];
        mesh.BlendMode = -1;
        mesh.BlendParam = -1;
        model->TriangleLists[i].Mesh = &mesh;
    }

    if (attachSlots > 0) {
        model->AttachSlotCount = attachSlots;
        // The slots are a heap block of their own, while the blend entries, one per frame and
        // slot, lie in the data block. Without slots both pointers are left unset.
        model->AttachSlots = static_cast<ModelAnimAttach*>(Block(sizeof(ModelAnimAttach) * attachSlots));
        model->FrameAttachBlend = At<ModelFrameAnimBlend>(data, blends);
    }
    if (ownedBlocks) {
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) {
                model->Caches[x][y] = Block();
                model->CacheValid[x][y] = 1;
                for (int f = 0; f < F; ++f) model->Frames[f].Caches[x][y] = Block();
            }
        for (int i = 0; i < M; ++i) model->Meshes[i].Caches[0] = Block(), model->Meshes[i].Caches[1] = Block();
        // Each call makes three blocks: an outer one whose first pointer-sized word holds the head
        // of a chain of two.
        auto chainCache = [] {
            auto* block = static_cast<ModelChainBlock*>(Block(sizeof(ModelChainBlock) + 16));
            *reinterpret_cast<ModelChainBlock**>(block) = MakeChain(2);
            return block;
        };
        model->ChainCache = chainCache();
        for (int f = 0; f < F; ++f) model->Frames[f].ChainCache = chainCache();
        for (int i = 0; i < M; ++i) model->Meshes[i].ChainCache = chainCache();
        // Copying after the setup above carries the base texture links and the -1 handles into the
        // heap array.
        if (T > 0) {
            auto* own = static_cast<ModelTexture*>(Block(sizeof(ModelTexture) * T));
            std::memcpy(own, model->Textures, sizeof(ModelTexture) * T);
            model->Textures = own;
            model->TexturesOwned = 1;
            for (int t = 0; t < T; ++t) {
                own[t].HasOwnGraph = 1;
                for (void*& b : own[t].OwnBlocks) b = Block();
            }
        }
        // Only slot 0 is put in use, however many slots there are.
        if (attachSlots > 0) {
            auto* state = static_cast<ModelAnimState*>(Block(sizeof(ModelAnimState)));
            model->AttachSlots[0].InUse = 1;
            model->AttachSlots[0].State = state;
            model->AttachedCount = 1;
        }
    }

    // Appends to the base's doubly linked instance list. The old tail must be read and linked
    // before LastInstance is overwritten; for the first model it is null, and the model becomes
    // both first and last.
    model->PrevInstance = base->LastInstance;
    if (base->LastInstance) base->LastInstance->NextInstance = model;
    base->LastInstance = model;
    if (!base->FirstInstance) base->FirstInstance = model;
    base->InstanceCount++;
    // A base starts with one reference of its own, so after two models it holds three.
    base->RefCount++;
    return handle;
}

// Sets only DataBlock: no base gains a reference or an instance entry.
int BuildEmptyModel() {
    int handle = CreateHandle(kHandleTypeModel, 0, -1);
    if (handle < 0) return -1;
    auto* model = reinterpret_cast<ModelHandleRecord*>(GetHandleObject(handle));
    model->DataBlock = Block(64);
    return handle;
}

} // namespace model_test
