// Blend rows, stage sets and the blending step against a recording device
// (fixed-function path): the render states and stage states the device
// ends up with for a draw-state combination.
#include "d3d9_recording_fixture.h"

using namespace DuZiz;
using namespace d3d9_test;

namespace {

// Sets up draw state through the draw-state setters, has the back end apply it, and reads from the
// recording device which render, stage and sampler states were sent. One test calls the stage-set
// builder directly, another the wipe arithmetic, and the last two drive the state cache without
// the draw state. Draw state, batch and caches are globals, and the cache holds back values it
// believes the device already has. The order of resetting the cache, clearing the recorded calls
// and applying therefore decides what a check can see.
class D3D9BlendTest : public RecordingBackEndTest {
protected:
    // Gives the value last sent for this render state, or -1 when none was recorded since the
    // calls were cleared. The tests use -1 to show that a state was left alone.
    long RS(D3DRENDERSTATETYPE state) const { return recorder_.Last("SetRenderState", state); }
    long TSS(UINT stage, D3DTEXTURESTAGESTATETYPE type) const {
        return recorder_.Last("SetTextureStageState", stage, type);
    }
    // Raises the dirty flag first, because an application that finds nothing changed returns -1
    // and would fail the assertion. Tests of the change detection itself call
    // Graphics_D3D9_ApplyBlendStages directly. A failed ASSERT here leaves only this helper, and
    // the calling test runs on.
    void Apply() {
        g_D3D9DrawWords.blendStatesDirty = 1;
        ASSERT_EQ(Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, 1), 0);
    }
};

