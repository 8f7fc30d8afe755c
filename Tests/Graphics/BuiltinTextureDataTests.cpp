/*
 * Checks the generated built-in textures against bytes worked out by hand or recomputed from a
 * formula. Most tests look up a table entry by index or name, build an image of that entry's size
 * and format, fill it and read single pixels back. The cube faces and the falloff volume skip the
 * table: their tests call the fill functions directly on storage they allocate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Graphics/BuiltinTextureData.h"
#include "Tests/Graphics/ImageTestSupport.h"

namespace
{
using Bytes = std::vector<UInt8>;

const BuiltinTexture2DInfo& Info(int index)
{
    int count = 0;
    const BuiltinTexture2DInfo* infos = GetBuiltinTexture2DInfos(count);
    EXPECT_LT(index, count);
    return infos[index];
}

// Either string of an entry may be null, so each is tested before the comparison. The result
// points into the table itself, so callers can compare entries by address.
const BuiltinTexture2DInfo* Named(const std::string& name)
{
    int count = 0;
    const BuiltinTexture2DInfo* infos = GetBuiltinTexture2DInfos(count);
    for (int i = 0; i < count; i++)
        if ((infos[i].name && name == infos[i].name) || (infos[i].alias && name == infos[i].alias))
            return &infos[i];
    return nullptr;
}

Image Make(const BuiltinTexture2DInfo& info)
{
    Image image(info.width, info.height, info.format);
    FillBuiltinImage(image, info.fill);
    return image;
}
} // namespace

TEST(BuiltinTextureData, SolidColoursAndRamps)
{
    // RainbowRG: 33 = 1 x 32 + 1 and 1023 = 31 x 32 + 31, matching the byte pairs. _2DFalloff at x
    // = 48: (48 - 32) / 32 = 0.5, squared 0.25, and 255 x 0.75 = 191.25 gives 191.
    struct
    {
        const char* name;
        SInt32 x, y;
        Bytes texel;
    } cases[] = {
        {"bump", 3, 3, {127, 127, 255, 0}},   {"white", 0, 0, {255, 255, 255, 255}},
        {"black", 1, 2, {0, 0, 0, 0}},        {"red", 2, 1, {255, 0, 0, 0}},
        {"grey", 0, 3, {127, 127, 127, 127}}, {"greyscaleRamp", 200, 1, {200, 200, 200, 200}},
        {"RainbowRG", 1023, 0, {31, 31, 0, 0}}, {"RainbowRG", 33, 0, {1, 1, 0, 0}},
        {"RainbowBA", 33, 0, {0, 0, 1, 1}},
        {"_2DFalloff", 32, 32, {255}}, {"_2DFalloff", 0, 32, {0}}, {"_2DFalloff", 0, 0, {0}},
        {"_2DFalloff", 48, 32, {191}}, // d = 0.25
        {"_SpecFalloff", 0, 0, {0}}, {"_SpecFalloff", 127, 0, {255}}, {"_SpecFalloff", 127, 63, {255}},
    };
    for (const auto& c : cases)
    {
        const BuiltinTexture2DInfo* info = Named(c.name);
        // ASSERT leaves the test at once, so a missing name is not dereferenced here or in the
        // lookups after the loop.
        ASSERT_NE(info, nullptr) << c.name;
        const Image image = Make(*info);
        EXPECT_EQ(imagetest::PixelBytes(image, c.x, c.y), c.texel) << c.name << " at " << c.x << "," << c.y;
    }
    // The loop has already found both right-hand names, so two null results cannot pass as equal.
    EXPECT_EQ(Named("gray"), Named("grey"));
    EXPECT_EQ(Named("grayscaleRamp"), Named("greyscaleRamp"));
    EXPECT_TRUE(Named("RainbowRG")->pointFilter);
    EXPECT_EQ(Named("_SpecFalloff")->wrapMode, kBuiltinWrapClamp);

    // Row 0 of the specular falloff is the square root; row 63 the 64.5th power.
    const Image falloff = Make(*Named("_SpecFalloff"));
    for (SInt32 x = 0; x < 128; x += 9)
    {
        EXPECT_EQ(imagetest::PixelBytes(falloff, x, 0)[0], (UInt8)(int)(255.0f * std::sqrt(x / 127.0f) + 0.5f)) << x;
        EXPECT_EQ(imagetest::PixelBytes(falloff, x, 63)[0], (UInt8)(int)(255.0f * std::pow(x / 127.0f, 64.5f) + 0.5f)) << x;
    }
}

TEST(BuiltinTextureData, AttenuationAndRamps)
{
    // The samples fit a tent along x: 0 at x = 0, the peak at 32, then down to (64 - 63) / 32 at x
    // = 63.
    const Image att0 = Make(Info(kBuiltinAttenuation0));
    EXPECT_EQ(imagetest::PixelBytes(att0, 32, 5)[0], 255);
    EXPECT_EQ(imagetest::PixelBytes(att0, 0, 5)[0], 0);
    // 0.5 through the square root and back is just below a half: 127, not 128.
    EXPECT_EQ(imagetest::PixelBytes(att0, 16, 0)[0], 127);
    EXPECT_EQ(imagetest::PixelBytes(att0, 63, 15)[0], 8);  // 255 x 1/32 = 7.97

    const Image ramp0 = Make(Info(kBuiltinLightRamp0));
    const Image ramp1 = Make(Info(kBuiltinLightRamp1));
    EXPECT_EQ(imagetest::PixelBytes(ramp0, 0, 0)[0], 0);
    // One step is 255 / 63 = 4.05. The same ramp would give 255 at x = 0, so the zero expected
    // there is a special case.
    EXPECT_EQ(imagetest::PixelBytes(ramp0, 1, 7)[0], 251); // 255 - trunc(4.05)
    EXPECT_EQ(imagetest::PixelBytes(ramp0, 63, 0)[0], 0);
    EXPECT_EQ(imagetest::PixelBytes(ramp1, 0, 0)[0], 0);
    EXPECT_EQ(imagetest::PixelBytes(ramp1, 1, 3)[0], 255);

    const Image fallback = Make(Info(kBuiltinDefault2D));
    EXPECT_EQ(fallback.GetWidth(), 16);
    EXPECT_EQ(imagetest::PixelBytes(fallback, 15, 15), (Bytes{128, 128, 128, 128}));
}

TEST(BuiltinTextureData, NormalizationCubeMap)
{
    Image face(256, 256, kTexFormatRGB24);
    // At the corner c = r = 0 every face holds the direction of its (1, 1, 1)-like corner:
    // 0.5 / sqrt(3) around the middle, bytes 54 and 201.
    const Bytes corners[6] = {{201, 201, 201}, {54, 201, 54}, {54, 201, 54},
                              {54, 54, 201},   {54, 201, 201}, {201, 201, 54}};
    // Faces share cube corners, so repeated triples are expected. The one image is refilled for
    // each face and must be read before the next fill.
    for (int f = 0; f < 6; f++)
    {
        FillNormalizationCubeFace(face, f);
        EXPECT_EQ(imagetest::PixelBytes(face, 0, 0), corners[f]) << "face " << f;
    }
    // The middle of face +Z points straight along +Z.
    FillNormalizationCubeFace(face, 4);
    // With an even size no pixel sits exactly in the middle: this one is half a pixel off, putting
    // red just above 127.5 and green just below.
    EXPECT_EQ(imagetest::PixelBytes(face, 128, 128), (Bytes{128, 127, 255}));
}

TEST(BuiltinTextureData, LightFalloffVolume)
{
    std::vector<UInt8> slice(32 * 32);
    FillLightFalloffSlice(slice.data(), 32, 16, false);
    // Next to the centre: d = 3 x (0.5 / 17)^2.
    const float c = 0.5f / 17.0f;
    // 25 x 3 x c x c is about 0.065, so 255 / 1.065 = 239.5 and the byte is 239.
    EXPECT_EQ(slice[16 * 32 + 16], (UInt8)(int)(255.0f / (25.0f * 3 * c * c + 1.0f) + 0.5f));
    // The border rows and columns are 0.
    EXPECT_EQ(slice[0], 0);
    // The attenuation alone would still give about 11 here, so this zero checks the border
    // separately.
    EXPECT_EQ(slice[31 * 32 + 16], 0);
    EXPECT_EQ(slice[16 * 32 + 31], 0);
    // Symmetric about the centre.
    EXPECT_EQ(slice[10 * 32 + 16], slice[21 * 32 + 16]);
    // Inside d < 0.64 the value is the attenuation alone: u = (20.5 - 16) / 17.
    const float u = 4.5f / 17.0f;
    // d is about 0.0718, so 255 / 2.795 = 91.2 and the byte is 91.
    const float d = u * u + c * c + c * c;
    EXPECT_EQ(slice[16 * 32 + 20], (UInt8)(int)(255.0f / (25.0f * d + 1.0f) + 0.5f));

    // Two bytes per texel, so texel offsets are doubled below and memcpy reads each value without
    // alignment concerns.
    std::vector<UInt8> wide(64 * 64 * 2);
    FillLightFalloffSlice(wide.data(), 64, 0, true);
    UInt16 edge;
    std::memcpy(&edge, &wide[2 * (32 * 64 + 32)], 2);
    EXPECT_EQ(edge, 0); // first slice
    FillLightFalloffSlice(wide.data(), 64, 32, true);
    UInt16 centre;
    std::memcpy(&centre, &wide[2 * (32 * 64 + 32)], 2);
    EXPECT_GT(centre, 60000);
}
