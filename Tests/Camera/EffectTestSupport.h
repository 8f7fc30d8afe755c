#pragma once
// A world for flare and halo tests on the recording device: a camera at the origin looking
// down +z made current, render settings and a time manager whose frames last 0.1 s, and the
// vertices of every array draw read back from the client memory they were drawn from.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/VertexArrays.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Camera/RenderLoopTestSupport.h"
#include "Tests/Shaders/ShaderTestSupport.h"

namespace effecttest
{
struct Draw
{
    GLenum mode;
    std::vector<EffectVertex> vertices;
};

struct Capture
{
    const UInt8* vertices = nullptr;
    GLsizei stride = 0;
    std::vector<Draw> draws;
};
inline Capture& Captured()
{
    static Capture capture;
    return capture;
}
inline void CaptureVertexPointer(GLint, GLenum, GLsizei stride, const void* pointer)
{
    Captured().vertices = static_cast<const UInt8*>(pointer);
    Captured().stride = stride;
}
// The chunk is client memory: its vertices are still there when the draw is issued.
inline void CaptureDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    Capture& c = Captured();
    Draw draw{mode, {}};
    if (c.vertices != nullptr && c.stride == (GLsizei)sizeof(EffectVertex))
        for (GLsizei i = 0; i < count; i++)
            draw.vertices.push_back(*reinterpret_cast<const EffectVertex*>(c.vertices + (size_t)(first + i) * 24));
    c.draws.push_back(draw);
}

class EffectTest : private looptest::KeepGlobalSheets, public ShaderLibraryTest
{
protected:
    EffectTest()
    {
        time = new TimeManager();
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        time->SetCaptureFramerate(10);
        time->Update();
        settings = new RenderSettings();
        SetManagerByIndex(ManagerTable::kRenderSettings, settings);
        camera = world.MakeCamera("camera");
        world.renderManager->SetCurrentCamera(camera);
        InvalidateVertexArrays();
        gGL.glVertexPointer = &CaptureVertexPointer;
        gGL.glDrawArrays = &CaptureDrawArrays;
        Captured() = Capture();
    }
    ~EffectTest() override
    {
        InvalidateVertexArrays();
        SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
        UnpersistAndDeleteObject(settings);
        SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
        UnpersistAndDeleteObject(time);
    }

    static std::vector<Draw>& Draws() { return Captured().draws; }

    scenetest::World world;
    TimeManager* time;
    RenderSettings* settings;
    Camera* camera;
};
} // namespace effecttest
