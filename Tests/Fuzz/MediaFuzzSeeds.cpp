// Writes the seeds of the Ogg Vorbis clip and download fuzzers into a folder: Vorbis clips of
// one, two and six channels at several rates, short (one page of sound) and long (more than a
// stream's start), with and without a "DURATION" comment; Ogg movies with and without sound;
// a PNG and a JPEG picture; and damaged copies (cut short, headers garbled). Made with the
// codecs' own encoders and libpng and libjpeg when needed, so that none is kept in the
// repository.
//   media_fuzz_seeds <folder>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Tests/Common/ImageFixtures.h"
#include "Tests/Video/MovieTestEncoder.h"
#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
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
    return std::fclose(f) == 0 && ok;
}

// A rising tone on every channel, a little different on each.
std::vector<float> Tone(int channels, int rate, float seconds)
{
    const int frames = (int)(seconds * (float)rate);
    std::vector<float> out;
    out.reserve((size_t)frames * (size_t)channels);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
        {
            const double t = (double)i / rate;
            out.push_back((float)(0.4 * std::sin(2.0 * M_PI * (300.0 + 50.0 * c + 200.0 * t) * t)));
        }
    return out;
}

// Bytes from `from` on turned into others (a damaged stretch of `count`).
std::vector<uint8_t> Garbled(std::vector<uint8_t> bytes, size_t from, size_t count)
{
    for (size_t i = from; i < from + count && i < bytes.size(); i++)
        bytes[i] ^= 0x5A;
    return bytes;
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, size_t keep)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + (std::ptrdiff_t)std::min(keep, bytes.size()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: media_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool ok = !error;

    struct
    {
        const char* name;
        int channels;
        int rate;
        float seconds;
        bool duration;
    } clips[] = {
        {"mono-8000-short", 1, 8000, 0.3f, false},   {"mono-22050", 1, 22050, 2.0f, true},
        {"stereo-44100-long", 2, 44100, 3.0f, false}, {"six-48000", 6, 48000, 1.0f, false},
    };
    for (const auto& c : clips)
    {
        std::vector<std::pair<std::string, std::string>> comments;
        if (c.duration)
            comments.push_back({"DURATION", std::to_string(c.seconds)});
        const std::vector<uint8_t> ogg = EncodeOggVorbis(Tone(c.channels, c.rate, c.seconds), c.channels, c.rate, 0.2f,
                                                        comments);
        const std::string name = c.name;
        ok = Write(folder, name + ".ogg", ogg) && ok;
        if (ogg.size() < 64)
            continue;
        ok = Write(folder, name + "-cut.ogg", Cut(ogg, ogg.size() / 2)) && ok;
        ok = Write(folder, name + "-headers.ogg", Garbled(ogg, 8, 40)) && ok;
        ok = Write(folder, name + "-middle.ogg", Garbled(ogg, ogg.size() * 3 / 4, 32)) && ok;
    }

    TestMovieSettings video;
    video.width = 24;
    video.height = 18;
    video.frames = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}};
    video.duration = "0.3";
    TestMovieSettings sound = video;
    sound.audioChannels = 2;
    sound.audioRate = 11025;
    sound.audioSeconds = 0.3f;
    const std::vector<uint8_t> movie = EncodeTestMovie(sound);
    ok = Write(folder, "movie-video.ogv", EncodeTestMovie(video)) && ok;
    ok = Write(folder, "movie-sound.ogv", movie) && ok;
    if (!movie.empty())
        ok = Write(folder, "movie-sound-cut.ogv", Cut(movie, movie.size() / 2)) && ok;

    using namespace imagefixtures;
    const uint32_t w = 12, h = 8;
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (uint8_t)(i * 29);
    ok = Write(folder, "picture.png", WritePNG(Picture(w, h, PNG_COLOR_TYPE_RGB, 8, rgb))) && ok;
    ok = Write(folder, "picture.jpg", WriteJPEG(w, h, 3, rgb)) && ok;
    return ok ? 0 : 1;
}
