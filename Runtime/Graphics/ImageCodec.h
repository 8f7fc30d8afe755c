#pragma once
// PNG and JPEG decoding into image records, and PNG encoding of image records. Decoded
// pictures are written bottom row first, as textures keep them; the encoder writes the top
// row first, as PNG stores it. Decoding asks the caller for the record to fill only after
// the picture's size passed the caller's limits, so a refused size writes nothing.
#include <cstddef>
#include <string>
#include <vector>

#include "Runtime/Graphics/Image.h"

// What a decoder fills: a texture, or an image record (ImageRecordDecodeTarget).
class ImageDecodeTarget
{
public:
    virtual ~ImageDecodeTarget() = default;
    // Makes room for width x height pixels of `format` (ARGB32 for PNG, RGB24 for JPEG and
    // the placeholder) and returns the record to fill. A record of another size or format,
    // or one without data, stops the decode.
    virtual ImageReference PrepareImage(SInt32 width, SInt32 height, int format) = 0;
    // What a picture of that size and format would cost the target in memory; checked
    // against the limits before anything is allocated for it. The plain pixels by default.
    virtual UInt64 BytesFor(SInt32 width, SInt32 height, int format) const;
};

// The largest picture the target takes; larger ones are refused from the header alone.
// The byte budget bounds both what the target would make (ImageDecodeTarget::BytesFor) and
// what the JPEG library may hold while it decodes.
struct ImageDecodeLimits
{
    SInt32 maxWidth = 10000;
    SInt32 maxHeight = 10000;
    UInt64 maxBytes = 256ull << 20;
    // A progressive JPEG may repeat its scans without end; each one passes over the whole
    // picture (or one component of it), a refinement scan over every coefficient of its band.
    int maxJPEGScans = 100;
    // What its scans pass over in all, counted in the picture's own coefficients (64 per
    // block of each component). A progression gives each coefficient one first pass and at
    // most one refinement per bit of precision it held back (usual encoders: two or three
    // passes in all); more than this many is refused, from the scan headers before anything
    // is decoded, and again by the decoder's own count while it reads.
    int maxJPEGCoefficientPasses = 16;
};

// Fills an owned image, re-made at the picture's size and format when they differ.
class ImageRecordDecodeTarget : public ImageDecodeTarget
{
public:
    explicit ImageRecordDecodeTarget(Image& image) : m_Image(image) {}
    ImageReference PrepareImage(SInt32 width, SInt32 height, int format) override;

private:
    Image& m_Image;
};

// JPEG, else PNG, else the 8x8 placeholder picture (a red question mark on white, RGB24).
// Always true: the target always ends up with a picture. A null pointer gives the
// placeholder. Data too short to fill the size its header claims is refused before the
// picture is made (a deflate stream expands at most 1032 times; a Huffman-coded JPEG takes
// at least a bit per block); a PNG cut short fails, a JPEG cut short less than that
// decodes as far as its data goes.
bool LoadImageIntoTarget(ImageDecodeTarget& target, const UInt8* data, size_t size,
                         const ImageDecodeLimits& limits = ImageDecodeLimits());
// A 3-component JPEG as RGB24. False for anything else (greyscale and CMYK JPEGs too),
// with nothing written; a JPEG cut short decodes as far as its data goes.
bool LoadJPEGIntoTarget(ImageDecodeTarget& target, const UInt8* data, size_t size,
                        const ImageDecodeLimits& limits = ImageDecodeLimits());
// Any PNG as ARGB32 (8 bits per channel, opaque where the file has no alpha).
bool LoadPNGIntoTarget(ImageDecodeTarget& target, const UInt8* data, size_t size,
                       const ImageDecodeLimits& limits = ImageDecodeLimits());
// The placeholder picture, into the target.
bool WritePlaceholderImage(ImageDecodeTarget& target);

// Appends the PNG of an image: RGB for RGB24 and RGB565 images, RGBA for the rest. True
// when the vector is non-empty afterwards.
bool ConvertImageToPNGBuffer(const ImageReference& image, std::vector<UInt8>& buffer);
// The same for 8-bit RGB rows, bottom row first (the form of screenshots).
bool ConvertRGB24ToPNGBuffer(int width, int height, const UInt8* rgbBottomUp, std::vector<UInt8>& buffer);
// A relative path is taken relative to the data folder. On failure the file is left empty.
bool ConvertImageToPNGFile(const ImageReference& image, const std::string& path);
