/*
 * Carries visibility, opacity and colour scales down a model's frame tree into the Eff fields of
 * frames and meshes, and converts frame matrices to other layouts. The change bits steer the work:
 * marking a node sets bits for its subtree, and a refresh clears them and recomputes parents
 * before children, since a child reads its parent's Eff values. The counting helpers keep walks
 * inside the arrays that the model or base holds. The matrix functions touch none of this state.
 */
#include "model/model_state.h"
#include "core/log.h"
#include "graphics/three_d/transform3d.h"

namespace DuZiz {
namespace {

struct SourceState {
    bool scalesApply;
    const float* scales;
    float opacity;
    uint8_t visible;
};

// Reads the Eff values, so the frame must have been recomputed before anything inherits from it.
SourceState FromFrame(const ModelFrame* f) {
    return {f->EffHasColorScale != 0, f->EffColorScale, f->EffOpacity, f->EffVisible};
}

// A model has nothing above it, so its own values serve directly as the source for root frames.
SourceState FromModel(const ModelHandleRecord* m) {
    return {m->HasColorScale != 0, m->ColorScale, m->Opacity, m->Visible};
}

SourceState ParentOf(const ModelFrame* f) {
    return f->Parent ? FromFrame(f->Parent) : FromModel(f->Model);
}

// The inheritance rule for a frame or a mesh K under source S.
template <class Node> void Inherit(Node* k, const SourceState& s) {
    // Scales multiply entry by entry: 0.5 on the node under 0.5 from the source gives 0.25. A node
    // without scales takes the source's as they are.
    if (s.scalesApply) {
        for (int i = 0; i < 16; ++i) k->EffColorScale[i] = k->HasColorScale ? k->ColorScale[i] * s.scales[i] : s.scales[i];
        k->EffHasColorScale = 1;
    } else {
        if (k->HasColorScale)
            for (int i = 0; i < 16; ++i) k->EffColorScale[i] = k->ColorScale[i];
        // With no scales on either side the flag becomes 0 and EffColorScale keeps old numbers, so
        // readers must test the flag first.
        k->EffHasColorScale = k->HasColorScale;
    }
    k->EffOpacity = k->Opacity * s.opacity;
    k->EffVisible = (k->Visible && s.visible) ? 1 : 0;
}

void RefreshMeshOf(ModelMesh* mesh, ModelFrame* frame) {
    Inherit(mesh, FromFrame(frame));
    mesh->TranslucencyKnown = 0;
}

// Nothing here resets this, so the line is logged for the first too-deep tree only, whichever
// model it belongs to; later ones show just in the -1 result.
bool g_depthLogged = false;

} // namespace

namespace {
// The part of `count` entries from `first` on that lies within the
// `held` entries of `array` (0 when `first` lies outside them).
template <class T> int CountWithin(const T* array, int held, const T* first, int count) {
    if (!array || !first) return 0;
    const ptrdiff_t at = first - array;
    if (at < 0 || at >= held) return 0;
    // With 10 held entries, a first index of 8 and a count of 5, the result is 2. A negative count
    // gives 0.
    return count < 0 ? 0 : count < held - at ? count : int(held - at);
}
} // namespace

int MDL_FrameMeshCount(const ModelFrame* frame) {
    const ModelHandleRecord* model = frame ? frame->Model : nullptr;
    if (!model || !model->Base || !frame->BaseFrame) return 0;
    return CountWithin<ModelMesh>(model->Meshes, model->Base->MeshCount, frame->FirstMesh,
                                  frame->BaseFrame->MeshCount);
}

int MDL_MeshTriangleListCount(const ModelBaseHandleRecord* base, const ModelBaseMesh* mesh) {
    if (!base || !mesh) return 0;
    return CountWithin(base->TriangleLists, base->TriangleListCount, mesh->FirstTriangleList,
                       mesh->TriangleListCount);
}

int MDL_BaseFrameMeshCount(const ModelBaseHandleRecord* base, const ModelBaseFrame* frame) {
    if (!base || !frame) return 0;
    return CountWithin(base->Meshes, base->MeshCount, frame->FirstMesh, frame->MeshCount);
}

ModelMesh* MDL_ShapeMeshTarget(ModelHandleRecord* model, const ModelBaseShapeMesh& shapeMesh) {
    const ModelBaseHandleRecord* base = model ? model->Base : nullptr;
    if (!base || !shapeMesh.Mesh || !model->Meshes || !base->Meshes) return nullptr;
    // The index in the base's mesh array picks the model's mesh, which works because the two
    // arrays run parallel.
    const ptrdiff_t index = shapeMesh.Mesh - base->Meshes;
    return index >= 0 && index < base->MeshCount ? &model->Meshes[index] : nullptr;
}

bool MDL_IsChanged(const ModelChangeLink* link) {
    return link && link->Word && link->Descriptor && (*link->Word & link->Descriptor->OwnMask) != 0;
}

int MDL_MarkChanged(const ModelChangeLink* link) {
    if (!link || !link->Word || !link->Descriptor) return 0;
    const ModelChangeDescriptor* d = link->Descriptor;
    // An own bit that is already set is taken to mean the subtree is marked too. Code that clears
    // bits must therefore not leave a marked node above cleared descendants.
    if (*link->Word & d->OwnMask) return 0;
    if (!d->SubtreeMasks) {
        *link->Word |= d->OwnMask;
        return 0;
    }
    // Masks apply word by word from the node's own word: masks 0xFFFFFFF0 and 0x3 set 28 bits in
    // the first word and 2 in the next.
    for (int i = 0; i < d->SubtreeWordCount; ++i) link->Word[i] |= d->SubtreeMasks[i];
    return 0;
}

int MDL_ClearChangedSubtree(const ModelChangeLink* link) {
    if (!link || !link->Word || !link->Descriptor) return 0;
    const ModelChangeDescriptor* d = link->Descriptor;
    if (!d->SubtreeMasks) {
        *link->Word &= ~d->OwnMask;
        return 0;
    }
    for (int i = 0; i < d->SubtreeWordCount; ++i) link->Word[i] &= ~d->SubtreeMasks[i];
    return 0;
}

int MDL_RefreshDrawState(ModelFrame* frame, ModelMesh* mesh) {
    if (!frame) {
        if (!mesh) return 0;
        frame = mesh->Frame;
    }
    if (!frame) return 0;
    ModelHandleRecord* model = frame->Model;

    if (MDL_IsChanged(&frame->DrawChangeLink)) {
        struct Entry {
            ModelFrame* frame;
            bool marked;
        } stack[kModelRefreshStackDepth];
        int top = 0;
        // Bit 0 makes the whole tree stale, so the bits are wiped in one go and the walk starts at
        // the first frame, following sibling links to the other roots.
        if (model && model->ChangeBits && (model->ChangeBits[0] & 1u)) {
            auto* bytes = reinterpret_cast<uint8_t*>(model->ChangeBits);
            for (int i = 0; i < model->ChangeBitsSize; ++i) bytes[i] = 0;
            if (model->Frames) stack[top++] = {model->Frames, true};
        } else {
            // The climb ends below the first unchanged ancestor, whose Eff values are current and
            // can be inherited from.
            ModelFrame* a = frame;
            while (a->Parent && MDL_IsChanged(&a->Parent->DrawChangeLink)) a = a->Parent;
            // Clearing comes before the walk; done afterwards, it would wipe the marks put back on
            // subtrees that were too deep.
            MDL_ClearChangedSubtree(&a->DrawChangeLink);
            // False keeps the walk off this frame's siblings, which lie outside the subtree just
            // cleared.
            stack[top++] = {a, false};
        }
        int result = 0;
        while (top > 0) {
            Entry& e = stack[top - 1];
            ModelFrame* g = e.frame;
            Inherit(g, ParentOf(g));
            const int meshCount = MDL_FrameMeshCount(g);
            for (int i = 0; i < meshCount; ++i) RefreshMeshOf(&g->FirstMesh[i], g);
            // The next sibling reuses the slot and a last sibling gives it up, before the child is
            // pushed. Three children thus take one slot in turn, and the depth, not the number of
            // frames, bounds the stack.
            if (e.marked && g->NextSibling)
                e.frame = g->NextSibling;
            else
                --top;
            if (g->FirstChild) {
                if (top < kModelRefreshStackDepth) {
                    stack[top++] = {g->FirstChild, true};
                } else {
                    // Too deep for the walk: leave the child and its later
                    // siblings marked so that a later refresh goes on there.
                    for (ModelFrame* c = g->FirstChild; c; c = c->NextSibling) MDL_MarkChanged(&c->DrawChangeLink);
                    if (!g_depthLogged) {
                        g_depthLogged = true;
                        AddLogLine(L"モデルのフレーム階層が深すぎるため一度に更新できませんでした\n");
                    }
                    // The walk still finishes the frames left on the stack; only the result
                    // records the failure.
                    result = -1;
                }
            }
        }
        return result;
    }
    // Here the frame is up to date, so the mesh alone is recomputed and only its own bit cleared.
    if (mesh) {
        RefreshMeshOf(mesh, frame);
        if (mesh->DrawChangeLink.Word && mesh->DrawChangeLink.Descriptor)
            *mesh->DrawChangeLink.Word &= ~mesh->DrawChangeLink.Descriptor->OwnMask;
    }
    return 0;
}

void MDL_MultiplyMatrix3x4D(double r[3][4], const double a[3][4], const double b[3][4]) {
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) r[row][c] = b[row][0] * a[0][c] + b[row][1] * a[1][c] + b[row][2] * a[2][c];
        // The missing fourth row counts as (0, 0, 0, 1). If a moves x by 2 and b scales x by 3 and
        // then moves it by 1, the combined x translation is 3 * 2 + 1 = 7.
        r[row][3] = b[row][0] * a[0][3] + b[row][1] * a[1][3] + b[row][2] * a[2][3] + b[row][3];
    }
}

