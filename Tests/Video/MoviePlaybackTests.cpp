// Movie playback over movies encoded while the tests run: headers, known frames, the clock,
// looping, sound handed to a sink, downloads and readiness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include <ogg/ogg.h>

#include "Runtime/Video/MoviePlayback.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TestClock.h"
#include "Tests/Video/MovieTestEncoder.h"

namespace
{
// Flat colours with well-known BT.601 video-range values.
const TestYCbCr kRed = {81, 90, 240};
const TestYCbCr kGreen = {145, 54, 34};
const TestYCbCr kBlue = {41, 240, 110};
const TestYCbCr kWhite = {235, 128, 128};

struct Rgb
{
    int r, g, b;
};

class RecordingSink : public MovieAudioSink
{
public:
    bool CanTakeAudio() override { return true; }
    bool QueueAudio(const SInt16* samples, size_t bytes, int channels, int rate) override
    {
        if (refusals > 0)
        {
            refusals--;
            return false;
        }
        blockSizes.push_back(bytes);
        this->channels = channels;
        this->rate = rate;
        pcm.insert(pcm.end(), samples, samples + bytes / 2);
        return true;
    }
    int refusals = 0;
    int channels = 0, rate = 0;
    std::vector<size_t> blockSizes;
    std::vector<SInt16> pcm;
};

// A movie texture's buffer for the playback's movie.
struct FrameBuffer
{
    MovieTextureLayout layout;
    std::vector<UInt8> pixels;
    MovieFrameTarget target;

    explicit FrameBuffer(const MoviePlayback& movie)
    {
        ComputeMovieTextureLayout(movie.GetMovieWidth(), movie.GetMovieHeight(), layout);
        pixels.resize(layout.BufferBytes(kMoviePixelARGB32));
        target = {pixels.data(), (size_t)layout.bufferWidth * 4, layout.bufferWidth, layout.bufferHeight,
                  kMoviePixelARGB32};
        ClearMovieFrameTarget(target);
    }
    const UInt8* At(int row, int column) const
    {
        return pixels.data() + (size_t)row * target.pitch + (size_t)column * 4;
    }
    Rgb Colour(int row, int column) const
    {
        const UInt8* p = At(row, column);
        return {p[1], p[2], p[3]};
    }
};

bool Near(const Rgb& a, const Rgb& b, int tolerance = 10)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Four one-second frames over six seconds of 44.1 kHz stereo sound: a movie that takes more
// than a stream's start to arrive.
std::vector<UInt8> FourSecondsOverLongerSound()
{
    TestMovieSettings settings;
    settings.frames = {kRed, kGreen, kBlue, kWhite};
    settings.fps = 1;
    settings.audioChannels = 2;
    settings.audioRate = 44100;
    settings.audioSeconds = 6.0f;
    return EncodeTestMovie(settings);
}

// Steps the clock and the movie until it stops or the step budget runs out; returns the
// colour at the centre of every new frame.
std::vector<Rgb> PlayThrough(MoviePlayback& movie, const FrameBuffer& buffer, int steps, double step = 0.05)
{
    std::vector<Rgb> shown;
    for (int i = 0; i < steps && movie.IsPlaying(); i++)
    {
        TestClock::Advance(step);
        if (movie.UpdateMovie())
            shown.push_back(buffer.Colour(movie.GetMovieHeight() / 2, movie.GetMovieWidth() / 2));
    }
    return shown;
}

TEST(MoviePlayback, PlaysItsKnownFramesIntoAPowerOfTwoBuffer)
{
    TestClock clock;
    TestMovieSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.frames = {kRed, kGreen, kBlue, kWhite};
    const std::vector<UInt8> data = EncodeTestMovie(settings);

    MoviePlayback movie;
    ASSERT_TRUE(movie.LoadMovieData(data.data(), data.size()));
    EXPECT_TRUE(movie.HasTheora());
    EXPECT_FALSE(movie.HasVorbis());
    ASSERT_EQ(movie.GetMovieWidth(), 320);
    ASSERT_EQ(movie.GetMovieHeight(), 240);
    FrameBuffer buffer(movie);
    EXPECT_EQ(buffer.layout.textureWidth, 512);
    EXPECT_EQ(buffer.layout.textureHeight, 256);
    ASSERT_TRUE(movie.SetFrameTarget(buffer.target));

    EXPECT_FALSE(movie.UpdateMovie()) << "nothing plays before Play";
    movie.Play();
    const Rgb expected[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {254, 254, 254}};
    std::vector<Rgb> shown;
    std::vector<double> times;
    for (int i = 0; i < 100 && movie.IsPlaying(); i++)
    {
        TestClock::Advance(0.05);
        if (!movie.UpdateMovie())
            continue;
        shown.push_back(buffer.Colour(120, 160));
        times.push_back(movie.GetFrameTime());
        // The whole picture is the frame's colour, and the spare row and column repeat its edge.
        EXPECT_TRUE(Near(buffer.Colour(0, 0), shown.back()));
        EXPECT_TRUE(Near(buffer.Colour(239, 319), shown.back()));
        for (int column = 0; column < 321; column += 40)
            ASSERT_EQ(0, std::memcmp(buffer.At(240, column), buffer.At(239, column), 4));
        for (int row = 0; row < 241; row += 30)
            ASSERT_EQ(0, std::memcmp(buffer.At(row, 320), buffer.At(row, 319), 4));
        EXPECT_EQ(buffer.At(100, 100)[0], 255) << "alpha stays opaque";
    }
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i < 4; i++)
    {
        EXPECT_TRUE(Near(shown[i], expected[i])) << "frame " << i << ": " << Describe(shown[i]);
        if (i > 0)
        {
            EXPECT_NEAR(times[i] - times[i - 1], 0.1, 1e-9);
        }
    }
    EXPECT_FALSE(movie.IsPlaying()) << "without looping the movie stops at its end";
    EXPECT_TRUE(movie.IsEndOfMovie());
}

