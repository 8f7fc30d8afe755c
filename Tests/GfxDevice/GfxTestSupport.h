/*
 * Runs a GfxDevice against a recording function table, so that tests can compare the GL calls it
 * makes as text. The fixture saves the global capabilities and sets known ones before it creates
 * the device, then clears the record so that tests start with an empty list. TakeCalls also
 * empties the list, which lets each step be checked alone; the destructor puts the capabilities
 * back.
 */
#pragma once
// A device over the recording GL table, with the capabilities of a full-featured driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Common/GLRecorder.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

// Colours the device tests set, as the device takes them.
inline constexpr float kBlack[4] = {0, 0, 0, 1};
inline constexpr float kWhite[4] = {1, 1, 1, 1};
inline constexpr float kRed[4] = {1, 0, 0, 1};
inline constexpr float kBlue[4] = {0, 0, 1, 1};

class RecordingDeviceTest : public ::testing::Test
{
protected:
    RecordingDeviceTest() : m_Table(m_GL.Functions()), m_SavedCaps(GetGraphicsCaps())
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps = GraphicsCaps();
        caps.maxTexUnits = 4;
        caps.hasMultiTexture = true;
        caps.hasMultiSample = true;
        caps.hasBlendColor = true;
        caps.has3DTextures = true;
        caps.hasCubeMaps = true;
        caps.hasRectangleTextures = true;
        caps.hasGLSL = true;
        caps.hasVertexPrograms = true;
        caps.hasFragmentPrograms = true;
        caps.hasVBO = true;
        m_Device.reset(new GfxDevice());
        m_GL.Clear();
    }
    ~RecordingDeviceTest() override { GetGraphicsCaps() = m_SavedCaps; }

    GfxDevice& Device() { return *m_Device; }
    std::vector<std::string> Recorded() const { return m_GL.Calls(); }
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls = m_GL.Calls();
        m_GL.Clear();
        return calls;
    }

    // The order of these members matters: the table is built from the recorder, and destruction
    // runs in reverse, so the device goes while both still exist.
    GLRecorder m_GL;
    ScopedGLFunctions m_Table;
    GraphicsCaps m_SavedCaps;
    std::unique_ptr<GfxDevice> m_Device;
};

using CallList = std::vector<std::string>;
