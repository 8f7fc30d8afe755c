// Colour conversion, texture sizes and the pixel buffer frames are written to.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Video/MovieFrame.h"

namespace
{
// Video values in, expected colour out. They are ints so that the checks print as numbers and not
// as characters.
struct PixelCase
{
    int y, cb, cr;
    int r, g, b;
};

TEST(MovieColour, VideoRangeValuesConvertThroughTheTables)
{
    // Luma is offset by 16 and scaled by 298 / 256: for mid grey that is 298 x 110 / 256, or 128
    // after rounding down. With both chroma values at 128 the three channels come out equal.
    const PixelCase cases[] = {
        {16, 128, 128, 0, 0, 0},       // video black
        {235, 128, 128, 254, 254, 254}, // video white: 298 x 219 / 256 rounds down
        {126, 128, 128, 128, 128, 128}, // mid grey
        {255, 128, 255, 255, 175, 255}, // red saturates; so does blue, whose luma term alone is 278
        {0, 128, 128, 0, 0, 0},         // below black clamps to 0
        {16, 0, 0, 0, 154, 0},          // negative red and blue terms clamp; green gains both terms
    };
    for (const PixelCase& c : cases)
    {
        UInt8 r, g, b;
        ConvertMoviePixel(c.y, c.cb, c.cr, r, g, b);
        EXPECT_EQ(r, c.r) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(g, c.g) << c.y << "," << c.cb << "," << c.cr;
        EXPECT_EQ(b, c.b) << c.y << "," << c.cb << "," << c.cr;
    }
}

// Planes of a 6x5 picture at (2, 2) inside an 8x8 frame: luma rises by row, chroma by
// 2x2 block, so every output pixel tells where it came from.
struct TestPlanes
{
    // The frame returned below points into these vectors, so the TestPlanes must outlive it.
    std::vector<UInt8> y = std::vector<UInt8>(64), cb = std::vector<UInt8>(16), cr = std::vector<UInt8>(16);
    MovieYCbCrFrame Frame()
    {
        // The largest value is 16 + 7 x 20 + 7 = 163, so luma fits a byte without wrapping.
        for (int row = 0; row < 8; row++)
            for (int column = 0; column < 8; column++)
                y[(size_t)(row * 8 + column)] = (UInt8)(16 + row * 20 + column);
        for (int i = 0; i < 16; i++)
        {
            cb[(size_t)i] = 128;
            cr[(size_t)i] = (UInt8)(128 + i);
        }
        // The chroma shifts keep their defaults, which suit these planes at half the luma size in
        // both directions.
        MovieYCbCrFrame frame;
        frame.y = {y.data(), 8, 8, 8};
        frame.cb = {cb.data(), 4, 4, 4};
        frame.cr = {cr.data(), 4, 4, 4};
        // Columns 2 to 7 and rows 2 to 6: the picture touches the right edge of the luma plane,
        // and one more column would leave it.
        frame.pictureX = 2;
        frame.pictureY = 2;
        frame.pictureWidth = 6;
        frame.pictureHeight = 5;
        return frame;
    }
};

TEST(MovieColour, PictureRowsLandBottomUpInEveryLayout)
{
    TestPlanes planes;
    const MovieYCbCrFrame frame = planes.Frame();
    // The numbers after the pixel size are the byte offsets of the channels within a pixel; -1
    // means there is no alpha byte.
    const struct
    {
        MoviePixelLayout layout;
        int bytes, r, g, b, alpha;
    } layouts[] = {{kMoviePixelARGB32, 4, 1, 2, 3, 0}, {kMoviePixelRGBA32, 4, 0, 1, 2, 3}, {kMoviePixelRGB24, 3, 0, 1, 2, -1}};
    for (const auto& l : layouts)
    {
        // A pitch wider than the rows, and a sentinel in every byte.
        const size_t pitch = 7 * (size_t)l.bytes + 5;
        std::vector<UInt8> pixels(pitch * 6, 0xAB);
        // The target is one column and one row larger than the picture, which leaves pixels that
        // must stay untouched.
        MovieFrameTarget target{pixels.data(), pitch, 7, 6, l.layout};
        ASSERT_TRUE(ConvertMovieFrame(frame, target));
        for (int i = 0; i < 5; i++)
        {
            for (int j = 0; j < 6; j++)
            {
                UInt8 r, g, b;
                // Starting at an even offset of 2, picture column j uses chroma column 1 + j / 2,
                // and rows work likewise. For i = 3 and j = 5 that is row 2, column 3, sample 2 x
                // 4 + 3 = 11, so cr is 139.
                const int cr = 128 + (1 + i / 2) * 4 + (1 + j / 2);
                ConvertMoviePixel(16 + (2 + i) * 20 + (2 + j), 128, cr, r, g, b);
                // Picture row 0 lands in output row 4 and row 4 in output row 0. The flip goes by
                // the picture's height, not the target's, so the spare row stays at the end of the
                // buffer.
                const UInt8* p = pixels.data() + (size_t)(4 - i) * pitch + (size_t)j * l.bytes;
                EXPECT_EQ(p[l.r], r) << "row " << i << " column " << j;
                EXPECT_EQ(p[l.g], g);
                EXPECT_EQ(p[l.b], b);
                if (l.alpha >= 0)
                {
                    EXPECT_EQ(p[l.alpha], 0xAB) << "alpha is left alone";
                }
            }
        }
        // Nothing outside the picture is written: the sixth row, the seventh column, the pitch's tail.
        for (size_t at = 5 * pitch; at < 6 * pitch; at++)
            EXPECT_EQ(pixels[at], 0xAB);
        for (int row = 0; row < 5; row++)
            for (size_t at = (size_t)row * pitch + 6 * (size_t)l.bytes; at < (size_t)(row + 1) * pitch; at++)
                EXPECT_EQ(pixels[at], 0xAB);
    }
}

// 4:2:2 and 4:4:4 pictures read the chroma sample of their own column and row; every chroma
// sample differs, so a sample read for the wrong pixel shows.
TEST(MovieColour, EveryChromaLayoutReadsItsOwnSamples)
{
    const struct
    {
        const char* name;
        int shiftX, shiftY;
    } layouts[] = {{"4:2:0", 1, 1}, {"4:2:2", 1, 0}, {"4:4:4", 0, 0}};
    for (const auto& l : layouts)
    {
        const int chromaWidth = 8 >> l.shiftX, chromaHeight = 8 >> l.shiftY;
        TestPlanes planes;
        MovieYCbCrFrame frame = planes.Frame();
        // Cb stays neutral, so red depends on luma and the cr sample alone. With at most 64
        // samples cr runs from 100 to 163 and does not wrap.
        std::vector<UInt8> cb((size_t)chromaWidth * chromaHeight, 128), cr(cb.size());
        for (size_t i = 0; i < cr.size(); i++)
            cr[i] = (UInt8)(100 + i);
        // Replaces the half-size planes from TestPlanes; the luma plane and the picture rectangle
        // stay as they were.
        frame.cb = {cb.data(), chromaWidth, chromaHeight, chromaWidth};
        frame.cr = {cr.data(), chromaWidth, chromaHeight, chromaWidth};
        frame.chromaShiftX = l.shiftX;
        frame.chromaShiftY = l.shiftY;
        std::vector<UInt8> pixels(6 * 5 * 3);
        const MovieFrameTarget target{pixels.data(), 6 * 3, 6, 5, kMoviePixelRGB24};
        ASSERT_TRUE(ConvertMovieFrame(frame, target)) << l.name;
        for (int i = 0; i < 5; i++)
            for (int j = 0; j < 6; j++)
            {
                UInt8 r, g, b;
                // The picture offset is added before the shift. In 4:2:2, row 1 and column 3 are
                // luma row 3 and column 5, so the sample is 3 x 4 + 2 = 14 and cr is 114.
                const int sample = cr[(size_t)(((2 + i) >> l.shiftY) * chromaWidth + ((2 + j) >> l.shiftX))];
                ConvertMoviePixel(16 + (2 + i) * 20 + (2 + j), 128, sample, r, g, b);
                const UInt8* p = pixels.data() + (size_t)(4 - i) * 18 + (size_t)j * 3;
                EXPECT_EQ(p[0], r) << l.name << " row " << i << " column " << j;
            }

        // Half-size planes cannot serve a picture that samples every column or row.
        if (l.shiftX == 0 || l.shiftY == 0)
        {
            // For 4:2:2 the picture reaches chroma row 6, but these planes have only 4 rows. The
            // conversion has to refuse this before it reads.
            MovieYCbCrFrame small = planes.Frame();
            small.chromaShiftX = l.shiftX;
            small.chromaShiftY = l.shiftY;
            EXPECT_FALSE(ConvertMovieFrame(small, target)) << l.name;
        }
    }
}

TEST(MovieColour, PicturesOutsideTheirPlanesOrTargetAreRefused)
{
    TestPlanes planes;
    std::vector<UInt8> pixels(16 * 16 * 4, 0);
    // Roomy enough for the picture, so the first three refusals can only come from the frame.
    const MovieFrameTarget target{pixels.data(), 16 * 4, 16, 16, kMoviePixelARGB32};
    MovieYCbCrFrame frame = planes.Frame();
    frame.pictureWidth = 7; // luma column 8 does not exist
    EXPECT_FALSE(ConvertMovieFrame(frame, target));
    frame = planes.Frame();
    frame.pictureY = 4; // rows 4..8
    EXPECT_FALSE(ConvertMovieFrame(frame, target));
    frame = planes.Frame();
    frame.cb.height = 3; // chroma row 3 serves picture row 4
    EXPECT_FALSE(ConvertMovieFrame(frame, target));
    frame = planes.Frame();
    // Five columns cannot take a picture six wide.
    const MovieFrameTarget small{pixels.data(), 16 * 4, 5, 16, kMoviePixelARGB32};
    EXPECT_FALSE(ConvertMovieFrame(frame, small));
    // The pitch must cover the target's full width of 16 pixels, 64 bytes, even though the picture
    // itself would need only 24 of the 60 given.
    const MovieFrameTarget shortPitch{pixels.data(), 15 * 4, 16, 16, kMoviePixelARGB32};
    EXPECT_FALSE(ConvertMovieFrame(frame, shortPitch));
    // The checks have to come before the first write: a refused conversion leaves the target as it
    // was.
    for (UInt8 p : pixels)
        ASSERT_EQ(p, 0);
}

TEST(MovieTextureSizes, PowerOfTwoTextureWithSpareRowAndColumn)
{
    // Movie size, texture size, buffer size, then the share of the texture the movie covers.
    const struct
    {
        int w, h, tw, th, bw, bh;
        float u, v;
    } cases[] = {
        {320, 240, 512, 256, 321, 241, 0.625f, 0.9375f},
        {256, 256, 256, 256, 256, 256, 1.0f, 1.0f},
        {1, 3, 1, 4, 1, 4, 1.0f, 0.75f},
        {0, 0, 0, 0, 0, 0, 0.0f, 0.0f},
        {4096, 4095, 4096, 4096, 4096, 4096, 1.0f, 4095.0f / 4096.0f},
    };
    // The texture is rounded up to a power of two, and the buffer gets one spare column or row
    // wherever the texture has room. A width of 320 gives a texture of 512, a buffer of 321 and a
    // scale of 320 / 512 = 0.625; a width of 256 fills its texture and gets no spare. An empty
    // movie is accepted, with scales of 0.
    for (const auto& c : cases)
    {
        MovieTextureLayout layout;
        ASSERT_TRUE(ComputeMovieTextureLayout(c.w, c.h, layout)) << c.w << "x" << c.h;
        EXPECT_EQ(layout.textureWidth, c.tw);
        EXPECT_EQ(layout.textureHeight, c.th);
        EXPECT_EQ(layout.bufferWidth, c.bw);
        EXPECT_EQ(layout.bufferHeight, c.bh);
        EXPECT_FLOAT_EQ(layout.uvScaleX, c.u);
        EXPECT_FLOAT_EQ(layout.uvScaleY, c.v);
    }
    MovieTextureLayout layout;
    // 4096 is the largest size accepted on either axis, and negative sizes are refused. The layout
    // shows a zero width after the refusals.
    EXPECT_FALSE(ComputeMovieTextureLayout(4097, 16, layout));
    EXPECT_FALSE(ComputeMovieTextureLayout(16, 1 << 30, layout));
    EXPECT_FALSE(ComputeMovieTextureLayout(-2, 16, layout));
    EXPECT_EQ(layout.textureWidth, 0);
    ASSERT_TRUE(ComputeMovieTextureLayout(4096, 4096, layout));
    EXPECT_EQ(layout.BufferBytes(kMoviePixelARGB32), 4096ull * 4096ull * 4ull);
}

TEST(MovieTextureSizes, SpareRowAndColumnRepeatTheMovieEdge)
{
    MovieTextureLayout layout;
    ASSERT_TRUE(ComputeMovieTextureLayout(320, 240, layout));
    const size_t pitch = (size_t)layout.bufferWidth * 4;
    std::vector<UInt8> pixels(pitch * (size_t)layout.bufferHeight);
    // Neighbouring pixels and rows get different bytes, so a missing copy or one taken from the
    // wrong place is noticed.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (UInt8)(i * 7 + i / 977);
    const MovieFrameTarget target{pixels.data(), pitch, layout.bufferWidth, layout.bufferHeight, kMoviePixelARGB32};
    // Filtering at the movie's edge also reads the next texel; with the edge repeated there, it
    // finds the movie's own colour and not leftover bytes.
    FillMovieSpareRowAndColumn(target, 320, 240);
    auto pixel = [&](int row, int column) {
        const UInt8* p = pixels.data() + (size_t)row * pitch + (size_t)column * 4;
        return std::vector<UInt8>(p, p + 4);
    };
    for (int column = 0; column < 320; column++)
        ASSERT_EQ(pixel(240, column), pixel(239, column)) << column;
    // Runs to row 240 to include the corner, which must match the spare row's last movie column.
    for (int row = 0; row < 241; row++)
        ASSERT_EQ(pixel(row, 320), pixel(row, 319)) << row;
}

TEST(MovieTextureSizes, ClearingGivesOpaqueBlack)
{
    // Filled with 7 beforehand, so a byte that the clearing skips is caught. The alpha byte comes
    // first in ARGB and last in RGBA.
    std::vector<UInt8> argb(3 * 2 * 4, 7), rgba(3 * 2 * 4, 7);
    ClearMovieFrameTarget({argb.data(), 12, 3, 2, kMoviePixelARGB32});
    ClearMovieFrameTarget({rgba.data(), 12, 3, 2, kMoviePixelRGBA32});
    for (size_t i = 0; i < argb.size(); i++)
    {
        EXPECT_EQ(argb[i], i % 4 == 0 ? 255 : 0);
        EXPECT_EQ(rgba[i], i % 4 == 3 ? 255 : 0);
    }
}
} // namespace
