// Splat maps: the alpha-map textures that layers make and destroy, written and read weights,
// and the base map with its mip choice, its saturating sum and its stand-in for a missing layer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
using terraintest::TerrainTest;

class SplatTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        Map().SetResolution(33);
        Map().SetSize(Vector3f(500.0f, 10.0f, 500.0f));
        Splats().SetAlphamapResolution(16);
        Splats().SetBaseMapResolution(16);
        TakeChanges();
    }
    void TearDown() override
    {
        // Alpha maps are assets: the terrain leaves them to whoever owns it.
        for (int k = 0; k < Splats().GetAlphaTextureCount(); k++)
            UnpersistAndDeleteObject(Splats().GetAlphaTexture(k));
        for (SInt32 id : m_Textures)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        TerrainTest::TearDown();
    }
    SplatDatabase& Splats() { return terrain->GetSplatDatabase(); }

    // A texture of one colour per mip level (the last colour repeats for the smaller levels).
    Texture2D* Solid(int size, const std::vector<ColorRGBA32>& levels)
    {
        Texture2D* texture = new Texture2D();
        m_Textures.push_back(texture->GetInstanceID());
        EXPECT_TRUE(texture->InitTexture(size, size, kTexFormatARGB32, levels.size() > 1, 1));
        for (int mip = 0; mip < texture->CountMipmaps(); mip++)
        {
            ImageReference image;
            EXPECT_TRUE(texture->GetImageReference(&image, 0, mip));
            const ColorRGBA32 c = levels[std::min((size_t)mip, levels.size() - 1)];
            const UInt8 argb[4] = {c.a, c.r, c.g, c.b};
            for (SInt32 y = 0; y < image.GetHeight(); y++)
                for (SInt32 x = 0; x < image.GetWidth(); x++)
                    memcpy(image.GetRowPtr(y) + x * 4, argb, 4);
        }
        texture->ApplyKeepMipMaps();
        return texture;
    }
    SplatPrototype Layer(Texture2D* texture, float tile = 15.0f)
    {
        SplatPrototype layer;
        layer.texture = texture;
        layer.tileSize = Vector2f(tile, tile);
        return layer;
    }
    // The base map's pixel (x, y) as r, g, b, a.
    ColorRGBA32 Base(int x, int y)
    {
        std::vector<ColorRGBA32> pixels((size_t)Splats().GetBaseMapResolution() * Splats().GetBaseMapResolution());
        EXPECT_TRUE(Splats().GetBasemap()->ExtractMipRGBA32(0, reinterpret_cast<UInt8*>(pixels.data())));
        return pixels[(size_t)y * (size_t)Splats().GetBaseMapResolution() + (size_t)x];
    }
    std::vector<SInt32> m_Textures;
};

TEST_F(SplatTest, LayerCountsMakeAndDestroyAlphaTextures)
{
    Texture2D* white = Solid(4, {ColorRGBA32(255, 255, 255, 255)});
    Splats().SetSplatPrototypes({Layer(white)});
    EXPECT_EQ(TakeChanges(), std::vector<int>{8});
    ASSERT_EQ(Splats().GetAlphaTextureCount(), 1);
    Texture2D* first = Splats().GetAlphaTexture(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "SplatAlpha 0");
    EXPECT_EQ(first->GetTextureFormat(), kTexFormatARGB32);
    EXPECT_EQ(first->GetDataWidth(), 16);
    EXPECT_EQ(first->GetPixel(0, 5, 9), ColorRGBA(1, 0, 0, 0));

    std::vector<SplatPrototype> five(5, Layer(white));
    Splats().SetSplatPrototypes(five);
    ASSERT_EQ(Splats().GetAlphaTextureCount(), 2);
    EXPECT_EQ(Splats().GetAlphaTexture(0), first);
    EXPECT_EQ(Splats().GetAlphaTexture(1)->GetName(), "SplatAlpha 1");
    EXPECT_EQ(Splats().GetAlphaTexture(1)->GetPixel(0, 15, 15), ColorRGBA(0, 0, 0, 0));
    std::vector<float> weights(5);
    ASSERT_TRUE(Splats().GetAlphamaps(3, 3, 1, 1, weights.data()));
    EXPECT_EQ(weights, (std::vector<float>{1, 0, 0, 0, 0}));

    const SInt32 secondID = Splats().GetAlphaTexture(1)->GetInstanceID();
    Splats().SetSplatPrototypes(std::vector<SplatPrototype>(4, Layer(white)));
    EXPECT_EQ(Splats().GetAlphaTextureCount(), 1);
    EXPECT_EQ(InstanceIDToObject(secondID), nullptr);

    // No layers: no alpha maps, and a white base map.
    const SInt32 firstID = first->GetInstanceID();
    Splats().SetSplatPrototypes({});
    EXPECT_EQ(Splats().GetAlphaTextureCount(), 0);
    EXPECT_EQ(InstanceIDToObject(firstID), nullptr);
    const ColorRGBA32 base = Base(7, 7);
    EXPECT_EQ(base.GetUInt32(), 0xffffffffu);
    // An index outside the list names no texture.
    EXPECT_EQ(Splats().GetAlphaTexture(0), nullptr);
    EXPECT_EQ(Splats().GetAlphaTexture(-1), nullptr);
}

