#include "Runtime/Audio/AudioChannel.h"

#include <climits>
#include <set>
#include <vector>

#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Thread.h"
#include "Runtime/Video/MoviePlayback.h"

namespace
{
// The sleep between two passes of the streaming thread: one buffer of 16-bit stereo sound
// at 44100 Hz, so three queued buffers hold about three periods.
const double kRefillPeriod = 4096.0 / 44100.0;

struct StreamingState
{
    // Its mutex is the streaming mutex, guarding the channel set and every open reader.
    Thread thread;
    std::set<AudioChannel*> channels;
    std::atomic<bool> paused{true};
    // Main thread only: set when the first decoded voice opens.
    bool started = false;
};

StreamingState& Streaming()
{
    static StreamingState state;
    return state;
}

// Every open voice, for the clips that must stop theirs. Main thread only.
std::set<AudioChannel*>& OpenChannels()
{
    static std::set<AudioChannel*> channels;
    return channels;
}

void* AudioStreamingThreadMain(void*)
{
    StreamingState& s = Streaming();
    while (!s.paused.load(std::memory_order_acquire) && !s.thread.IsStopRequested())
    {
        {
            RecursiveMutex::AutoLock lock(s.thread.m_Mutex);
            for (AudioChannel* channel : s.channels)
                channel->RefillProcessedBuffers();
        }
        Thread::SleepSeconds(kRefillPeriod);
    }
    return nullptr;
}
} // namespace

void SetAudioStreamingThreadPaused(bool paused)
{
    StreamingState& s = Streaming();
    s.paused.store(paused, std::memory_order_release);
    if (!s.started || s.thread.IsRunning() != paused)
        return;
    if (paused)
        s.thread.RequestStopAndJoin();
    else
        s.thread.Start(&AudioStreamingThreadMain, nullptr);
}

bool IsAudioStreamingThreadRunning()
{
    return Streaming().thread.IsRunning();
}

void ReleaseAudioChannelsOfClip(SInt32 clipInstanceID)
{
    if (clipInstanceID == 0)
        return;
    const std::vector<AudioChannel*> open(OpenChannels().begin(), OpenChannels().end());
    for (AudioChannel* channel : open)
        if (channel->GetClipID() == clipInstanceID)
            channel->Release();
}

AudioChannel::AudioChannel() = default;

AudioChannel::~AudioChannel()
{
    // A voice destroyed while open would leave the streaming thread a dangling pointer.
    Release();
    if (m_Kind == kAudioChannelWebStream)
        DetachFromClipDecoder();
    if (m_StreamDecoder)
    {
        m_StreamDecoder->SetAudioSink(nullptr);
        m_StreamDecoder.reset();
    }
    m_Reader.Close();
}

AudioClip* AudioChannel::ResolveClip() const
{
    return m_Clip != 0 ? dynamic_object_cast<AudioClip>(ResolveInstanceID(m_Clip)) : nullptr;
}

void AudioChannel::DetachFromClipDecoder()
{
    AudioClip* clip = ResolveClip();
    MoviePlayback* decoder = clip != nullptr ? clip->GetMovieDecoder() : nullptr;
    // Another voice of the same clip may have taken the decoder since: leave it to that one.
    if (decoder != nullptr && decoder->GetAudioSink() == this)
        decoder->SetAudioSink(nullptr);
}

