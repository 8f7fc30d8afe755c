// A download's bytes as scripts turn them into objects: WWW.texture and LoadImageIntoTexture,
// audioClip (streamed, polled for readiness and played), movie (played with its sound track)
// and oggVorbis, over arbitrary bytes. Once as a finished download, and once arriving in two
// parts, the streamed clip and movie made, polled and played before the rest has come. Must
// never crash, hang, leak or read outside the bytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Network/WWW.h"
#include "Runtime/Network/WWWResults.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Runtime/Video/MoviePlayback.h"

namespace
{
void Quiet(const char*, size_t)
{
}

double s_Now = 0.0;
double FuzzClock()
{
    return s_Now;
}

// A download whose bytes the fuzzer hands over, in parts, instead of a server.
class FuzzDownload final : public WWW
{
public:
    void Append(const UInt8* data, size_t size)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // The data is followed by a zero byte, as a download's is.
        if (!m_Data.empty())
            m_Data.pop_back();
        m_Data.insert(m_Data.end(), data, data + size);
        m_Data.push_back(0);
    }
    void SetDone(size_t total) { m_Done = true, m_Total = total; }
    void SetTotal(size_t total) { m_Total = total; }

    void Retain() override { m_References++; }
    void Release() override
    {
        if (--m_References == 0)
            delete this;
    }
    const UInt8* GetData() override { return m_Data.empty() ? nullptr : m_Data.data(); }
    const UInt8* GetDataNoWait() override { return GetData(); }
    size_t GetSize() override { return m_Data.empty() ? 0 : m_Data.size() - 1; }
    size_t GetSizeNoWait() override { return GetSize(); }
    float GetETA() override { return m_Done ? 0.0f : 1.0f; }
    void LockPartialData() override { m_Mutex.lock(); }
    void UnlockPartialData() override { m_Mutex.unlock(); }
    bool IsDone() override { return m_Done; }
    float GetProgress() override { return m_Total == 0 ? 0.0f : (float)GetSize() / (float)m_Total; }
    float GetUploadProgress() override { return 1.0f; }
    const char* GetError() override { return nullptr; }
    const char* GetURL() override { return "http://127.0.0.1/fuzz/download.ogg"; }
    void* GetResourceFile() override { return nullptr; }
    bool IsReadyForLoading() override { return m_Done; }

private:
    ~FuzzDownload() = default;

    std::recursive_mutex m_Mutex;
    std::vector<UInt8> m_Data;
    std::atomic<int> m_References{0};
    bool m_Done = false;
    size_t m_Total = 0;
};

// What a script holding the download's clip and movie sees over a few frames.
struct Streamed
{
    AudioClip* clip = nullptr;
    MovieTexture* movie = nullptr;
    AudioChannel voice;

    explicit Streamed(WWW& download)
    {
        clip = MakeDownloadStreamedClip(download);
        movie = MakeDownloadMovie(download);
    }
    void PollAndPlay()
    {
        clip->IsReadyToPlay();
        movie->IsReadyToPlay();
        movie->SetLoop(true);
        movie->Play();
        if (!voice.IsOpen() && voice.Open(clip, true))
            voice.Play();
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; i++)
        {
            s_Now += 0.05;
            UpdateAllMovieTextures();
            UpdateAllMovies();
            if (voice.IsOpen())
                voice.CheckStopped();
        }
    }
    ~Streamed()
    {
        voice.Stop();
        UnpersistAndDeleteObject(movie);
        UnpersistAndDeleteObject(clip);
    }
};

void Finished(const std::vector<UInt8>& bytes)
{
    FuzzDownload* download = new FuzzDownload();
    download->Retain();
    download->Append(bytes.data(), bytes.size());
    download->SetDone(bytes.size());
    UnpersistAndDeleteObject(MakeDownloadTexture(*download));
    Texture2D* texture = new Texture2D();
    LoadDownloadIntoTexture(*download, *texture);
    UnpersistAndDeleteObject(texture);
    if (AudioClip* clip = MakeDownloadOggVorbisClip(*download))
        UnpersistAndDeleteObject(clip);
    {
        Streamed streamed(*download);
        streamed.PollAndPlay();
        streamed.Frames(12);
    }
    download->Release();
}

void Arriving(const std::vector<UInt8>& bytes)
{
    // The first part long enough for a stream's headers to be read before the rest comes.
    const size_t first = bytes.size() > MoviePlayback::kMinStreamBytes + 1
                             ? MoviePlayback::kMinStreamBytes + 1 + (bytes.size() - MoviePlayback::kMinStreamBytes - 1) / 2
                             : bytes.size() / 2;
    FuzzDownload* download = new FuzzDownload();
    download->Retain();
    download->SetTotal(bytes.size());
    download->Append(bytes.data(), first);
    {
        Streamed streamed(*download);
        streamed.PollAndPlay();
        streamed.Frames(6);
        download->Append(bytes.data() + first, bytes.size() - first);
        download->SetDone(bytes.size());
        streamed.PollAndPlay();
        streamed.Frames(6);
    }
    download->Release();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        Object::RegisterAllClasses();
        SetRealtimeClockSource(&FuzzClock);
        SetLogOutputSink(&Quiet);
        // The movies' sound tracks play through clips, as the player wires them.
        InstallSeam<MovieSoundTrackServices>() = GetAudioMovieSoundTrackServices();
        return true;
    }();
    (void)once;
    // Exactly the input's bytes, so reads past the end are caught.
    const std::vector<UInt8> bytes(data, data + size);
    Finished(bytes);
    Arriving(bytes);
    return 0;
}
