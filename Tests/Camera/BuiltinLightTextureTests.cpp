/*
 * Creates the built-in textures on a recording device and checks that each attenuation and ramp
 * texture exists with the expected dimension, width and height.
 */
#include <gtest/gtest.h>

#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Tests/Graphics/TextureTestSupport.h"

// The lights and render settings bind the textures made at graphics start-up: white, the 2-D
// and 3-D attenuations and the two spot ramps, each at its own size.
class BuiltinLightTextureTest : public RecordingTextureTest
{
protected:
    ~BuiltinLightTextureTest() override
    {
        // Sets each dimension's default texture back to 0, so that none set during a test is left
        // for the next. The loop needs the dimension constants from 2-D to rectangle to be
        // consecutive.
        for (int dimension = kTexDim2D; dimension <= kTexDimRect; dimension++)
            SetDefaultTextureForDimension(dimension, 0);
    }
};

TEST_F(BuiltinLightTextureTest, LightsFetchTheBuiltinWhiteAttenuationAndRampTextures)
{
    InitializeBuiltinTextures();
    ASSERT_NE(GetBuiltinWhiteTexture(), nullptr);
    struct Case
    {
        Texture* texture;
        int dimension, width, height;
    };
    // For the 3-D attenuation only width and height are compared, not its depth.
    const Case kCases[] = {
        {GetBuiltinAttenuationTexture(0), kTexDim2D, 64, 16}, {GetBuiltinAttenuationTexture(1), kTexDim2D, 64, 64},
        {GetBuiltinAttenuationTexture(2), kTexDim3D, 32, 32}, {GetBuiltinLightRampTexture(0), kTexDim2D, 64, 8},
        {GetBuiltinLightRampTexture(1), kTexDim2D, 64, 8},
    };
    for (const Case& c : kCases)
    {
        ASSERT_NE(c.texture, nullptr);
        EXPECT_EQ(c.texture->GetDimension(), c.dimension);
        EXPECT_EQ(c.texture->GetDataWidth(), c.width);
        EXPECT_EQ(c.texture->GetDataHeight(), c.height);
    }
    EXPECT_NE(GetBuiltinLightRampTexture(0), GetBuiltinLightRampTexture(1));
    // An index past the last attenuation texture gives null.
    EXPECT_EQ(GetBuiltinAttenuationTexture(3), nullptr);
}
