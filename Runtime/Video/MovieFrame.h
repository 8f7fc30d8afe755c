#pragma once
// The pixel side of movie playback: the Y'CbCr to RGB conversion of decoded frames, the
// sizes of the power-of-two texture a movie plays into, and the caller-owned pixel buffer
// frames are written to (rows bottom-up, as every texture keeps them).
#include <cstddef>

#include "Runtime/Utilities/BasicTypes.h"

// Largest movie picture accepted, in each direction: the largest texture the player makes.
constexpr int kMaxMovieSize = 4096;

// Byte order of one pixel in a frame buffer. The movie texture's own buffer is ARGB32.
enum MoviePixelLayout
{
    kMoviePixelARGB32, // A, R, G, B
    kMoviePixelRGBA32, // R, G, B, A
    kMoviePixelRGB24,  // R, G, B
};

int MoviePixelBytes(MoviePixelLayout layout);

// A caller-owned pixel buffer: `height` rows of `pitch` bytes, row 0 at the bottom. A frame
// fills the lowest movie-height rows and the leftmost movie-width columns; alpha bytes are
// left as they are.
struct MovieFrameTarget
{
    UInt8* pixels = nullptr;
    size_t pitch = 0;
    int width = 0;
    int height = 0;
    MoviePixelLayout layout = kMoviePixelARGB32;
};

// Sizes of a movie texture: the texture is the next power of two at or above the movie in
// each direction, the buffer one spare row and column larger than the movie (repeating its
// top row and right column, so bilinear sampling at the movie's edge does not blend in the
// unused part of the texture) but never larger than the texture.
struct MovieTextureLayout
{
    int movieWidth = 0, movieHeight = 0;
    int textureWidth = 0, textureHeight = 0;
    int bufferWidth = 0, bufferHeight = 0;
    float uvScaleX = 0.0f, uvScaleY = 0.0f;

    // Bytes of a buffer of bufferWidth x bufferHeight pixels of the layout, tightly packed.
    UInt64 BufferBytes(MoviePixelLayout layout) const;
};

// False (and an empty layout) for a negative size or one above kMaxMovieSize.
bool ComputeMovieTextureLayout(int movieWidth, int movieHeight, MovieTextureLayout& layout);

// Copies buffer row movieHeight - 1 into row movieHeight and, in every row, column
// movieWidth - 1 into column movieWidth, where the target has those rows and columns.
void FillMovieSpareRowAndColumn(const MovieFrameTarget& target, int movieWidth, int movieHeight);

// Sets every pixel of the target to opaque black (alpha 255, colour 0).
void ClearMovieFrameTarget(const MovieFrameTarget& target);

// One plane of a decoded picture; the stride may be negative (rows stored bottom-up).
struct MovieImagePlane
{
    const UInt8* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A decoded frame: full-size luma, chroma subsampled by 2^chromaShiftX across and
// 2^chromaShiftY down (4:2:0 is 1, 1; 4:2:2 is 1, 0; 4:4:4 is 0, 0), and the displayed
// picture inside the luma plane (chroma offsets are the luma offsets shifted alike).
struct MovieYCbCrFrame
{
    MovieImagePlane y, cb, cr;
    int pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
    int chromaShiftX = 1, chromaShiftY = 1;
};

// Converts the picture into the target: picture row i to target row pictureHeight - 1 - i.
// False, writing nothing, when the picture does not lie inside its planes or does not fit
// the target.
bool ConvertMovieFrame(const MovieYCbCrFrame& frame, const MovieFrameTarget& target);

// One pixel through the same tables (for tests and tools).
void ConvertMoviePixel(int y, int cb, int cr, UInt8& r, UInt8& g, UInt8& b);
