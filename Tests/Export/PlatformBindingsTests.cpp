// The scripts' screen and machine calls over the Linux platform services, as the player wires
// them: the probes of BindingScripts.dll make the calls from managed code.
#include <gtest/gtest.h>

#include "PlatformDependent/Linux/LinuxPlatformServices.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Export/BindingProbeSupport.h"
#include "Tests/PlatformDependent/Linux/ModeListBackend.h"

namespace
{
// The player's Linux services in place of the headless ones.
class PlatformBindings : public bindingtest::BindingProbeTest
{
protected:
    void SetUp() override
    {
        BindingProbeTest::SetUp();
        InstallSeam<PlatformServices>() = GetLinuxPlatformServices();
    }

    void TearDown() override
    {
        InstallSeam<PlatformServices>() = GetDefaultPlatformServices();
        BindingProbeTest::TearDown();
    }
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