// Checks the enable flag, both factors and the operation for seven rows, where the target's alpha
// and the device's subtract capability can change the outcome of the same mode.
TEST_F(D3D9BlendTest, BlendRowsReachTheDevice) {
    // An expected -1 means the state must not be sent at all. The custom arrays count from zero
    // while the Direct3D enums start at one: 4, 5, 2 becomes D3DBLEND_SRCALPHA (5),
    // D3DBLEND_INVSRCALPHA (6) and D3DBLENDOP_REVSUBTRACT (3). The last row expects blending off,
    // yet its factors and operation are still sent, unlike the plain copy.
    struct Case {
        int mode, param, alphaTarget, nativeSubtract;
        std::vector<int> custom;
        long enable, src, dest, op;
    } cases[] = {
        {0, 255, 1, 0, {}, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},      // into a target with alpha
        {0, 255, 0, 0, {}, 0, -1, -1, D3DBLENDOP_ADD},                          // plain copy: factors left
        {1, 128, 0, 0, {}, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {3, 255, 0, 1, {}, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
        {3, 255, 0, 0, {}, 1, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
        {32, 1, 0, 0, {4, 5, 2, 0, 1, 0}, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_REVSUBTRACT},
        {32, 0, 0, 0, {1, 1, 0, 1, 1, 0}, 0, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
    };
    for (const Case& c : cases) {
        // Both steps are needed for independent rows. With the old cache, a value shared with the
        // previous row would be held back and read as -1; with the old calls, a state this row
        // leaves alone would show the previous row's value.
        Graphics_D3D9_ResetBlendCache();
        recorder_.calls.clear();
        g_D3D9StateCache.targetAlphaSwitch = c.alphaTarget;
        g_D3D9Caps.nativeSubtractiveBlend = c.nativeSubtract;
        Graphics_D3D9_DrawState_SetBlendMode(c.mode, c.param, c.custom.empty() ? nullptr : c.custom.data(), 0, 0);
        Apply();
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), c.enable);
        EXPECT_EQ(RS(D3DRS_SRCBLEND), c.src);
        EXPECT_EQ(RS(D3DRS_DESTBLEND), c.dest);
        EXPECT_EQ(RS(D3DRS_BLENDOP), c.op);
    }
}

// The separate alpha equation 0 x source + 1 x destination returns the destination alpha
// unchanged, whatever colour factors the mode selects.
TEST_F(D3D9BlendTest, KeepDestinationAlphaLeavesTheTargetAlphaInEveryRow) {
    for (int mode : {1, 2, 3, 4, 14, 26, 33}) {
        Graphics_D3D9_ResetBlendCache();
        recorder_.calls.clear();
        Graphics_D3D9_DrawState_SetBlendMode(mode, 255, nullptr, 0, 0);
        Graphics_D3D9_DrawState_SetKeepDestAlpha(1);
        Apply();
        SCOPED_TRACE(mode);
        EXPECT_EQ(RS(D3DRS_SEPARATEALPHABLENDENABLE), 1);
        EXPECT_EQ(RS(D3DRS_SRCBLENDALPHA), D3DBLEND_ZERO);
        EXPECT_EQ(RS(D3DRS_DESTBLENDALPHA), D3DBLEND_ONE);
        EXPECT_EQ(RS(D3DRS_BLENDOPALPHA), D3DBLENDOP_ADD);
    }
}

// Builds stage sets without a device and compares the stage count, the first stage, the last
// active stage and the terminator. Table rows read stage mode, group, the three switches, then the
// expected values.
TEST_F(D3D9BlendTest, StageSetsFollowTheRules) {
    struct Case {
        int mode, group, cm, am, m;
        int count;
        int colourOp0, colourArg0, alphaOp0, colourOpLast;
    } cases[] = {
        // Group 0: the draw texture alone.
        {0, 0, 0, 0, 0, 1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG2, D3DTOP_SELECTARG1},
        {0, 0, 1, 1, 1, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTOP_MODULATE},
        {2, 0, 0, 0, 1, 1, D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1},
        {1, 0, 0, 0, 1, 2, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTOP_BLENDCURRENTALPHA},
        {4, 0, 1, 1, 2, 2, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTOP_MODULATE},
        {4, 0, 0, 1, 2, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTOP_MODULATE},
        {6, 0, 0, 1, 1, 2, D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTOP_MODULATE},
        // Blend groups have no stages for stage mode 1.
        {1, 1, 0, 0, 0, 0, D3DTOP_DISABLE, -1, D3DTOP_DISABLE, D3DTOP_DISABLE},
        {1, 3, 1, 1, 2, 0, D3DTOP_DISABLE, -1, D3DTOP_DISABLE, D3DTOP_DISABLE},
        // Group 1 (border wipe).
        {0, 1, 0, 0, 0, 2, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTOP_BLENDFACTORALPHA},
        {2, 1, 0, 0, 0, 3, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
        {3, 1, 0, 0, 0, 5, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTOP_MODULATE4X},
        // Group 2 (rate and range): stage 0 carries the diffuse colour.
        {0, 2, 0, 0, 0, 2, D3DTOP_SELECTARG2, -1, D3DTOP_ADD, D3DTOP_SELECTARG1},
        {0, 2, 0, 0, 1, 3, D3DTOP_SELECTARG2, -1, D3DTOP_ADD, D3DTOP_SELECTARG1},
        {0, 2, 0, 1, 1, 4, D3DTOP_SELECTARG2, -1, D3DTOP_ADD, D3DTOP_SELECTARG1},
        // Group 3 (plain blend image).
        {3, 3, 0, 0, 0, 2, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTOP_MODULATE4X},
        {5, 3, 0, 1, 0, 4, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
        {4, 3, 0, 1, 0, 3, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
    };
    for (const Case& c : cases) {
        BlendStageEntry set[16];
        // The array is uninitialised, so the test has to stop here if the builder refuses; the
        // checks below would read garbage.
        ASSERT_TRUE(BuildD3D9StageSet(c.mode, c.group, c.cm, c.am, c.m, set));
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.group << "/" << c.cm << c.am << c.m);
        // The builder returns the stage count in the texture pointer of entry 0, as an integer and
        // not an address. Code that binds textures from a set must replace this value first.
        const int count = static_cast<int>(reinterpret_cast<intptr_t>(set[0].texture));
        ASSERT_EQ(count, c.count);
        EXPECT_EQ(set[0].colorOp, c.colourOp0);
        // With a count of 0, entry 0 is itself the disabled terminator, so there is no last active
        // stage and index count - 1 would be -1. With 5 stages the last active entry is 4 and the
        // terminator is 5.
        if (c.count > 0) {
            EXPECT_EQ(set[0].colorArg1, c.colourArg0);
            EXPECT_EQ(set[0].alphaOp, c.alphaOp0);
            EXPECT_EQ(set[c.count - 1].colorOp, c.colourOpLast);
        }
        // Every set ends with a disabled stage that leaves its arguments.
        EXPECT_EQ(set[c.count].colorOp, D3DTOP_DISABLE);
        EXPECT_EQ(set[c.count].alphaOp, D3DTOP_DISABLE);
        EXPECT_EQ(set[c.count].texCoordIndex, -1);
    }
    BlendStageEntry set[16];
    // Each call has a single argument out of range: stage mode 7, group 4, then 3 for the last
    // switch. The table above uses modes up to 6, groups up to 3 and switch values up to 2.
    EXPECT_FALSE(BuildD3D9StageSet(7, 0, 0, 0, 0, set));
    EXPECT_FALSE(BuildD3D9StageSet(0, 4, 0, 0, 0, set));
    EXPECT_FALSE(BuildD3D9StageSet(0, 0, 0, 0, 3, set));
}

// The colour comes from the texture factor, but the texture must still be bound to stage 0, as the
// last check shows.
TEST_F(D3D9BlendTest, IgnoredTextureColourTakesTheWhiteFactor) {
    Graphics_D3D9_DrawState_SetTexture(FakeTexture(1));
    Graphics_D3D9_DrawState_SetIgnoreTextureColor(1);
    Apply();
    EXPECT_EQ(TSS(0, D3DTSS_COLOROP), D3DTOP_SELECTARG1);
    EXPECT_EQ(TSS(0, D3DTSS_COLORARG1), D3DTA_TFACTOR);
    EXPECT_EQ(RS(D3DRS_TEXTUREFACTOR), static_cast<long>(0xFFFFFFFF));
    EXPECT_EQ(recorder_.Last("SetTexture", 0), 1);
}

// The noted numbers fit a span of 256 x (scale + 1), with t = span x rate / 255 and k = span - t.
// For rate 128 and range 100 the span is 768, t is 385 and k is 383. In these rows the factor is
// subtracted when k is below 256 x scale and added otherwise.
TEST_F(D3D9BlendTest, WipeFactorsByRangeBand) {
    struct Case {
        int rate, range, scale, alpha, subtract;
    } cases[] = {
        {128, 100, 2, 65, 1},    // t 385, k 383: 255 - 383 x 255 / 512
        {0, 10, 4, 64, 0},       // k 1280: (1280 - 1024) / 4
        {255, 200, 1, 255, 1},   // k 0
        {128, 200, 1, 1, 1},     // t 257, k 255: 255 - 254
        {0, 200, 1, 255, 0},     // k 512: (512 x 255 - 65280) / 256
    };
    for (const Case& c : cases) {
        const D3D9WipeFactor f = ComputeD3D9WipeFactor(c.rate, c.range);
        SCOPED_TRACE(testing::Message() << c.rate << "," << c.range);
        EXPECT_EQ(f.scale, c.scale);
        EXPECT_EQ(f.factorAlpha, c.alpha);
        EXPECT_EQ(f.subtract, c.subtract);
    }
}

// Rate 128 and range 100 are the first row of the wipe table: scale 2, alpha 65, subtract. The
// scale becomes MODULATE2X on stage 1, the sign becomes SUBTRACT on stage 0, and the same pair
// goes into pixelC5 as 2 and -65/255.
TEST_F(D3D9BlendTest, WipeOnTheFixedPathSetsFactorOpsAndRegister) {
    Graphics_D3D9_DrawState_SetTexture(FakeTexture(1));
    Graphics_D3D9_DrawState_SetBlendTexture(FakeTexture(2), 64, 64);
    Graphics_D3D9_DrawState_SetBlendGraphMode(1, 128, 100);
    Apply();
    EXPECT_EQ(RS(D3DRS_TEXTUREFACTOR), static_cast<long>(65u << 24 | 0xFFFFFF));
    EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), 1);
    EXPECT_EQ(TSS(0, D3DTSS_ALPHAOP), D3DTOP_SUBTRACT);
    EXPECT_EQ(TSS(1, D3DTSS_ALPHAOP), D3DTOP_MODULATE2X);
    EXPECT_FLOAT_EQ(g_D3D9BlendCache.pixelC5[2], 2.0f);
    EXPECT_FLOAT_EQ(g_D3D9BlendCache.pixelC5[3], -65.0f / 255.0f);
    EXPECT_EQ(g_D3D9Batch.skipDraw, 0);

    Graphics_D3D9_DrawState_SetBlendGraphMode(1, 255, 100);
    Apply();
    EXPECT_EQ(g_D3D9Batch.skipDraw, 1);   // rate 255 draws nothing
    // The flag is global and makes a flush discard pending vertices, so it must not stay set after
    // the check.
    g_D3D9Batch.skipDraw = 0;
}

// A stage count of 0 must still switch off stage 0. If nothing were sent, the device would go on
// drawing with the stage the first application left active. Stage 1 gets no call, hence the -1.
TEST_F(D3D9BlendTest, StageModeOneWithABlendImageAppliesOneDisabledStage) {
    Apply();   // untextured: stage 0 in use
    recorder_.calls.clear();
    Graphics_D3D9_DrawState_SetTexture(FakeTexture(1));
    Graphics_D3D9_DrawState_SetBlendTexture(FakeTexture(2), 64, 64);
    Graphics_D3D9_DrawState_SetBlendGraphMode(0, 128, 0);
    Graphics_D3D9_DrawState_SetBlendMode(11, 255, nullptr, 0, 0);   // stage mode 1
    Apply();
    EXPECT_EQ(TSS(0, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(TSS(0, D3DTSS_ALPHAOP), D3DTOP_DISABLE);
    EXPECT_EQ(TSS(1, D3DTSS_COLOROP), -1);
}

TEST_F(D3D9BlendTest, MoreStagesRefreshTheAnisotropyOfTheNewOnes) {
    Apply();   // untextured: one stage
    recorder_.calls.clear();
    Graphics_D3D9_DrawState_SetTexture(FakeTexture(1));
    Graphics_D3D9_DrawState_SetBlendTexture(FakeTexture(2), 64, 64);
    Graphics_D3D9_DrawState_SetBlendGraphMode(0, 128, 0);
    Graphics_D3D9_DrawState_SetBlendMode(12, 255, nullptr, 0, 0);   // stage mode 3: five stages
    Apply();
    // A set counts a sampler once even if its anisotropy is sent repeatedly. For a sampler state
    // the recorder keeps the sampler index in start and the state type in data[0].
    std::set<UINT> samplers;
    for (const RecordedCall& c : recorder_.calls)
        if (c.method == "SetSamplerState" && c.data[0] == D3DSAMP_MAXANISOTROPY) samplers.insert(c.start);
    EXPECT_EQ(samplers.size(), 5u);
    EXPECT_EQ(samplers.count(4), 1u);
}

// Here -1 from the application means there was nothing to do, and 0 means something was applied.
TEST_F(D3D9BlendTest, NothingChangedAppliesNothing) {
    Apply();
    recorder_.calls.clear();
    EXPECT_EQ(Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, 1), -1);
    EXPECT_TRUE(recorder_.calls.empty());
    // A new texture alone only re-binds it.
    Graphics_D3D9_DrawState_SetTexture(FakeTexture(1));
    // Lowered by hand so that the texture difference is the only change left to notice. An
    // application that looked at this flag alone would return -1 here and leave the old texture
    // bound.
    g_D3D9DrawWords.blendStatesDirty = 0;
    EXPECT_EQ(Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, 1), 0);
    EXPECT_EQ(recorder_.Count("SetRenderState"), 0u);
    EXPECT_EQ(recorder_.Last("SetTexture", 0), 1);
}

// The draw state's own alpha test: a new reference with the same function
// is a change like any other. What waits in the batch is drawn with the old
// reference first, and the next draw tests with the new one.
TEST_F(D3D9BlendTest, ANewAlphaTestReferenceReachesTheDevice) {
    Graphics_D3D9_ResetBlendCache();
    Graphics_D3D9_DrawState_SetAlphaTest(D3DCMP_GREATER, 100);
    Apply();
    EXPECT_EQ(RS(D3DRS_ALPHAREF), 100);
    // These two follow what the device was last sent, so the checks can tell which half of each
    // case changed: first the reference alone, then the function alone, then both.
    int function = D3DCMP_GREATER, reference = 100;
    struct Case {
        int function, reference;
    } cases[] = {{D3DCMP_GREATER, 200}, {D3DCMP_LESS, 200}, {D3DCMP_GREATER, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        // Six committed vertices give the setter something to draw. Their contents are never
        // written, since only the draw call and the pending count matter.
        Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST);
        Graphics_D3D9_CommitVertices(6);
        recorder_.calls.clear();
        Graphics_D3D9_DrawState_SetAlphaTest(c.function, c.reference);
        EXPECT_EQ(recorder_.Count("DrawPrimitiveUP"), 1u);
        EXPECT_EQ(g_D3D9Batch.pendingCount, 0);
        EXPECT_EQ(recorder_.Count("SetRenderState"), 0u);   // nothing applied under the batch
        // Called directly because Apply() would raise the dirty flag itself and hide a setter that
        // failed to report the new reference.
        EXPECT_EQ(Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, 1), 0);
        // Only what changed is sent.
        EXPECT_EQ(RS(D3DRS_ALPHAREF), c.reference != reference ? c.reference : -1);
        EXPECT_EQ(RS(D3DRS_ALPHAFUNC), c.function != function ? c.function : -1);
        function = c.function, reference = c.reference;
    }
    Graphics_D3D9_DrawState_SetAlphaTest(-1, 0);
}

// Both textures select kind 2, the draw texture alone kind 1, and no draw texture kind 0, even
// with a blend texture set. The rows run in sequence without a reset, so kind 2 is also reached
// again from a smaller one.
TEST_F(D3D9BlendTest, TheBatchVertexKindFollowsTheTextures) {
    struct Case {
        int drawTexture, blendTexture, vertexType;
    } cases[] = {{1, 1, 2}, {0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 2}};
    for (const Case& c : cases) {
        Graphics_D3D9_DrawState_SetTexture(c.drawTexture ? FakeTexture(1) : nullptr);
        Graphics_D3D9_DrawState_SetBlendTexture(c.blendTexture ? FakeTexture(2) : nullptr, 64, 64);
        Apply();
        EXPECT_EQ(g_D3D9Batch.vertexType, c.vertexType) << c.drawTexture << c.blendTexture;
    }
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 1, 1);
}

} // namespace

