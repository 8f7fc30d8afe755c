// The scripts' screen and machine calls over the Linux platform services, as the player wires
// them: the probes of BindingScripts.dll make the calls from managed code.
#include <gtest/gtest.h>

#include <string>

#include "PlatformDependent/Linux/LinuxPlatformServices.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptProbeSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"
#include "Tests/PlatformDependent/Linux/ModeListBackend.h"

namespace
{
class PlatformBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        monotest::InitializeScriptMessages();
        ASSERT_TRUE(monotest::LoadScriptManager(m_Manager, "Managed/BindingScripts.dll", "Assembly - Bindings"));
        monotest::InstallFrameManagers();
        TagManager::ResetToBuiltins();
        GetPlatformServices() = GetLinuxPlatformServices();
    }

    void TearDown() override
    {
        GetPlatformServices() = GetDefaultPlatformServices();
        if (m_Manager != nullptr)
            monotest::RemoveWorldManagers();
    }

    std::string Probe(const char* name)
    {
        return monotest::RunProbe(m_Manager->GetAssemblyImage(2), "BindingProbe", name, nullptr, 0);
    }

    MonoManager* m_Manager = nullptr;
};
} // namespace

TEST_F(PlatformBindings, LayerNamesAndSystemInfo)
{
    // Unnamed and out-of-range layers have no name; unknown names no layer. Without a graphics
    // device's capabilities the memory size is the fallback and no feature is claimed.
    const GraphicsCaps saved = GetGraphicsCaps();
    GetGraphicsCaps() = GraphicsCaps();
    EXPECT_EQ(Probe("LayersAndSystem"), "Water|4||-1||-1 | 64 True True True False");
    GetGraphicsCaps() = saved;
}

// Without a window system the screen has no modes and refuses sizes; the cursor wish that
// scripts set reads back as set.
TEST_F(PlatformBindings, ScreenWithoutAWindowSystem)
{
    EXPECT_EQ(Probe("ScreenState"), "0x0 0 0 False False True 0.000");
}

// Display modes reach scripts once per size with the highest rate, sorted by size, the
// desktop's own mode among them; a window size set from a script becomes the screen's size.
TEST_F(PlatformBindings, ScreenModesAndSizesFromScripts)
{
    ModeListBackend backend;
    GetScreenManager().SetBackend(&backend);
    EXPECT_EQ(Probe("ScreenModes"), "640x480@60 800x600@75 1024x768@60 | 1024x768@60 | True 640x480 False 480.000");
    GetScreenManager().ReleaseWindow();
    GetScreenManager().SetBackend(nullptr);
}