TEST(MoviePlayback, LoopingRewindsAndStopRewindsWithoutPlaying)
{
    TestClock clock;
    TestMovieSettings settings;
    settings.frames = {kRed, kGreen, kBlue};
    const std::vector<UInt8> data = EncodeTestMovie(settings);
    MoviePlayback movie;
    ASSERT_TRUE(movie.LoadMovieData(data.data(), data.size()));
    FrameBuffer buffer(movie);
    ASSERT_TRUE(movie.SetFrameTarget(buffer.target));
    movie.SetLoop(true);
    movie.Play();
    const std::vector<Rgb> shown = PlayThrough(movie, buffer, 60);
    EXPECT_TRUE(movie.IsPlaying());
    ASSERT_GE(shown.size(), 7u);
    for (size_t i = 0; i < 7; i++)
        EXPECT_TRUE(Near(shown[i], i % 3 == 0 ? Rgb{255, 0, 0} : i % 3 == 1 ? Rgb{0, 255, 0} : Rgb{0, 0, 255}))
            << "frame " << i << ": " << Describe(shown[i]);

    // Pause keeps the place; Stop goes back to the start.
    movie.Pause();
    EXPECT_FALSE(movie.IsPlaying());
    EXPECT_TRUE(PlayThrough(movie, buffer, 5).empty());
    movie.Stop();
    movie.Play();
    const std::vector<Rgb> again = PlayThrough(movie, buffer, 10);
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(Near(again[0], {255, 0, 0})) << Describe(again[0]);
}

TEST(MoviePlayback, TheClockSkipsNoVideoAfterAStall)
{
    TestClock clock;
    TestMovieSettings settings;
    settings.frames = {kRed};
    const std::vector<UInt8> data = EncodeTestMovie(settings);
    MoviePlayback movie;
    ASSERT_TRUE(movie.LoadMovieData(data.data(), data.size()));
    movie.Rewind();
    TestClock::Advance(0.05);
    EXPECT_NEAR(movie.GetMovieTime(), 0.05, 1e-9);
    // A frame that takes a second: the clock moves on by 0.1 only, then runs again.
    TestClock::Advance(1.0);
    EXPECT_NEAR(movie.GetMovieTime(), 0.15, 1e-9);
    TestClock::Advance(0.04);
    EXPECT_NEAR(movie.GetMovieTime(), 0.19, 1e-9);
    EXPECT_NEAR(movie.GetMovieTime(), 0.19, 1e-9) << "a reading without time passing stays";
}

