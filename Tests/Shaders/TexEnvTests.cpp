/*
 * Checks what a TexEnv sends to the device when applied: the texture and dimension bound to a unit
 * and the texture matrix. Bindings are read back from the device state, and matrices from a
 * replaced GL entry that copies the last one loaded. Later tests cover the link between a texture
 * and the environments using it, which carries mip bias changes and the texture's destruction. The
 * last one checks support against the graphics capabilities.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Tests/Shaders/ShaderTestSupport.h"

using namespace Lumacraft;

namespace
{
// The texture matrix the recorder only shows as a pointer.
float gLoadedMatrix[16];
// Copies the values during the call, since the pointer is not known to stay valid afterwards. Only
// the latest matrix is kept.
void CaptureMatrix(const GLfloat* m)
{
    memcpy(gLoadedMatrix, m, sizeof(gLoadedMatrix));
}

// Three different names, so that a check can tell which default was bound.
const TextureID kDefault2D = 9001;
const TextureID kDefault3D = 9002;
const TextureID kDefaultCube = 9003;
} // namespace

class TexEnvTest : public ShaderLibraryTest
{
protected:
    // The base constructor has already reset the shader library, including its default textures,
    // so these settings have to come after it.
    TexEnvTest()
    {
        SetDefaultTextureForDimension(kTexDim2D, kDefault2D);
        SetDefaultTextureForDimension(kTexDim3D, kDefault3D);
        SetDefaultTextureForDimension(kTexDimCube, kDefaultCube);
        gGL.glLoadMatrixf = &CaptureMatrix;
    }
    // A reference into the live device state, so each call shows the result of the latest Apply.
    const TextureUnitState& Unit(int unit) { return Device().GetState().textures[unit]; }
};

TEST_F(TexEnvTest, AnEmptyEnvironmentBindsTheDefaultTextureOfItsDeclaredDimension)
{
    struct Case
    {
        int declared;
        TextureID texture;
        int dimension;
    };
    // With "any" declared the 2D default is used. With "none" the texture name is 0, yet the unit
    // is still set up as 2D.
    const Case cases[] = {{kTexDimAny, kDefault2D, kTexDim2D},
                          {kTexDimNone, 0, kTexDim2D}, // no default texture for none
                          {kTexDim2D, kDefault2D, kTexDim2D},
                          {kTexDim3D, kDefault3D, kTexDim3D},
                          {kTexDimCube, kDefaultCube, kTexDimCube}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.declared);
        TexEnv env;
        env.SetDeclaredDimension(c.declared);
        // Cleared so that a matrix that was never loaded fails the check, which expects ones on
        // the diagonal.
        memset(gLoadedMatrix, 0, sizeof(gLoadedMatrix));
        // Each case's matrix is loaded, not found in the cache from the case before.
        Device().InvalidateState();
        env.Apply(1);
        EXPECT_EQ(Unit(1).texture, c.texture);
        EXPECT_EQ(Unit(1).dimension, c.dimension);
        EXPECT_EQ(Unit(1).texGen, 0);
        // In a 4x4 matrix of 16 floats, the indices divisible by 5 (0, 5, 10 and 15) are the
        // diagonal.
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(gLoadedMatrix[i], i % 5 == 0 ? 1.0f : 0.0f);
        // The fallback stays in the environment.
        EXPECT_EQ(env.GetDeviceTexture(), c.texture);
        EXPECT_EQ(env.GetDimension(), c.dimension);
    }
}

TEST_F(TexEnvTest, TexelScaleScalesTheFirstTwoRowsOfTheMatrix)
{
    TestTexture pixels(kTexDimRect, 256, 128);
    // Rectangle textures are addressed in pixels instead of 0 to 1, so the scale equals the size.
    pixels.SetTexelScale(Vector2f(256, 128));
    TexEnv env;
    env.SetTexture(pixels.GetInstanceID(), pixels.GetTextureID(), kTexDimRect);
    Matrix4x4f twice;
    twice.SetIdentity();
    twice[0] = twice[5] = twice[10] = 2;
    twice[12] = 0.5f;
    env.SetMatrix(twice);
    env.Apply(0);
    // The matrix is stored by columns, so x is at 0 and 12 and y at 5: 2 * 256 = 512, 2 * 128 =
    // 256, and the offset 0.5 * 256 = 128. The third row keeps its 2.
    EXPECT_EQ(gLoadedMatrix[0], 512.0f);
    EXPECT_EQ(gLoadedMatrix[5], 256.0f);
    EXPECT_EQ(gLoadedMatrix[10], 2.0f);
    EXPECT_EQ(gLoadedMatrix[12], 128.0f);
    EXPECT_EQ(Unit(0).texture, pixels.GetInstanceID());
    EXPECT_EQ(Unit(0).dimension, kTexDimRect);
}

TEST_F(TexEnvTest, MatrixPropertyIsFollowedThroughTheLookupChain)
{
    PropertySheet engine;
    Matrix4x4f projection = Matrix4x4f();
    projection.SetIdentity();
    projection[13] = 7;
    engine.SetMatrix(Name("_Projector"), projection);
    SetGlobalPropertySheet(0, &engine);
    // With no sheet for the current shader, the value can only come from the global sheet.
    SetCurrentShaderSheet(nullptr);
    TexEnv env;
    env.SetMatrixName(Name("_Projector").index);
    // A named matrix does not count as identity, although its value is only looked up when the
    // environment is applied.
    EXPECT_FALSE(env.IsMatrixIdentity());
    env.Apply(0);
    EXPECT_EQ(gLoadedMatrix[13], 7.0f);
    // A name no sheet has: identity.
    env.SetMatrixName(Name("_Missing").index);
    env.Apply(0);
    EXPECT_EQ(gLoadedMatrix[13], 0.0f);
}

TEST_F(TexEnvTest, TexturesTellTheirEnvironmentsOfMipBiasAndCopiesJoinAfterTheSource)
{
    TestTexture texture;
    TexEnv first, other;
    first.SetTexture(texture.GetInstanceID(), texture.GetTextureID(), kTexDim2D);
    other.SetTexture(texture.GetInstanceID(), texture.GetTextureID(), kTexDim2D);
    TexEnv copy(first);
    // Front insertion: other, then first, then its copy.
    IntrusiveListNode* node = texture.GetUsers().First();
    EXPECT_EQ(node->GetOwner<TextureUser>(), static_cast<TextureUser*>(&other));
    EXPECT_EQ(node->GetNext()->GetOwner<TextureUser>(), static_cast<TextureUser*>(&first));
    EXPECT_EQ(node->GetNext()->GetNext()->GetOwner<TextureUser>(), static_cast<TextureUser*>(&copy));

    // The bias reaches the linked environments at once, the copy included, with no Apply in
    // between.
    texture.SetMipMapBias(-0.5f);
    EXPECT_EQ(first.GetMipBias(), -0.5f);
    EXPECT_EQ(copy.GetMipBias(), -0.5f);
    copy.Reset();
    EXPECT_FALSE(copy.IsLinked());
    // Resetting the copy unlinks only that one; the other two stay in the list.
    EXPECT_EQ(texture.GetUsers().Count(), 2);
}

// A texture destroyed while environments hold it: they must not bind its dead name again.
TEST_F(TexEnvTest, DestroyedTextureFallsBackToTheDefaultTexture)
{
    // Declared outside the block so that it outlives the texture it holds.
    TexEnv env;
    {
        TestTexture texture;
        env.SetTexture(texture.GetInstanceID(), texture.GetTextureID(), kTexDim2D);
        env.Apply(0);
        EXPECT_EQ(Unit(0).texture, texture.GetInstanceID());
    }
    // The texture's destruction has unlinked the environment, so the next Apply takes the same
    // path as an empty one.
    EXPECT_FALSE(env.IsLinked());
    env.Apply(0);
    EXPECT_EQ(Unit(0).texture, kDefault2D);
    EXPECT_EQ(Unit(0).dimension, kTexDim2D);
    EXPECT_EQ(env.GetTextureInstanceID(), 0);

    // A global texture that is gone no longer stands in for unassigned properties.
    PropertySheet engine;
    SetGlobalPropertySheet(0, &engine);
    TexEnv user;
    // Names the global texture to use when none is assigned. It is looked up in SetTexture, as the
    // check before any Apply shows.
    user.SetDefaultTextureName("_Grey");
    {
        TestTexture grey;
        engine.SetTexture(Name("_Grey"), &grey);
        user.SetTexture(0, 0, kTexDimNone);
        EXPECT_EQ(user.GetDeviceTexture(), grey.GetInstanceID());
    }
    // Assigned again to repeat the lookup now that the texture is gone. It finds 0, and Apply then
    // binds the 2D default.
    user.SetTexture(0, 0, kTexDimNone);
    EXPECT_EQ(user.GetDeviceTexture(), 0);
    user.Apply(0);
    EXPECT_EQ(Unit(0).texture, kDefault2D);
}

TEST_F(TexEnvTest, SupportFollowsTheCapabilities)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasCubeMaps = caps.hasRectangleTextures = caps.has3DTextures = false;
    // Only cube, rectangle and 3D textures depend on a capability; the other values in the range,
    // "none" and "any" included, are supported even with all three off.
    for (int dimension = kTexDimNone; dimension <= kTexDimAny; dimension++)
        EXPECT_EQ(IsTexEnvSupported(-1, dimension),
                  dimension != kTexDimCube && dimension != kTexDimRect && dimension != kTexDim3D)
            << dimension;
    caps.hasCubeMaps = caps.hasRectangleTextures = caps.has3DTextures = true;
    for (int dimension = kTexDimNone; dimension <= kTexDimAny; dimension++)
        EXPECT_TRUE(IsTexEnvSupported(-1, dimension));
}