bool AudioChannel::Open(AudioClip* clip, bool loop)
{
    Release();
    m_Loop.store(loop, std::memory_order_relaxed);
    if (clip == nullptr)
        return false;
    m_Clip = clip->GetInstanceID();
    AudioDevice& device = GetAudioDevice();
    const unsigned source = device.CreateSource();
    if (source == 0)
        return false;
    m_Source = source;
    OpenChannels().insert(this);
    m_Kind = clip->GetChannelKind();

    switch (m_Kind)
    {
        case kAudioChannelStaticBuffer:
        {
            m_Ended.store(true, std::memory_order_relaxed);
            const unsigned buffer = clip->GetBuffer();
            if (buffer == 0)
            {
                Release();
                return false;
            }
            device.SetSourceBuffer(m_Source, buffer);
            device.SetSourceLooping(m_Source, loop);
            break;
        }
        case kAudioChannelDecodedStream:
        {
            StreamingState& s = Streaming();
            if (!s.started)
            {
                s.started = true;
                if (!s.paused.load(std::memory_order_acquire))
                    s.thread.Start(&AudioStreamingThreadMain, nullptr);
            }
            RecursiveMutex::AutoLock lock(s.thread.m_Mutex);
            s.channels.insert(this);
            m_Ended.store(false, std::memory_order_relaxed);
            // A stream cut short before its first page of sound still opens, and has none.
            if (!m_Reader.Open(clip->GetData(), clip->GetSize()) ||
                (!(m_Reader.GetTotalSeconds() > 0.0) && clip->GetLength() > 0.0f))
            {
                Release();
                clip->ReportDamagedData();
                return false;
            }
            if (m_Reader.GetFormat() == kAudioBufferNone)
            {
                const int channels = m_Reader.GetChannels();
                Release();
                clip->ReportUnplayableChannels(channels);
                return false;
            }
            device.CreateBuffers(kStreamBufferCount, m_Buffers);
            QueueFirstBuffers();
            ReportDamageFound();
            break;
        }
        case kAudioChannelWebStream:
        {
            m_Ended.store(false, std::memory_order_relaxed);
            if (clip->GetDownload())
            {
                m_StreamDecoder.reset(new MoviePlayback());
                m_StreamDecoder->SetAudioSink(this);
                m_StreamDecoder->SetLoop(loop);
            }
            else if (MoviePlayback* decoder = clip->GetMovieDecoder())
            {
                decoder->SetAudioSink(this);
            }
            break;
        }
    }
    return true;
}

void AudioChannel::QueueFirstBuffers()
{
    AudioDevice& device = GetAudioDevice();
    int filled = 0;
    while (filled < kStreamBufferCount && FillBuffer(m_Buffers[filled]))
        filled++;
    // A sound shorter than the buffers needs fewer of them.
    for (int i = filled; i < kStreamBufferCount; i++)
    {
        if (m_Buffers[i] != 0)
            device.DeleteBuffer(m_Buffers[i]);
        m_Buffers[i] = 0;
    }
    device.QueueBuffers(m_Source, filled, m_Buffers);
}

bool AudioChannel::FillBuffer(unsigned buffer)
{
    char block[kStreamBufferBytes];
    int count = 0;
    bool rewound = false;
    for (;;)
    {
        const int n = m_Reader.Read(block + count, kStreamBufferBytes - count);
        if (n > 0)
        {
            count += n;
            if (count >= kStreamBufferBytes)
                break;
            continue;
        }
        if (n < 0)
        {
            m_Damaged.store(true, std::memory_order_relaxed);
            m_Ended.store(true, std::memory_order_relaxed);
            return false;
        }
        const bool loop = m_Loop.load(std::memory_order_relaxed);
        if (loop && !rewound)
        {
            m_Reader.Rewind();
            rewound = true;
            continue;
        }
        if (loop || count > 0)
            break;
        m_Ended.store(true, std::memory_order_relaxed);
        return false;
    }
    GetAudioDevice().SetBufferData(buffer, m_Reader.GetFormat(), block, count, m_Reader.GetFrequency());
    return true;
}

void AudioChannel::RefillProcessedBuffers()
{
    AudioDevice& device = GetAudioDevice();
    int processed = device.GetProcessedBuffers(m_Source);
    while (processed > 0)
    {
        processed--;
        const unsigned buffer = device.UnqueueBuffer(m_Source);
        if (buffer == 0)
            return;
        if (FillBuffer(buffer))
            device.QueueBuffers(m_Source, 1, &buffer);
    }
}

void AudioChannel::ReportDamageFound()
{
    if (!m_Damaged.exchange(false, std::memory_order_relaxed))
        return;
    if (AudioClip* clip = ResolveClip())
        clip->ReportDamagedData();
}