namespace {

// The model's shader-mode stages put every stage back on its own
// coordinate set; a later fixed-function stage set that reads another set
// must send its index again rather than trust what it sent before.
TEST_F(D3D9BlendTest, AStageSetAfterACoordinateResetSendsItsIndicesAgain) {
    Graphics_D3D9_ResetBlendCache();
    g_D3D9Caps.stageCount = 8;
    BlendStageDescription d{};
    for (BlendStageEntry& s : d.stages) s = {nullptr, -1, -1, -1, -1, -1, -1, -1, -1};
    d.stageCount = 3;
    d.textureFactor = 0xFFFFFFFFu;
    d.stages[0] = {nullptr, 0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE};
    // Stages 1 and 2 read each other's coordinate set, so a reset to own sets changes both
    // indices: 2, 1 becomes 1, 2. A stage already reading its own set would not show a stale
    // cache.
    d.stages[1] = {nullptr, 2, 0, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
                   D3DTOP_MODULATE};
    d.stages[2] = {nullptr, 1, 0, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
                   D3DTOP_MODULATE};
    d.stages[3] = {nullptr, 0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
    Graphics_D3D9_StateCache_SetBlendStages(&d, 0, 1, 0);
    EXPECT_EQ(TSS(1, D3DTSS_TEXCOORDINDEX), 2);
    Graphics_D3D9_StateCache_ResetTexCoordIndex();
    EXPECT_EQ(TSS(1, D3DTSS_TEXCOORDINDEX), 1);
    EXPECT_EQ(TSS(2, D3DTSS_TEXCOORDINDEX), 2);
    // Cleared so that an index the cache wrongly holds back reads as -1 instead of the value from
    // the first application.
    recorder_.calls.clear();
    Graphics_D3D9_StateCache_SetBlendStages(&d, 0, 1, 0);
    EXPECT_EQ(TSS(1, D3DTSS_TEXCOORDINDEX), 2);
    EXPECT_EQ(TSS(2, D3DTSS_TEXCOORDINDEX), 1);
}

// The standard reset and a forced application of a shorter set write
// coordinate indices of their own; a stage set applied after them must
// send every index it reads rather than trust what it sent before.
TEST_F(D3D9BlendTest, AStageSetAfterTheDeviceGotOtherIndicesSendsItsOwn) {
    BlendStageDescription wide{}, narrow{};
    for (BlendStageDescription* d : {&wide, &narrow}) {
        for (BlendStageEntry& s : d->stages) s = {nullptr, -1, -1, -1, -1, -1, -1, -1, -1};
        d->textureFactor = 0xFFFFFFFFu;
    }
    const BlendStageEntry read = {nullptr, 0, 0, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE,
                                  D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE};
    const BlendStageEntry off = {nullptr, -1, -1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                                 D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
    // None of these equals its stage number, so putting stages back on their own sets disturbs all
    // three. Stage 0 also differs from the narrow set, which reads coordinate set 0.
    const int wideSets[3] = {1, 0, 1};
    wide.stageCount = 3;
    for (int i = 0; i < 3; ++i) wide.stages[i] = read, wide.stages[i].texCoordIndex = wideSets[i];
    wide.stages[3] = off;
    narrow.stageCount = 1;
    narrow.stages[0] = read;
    narrow.stages[1] = off;

    struct Case {
        const char* name;
        void (*reset)(const BlendStageDescription&);
    } cases[] = {
        {"standard reset", [](const BlendStageDescription&) { Graphics_D3D9_DeviceState_ResetStandard(); }},
        {"forced shorter set",
         [](const BlendStageDescription& d) {
             // Forcing must end before the wide set is applied again. Left on, it would send the
             // indices regardless of the cache, and the test would pass without proving anything.
             g_D3D9StateCache.forceApply = 1;
             Graphics_D3D9_StateCache_SetBlendStages(&d, 0, 0, 0);
             g_D3D9StateCache.forceApply = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graphics_D3D9_ResetBlendCache();
        Graphics_D3D9_StateCache_SetBlendStages(&wide, 0, 0, 0);
        c.reset(narrow);
        Graphics_D3D9_StateCache_SetBlendStages(&wide, 0, 0, 0);
        // The calls are not cleared in between, so this reads the index the device ends up with,
        // whichever step sent it. In the forced case stage 0 goes 1, 0, 1; without the resend the
        // last value would stay 0.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(TSS(i, D3DTSS_TEXCOORDINDEX), wideSets[i]) << i;
    }
}

} // namespace
