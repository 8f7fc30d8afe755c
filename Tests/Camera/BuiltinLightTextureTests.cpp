#include <gtest/gtest.h>

#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Tests/Graphics/TextureTestSupport.h"

// The camera services hand the lights the textures made at graphics start-up.
class BuiltinLightTextureTest : public RecordingTextureTest
{
protected:
    BuiltinLightTextureTest()
        : m_Loop(GetPlayerLoopServices()), m_Engine(GetEngineServices()), m_Lights(GetBuiltinLightTextures())
    {
    }
    ~BuiltinLightTextureTest() override
    {
        GetPlayerLoopServices() = m_Loop;
        GetEngineServices() = m_Engine;
        SetBuiltinLightTextures(m_Lights);
        for (int dimension = kTexDim2D; dimension <= kTexDimRect; dimension++)
            SetDefaultTextureForDimension(dimension, 0);
    }

    PlayerLoopServices m_Loop;
    EngineServices m_Engine;
    BuiltinLightTextures m_Lights;
};

TEST_F(BuiltinLightTextureTest, LightsFetchTheBuiltinWhiteAttenuationAndRampTextures)
{
    InitializeBuiltinTextures();
    InstallCameraServices();
    const BuiltinLightTextures& lights = GetBuiltinLightTextures();

    ASSERT_NE(GetBuiltinWhiteTexture(), nullptr);
    EXPECT_EQ(lights.white(), GetBuiltinWhiteTexture());
    struct Case
    {
        Texture* texture;
        int dimension, width, height;
    };
    const Case kCases[] = {
        {lights.attenuation(0), kTexDim2D, 64, 16}, {lights.attenuation(1), kTexDim2D, 64, 64},
        {lights.attenuation(2), kTexDim3D, 32, 32}, {lights.lightRamp(0), kTexDim2D, 64, 8},
        {lights.lightRamp(1), kTexDim2D, 64, 8},
    };
    for (const Case& c : kCases)
    {
        ASSERT_NE(c.texture, nullptr);
        EXPECT_EQ(c.texture->GetDimension(), c.dimension);
        EXPECT_EQ(c.texture->GetDataWidth(), c.width);
        EXPECT_EQ(c.texture->GetDataHeight(), c.height);
    }
    EXPECT_NE(lights.lightRamp(0), lights.lightRamp(1));
    EXPECT_EQ(lights.attenuation(3), nullptr);
}