TEST(MoviePlayback, HeadersThatCannotBeParsedLeaveItUnloaded)
{
    TestMovieSettings settings;
    settings.frames = {kRed, kGreen};
    const std::vector<UInt8> data = EncodeTestMovie(settings);
    MoviePlayback movie;
    {
        LogCapture log;
        EXPECT_FALSE(movie.LoadMovieData(nullptr, 10));
        EXPECT_TRUE(log.Contains("LoadMoveData got NULL!")) << log.Text();
    }
    // Cut inside the headers: the end of the data comes first.
    EXPECT_FALSE(movie.LoadMovieData(data.data(), 60));
    EXPECT_FALSE(movie.IsLoaded());
    movie.Play();
    EXPECT_FALSE(movie.IsPlaying());

    // A picture far beyond any texture is refused before the decoder allocates for it.
    settings.declaredPictureSize = 8192;
    const std::vector<UInt8> huge = EncodeTestMovie(settings);
    {
        LogCapture log;
        EXPECT_FALSE(movie.LoadMovieData(huge.data(), huge.size()));
        EXPECT_TRUE(log.Contains("Error parsing Theora stream headers; corrupt stream?")) << log.Text();
    }
    EXPECT_EQ(movie.GetMovieWidth(), 0);

    // The same playback loads a sound movie afterwards.
    EXPECT_TRUE(movie.LoadMovieData(data.data(), data.size()));
    EXPECT_EQ(movie.GetMovieWidth(), 64);
}

// Pictures whose chroma is not halved both ways play in their colours.
TEST(MoviePlayback, PlaysEveryChromaLayout)
{
    for (int chroma : {422, 444})
    {
        SCOPED_TRACE(chroma);
        TestClock clock;
        TestMovieSettings settings;
        settings.chroma = chroma;
        settings.frames = {kRed, kBlue};
        const std::vector<UInt8> data = EncodeTestMovie(settings);
        MoviePlayback movie;
        LogCapture log;
        ASSERT_TRUE(movie.LoadMovieData(data.data(), data.size())) << log.Text();
        EXPECT_TRUE(movie.HasTheora());
        FrameBuffer buffer(movie);
        ASSERT_TRUE(movie.SetFrameTarget(buffer.target));
        movie.Play();
        const std::vector<Rgb> shown = PlayThrough(movie, buffer, 40);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_TRUE(Near(shown[0], {255, 0, 0})) << Describe(shown[0]);
        EXPECT_TRUE(Near(shown[1], {0, 0, 255})) << Describe(shown[1]);
        EXPECT_EQ(log.Text(), "");
    }
}

// A movie far behind its clock (a thousand frames a second, stepped at twenty) decodes a
// bounded number of late frames in one update and shows the last of them, instead of
// decoding up to the clock in one go.
TEST(MoviePlayback, AnUpdateDecodesABoundedNumberOfLateFrames)
{
    TestClock clock;
    TestMovieSettings settings;
    settings.fps = 1000;
    settings.frames.assign(20, kRed);
    settings.frames.insert(settings.frames.end(), 20, kBlue);
    const std::vector<UInt8> data = EncodeTestMovie(settings);
    MoviePlayback movie;
    ASSERT_TRUE(movie.LoadMovieData(data.data(), data.size()));
    FrameBuffer buffer(movie);
    ASSERT_TRUE(movie.SetFrameTarget(buffer.target));
    movie.Play();
    const std::vector<Rgb> shown = PlayThrough(movie, buffer, 6, 0.05);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_TRUE(Near(shown[0], {255, 0, 0})) << "frame 16 of 40 is still red: " << Describe(shown[0]);
    EXPECT_TRUE(Near(shown.back(), {0, 0, 255})) << Describe(shown.back());
}

// Recomputes the checksum of every page, so that damage made on purpose reaches the codecs
// instead of being skipped by the page reader.
void RewritePageChecksums(std::vector<UInt8>& bytes)
{
    for (size_t at = 0; at + 27 <= bytes.size();)
    {
        const size_t headerLength = 27 + bytes[at + 26];
        if (at + headerLength > bytes.size())
            return;
        size_t bodyLength = 0;
        for (size_t i = 0; i < bytes[at + 26]; i++)
            bodyLength += bytes[at + 27 + i];
        if (at + headerLength + bodyLength > bytes.size())
            return;
        ogg_page page;
        page.header = bytes.data() + at;
        page.header_len = (long)headerLength;
        page.body = bytes.data() + at + headerLength;
        page.body_len = (long)bodyLength;
        ogg_page_checksum_set(&page);
        at += headerLength + bodyLength;
    }
}

