#pragma once
// PNG and JPEG pictures made when a test (or the fuzzer's seed writer, or a benchmark) runs,
// written with libpng and libjpeg themselves, and the bare-library decoders the tests and
// benchmarks compare against. Samples are given top row first, as the files store them.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

namespace imagefixtures
{
struct PNGPicture
{
    uint32_t width = 0, height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Samples top row first: one byte per sample up to 8 bits (values below 2^bitDepth),
    // two bytes (high byte first) per sample at 16 bits.
    std::vector<uint8_t> samples;
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency; // tRNS alphas of the first palette entries
    double gamma = 0.0;                // written as a gAMA chunk when above 0
    int compression = 6;
};

inline PNGPicture Picture(uint32_t width, uint32_t height, int colorType, int bitDepth, std::vector<uint8_t> samples,
                          bool interlaced = false)
{
    PNGPicture p;
    p.width = width;
    p.height = height;
    p.colorType = colorType;
    p.bitDepth = bitDepth;
    p.samples = std::move(samples);
    p.interlaced = interlaced;
    return p;
}

inline int SamplesPerPixel(int colorType)
{
    switch (colorType)
    {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

inline void AppendTo(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}

inline void NoFlush(png_structp)
{
}

// Empty on a libpng error.
inline std::vector<uint8_t> WritePNG(const PNGPicture& p)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const size_t rowBytes = (size_t)p.width * SamplesPerPixel(p.colorType) * (p.bitDepth == 16 ? 2 : 1);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return out;
    }
    png_set_write_fn(png, &out, AppendTo, NoFlush);
    png_set_compression_level(png, p.compression);
    png_set_IHDR(png, info, p.width, p.height, p.bitDepth, p.colorType,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty())
        png_set_PLTE(png, info, p.palette.data(), (int)p.palette.size());
    if (!p.transparency.empty())
        png_set_tRNS(png, info, p.transparency.data(), (int)p.transparency.size(), nullptr);
    if (p.gamma > 0.0)
        png_set_gAMA(png, info, p.gamma);
    png_write_info(png, info);
    if (p.bitDepth < 8)
        png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++)
        for (uint32_t y = 0; y < p.height; y++)
            png_write_row(png, (png_const_bytep)p.samples.data() + y * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct JPEGErrorJump
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

inline void JPEGFixtureErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JPEGErrorJump*>(cinfo->err)->jump, 1);
}

inline void JPEGFixtureQuiet(j_common_ptr)
{
}

// `components` 3 (RGB) or 1 (greyscale); samples top row first. Empty on a libjpeg error.
inline std::vector<uint8_t> WriteJPEG(uint32_t width, uint32_t height, int components,
                                      const std::vector<uint8_t>& samples, int quality = 95, bool progressive = false)
{
    std::vector<uint8_t> out;
    jpeg_compress_struct cinfo;
    JPEGErrorJump error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JPEGFixtureErrorExit;
    error.pub.output_message = JPEGFixtureQuiet;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return out;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = (JSAMPROW)samples.data() + (size_t)cinfo.next_scanline * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// The JPEG with one of its scans (counted from 0; -1 for the last) repeated `repeats` more
// times right after it; in a progressive file every copy passes over the picture again. A
// scan runs from its start marker to the next one or the end of the image (any table the
// next scan defines comes along). Empty when the file has no such scan.
inline std::vector<uint8_t> WithScanRepeated(const std::vector<uint8_t>& jpeg, int scan, int repeats)
{
    // A 0xFF byte inside coded data is always followed by 0x00 or a restart marker: every
    // 0xFF 0xDA is the start of a scan.
    std::vector<size_t> starts;
    for (size_t i = 2; i + 1 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            starts.push_back(i);
    if (jpeg.size() < 4 || starts.empty() || scan >= (int)starts.size())
        return {};
    const size_t which = scan < 0 ? starts.size() - 1 : (size_t)scan;
    const size_t begin = starts[which];
    const size_t end = which + 1 < starts.size() ? starts[which + 1] : jpeg.size() - 2; // before the end marker
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + (long)end);
    for (int k = 0; k < repeats; k++)
        out.insert(out.end(), jpeg.begin() + (long)begin, jpeg.begin() + (long)end);
    out.insert(out.end(), jpeg.begin() + (long)end, jpeg.end());
    return out;
}

// Bare libjpeg: the pixels of a JPEG, top row first, as libjpeg gives them.
inline bool DecodeJPEGBare(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels, uint32_t& width,
                           uint32_t& height, int& components)
{
    jpeg_decompress_struct cinfo;
    JPEGErrorJump error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JPEGFixtureErrorExit;
    error.pub.output_message = JPEGFixtureQuiet;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    components = cinfo.output_components;
    pixels.resize((size_t)width * height * components);
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = pixels.data() + (size_t)cinfo.output_scanline * width * components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Bare libpng (its simplified interface): 8-bit RGBA, top row first.
inline bool DecodePNGBare(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rgba, uint32_t& width,
                          uint32_t& height)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    width = image.width;
    height = image.height;
    rgba.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// CRC of a PNG chunk (type and data), for hand-damaged headers.
inline uint32_t PNGChunkCRC(const uint8_t* typeAndData, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++)
    {
        crc ^= typeAndData[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// A PNG whose header claims another size (CRC kept valid), so that only its size is wrong.
inline std::vector<uint8_t> WithPNGSize(std::vector<uint8_t> png, uint32_t width, uint32_t height)
{
    // Signature (8), IHDR length (4), "IHDR" at 12, width at 16, height at 20, CRC at 29.
    const uint32_t values[2] = {width, height};
    for (int v = 0; v < 2; v++)
        for (int b = 0; b < 4; b++)
            png[16 + 4 * v + b] = (uint8_t)(values[v] >> (24 - 8 * b));
    const uint32_t crc = PNGChunkCRC(&png[12], 17);
    for (int b = 0; b < 4; b++)
        png[29 + b] = (uint8_t)(crc >> (24 - 8 * b));
    return png;
}

// A JPEG whose frame header claims another size.
inline std::vector<uint8_t> WithJPEGSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height)
{
    for (size_t i = 2; i + 9 < jpeg.size(); i++)
    {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2))
        {
            jpeg[i + 5] = (uint8_t)(height >> 8), jpeg[i + 6] = (uint8_t)height;
            jpeg[i + 7] = (uint8_t)(width >> 8), jpeg[i + 8] = (uint8_t)width;
            break;
        }
    }
    return jpeg;
}
} // namespace imagefixtures