// Transposes, so s[3][0] becomes r[0][3]. The fourth column of s is dropped, which loses nothing
// only when it is (0, 0, 0, 1).
void MDL_Matrix4x4DTo3x4D(double r[3][4], const double s[4][4]) {
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) r[row][c] = s[c][row];
}

void MDL_Matrix3x4FTo4x4F(float r[4][4], const float s[3][4]) {
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) r[c][row] = s[row][c];
    r[0][3] = r[1][3] = r[2][3] = 0.0f;
    r[3][3] = 1.0f;
}

// Narrowing to float loses precision far from the origin: a translation of 16777217 becomes
// 16777216.
void MDL_Matrix3x4DTo4x4F(float r[4][4], const double s[3][4]) {
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) r[c][row] = float(s[row][c]);
    r[0][3] = r[1][3] = r[2][3] = 0.0f;
    r[3][3] = 1.0f;
}

void MDL_Matrix3x4DTo3x4F(float r[3][4], const double s[3][4]) {
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) r[row][c] = float(s[row][c]);
}

void MDL_FrameMatrixTo4x4F(float r[4][4], const ModelMatrix3x4* m) {
    // Both layouts share the same storage, so the flag must have the value it had when the matrix
    // was written.
    if (UseDoubleMatrices)
        MDL_Matrix3x4DTo4x4F(r, m->d);
    else
        MDL_Matrix3x4FTo4x4F(r, m->f);
}

} // namespace DuZiz