TEST_F(SplatTest, WeightsRoundTripAndBlocksOutsideAreRefused)
{
    Texture2D* white = Solid(4, {ColorRGBA32(255, 255, 255, 255)});
    Splats().SetSplatPrototypes(std::vector<SplatPrototype>(3, Layer(white)));
    TakeChanges();
    // A 2 x 1 block of three layers, [y][x][layer].
    const float in[6] = {0.2f, 0.4f, 0.6f, 1.0f, 0.0f, 0.8f};
    ASSERT_TRUE(Splats().SetAlphamaps(4, 5, 2, 1, in));
    EXPECT_EQ(TakeChanges(), std::vector<int>{16});
    EXPECT_FALSE(Splats().IsBaseMapDirty());
    float out[6] = {};
    ASSERT_TRUE(Splats().GetAlphamaps(4, 5, 2, 1, out));
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(out[i], in[i], 0.5f / 255.0f) << i;
    // The fourth channel holds no layer: it is written as 0.
    EXPECT_EQ(Splats().GetAlphaTexture(0)->GetPixel(0, 5, 5).a, 0.0f);

    struct Block
    {
        int x, y, w, h;
    } outside[] = {{-1, 0, 1, 1}, {0, 0, -2, 1}, {15, 0, 2, 1}, {0, 16, 1, 1}, {0, 0, 1, 0x7fffffff}};
    std::vector<float> values(64, 0.5f);
    for (const Block& b : outside)
    {
        EXPECT_FALSE(Splats().SetAlphamaps(b.x, b.y, b.w, b.h, values.data()));
        EXPECT_FALSE(Splats().GetAlphamaps(b.x, b.y, b.w, b.h, values.data()));
    }
    EXPECT_TRUE(TakeChanges().empty());

    // A new resolution resets every weight: layer 0 everywhere.
    Splats().SetAlphamapResolution(8);
    EXPECT_EQ(Splats().GetAlphamapResolution(), 16);
    ASSERT_TRUE(Splats().GetAlphamaps(4, 5, 1, 1, out));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    Splats().SetBaseMapResolution(5000);
    EXPECT_EQ(Splats().GetBaseMapResolution(), 2048);
    Splats().SetBaseMapResolution(1);
    EXPECT_EQ(Splats().GetBaseMapResolution(), 16);
}

TEST_F(SplatTest, TheBaseMapSamplesTheMipOfOneTexelPerPixel)
{
    // 256 x 256 on a 500 x 500 terrain, tiles of 15, base map 512: about 15 pixels a tile,
    // 65536 / 225 = 291 texels a pixel, so level 4 (16 x 16) is sampled.
    std::vector<ColorRGBA32> levels(9, ColorRGBA32(255, 0, 0, 255));
    levels[4] = ColorRGBA32(0, 0, 255, 255);
    Texture2D* texture = Solid(256, levels);
    Splats().SetBaseMapResolution(512);
    Splats().SetSplatPrototypes({Layer(texture)});
    const ColorRGBA32 base = Base(100, 300);
    // Full weight: 255 * 255 >> 8 = 254 of the level's blue, no alpha.
    EXPECT_EQ(base.r, 0);
    EXPECT_EQ(base.b, 254);
    EXPECT_EQ(base.a, 0);
}

TEST_F(SplatTest, WeightsAddingUpToMoreThanOneSaturateEachChannel)
{
    Texture2D* grey = Solid(4, {ColorRGBA32(200, 100, 180, 255)});
    Splats().SetSplatPrototypes({Layer(grey), Layer(grey)});
    std::vector<float> both(16 * 16 * 2, 1.0f);
    ASSERT_TRUE(Splats().SetAlphamaps(0, 0, 16, 16, both.data()));
    Splats().RecalculateBasemap();
    // Two full layers: each channel is the sum of the two shares (199 + 199, 99 + 99, ...),
    // cut at 255 instead of spilling into the next channel.
    const ColorRGBA32 base = Base(3, 3);
    EXPECT_EQ(base.r, 255);
    EXPECT_EQ(base.g, 198);
    EXPECT_EQ(base.b, 255);
    EXPECT_EQ(base.a, 0);
}

TEST_F(SplatTest, AMissingLayerTextureIsSampledAsWhite)
{
    LogCapture log;
    Splats().SetSplatPrototypes({SplatPrototype()});
    EXPECT_TRUE(log.Contains("Terrain splat 0 is null"));
    const ColorRGBA32 base = Base(0, 0);
    EXPECT_EQ(base.r, 254);
    EXPECT_EQ(base.g, 254);
    EXPECT_EQ(base.b, 254);
    EXPECT_EQ(base.a, 0);
    // An alpha map that has gone reads as zeros and is reported with its index.
    UnpersistAndDeleteObject(Splats().GetAlphaTexture(0));
    log.Clear();
    float weight = 5.0f;
    ASSERT_TRUE(Splats().GetAlphamaps(0, 0, 1, 1, &weight));
    EXPECT_EQ(weight, 0.0f);
    EXPECT_TRUE(log.Contains("splatdatabase alphamap 0 is null"));
}
} // namespace
