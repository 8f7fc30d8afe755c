// Movie playback over arbitrary bytes: header parsing, then a few seconds of playback with
// a frame buffer and a sound sink, once from memory and once as a download arriving in
// two parts. Must never crash, hang, leak or touch memory outside its buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Video/MoviePlayback.h"

namespace
{
double s_Now = 0.0;
double FuzzClock()
{
    return s_Now;
}

class DiscardingSink : public MovieAudioSink
{
public:
    bool CanTakeAudio() override { return true; }
    bool QueueAudio(const SInt16* samples, size_t bytes, int, int) override
    {
        // Touch the block end to end, as an audio channel copying it would.
        volatile SInt16 sum = 0;
        for (size_t i = 0; i < bytes / 2; i++)
            sum = (SInt16)(sum + samples[i]);
        return (++m_Count % 3) != 0;
    }

private:
    int m_Count = 0;
};

void Quiet(const char*, size_t) {}

void Play(MoviePlayback& movie)
{
    MovieTextureLayout layout;
    if (!ComputeMovieTextureLayout(movie.GetMovieWidth(), movie.GetMovieHeight(), layout))
        __builtin_trap(); // the playback let through a size it must refuse
    std::vector<UInt8> pixels(layout.BufferBytes(kMoviePixelARGB32));
    if (!pixels.empty())
        movie.SetFrameTarget({pixels.data(), (size_t)layout.bufferWidth * 4, layout.bufferWidth,
                              layout.bufferHeight, kMoviePixelARGB32});
    DiscardingSink sink;
    movie.SetAudioSink(&sink);
    movie.SetLoop(true);
    movie.Play();
    for (int i = 0; i < 40; i++)
    {
        s_Now += 0.05;
        movie.UpdateMovie();
    }
    movie.SetAudioSink(nullptr);
    movie.SetFrameTarget({});
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        SetRealtimeClockSource(&FuzzClock);
        SetLogOutputSink(&Quiet);
        return true;
    }();
    (void)once;

    // Exactly the input's bytes, so reads past the end are caught.
    std::vector<UInt8> bytes(data, data + size);
    {
        MoviePlayback movie;
        if (movie.LoadMovieData(bytes.empty() ? nullptr : bytes.data(), bytes.size()))
            Play(movie);
    }
    if (size > MoviePlayback::kMinStreamBytes)
    {
        auto download = std::make_shared<MovieDownloadBuffer>();
        const size_t first = MoviePlayback::kMinStreamBytes + 1 + (size - MoviePlayback::kMinStreamBytes - 1) / 2;
        download->Append(data, first);
        MoviePlayback movie;
        if (movie.LoadMovieData(download))
        {
            download->Append(data + first, size - first);
            download->SetDone();
            Play(movie);
        }
    }
    return 0;
}
