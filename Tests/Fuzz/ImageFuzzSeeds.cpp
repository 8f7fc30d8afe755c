// Writes the image fuzzer's seeds into a folder: PNG pictures of every colour type and bit
// depth (interlaced and not, with palette transparency and gamma), colour, greyscale and
// progressive JPEGs, and damaged copies (cut short, sizes out of range). Made with libpng
// and libjpeg when needed, so that no picture is kept in the repository.
//   image_fuzz_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Tests/Common/ImageFixtures.h"

using namespace imagefixtures;

namespace
{
// An empty vector stands for an encoder that failed, so it is reported and no file is made. An
// existing file of the same name is replaced.
bool Write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
    {
        std::fprintf(stderr, "could not make %s\n", name.c_str());
        return false;
    }
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; a
    // failure to flush the last buffered bytes also counts as an error.
    return std::fclose(f) == 0 && ok;
}

// Yields one byte per element, each below 2^bitDepth and capped at 256 values for depths of 8 and
// 16. The i / 5 term shifts the pattern every five elements: at depth 2, i = 4 gives 148 % 4 = 0
// and i = 5 gives 186 % 4 = 2.
std::vector<uint8_t> Samples(size_t count, int bitDepth)
{
    std::vector<uint8_t> s(count);
    const int range = bitDepth >= 8 ? 256 : (1 << bitDepth);
    for (size_t i = 0; i < count; i++)
        s[i] = (uint8_t)((i * 37 + i / 5) % range);
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: image_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A folder that already exists is no error. After a real error the seeds are still tried, but
    // the exit code stays 1.
    bool ok = !error;

    struct
    {
        const char* name;
        int colorType;
        int bitDepth;
    } kinds[] = {
        {"grey1", PNG_COLOR_TYPE_GRAY, 1},          {"grey2", PNG_COLOR_TYPE_GRAY, 2},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8},          {"grey16", PNG_COLOR_TYPE_GRAY, 16},
        {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {"palette4", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8},    {"rgb8", PNG_COLOR_TYPE_RGB, 8},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},     {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    };
    for (const auto& k : kinds)
    {
        for (bool interlaced : {false, true})
        {
            const uint32_t w = 7, h = 5;
            // Counts bytes: a 16-bit sample takes two, so rgba16 needs 7 * 5 * 4 * 2 = 280, while
            // grey1 still has a whole byte for each of its 35 samples.
            const size_t count = (size_t)w * h * SamplesPerPixel(k.colorType) * (k.bitDepth == 16 ? 2 : 1);
            PNGPicture p = Picture(w, h, k.colorType, k.bitDepth, Samples(count, k.bitDepth), interlaced);
            if (k.colorType == PNG_COLOR_TYPE_PALETTE)
            {
                // One entry for every index Samples can produce at this depth. The casts wrap in
                // the 256-entry palette: entry 20 has red 320 - 256 = 64.
                for (int i = 0; i < (1 << k.bitDepth); i++)
                    p.palette.push_back(png_color{(png_byte)(i * 16), (png_byte)(255 - i), (png_byte)(i * 3)});
                // Alpha for the first three entries only; PNG treats the rest as opaque.
                p.transparency = {0, 64, 128};
                p.gamma = 0.45455;
            }
            const std::vector<uint8_t> png = WritePNG(p);
            const std::string name = std::string(k.name) + (interlaced ? "-interlaced" : "");
            // Write stands left of && so that an earlier failure never skips a later seed.
            ok = Write(folder, name + ".png", png) && ok;
            if (!interlaced && !png.empty())
            {
                ok = Write(folder, name + "-cut.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)) && ok;
                ok = Write(folder, name + "-huge.png", WithPNGSize(png, 0x7FFFFFFF, 3)) && ok;
            }
        }
    }

    const uint32_t w = 24, h = 16;
    const std::vector<uint8_t> rgb = Samples((size_t)w * h * 3, 8), grey = Samples((size_t)w * h, 8);
    const std::vector<uint8_t> jpeg = WriteJPEG(w, h, 3, rgb);
    ok = Write(folder, "colour.jpg", jpeg) && ok;
    ok = Write(folder, "grey.jpg", WriteJPEG(w, h, 1, grey)) && ok;
    ok = Write(folder, "progressive.jpg", WriteJPEG(w, h, 3, rgb, 80, true)) && ok;
    if (!jpeg.empty())
    {
        ok = Write(folder, "colour-cut.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3)) && ok;
        // 65000 still fits JPEG's 16-bit size fields but is far above the 1024 limit the image
        // fuzzer sets.
        ok = Write(folder, "colour-huge.jpg", WithJPEGSize(jpeg, 65000, 65000)) && ok;
    }
    return ok ? 0 : 1;
}