void AudioChannel::Release()
{
    StreamingState& s = Streaming();
    RecursiveMutex::AutoLock lock(s.thread.m_Mutex);
    if (m_Source == 0)
        return;
    // Stopped before the poll saw it.
    ReportDamageFound();
    AudioDevice& device = GetAudioDevice();
    device.StopSource(m_Source);
    if (m_Kind == kAudioChannelWebStream)
        DeleteQueuedStreamBuffers();
    device.DeleteSource(m_Source);
    m_Source = 0;
    OpenChannels().erase(this);
    DetachFromClipDecoder();
    if (m_Kind == kAudioChannelDecodedStream)
    {
        s.channels.erase(this);
        m_Reader.Close();
        for (unsigned& buffer : m_Buffers)
            if (buffer != 0)
            {
                device.DeleteBuffer(buffer);
                buffer = 0;
            }
    }
}

void AudioChannel::DeleteQueuedStreamBuffers()
{
    AudioDevice& device = GetAudioDevice();
    const int queued = device.GetQueuedBuffers(m_Source);
    for (int i = 0; i < queued && i < kStreamBufferCount; i++)
        if (const unsigned buffer = device.UnqueueBuffer(m_Source))
            device.DeleteBuffer(buffer);
}

void AudioChannel::Rewind()
{
    // A single buffer starts over by itself; a movie's sound track goes where its movie goes.
    if (m_Kind == kAudioChannelStaticBuffer || (m_Kind == kAudioChannelWebStream && !m_StreamDecoder))
        return;
    StreamingState& s = Streaming();
    RecursiveMutex::AutoLock lock(s.thread.m_Mutex);
    AudioDevice& device = GetAudioDevice();
    // Stopped, the source has played every queued buffer and lets all of them go.
    device.StopSource(m_Source);
    if (m_Kind == kAudioChannelDecodedStream)
    {
        // The buffers stay the voice's, queued or not: the source drops its whole queue.
        device.SetSourceBuffer(m_Source, 0);
        m_Reader.Rewind();
        m_Ended.store(false, std::memory_order_relaxed);
        // A buffer the end of a short sound made needless is needed again.
        for (unsigned& buffer : m_Buffers)
            if (buffer == 0)
                device.CreateBuffers(1, &buffer);
        QueueFirstBuffers();
        ReportDamageFound();
    }
    else
    {
        DeleteQueuedStreamBuffers();
        if (m_StreamDecoder->IsLoaded())
            m_StreamDecoder->Rewind();
    }
}

void AudioChannel::Stop()
{
    if (m_Source == 0)
        return;
    Release();
    if (m_StreamDecoder && m_StreamDecoder->IsLoaded())
    {
        m_StreamDecoder->Rewind();
        m_StreamDecoder->Pause();
    }
}

bool AudioChannel::LoadStream()
{
    AudioClip* clip = ResolveClip();
    if (m_StreamDecoder && !m_StreamDecoder->IsLoaded() && clip != nullptr && clip->GetDownload())
    {
        const std::shared_ptr<MovieDataSource>& download = clip->GetDownload();
        // Asked first: the bytes that then fail to parse are the whole file.
        const bool whole = download->IsDone();
        if (m_StreamDecoder->LoadMovieData(download))
        {
            const int channels = m_StreamDecoder->GetVorbisChannels();
            clip->SetStreamFormat(channels == 1   ? kAudioFormatMono16
                                  : channels == 2 ? kAudioFormatStereo16
                                                  : kAudioFormatNone,
                                  channels == 1 || channels == 2 ? m_StreamDecoder->GetVorbisRate() : 0);
            if (channels != 1 && channels != 2)
            {
                // Nothing of it can be heard: the voice goes instead of claiming to play.
                clip->ReportUnplayableChannels(channels);
                Release();
                return false;
            }
        }
        else if (whole)
        {
            // Nothing will ever come: the voice goes instead of claiming to play forever.
            clip->ReportDamagedData();
            Release();
            return false;
        }
    }
    return true;
}

