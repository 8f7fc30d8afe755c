#include "Runtime/Graphics/ImageCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"

// Both libraries report fatal errors by jumping back to a point set before the first call.
// Every function below that sets such a point keeps its C++ objects declared before it and
// changes nothing after it that it reads again once the jump has come back.

namespace
{
bool WithinLimits(UInt64 width, UInt64 height, const ImageDecodeLimits& limits)
{
    if (width > (UInt64)std::max(limits.maxWidth, 0) || height > (UInt64)std::max(limits.maxHeight, 0))
    {
        ErrorString(FormatToString("Image of %llux%llu is larger than the largest texture, %dx%d",
                                   (unsigned long long)width, (unsigned long long)height, limits.maxWidth,
                                   limits.maxHeight));
        return false;
    }
    return true;
}

// The size, then what the target would spend on it.
bool WithinLimits(UInt64 width, UInt64 height, int format, const ImageDecodeTarget& target,
                  const ImageDecodeLimits& limits)
{
    if (!WithinLimits(width, height, limits))
        return false;
    const UInt64 bytes = target.BytesFor((SInt32)width, (SInt32)height, format);
    if (bytes > limits.maxBytes)
    {
        ErrorString(FormatToString("Image of %llux%llu needs %llu MB, more than the %llu MB a picture may use",
                                   (unsigned long long)width, (unsigned long long)height,
                                   (unsigned long long)((bytes + (1 << 20) - 1) >> 20),
                                   (unsigned long long)(limits.maxBytes >> 20)));
        return false;
    }
    return true;
}

void ReportDataTooShort(const char* kind, UInt64 have, UInt64 width, UInt64 height)
{
    ErrorString(FormatToString("%s data of %llu bytes is far too short for a %llux%llu picture", kind,
                               (unsigned long long)have, (unsigned long long)width, (unsigned long long)height));
}

bool Matches(const ImageReference& image, SInt32 width, SInt32 height, int format)
{
    return image.IsValid() && image.GetWidth() == width && image.GetHeight() == height &&
           image.GetFormat() == format;
}

// ---- JPEG ----

struct JPEGErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

// libjpeg's own formatted message, through the engine's output.
void JPEGOutputMessage(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    ConsolePrintf("%s\n", message);
}

[[noreturn]] void JPEGErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JPEGErrorManager*>(cinfo->err)->recovery, 1);
}

struct JPEGScanLimit
{
    jpeg_progress_mgr pub;
    int maxScans;
    int maxPasses;
    UInt64 pictureCoefficients;
    UInt64 maxCoefficients;
    // The decoder's own count: the scans it has begun and what they pass over.
    int countedScan;
    UInt64 coefficients;
};

// Coefficients of the picture: 64 for every block of every component.
UInt64 JPEGPictureCoefficients(const jpeg_decompress_struct& cinfo)
{
    UInt64 blocks = 0;
    for (int c = 0; c < cinfo.num_components; c++)
        blocks += (UInt64)cinfo.comp_info[c].width_in_blocks * cinfo.comp_info[c].height_in_blocks;
    return blocks * DCTSIZE2;
}

// What one scan passes over: its band of coefficients in every block of its components.
UInt64 JPEGScanCoefficients(UInt64 blocks, int Ss, int Se)
{
    return blocks * (UInt64)(Se >= Ss && Se < DCTSIZE2 ? Se - Ss + 1 : 1);
}

void ReportTooManyScans(int maxScans)
{
    ErrorString(FormatToString("JPEG image has more than %d scans; it is not decoded", maxScans));
}

void ReportTooMuchScanWork(UInt64 pictureCoefficients, int maxPasses)
{
    ErrorString(FormatToString("JPEG image's scans pass over its %llu coefficients more than %d times; it is not "
                               "decoded",
                               (unsigned long long)pictureCoefficients, maxPasses));
}

