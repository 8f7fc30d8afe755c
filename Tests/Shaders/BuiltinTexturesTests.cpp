/*
 * Checks the textures that InitializeBuiltinTextures makes and publishes by name in global
 * property sheet 0. Lookup goes from a name through the sheet's entry and instance ID to the
 * texture, and Texel reads single pixels from its CPU copy for comparison with computed bytes. The
 * sheet has to be registered before the first initialisation, because a later call does not
 * publish the names again. That state lasts for the whole process, so the single test runs its
 * checks in sequence and restores the one entry it removes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Tests/Shaders/ShaderTestSupport.h"

using namespace Lumacraft;

namespace
{
using Bytes = std::vector<UInt8>;

// The CPU copy of one texel of image `image`, level 0.
Bytes Texel(const Texture2D& texture, int image, int x, int y)
{
    ImageReference record;
    // A missing image gives an empty result, which differs from any expected texel and so shows up
    // as a failed comparison.
    if (!texture.GetImageReference(&record, image, 0))
        return {};
    const int bpp = GetBytesPerPixel(record.GetFormat());
    const UInt8* p = record.GetRowPtr(y) + (size_t)x * bpp;
    return Bytes(p, p + bpp);
}

// Global sheet 0 lives as long as the textures made for this process.
PropertySheet& Globals()
{
    // Held by pointer and never deleted, so the address given to SetGlobalPropertySheet stays
    // valid through process exit.
    static PropertySheet* sheet = new PropertySheet();
    return *sheet;
}

// Returns null both for a name with no entry and for an entry whose texture is unset or of another
// class. Cube textures are returned through the same base type.
Texture2D* Lookup(const char* name)
{
    TexEnv* env = Globals().FindTexEnv(FastPropertyName(name));
    return env != nullptr ? dynamic_object_cast<Texture2D>(ResolveInstanceID(env->GetTextureInstanceID())) : nullptr;
}
} // namespace

class BuiltinTexturesTest : public ShaderLibraryTest
{
};

// Everything is made once per process, so one test walks the whole set.
TEST_F(BuiltinTexturesTest, AreMadeOncePublishedByNameAndHoldTheirTexels)
{
    SetGlobalPropertySheet(0, &Globals());
    InitializeBuiltinTextures();

    struct Entry
    {
        const char* name;
        int dimension;
        int width, height, format;
    };
    // The gray and grey spellings are listed separately although they must lead to the same
    // texture, which is checked after the loop.
    const Entry kNames[] = {
        {"_CubeNormalize", kTexDimCube, 256, 256, kTexFormatRGB24}, {"_SpecFalloff", kTexDim2D, 128, 64, kTexFormatAlpha8},
        {"_2DFalloff", kTexDim2D, 64, 64, kTexFormatAlpha8},        {"bump", kTexDim2D, 4, 4, kTexFormatRGBA32},
        {"white", kTexDim2D, 4, 4, kTexFormatRGBA32},               {"black", kTexDim2D, 4, 4, kTexFormatRGBA32},
        {"red", kTexDim2D, 4, 4, kTexFormatRGBA32},                 {"gray", kTexDim2D, 4, 4, kTexFormatRGBA32},
        {"grey", kTexDim2D, 4, 4, kTexFormatRGBA32},                {"greyscaleRamp", kTexDim2D, 256, 2, kTexFormatRGBA32},
        {"grayscaleRamp", kTexDim2D, 256, 2, kTexFormatRGBA32},     {"RainbowRG", kTexDim2D, 1024, 1, kTexFormatRGBA32},
        {"RainbowBA", kTexDim2D, 1024, 1, kTexFormatRGBA32},
    };
    for (const Entry& c : kNames)
    {
        SCOPED_TRACE(c.name);
        Texture2D* texture = Lookup(c.name);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetDimension(), c.dimension);
        EXPECT_EQ(texture->GetDataWidth(), c.width);
        EXPECT_EQ(texture->GetDataHeight(), c.height);
        EXPECT_EQ(texture->GetTextureFormat(), c.format);
        EXPECT_EQ(texture->GetHideFlags(), 13);
        EXPECT_FALSE(texture->HasMipMap());
    }
    EXPECT_EQ(Lookup("gray"), Lookup("grey"));
    EXPECT_EQ(Lookup("greyscaleRamp"), Lookup("grayscaleRamp"));
    EXPECT_EQ(Lookup("white"), GetBuiltinWhiteTexture());
    EXPECT_EQ(Lookup("_2DFalloff"), GetBuiltinAttenuationTexture(1));
    EXPECT_EQ(Globals().FindTexEnv(FastPropertyName("_CubeNormalize"))->GetTexGen(), 5);

    // Sampler settings.
    EXPECT_EQ(Lookup("_SpecFalloff")->GetWrapMode(), 1);
    EXPECT_EQ(Lookup("_CubeNormalize")->GetWrapMode(), 1);
    EXPECT_EQ(Lookup("RainbowRG")->GetFilterMode(), 0);
    EXPECT_EQ(Lookup("white")->GetWrapMode(), 0);
    EXPECT_EQ(Lookup("white")->GetFilterMode(), 1);

    struct Golden
    {
        Texture2D* texture;
        int image, x, y;
        Bytes bytes;
    };
    // Works out to 201: 0.5 / 1.732 + 0.5 is about 0.7887, times 255 is 201.1, and adding 0.5
    // before truncation rounds to nearest.
    const UInt8 k = (UInt8)(int)((0.5f / std::sqrt(3.0f) + 0.5f) * 255.0f + 0.5f); // (1,1,1) normalised
    // The samples take ends and middles of each pattern. In the rainbow rows 33 is 1 * 32 + 1 and
    // 1023 is 31 * 32 + 31, which fits the pairs 1, 1 and 31, 31. _SpecFalloff at x 64 gives 255 *
    // sqrt(64 / 127), rounded to 181. Light ramp 0 at x 1 inverts 255 / 63, truncated to 4, giving
    // 251.
    const Golden kTexels[] = {
        {Lookup("RainbowRG"), 0, 1023, 0, {31, 31, 0, 0}},
        {Lookup("RainbowRG"), 0, 33, 0, {1, 1, 0, 0}},
        {Lookup("RainbowBA"), 0, 33, 0, {0, 0, 1, 1}},
        {Lookup("_2DFalloff"), 0, 32, 32, {255}},
        {Lookup("_2DFalloff"), 0, 0, 32, {0}},
        {Lookup("_2DFalloff"), 0, 0, 0, {0}},
        {Lookup("_SpecFalloff"), 0, 0, 0, {0}},
        {Lookup("_SpecFalloff"), 0, 127, 0, {255}},
        {Lookup("_SpecFalloff"), 0, 64, 0, {(UInt8)(int)(255.0f * std::sqrt(64.0f / 127.0f) + 0.5f)}},
        {Lookup("_SpecFalloff"), 0, 64, 63, {0}},
        {Lookup("bump"), 0, 3, 3, {127, 127, 255, 0}},
        {Lookup("red"), 0, 0, 0, {255, 0, 0, 0}},
        {Lookup("grey"), 0, 2, 1, {127, 127, 127, 127}},
        {Lookup("greyscaleRamp"), 0, 200, 1, {200, 200, 200, 200}},
        {Lookup("_CubeNormalize"), 0, 0, 0, {k, k, k}},
        {GetBuiltinLightRampTexture(0), 0, 63, 0, {0}},
        {GetBuiltinLightRampTexture(0), 0, 1, 0, {(UInt8)~(UInt8)(int)(255.0f / 63.0f)}},
        {GetBuiltinLightRampTexture(1), 0, 1, 7, {255}},
        {GetBuiltinAttenuationTexture(0), 0, 32, 3, {255}},
        {GetBuiltinAttenuationTexture(0), 0, 0, 3, {0}},
    };
    for (const Golden& c : kTexels)
    {
        SCOPED_TRACE(::testing::Message() << "texel " << c.x << "," << c.y);
        // The table stores lookup results unchecked, so a null has to be caught here before Texel
        // dereferences it.
        ASSERT_NE(c.texture, nullptr);
        EXPECT_EQ(Texel(*c.texture, c.image, c.x, c.y), c.bytes);
    }

    // Without fragment programs the volume is 32^3 Alpha8, zero on its edge slices and
    // brightest at the centre.
    Texture2D* volume = GetBuiltinAttenuationTexture(2);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetDimension(), kTexDim3D);
    EXPECT_EQ(volume->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(Texel(*volume, 0, 16, 16), Bytes{0});
    // The image index selects the depth slice, so this is the centre in all three directions. If
    // the slice is missing, at() throws instead of reading outside the empty vector.
    EXPECT_GT(Texel(*volume, 16, 16, 16).at(0), 200);

    // Each dimension falls back to a grey texture of that dimension.
    const int kDimensions[] = {kTexDim2D, kTexDim3D, kTexDimCube, kTexDimRect, kTexDimAny};
    for (int dimension : kDimensions)
    {
        SCOPED_TRACE(dimension);
        auto* fallback = dynamic_object_cast<Texture2D>(ResolveInstanceID(GetDefaultTextureForDimension(dimension)));
        ASSERT_NE(fallback, nullptr);
        EXPECT_EQ(fallback->GetDimension(), dimension == kTexDimAny ? kTexDim2D : dimension);
        // The fallback value is 128, while the texture published as grey holds 127, so the two are
        // not interchangeable.
        EXPECT_EQ(Texel(*fallback, 0, 0, 0), (Bytes{128, 128, 128, 128}));
        EXPECT_EQ(fallback->GetHideFlags(), 13);
    }

    // A second call makes nothing new.
    const SInt32 white = GetBuiltinWhiteTexture()->GetInstanceID();
    const TextureID default2D = GetDefaultTextureForDimension(kTexDim2D);
    // Removing the entry separates two effects of a second call: the texture IDs must stay the
    // same, and the name must stay unset because nothing is published again.
    Globals().SetTexture(FastPropertyName("white"), nullptr);
    InitializeBuiltinTextures();
    EXPECT_EQ(GetBuiltinWhiteTexture()->GetInstanceID(), white);
    EXPECT_EQ(GetDefaultTextureForDimension(kTexDim2D), default2D);
    EXPECT_EQ(Lookup("white"), nullptr);
    // The sheet outlives this test, so the entry is put back for later users in the same process.
    Globals().SetTexture(FastPropertyName("white"), GetBuiltinWhiteTexture());
}