// Damaged video is said, not left to be noticed: a movie whose picture cannot be read plays
// its sound with a line saying so.
TEST(MoviePlayback, DamagedVideoIsReported)
{
    TestMovieSettings settings;
    settings.frames = {kRed, kGreen, kBlue, kWhite};
    settings.audioChannels = 1;
    settings.audioSeconds = 0.4f;
    const std::vector<UInt8> data = EncodeTestMovie(settings);
    const std::vector<UInt8> marker = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    const size_t header = (size_t)(std::search(data.begin(), data.end(), marker.begin(), marker.end()) - data.begin());
    ASSERT_LT(header + 7, data.size());
    struct Case
    {
        const char* name;
        bool rewriteChecksums;
        const char* report;
    };
    const Case cases[] = {
        // The identification header's major version: one the decoder does not know.
        {"unknown header version", true, "The movie's video stream is damaged"},
        // The same byte with the page checksum left as it was: the page is dropped.
        {"page failing its checksum", false, "The movie's data is damaged where its streams begin"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<UInt8> damaged = data;
        damaged[header + 7] = 9;
        if (c.rewriteChecksums)
            RewritePageChecksums(damaged);
        MoviePlayback movie;
        LogCapture log;
        ASSERT_TRUE(movie.LoadMovieData(damaged.data(), damaged.size()));
        EXPECT_FALSE(movie.HasTheora());
        EXPECT_TRUE(movie.HasVorbis());
        EXPECT_TRUE(log.Contains(c.report)) << log.Text();
    }
}

TEST(MoviePlayback, DurationCommentAndBitRate)
{
    TestMovieSettings settings;
    settings.frames = {kRed};
    settings.duration = "2.5";
    std::vector<UInt8> data = EncodeTestMovie(settings);
    MoviePlayback movie;
    ASSERT_TRUE(movie.LoadMovieData(data.data(), data.size()));
    EXPECT_FLOAT_EQ(movie.GetDuration(), 2.5f);
    EXPECT_EQ(movie.GetTotalBitrate(), 500000) << "quality-driven Theora counts as 500 kbit/s";

    settings.duration.clear();
    settings.audioChannels = 1;
    settings.audioSeconds = 0.5f;
    data = EncodeTestMovie(settings);
    ASSERT_TRUE(movie.LoadMovieData(data.data(), data.size()));
    EXPECT_FLOAT_EQ(movie.GetDuration(), -1.0f);
    EXPECT_GT(movie.GetTotalBitrate(), 500000);
    EXPECT_EQ(movie.GetVorbisChannels(), 1);
    EXPECT_EQ(movie.GetVorbisRate(), 22050);
}

TEST(MoviePlayback, SoundLeavesInWholeFragmentsAndNoneIsLostAtTheEndOrWhenRefused)
{
    TestMovieSettings settings;
    settings.frames = {kRed, kGreen, kBlue, kWhite};
    settings.fps = 2;
    settings.audioChannels = 2;
    settings.audioRate = 22050;
    settings.audioSeconds = 2.0f;
    const std::vector<UInt8> data = EncodeTestMovie(settings);

    auto play = [&](int refusals) {
        TestClock clock;
        RecordingSink sink;
        sink.refusals = refusals;
        MoviePlayback movie;
        EXPECT_TRUE(movie.LoadMovieData(data.data(), data.size()));
        movie.SetAudioSink(&sink);
        movie.Play();
        for (int i = 0; i < 400 && movie.IsPlaying(); i++)
        {
            TestClock::Advance(0.02);
            movie.UpdateMovie();
        }
        EXPECT_FALSE(movie.IsPlaying());
        return sink;
    };
    const RecordingSink plain = play(0);
    ASSERT_GE(plain.blockSizes.size(), 4u);
    // Every block whole but the last, which holds the rest: all 2 s of the sound.
    for (size_t i = 0; i + 1 < plain.blockSizes.size(); i++)
        EXPECT_EQ(plain.blockSizes[i], (size_t)MoviePlayback::kAudioBufferSize) << i;
    EXPECT_EQ(plain.pcm.size(), 2u * 2 * 22050);
    EXPECT_EQ(plain.channels, 2);
    EXPECT_EQ(plain.rate, 22050);
    // The tone at half amplitude, the same in both channels.
    int peak = 0;
    for (size_t i = 0; i + 1 < plain.pcm.size(); i += 2)
    {
        ASSERT_EQ(plain.pcm[i], plain.pcm[i + 1]);
        peak = std::max(peak, std::abs((int)plain.pcm[i]));
    }
    EXPECT_NEAR(peak, 16384, 2500);

    const RecordingSink refused = play(5);
    EXPECT_EQ(refused.pcm, plain.pcm) << "a refused fragment is offered again, not dropped";
}

TEST(MoviePlayback, PicturesOutlastingTheSoundStillPlay)
{
    // Once the data is read the last sound fragment can never fill; the step must return
    // while a frame waits for its time instead of spinning.
    TestClock clock;
    TestMovieSettings settings;
    settings.frames = {kRed, kGreen, kBlue, kWhite};
    settings.fps = 1;
    settings.audioChannels = 2;
    settings.audioSeconds = 0.5f;
    const std::vector<UInt8> data = EncodeTestMovie(settings);
    RecordingSink sink;
    MoviePlayback movie;
    ASSERT_TRUE(movie.LoadMovieData(data.data(), data.size()));
    FrameBuffer buffer(movie);
    ASSERT_TRUE(movie.SetFrameTarget(buffer.target));
    movie.SetAudioSink(&sink);
    movie.Play();
    const std::vector<Rgb> shown = PlayThrough(movie, buffer, 200);
    EXPECT_FALSE(movie.IsPlaying());
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(Near(shown[3], {254, 254, 254})) << Describe(shown[3]);
}

TEST(MoviePlayback, PlaysFromAGrowingDownload)
{
    TestClock clock;
    const std::vector<UInt8> data = FourSecondsOverLongerSound();
    const size_t part = MoviePlayback::kMinStreamBytes + 1000;
    ASSERT_GT(data.size(), part + 5000);

    auto download = std::make_shared<MovieDownloadBuffer>();
    MoviePlayback movie;
    download->Append(data.data(), MoviePlayback::kMinStreamBytes);
    EXPECT_FALSE(movie.LoadMovieData(download)) << "too little has arrived";
    EXPECT_FALSE(movie.IsReadyToPlay());
    download->Append(data.data() + MoviePlayback::kMinStreamBytes, part - MoviePlayback::kMinStreamBytes);
    ASSERT_TRUE(movie.LoadMovieData(download));
    FrameBuffer buffer(movie);
    ASSERT_TRUE(movie.SetFrameTarget(buffer.target));

    // Part of the movie, then the data runs out: the movie waits for more instead of ending.
    movie.Play();
    std::vector<Rgb> shown = PlayThrough(movie, buffer, 100, 0.1);
    EXPECT_TRUE(movie.IsPlaying());
    EXPECT_TRUE(movie.IsEndOfMovie());
    download->Append(data.data() + part, data.size() - part);
    download->SetDone();
    const std::vector<Rgb> rest = PlayThrough(movie, buffer, 100, 0.1);
    shown.insert(shown.end(), rest.begin(), rest.end());
    EXPECT_FALSE(movie.IsPlaying()) << "the finished download ends the movie";
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(Near(shown.back(), {254, 254, 254})) << Describe(shown.back());
    EXPECT_TRUE(movie.IsReadyToPlay()) << "a finished download has no time left";
}

// A download that has ended is the whole file: one shorter than the start of a stream is parsed
// once nothing more can come.
TEST(MoviePlayback, AFinishedDownloadOfAShortFileLoads)
{
    TestMovieSettings settings;
    settings.frames = {kRed};
    settings.audioChannels = 1;
    settings.audioRate = 8000;
    settings.audioSeconds = 0.3f;
    const std::vector<UInt8> data = EncodeTestMovie(settings);
    ASSERT_LE(data.size(), MoviePlayback::kMinStreamBytes);
    auto download = std::make_shared<MovieDownloadBuffer>();
    download->Append(data.data(), data.size());
    MoviePlayback movie;
    EXPECT_FALSE(movie.LoadMovieData(download)) << "more may still come";
    download->SetDone();
    EXPECT_TRUE(movie.LoadMovieData(download));
    EXPECT_EQ(movie.GetVorbisChannels(), 1);
    auto empty = std::make_shared<MovieDownloadBuffer>();
    empty->SetDone();
    EXPECT_FALSE(MoviePlayback().LoadMovieData(empty));
}

TEST(MoviePlayback, PlaysWhileAnotherThreadAppends)
{
    TestClock clock;
    const std::vector<UInt8> data = FourSecondsOverLongerSound();
    auto download = std::make_shared<MovieDownloadBuffer>();
    // Small appends, each of which may move the buffer the playback reads.
    std::thread writer([&] {
        for (size_t at = 0; at < data.size(); at += 256)
        {
            download->Append(data.data() + at, std::min<size_t>(256, data.size() - at));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        download->SetDone();
    });
    MoviePlayback movie;
    RecordingSink sink;
    movie.SetAudioSink(&sink);
    bool loaded = false;
    std::vector<Rgb> shown;
    for (int i = 0; i < 20000 && !(loaded && !movie.IsPlaying()); i++)
    {
        if (!loaded && movie.LoadMovieData(download))
        {
            loaded = true;
            movie.Play();
        }
        TestClock::Advance(0.01);
        movie.UpdateMovie();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    writer.join();
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(movie.IsPlaying()) << "the movie ends once the download is done";
    EXPECT_GT(sink.pcm.size(), 44100u * 2 * 4) << "most of the sound arrived in order";
}

TEST(MoviePlayback, ReadinessOfADownload)
{
    const struct
    {
        float duration;
        size_t bytes;
        float progress;
        SInt64 bitrate;
        float timeLeft;
        bool ready;
    } cases[] = {
        // 1,000,000 bytes at half way: 2,000,000 bytes at 62,500 bytes/s is 32 s; 35.2 s with the margin.
        {-1.0f, 1000000, 0.5f, 500000, 35.1f, true},
        {-1.0f, 1000000, 0.5f, 500000, 35.3f, false},
        // No progress yet, or no bit rate: no estimate, not ready.
        {-1.0f, 1000000, 0.0f, 500000, 0.0f, false},
        {-1.0f, 1000000, 0.5f, 0, 0.0f, false},
        // A duration from the movie's comment wins.
        {10.0f, 10, 0.0f, 0, 10.9f, true},
        {10.0f, 10, 0.0f, 0, 11.1f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovieIsReadyToPlay(c.duration, c.bytes, c.progress, c.bitrate, c.timeLeft), c.ready)
            << c.duration << " " << c.progress << " " << c.bitrate << " " << c.timeLeft;
}

TEST(MoviePlayback, TheMovieListPausesAndStopsEveryMovie)
{
    TestClock clock;
    TestMovieSettings settings;
    settings.frames = {kRed, kGreen, kBlue};
    const std::vector<UInt8> data = EncodeTestMovie(settings);
    MoviePlayback a, b;
    ASSERT_TRUE(a.LoadMovieData(data.data(), data.size()));
    ASSERT_TRUE(b.LoadMovieData(data.data(), data.size()));
    FrameBuffer buffer(a);
    ASSERT_TRUE(a.SetFrameTarget(buffer.target));
    a.Play();
    b.Play();
    for (int i = 0; i < 5; i++)
    {
        TestClock::Advance(0.05);
        UpdateAllMovies();
    }
    EXPECT_TRUE(Near(buffer.Colour(24, 32), {0, 255, 0})) << Describe(buffer.Colour(24, 32));
    PauseAllMovies();
    EXPECT_FALSE(a.IsPlaying());
    EXPECT_FALSE(b.IsPlaying());
    a.Play();
    StopAllMovies();
    EXPECT_FALSE(a.IsPlaying());
    a.Play();
    std::vector<Rgb> shown;
    for (int i = 0; i < 5 && shown.empty(); i++)
    {
        TestClock::Advance(0.05);
        if (a.UpdateMovie())
            shown.push_back(buffer.Colour(24, 32));
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(Near(shown[0], {255, 0, 0})) << "stopped movies start again from the beginning";
}

// Writes small movies for the movie fuzzer to start from (scripts/fuzz.sh and the fuzz
// regression run), when asked to.
TEST(MovieFuzzSeeds, Write)
{
    const char* folder = std::getenv("ZORVA_FUZZ_SEEDS");
    if (folder == nullptr)
        GTEST_SKIP() << "ZORVA_FUZZ_SEEDS not set";
    std::filesystem::create_directories(folder);
    TestMovieSettings video;
    video.width = 24;
    video.height = 18;
    video.frames = {kRed, kGreen, kBlue};
    video.duration = "0.3";
    TestMovieSettings sound = video;
    sound.audioChannels = 1;
    sound.audioRate = 8000;
    sound.audioSeconds = 0.3f;
    // Large enough to be parsed as a download too.
    TestMovieSettings longer = sound;
    longer.audioRate = 22050;
    longer.audioSeconds = 8.0f;
    const std::pair<const char*, TestMovieSettings> seeds[] = {
        {"movie-video.ogv", video}, {"movie-sound.ogv", sound}, {"movie-download.ogv", longer}};
    for (const auto& [name, settings] : seeds)
    {
        const std::vector<UInt8> bytes = EncodeTestMovie(settings);
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        ASSERT_TRUE(out.good());
    }
}
} // namespace