// Called while libjpeg consumes its input: a file that goes on past the scan or coefficient
// limits is given up through the error exit, as libjpeg gives up on damage.
void JPEGCheckScanCount(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    j_decompress_ptr decompress = (j_decompress_ptr)cinfo;
    JPEGScanLimit* limit = reinterpret_cast<JPEGScanLimit*>(cinfo->progress);
    if (decompress->input_scan_number > limit->maxScans)
    {
        ReportTooManyScans(limit->maxScans);
        std::longjmp(reinterpret_cast<JPEGErrorManager*>(cinfo->err)->recovery, 1);
    }
    if (decompress->input_scan_number == limit->countedScan || decompress->comps_in_scan <= 0)
        return;
    limit->countedScan = decompress->input_scan_number;
    UInt64 blocks = 0;
    for (int i = 0; i < decompress->comps_in_scan && i < MAX_COMPS_IN_SCAN; i++)
        if (const jpeg_component_info* component = decompress->cur_comp_info[i])
            blocks += (UInt64)component->width_in_blocks * component->height_in_blocks;
    limit->coefficients += JPEGScanCoefficients(blocks, decompress->Ss, decompress->Se);
    if (limit->coefficients > limit->maxCoefficients)
    {
        ReportTooMuchScanWork(limit->pictureCoefficients, limit->maxPasses);
        std::longjmp(reinterpret_cast<JPEGErrorManager*>(cinfo->err)->recovery, 1);
    }
}

// The scans of a JPEG as its headers describe them, read from the bytes before any is
// decoded: how many, and the coefficients they pass over in all, counted until either is
// past its limit (the rest of a refused file is not read). Markers are found as the decoder
// finds them: stray bytes between segments are skipped, and inside a scan's coded data a
// 0xFF byte ends the data unless it is stuffed (0xFF 0x00), a restart marker or fill.
struct JPEGScanCost
{
    int scans = 0;
    UInt64 coefficients = 0;
};

JPEGScanCost MeasureJPEGScans(const UInt8* data, size_t size, const jpeg_decompress_struct& cinfo, int maxScans,
                              UInt64 maxCoefficients)
{
    JPEGScanCost cost;
    size_t at = 2;
    while (at < size && cost.scans <= maxScans && cost.coefficients <= maxCoefficients)
    {
        if (data[at] != 0xFF)
        {
            at++;
            continue;
        }
        while (at < size && data[at] == 0xFF)
            at++;
        if (at >= size)
            break;
        const UInt8 code = data[at++];
        if (code == 0xD9) // end of image
            break;
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) // no segment
            continue;
        if (size - at < 2)
            break;
        const size_t length = ((size_t)data[at] << 8) | data[at + 1];
        if (length < 2)
            break;
        const size_t segment = at + 2;
        const size_t end = std::min(size, at + length);
        at = end;
        if (code != 0xDA) // not a scan
            continue;
        cost.scans++;
        const size_t count = segment < end ? data[segment] : 0;
        if (end - segment >= 1 + 2 * count + 3)
        {
            UInt64 blocks = 0;
            for (size_t i = 0; i < count; i++)
                for (int c = 0; c < cinfo.num_components; c++)
                    if (cinfo.comp_info[c].component_id == data[segment + 1 + 2 * i])
                        blocks += (UInt64)cinfo.comp_info[c].width_in_blocks * cinfo.comp_info[c].height_in_blocks;
            const size_t spectral = segment + 1 + 2 * count;
            cost.coefficients += JPEGScanCoefficients(blocks, data[spectral], data[spectral + 1]);
        }
        // The scan's coded data, up to the marker that ends it.
        while (at + 1 < size)
        {
            if (data[at] != 0xFF)
                at++;
            else if (data[at + 1] == 0x00 || (data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7))
                at += 2;
            else if (data[at + 1] == 0xFF)
                at++;
            else
                break;
        }
        if (at + 1 >= size)
            break;
    }
    return cost;
}

const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr)
{
}

void TermSource(j_decompress_ptr)
{
}

