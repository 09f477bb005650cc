// Builds model bases and models in memory, as a model loader would, for the
// model module's tests: handles of types 13 and 14, one data block per
// record, the frame tree, meshes, materials and textures, change bits with
// subtree masks, and (on request) a heap block of every owned kind so that
// a deletion that misses one leaves a tracked block behind.
//
// Change bits: bit 0 is the whole model; then, depth first, each frame's
// bit, its meshes' bits, then its children, so every subtree is one run of
// bits from the frame's own bit on. A built model starts with every bit
// set (all of it changed).
#pragma once
#include "model/model_records.h"
#include <vector>

namespace model_test {

struct FrameDesc {
    int parent = -1;          // earlier frame index; frame 0 is a root
    int noCulling = 0;
    float boxMin[3] = {-1, -1, -1};
    float boxMax[3] = {1, 1, 1};
};

struct MeshDesc {
    int frame = 0;
    int material = 0;
    int usesVertexColor = 0;
    int hasTranslucentVertex = 0;
    int drawInLastPass = 0;
};

struct BaseDesc {
    std::vector<FrameDesc> frames{FrameDesc{}};
    std::vector<MeshDesc> meshes;   // grouped by frame, frames in order
    int materialCount = 1;
    int textureCount = 0;
    int sortMeshesByMaterial = 0;
    int useInstancing = 0;
    int ownedBlocks = 0;            // a heap block of every owned kind
    int physicsBodies = 0;          // bodies (no Bullet world is made)
};

// The handle of a new base (reference count 1), or -1.
int BuildModelBase(const BaseDesc& desc);
// A new model of the base, appended to its instance list and holding one
// reference on it; owned blocks, attach slots and caches on request.
int BuildModel(int baseHandle, int ownedBlocks = 0, int attachSlots = 0);
// A model record whose Base is null (never set up), with a data block.
int BuildEmptyModel();

// A chain of `count` heap blocks linked through their third word.
DuZiz::ModelChainBlock* MakeChain(int count);

} // namespace model_test
