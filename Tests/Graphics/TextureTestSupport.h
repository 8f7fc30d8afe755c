/*
 * Gives texture tests a fixture in which GL calls are recorded and can be compared as text. The
 * constructor saves the global caps before overwriting them, installs a new device and then
 * empties the record, so a test sees only its own calls. The destructor puts the global state back
 * while the recorder and its function table still exist.
 */
#pragma once
// The global device over the recording GL table, for the texture classes, which reach the
// device through GetGfxDevice(). The engine-wide texture settings are put back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Common/GLRecorder.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture.h"

class RecordingTextureTest : public ::testing::Test
{
protected:
    RecordingTextureTest() : m_Table(m_GL.Functions()), m_SavedCaps(GetGraphicsCaps())
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps = GraphicsCaps();
        caps.maxTexUnits = 4;
        caps.hasMultiTexture = true;
        caps.has3DTextures = true;
        caps.hasCubeMaps = true;
        caps.hasRectangleTextures = true;
        caps.hasAnisoFilter = true;
        caps.maxAnisoLevel = 16;
        caps.hasEdgeClamp = true;
        caps.hasPackedPixels = true;
        caps.hasS3TCCompression = true;
        caps.maxTextureSize = 4096;
        SetGfxDevice(new GfxDevice());
        m_GL.Clear();
    }
    ~RecordingTextureTest() override
    {
        Texture::SetAnisotropicFilteringMode(kAnisoEnable);
        Texture::SetMasterTextureLimit(0);
        SetGfxDevice(nullptr);
        GetGraphicsCaps() = m_SavedCaps;
    }

    GfxDevice& Device() { return *GetGfxDevice(); }
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls = m_GL.Calls();
        m_GL.Clear();
        return calls;
    }
    // The recorded calls of one function, in order.
    std::vector<std::string> CallsOf(const std::string& name) const
    {
        std::vector<std::string> out;
        // The bracket is part of the match, so asking for glTexParameteri does not also pick up
        // glTexParameteriv.
        for (const std::string& call : m_GL.Calls())
            if (call.compare(0, name.size() + 1, name + "(") == 0)
                out.push_back(call);
        return out;
    }

    // Must be declared before m_Table, which is built from its functions and so has to be
    // destroyed first.
    GLRecorder m_GL;
    ScopedGLFunctions m_Table;
    GraphicsCaps m_SavedCaps;
};

using CallList = std::vector<std::string>;