// Out of data: a cut-short file ends here, with libjpeg's premature-end warning, and
// decodes as far as its data went.
boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kFakeEndOfImage;
    cinfo->src->bytes_in_buffer = sizeof(kFakeEndOfImage);
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > (long)src->bytes_in_buffer)
    {
        count -= (long)src->bytes_in_buffer;
        FillInputBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= (size_t)count;
}

void SetJPEGMemorySource(j_decompress_ptr cinfo, const UInt8* data, size_t size)
{
    if (cinfo->src == nullptr)
        cinfo->src = (jpeg_source_mgr*)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT,
                                                                  sizeof(jpeg_source_mgr));
    jpeg_source_mgr* src = cinfo->src;
    src->init_source = InitSource;
    src->fill_input_buffer = FillInputBuffer;
    src->skip_input_data = SkipInputData;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = TermSource;
    src->next_input_byte = data;
    src->bytes_in_buffer = size;
}

// ---- PNG ----

struct PNGReadState
{
    const UInt8* data;
    size_t size;
    size_t offset;
};

// A read past the end of the data is an error: a chunk claiming gigabytes must not be
// checksummed over bytes that are not there.
void PNGReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    PNGReadState* state = (PNGReadState*)png_get_io_ptr(png);
    if (length > state->size - state->offset)
        png_error(png, "Read past the end of the data");
    std::memcpy(out, state->data + state->offset, length);
    state->offset += length;
}

UInt32 ReadBigEndian32(const UInt8* p)
{
    return ((UInt32)p[0] << 24) | ((UInt32)p[1] << 16) | ((UInt32)p[2] << 8) | (UInt32)p[3];
}

// Walks the chunks of the file: the bytes of compressed image data (IDAT) it holds, and
// false, with a report, when a chunk claims more bytes than the data has left (libpng would
// allocate what the length says before reading it).
bool WalkPNGChunks(const UInt8* data, size_t size, UInt64& imageDataBytes)
{
    imageDataBytes = 0;
    size_t at = 8;
    while (size - at >= 8)
    {
        const UInt64 length = ReadBigEndian32(data + at);
        const UInt8* type = data + at + 4;
        at += 8;
        if (length + 4 > size - at)
        {
            char name[5] = {};
            for (int i = 0; i < 4; i++)
                name[i] = (type[i] >= 32 && type[i] < 127) ? (char)type[i] : '?';
            ErrorString(FormatToString("PNG chunk '%s' claims %llu bytes, more than the %llu left in the data", name,
                                       (unsigned long long)length, (unsigned long long)(size - at)));
            return false;
        }
        if (std::memcmp(type, "IDAT", 4) == 0)
            imageDataBytes += length;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        at += (size_t)length + 4;
    }
    return true;
}

// Deflate's best case is 258 bytes from two bits.
const UInt64 kDeflateMaxExpansion = 1032;

void PNGWriteToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    std::vector<UInt8>* buffer = (std::vector<UInt8>*)png_get_io_ptr(png);
    buffer->insert(buffer->end(), data, data + length);
}

void PNGFlush(png_structp)
{
}

void PNGIgnoreWarning(png_structp, png_const_charp)
{
}

// libpng's message, through the engine's output, then back to the recovery point.
[[noreturn]] void PNGError(png_structp png, png_const_charp message)
{
    ConsolePrintf("libpng error: %s\n", message);
    png_longjmp(png, 1);
}

void PNGWarning(png_structp, png_const_charp message)
{
    ConsolePrintf("libpng warning: %s\n", message);
}

// The placeholder: a red question mark on white, first row the bottom of the picture.
const char* const kPlaceholderRows[8] = {
    "WWWRRWWW", "WWWRRWWW", "WWWWWWWW", "WWWRRWWW", "WWWWRRWW", "WRRWWRRW", "WRRWWRRW", "WWRRRRWW",
};
} // namespace

UInt64 ImageDecodeTarget::BytesFor(SInt32 width, SInt32 height, int format) const
{
    return (UInt64)std::max(width, 0) * (UInt64)std::max(height, 0) * (UInt64)GetBytesPerPixel(format);
}

