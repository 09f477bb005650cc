// Shared by the model module's tests: a started module without the library
// (the handle types registered, no graphics), and a recording interface
// side that notes every call the model core makes through the dispatch.
#pragma once
#include "graphics/gpu/device_dispatch.h"
#include "model/model_device.h"
#include "model/model_draw.h"
#include "model/model_module.h"
#include "model_builder.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace model_test {

inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
// The model whose meshes the recorded draws name by index.
inline DuZiz::ModelHandleRecord*& DrawnModel() {
    static DuZiz::ModelHandleRecord* model = nullptr;
    return model;
}

inline std::string Num(long long v) { return std::to_string(v); }

inline int RecTerminate() { Calls().push_back("Terminate"); return 0; }
inline int RecReleaseList(DuZiz::ModelBaseTriangleList*) { Calls().push_back("ReleaseTriangleList"); return 0; }
inline int RecSetupBase(int h, int copies, int async) {
    Calls().push_back("SetupBaseBuffers " + Num(h) + " " + Num(copies) + " " + Num(async));
    return 0;
}
inline int RecSetupModel(int h, int async) { Calls().push_back("SetupModelBuffers " + Num(h) + " " + Num(async)); return 0; }
inline int RecReleaseBase(int h) { Calls().push_back("ReleaseBaseBuffers " + Num(h)); return 0; }
inline int RecReleaseModel(int h) { Calls().push_back("ReleaseModelBuffers " + Num(h)); return 0; }
inline int RecUpdateShapes(int h) { Calls().push_back("UpdateShapeVertices " + Num(h)); return 0; }
inline int RecBegin(DuZiz::ModelHandleRecord*) {
    Calls().push_back("Begin");
    // A back end's begin step flushes: nothing may be pending any more.
    DuZiz::MDL_FlushPendingDraw();
    return 0;
}
inline int RecEnd() { Calls().push_back("End"); return 0; }
inline int RecDraw(DuZiz::ModelMesh* mesh, int list) {
    Calls().push_back("Draw " + Num(mesh - DrawnModel()->Meshes) + (list == -1 ? "" : " list " + Num(list)));
    return 0;
}

inline const DuZiz::ModelDeviceSide kRecordingSide = {
    L"recording",   &RecTerminate, &RecReleaseList, &RecSetupBase, &RecSetupModel, &RecReleaseBase,
    &RecReleaseModel, &RecUpdateShapes, &RecBegin, &RecEnd, &RecDraw,
};

// The model module started on its own, with a recording side for the
// given interface type (0: none) active; everything undone afterwards.
class ModelModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedApi_ = DuZiz::GraphicsApiType;
        savedSide_ = DuZiz::SetModelDeviceSide(2, &kRecordingSide);
        DuZiz::GraphicsApiType = 2;
        Calls().clear();
        ASSERT_EQ(DuZiz::MDL_StartUp(), 0);
        ASSERT_EQ(DuZiz::g_ModelModule.ModelModuleStarted, 1);
    }
    void TearDown() override {
        DuZiz::MDL_ShutDown();
        DuZiz::SetModelDeviceSide(2, savedSide_);
        DuZiz::GraphicsApiType = savedApi_;
        DuZiz::PendingDrawModel = nullptr;
        DrawnModel() = nullptr;
    }

    int savedApi_ = 0;
    const DuZiz::ModelDeviceSide* savedSide_ = nullptr;
};

} // namespace model_test