void AudioChannel::Play()
{
    if (m_Source == 0 || !LoadStream())
        return;
    // Like a single buffer, a stream that has played starts over from the clip's first sample:
    // restarting only the source would replay the last buffers it queued, a fraction of a
    // second of the clip's end. A paused voice goes on where it was.
    const AudioSourceState state = GetAudioDevice().GetSourceState(m_Source);
    if (state == AudioSourceState::kPlaying || state == AudioSourceState::kStopped)
        Rewind();
    GetAudioDevice().PlaySource(m_Source);
    if (m_StreamDecoder && m_StreamDecoder->IsLoaded())
        m_StreamDecoder->Play();
}

void AudioChannel::Pause()
{
    if (m_Source == 0)
        return;
    GetAudioDevice().PauseSource(m_Source);
    if (m_StreamDecoder && m_StreamDecoder->IsLoaded())
        m_StreamDecoder->Pause();
}

void AudioChannel::SetLoop(bool loop)
{
    m_Loop.store(loop, std::memory_order_relaxed);
    if (m_Kind == kAudioChannelStaticBuffer && m_Source != 0)
        GetAudioDevice().SetSourceLooping(m_Source, loop);
    else if (m_Kind == kAudioChannelWebStream && m_StreamDecoder)
        m_StreamDecoder->SetLoop(loop);
}

bool AudioChannel::IsStreamFinished() const
{
    return m_StreamDecoder && m_StreamDecoder->IsLoaded() && !m_StreamDecoder->IsPlaying() &&
           m_StreamDecoder->IsEndOfMovie();
}

bool AudioChannel::IsPlaying() const
{
    const AudioSourceState state = GetAudioDevice().GetSourceState(m_Source);
    return state == AudioSourceState::kPlaying ||
           (state == AudioSourceState::kStopped && !m_Ended.load(std::memory_order_relaxed) && !IsStreamFinished());
}

bool AudioChannel::CheckStopped()
{
    ReportDamageFound();
    if (GetAudioDevice().GetSourceState(m_Source) != AudioSourceState::kStopped)
        return false;
    // Played before its download held the start of the sound: it starts once that has come.
    if (m_StreamDecoder && !m_StreamDecoder->IsLoaded())
    {
        if (!LoadStream())
            return true;
        if (m_StreamDecoder->IsLoaded())
            m_StreamDecoder->Play();
    }
    if (m_Ended.load(std::memory_order_relaxed) || IsStreamFinished())
    {
        Release();
        return true;
    }
    if (m_Kind == kAudioChannelDecodedStream)
    {
        // The streaming thread did not refill in time.
        ConsolePrintf("Relaunching sound\n");
        GetAudioDevice().PlaySource(m_Source);
    }
    return false;
}

bool AudioChannel::QueueStreamData(const void* data, int size)
{
    if (m_Kind != kAudioChannelWebStream || m_Source == 0)
        return true;
    if (data == nullptr)
        return false;
    AudioDevice& device = GetAudioDevice();
    const int processed = device.GetProcessedBuffers(m_Source);
    const int queued = device.GetQueuedBuffers(m_Source);
    if (processed == 0 && queued > kStreamBufferCount - 1)
        return false;
    unsigned buffer = 0;
    if (queued <= kStreamBufferCount - 1)
        device.CreateBuffers(1, &buffer);
    else
        buffer = device.UnqueueBuffer(m_Source);
    if (buffer == 0)
        return false;
    AudioClip* clip = ResolveClip();
    const int format = clip != nullptr ? clip->GetALFormat() : 0;
    const int frequency = clip != nullptr ? clip->GetFrequency() : 0;
    device.SetBufferData(buffer, format, data, size, frequency);
    device.QueueBuffers(m_Source, 1, &buffer);
    if (device.GetSourceState(m_Source) != AudioSourceState::kPlaying)
        device.PlaySource(m_Source);
    return true;
}

bool AudioChannel::CanTakeAudio()
{
    return !QueueStreamData(nullptr, 0);
}

bool AudioChannel::QueueAudio(const SInt16* samples, size_t bytes, int, int)
{
    if (bytes > (size_t)INT_MAX)
        return false;
    return QueueStreamData(samples, (int)bytes);
}