ImageReference ImageRecordDecodeTarget::PrepareImage(SInt32 width, SInt32 height, int format)
{
    if (!Matches(m_Image, width, height, format))
        m_Image = Image(width, height, format);
    return m_Image;
}

bool WritePlaceholderImage(ImageDecodeTarget& target)
{
    const ImageReference image = target.PrepareImage(8, 8, kTexFormatRGB24);
    if (!Matches(image, 8, 8, kTexFormatRGB24))
        return false;
    for (int y = 0; y < 8; y++)
    {
        UInt8* row = image.GetRowPtr(y);
        for (int x = 0; x < 8; x++)
        {
            const bool red = kPlaceholderRows[y][x] == 'R';
            row[3 * x] = 255;
            row[3 * x + 1] = red ? 0 : 255;
            row[3 * x + 2] = red ? 0 : 255;
        }
    }
    return true;
}

bool LoadImageIntoTarget(ImageDecodeTarget& target, const UInt8* data, size_t size, const ImageDecodeLimits& limits)
{
    if (LoadJPEGIntoTarget(target, data, size, limits) || LoadPNGIntoTarget(target, data, size, limits))
        return true;
    WritePlaceholderImage(target);
    return true;
}

bool LoadJPEGIntoTarget(ImageDecodeTarget& target, const UInt8* data, size_t size, const ImageDecodeLimits& limits)
{
    if (data == nullptr || size == 0)
        return false;
    jpeg_decompress_struct cinfo;
    JPEGErrorManager error;
    JPEGScanLimit scanLimit = {};
    scanLimit.pub.progress_monitor = JPEGCheckScanCount;
    scanLimit.maxScans = limits.maxJPEGScans;
    // Set once the header has given the picture's size.
    scanLimit.maxCoefficients = ~(UInt64)0;
    scanLimit.countedScan = 0;
    scanLimit.coefficients = 0;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JPEGErrorExit;
    error.pub.output_message = JPEGOutputMessage;
    if (setjmp(error.recovery))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Past this, libjpeg gives up on the picture instead of allocating more (it has no
    // backing store to spill to).
    cinfo.mem->max_memory_to_use = (long)std::min<UInt64>(limits.maxBytes, 0x7FFFFFFF);
    cinfo.progress = &scanLimit.pub;
    SetJPEGMemorySource(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_calc_output_dimensions(&cinfo);
    // Before libjpeg sizes its buffers for the picture.
    if (cinfo.out_color_components != 3 || !WithinLimits(cinfo.output_width, cinfo.output_height, limits))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Every block of every component costs at least one bit in a Huffman-coded file.
    if (!cinfo.arith_code)
    {
        const UInt64 blocks = JPEGPictureCoefficients(cinfo) / DCTSIZE2;
        if (size < blocks / 8)
        {
            ReportDataTooShort("JPEG", size, cinfo.image_width, cinfo.image_height);
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
    }
    if (!WithinLimits(cinfo.output_width, cinfo.output_height, kTexFormatRGB24, target, limits))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // A file whose scans would pass over the picture too often is refused before any is
    // decoded; the decoder's own count (above) stops the same file should it read the
    // scans otherwise.
    {
        scanLimit.pictureCoefficients = JPEGPictureCoefficients(cinfo);
        scanLimit.maxPasses = std::max(limits.maxJPEGCoefficientPasses, 1);
        scanLimit.maxCoefficients = scanLimit.pictureCoefficients * (UInt64)scanLimit.maxPasses;
        const JPEGScanCost cost = MeasureJPEGScans(data, size, cinfo, limits.maxJPEGScans, scanLimit.maxCoefficients);
        if (cost.scans > limits.maxJPEGScans || cost.coefficients > scanLimit.maxCoefficients)
        {
            if (cost.scans > limits.maxJPEGScans)
                ReportTooManyScans(limits.maxJPEGScans);
            else
                ReportTooMuchScanWork(scanLimit.pictureCoefficients, scanLimit.maxPasses);
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 ||
        !WithinLimits(cinfo.output_width, cinfo.output_height, kTexFormatRGB24, target, limits))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const SInt32 width = (SInt32)cinfo.output_width, height = (SInt32)cinfo.output_height;
    const ImageReference image = target.PrepareImage(width, height, kTexFormatRGB24);
    if (!Matches(image, width, height, kTexFormatRGB24))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = image.GetRowPtr(height - 1 - (SInt32)cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool LoadPNGIntoTarget(ImageDecodeTarget& target, const UInt8* data, size_t size, const ImageDecodeLimits& limits)
{
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    // The version of the library this was built against: libpng refuses any other.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGError, PNGIgnoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    UInt64 compressed = 0;
    if (!WalkPNGChunks(data, size, compressed))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PNGReadState state = {data, size, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &state, PNGReadFromMemory);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (!WithinLimits(width, height, limits))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The filtered rows (a filter byte each) the compressed data must expand to.
    const UInt64 filteredBytes = (UInt64)height * ((UInt64)png_get_rowbytes(png, info) + 1);
    if (filteredBytes > (compressed + 1) * kDeflateMaxExpansion)
    {
        ReportDataTooShort("PNG image", compressed, width, height);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (!WithinLimits(width, height, kTexFormatARGB32, target, limits))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand(png);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency)
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_swap_alpha(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Whatever the file, the rows must now be exactly 4 bytes a pixel.
    if (png_get_rowbytes(png, info) != (size_t)width * 4)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    const ImageReference image = target.PrepareImage((SInt32)width, (SInt32)height, kTexFormatARGB32);
    if (!Matches(image, (SInt32)width, (SInt32)height, kTexFormatARGB32))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    rows.resize(height);
    for (png_uint_32 k = 0; k < height; k++)
        rows[k] = image.GetRowPtr((SInt32)(height - 1 - k));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool ConvertImageToPNGBuffer(const ImageReference& image, std::vector<UInt8>& buffer)
{
    if (!image.IsValid() || image.GetFormat() == kTexFormatRGBAFloat)
        return false;
    const bool rgb = image.GetFormat() == kTexFormatRGB24 || image.GetFormat() == kTexFormatRGB565;
    Image temp(image.GetWidth(), image.GetHeight(), rgb ? kTexFormatRGB24 : kTexFormatRGBA32);
    if (!temp.IsValid())
        return false;
    temp.BlitFrom(image, ImageReference::kBlitCopy);
    const size_t originalSize = buffer.size();

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGError, PNGWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        // No half-written file stays behind the caller's bytes.
        buffer.resize(originalSize);
        return false;
    }
    buffer.reserve(buffer.size() + 4096);
    png_set_write_fn(png, &buffer, PNGWriteToBuffer, PNGFlush);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, (png_uint_32)temp.GetWidth(), (png_uint_32)temp.GetHeight(), 8,
                 temp.GetFormat() == kTexFormatRGB24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The record's last row is the top of the picture, which PNG stores first.
    for (SInt32 y = temp.GetHeight() - 1; y >= 0; y--)
        png_write_row(png, temp.GetRowPtr(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return buffer.size() > originalSize;
}

bool ConvertImageToPNGFile(const ImageReference& image, const std::string& path)
{
    const std::string absolute = MakeAbsolutePath(path);
    FILE* file = std::fopen(absolute.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::vector<UInt8> buffer;
    bool ok = ConvertImageToPNGBuffer(image, buffer);
    if (ok)
        ok = std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool ConvertRGB24ToPNGBuffer(int width, int height, const UInt8* rgbBottomUp, std::vector<UInt8>& buffer)
{
    if (width <= 0 || height <= 0 || rgbBottomUp == nullptr || (SInt64)width * 3 > 0x7FFFFFFF)
        return false;
    const ImageReference image(width, height, width * 3, kTexFormatRGB24, const_cast<UInt8*>(rgbBottomUp));
    return ConvertImageToPNGBuffer(image, buffer);
}
