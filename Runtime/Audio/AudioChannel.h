#pragma once
// One playing voice: an OpenAL source and whatever feeds it sound, chosen from its clip when
// it opens: the clip's single buffer; Ogg Vorbis decoded while it plays (three rotating
// buffers refilled by the audio streaming thread); or blocks of PCM pushed by a movie
// decoder (a movie's sound track or a download still arriving).
//
// Every operation runs on the main thread except the buffer refills, which the streaming
// thread makes under the streaming mutex for the decoded voices it holds.
#include <atomic>
#include <memory>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/OggMemoryReader.h"
#include "Runtime/Video/MovieSource.h"

class AudioChannel : public MovieAudioSink
{
public:
    // Bytes of one streaming buffer: 4096 frames of 16-bit stereo, one refill period.
    static constexpr int kStreamBufferBytes = 16384;
    static constexpr int kStreamBufferCount = 3;

    AudioChannel();
    // Owners stop a voice before it goes; one still open is released here.
    ~AudioChannel() override;
    AudioChannel(const AudioChannel&) = delete;
    AudioChannel& operator=(const AudioChannel&) = delete;

    // Opens the voice for a clip; false (the voice closed) when no voice could be made.
    bool Open(AudioClip* clip, bool loop);
    // Starts the clip from its beginning; a paused voice goes on where it was.
    void Play();
    void Pause();
    // Releases the voice and rewinds a stream decoder.
    void Stop();
    // Closes the voice and frees its OpenAL objects.
    void Release();
    void SetLoop(bool loop);
    bool GetLoop() const { return m_Loop.load(std::memory_order_relaxed); }
    // Playing, or stopped with more sound to come; meaningful for an open voice only.
    bool IsPlaying() const;
    // The per-frame poll of an open voice: true when it found the voice finished and
    // released it. A decoded voice that ran dry is started again.
    bool CheckStopped();
    // A block of 16-bit PCM in the clip's format from a movie decoder: false when the voice
    // has no free buffer (the block is offered again). With null data: false exactly for an
    // open web-stream voice, which takes stream sound.
    bool QueueStreamData(const void* data, int size);

    // Decodes the next block into the buffer (streaming mutex held). False when no more
    // sound comes (the voice is then ended) or the decoder failed.
    bool FillBuffer(unsigned buffer);
    // The streaming thread's step for this voice: refills and requeues processed buffers.
    void RefillProcessedBuffers();

    bool IsOpen() const { return m_Source != 0; }
    unsigned GetSource() const { return m_Source; }
    SInt32 GetClipID() const { return m_Clip; }
    AudioChannelKind GetKind() const { return m_Kind; }
    bool IsEnded() const { return m_Ended.load(std::memory_order_relaxed); }
    MoviePlayback* GetStreamDecoder() const { return m_StreamDecoder.get(); }

    // ---- MovieAudioSink ----
    bool CanTakeAudio() override;
    bool QueueAudio(const SInt16* samples, size_t bytes, int channels, int rate) override;

private:
    AudioClip* ResolveClip() const;
    // Lets go of the movie decoder of the clip when it is feeding this voice.
    void DetachFromClipDecoder();
    // Main thread: the clip reports damage the decoder met (on the streaming thread too).
    void ReportDamageFound();
    // Parses the headers of the clip's download into the voice's own decoder once enough has
    // come; false when it released the voice (the whole download is no sound it can play).
    bool LoadStream();
    // The voice's own decoder has played its download to the end and stopped there (it would
    // have gone round when looping): no more sound comes.
    bool IsStreamFinished() const;
    // Fills the decoded voice's buffers from where its reader is and queues those it filled
    // (streaming mutex held, nothing queued on the source).
    void QueueFirstBuffers();
    // Takes the web stream's queued buffers off its stopped source and deletes them.
    void DeleteQueuedStreamBuffers();
    // A stream that has played goes back to the clip's start: the source stops and drops its
    // queue, a decoded voice decodes from the first sample again, the voice's own decoder
    // reads its download from the start.
    void Rewind();

    unsigned m_Source = 0;
    SInt32 m_Clip = 0;
    unsigned m_Buffers[kStreamBufferCount] = {0, 0, 0};
    OggMemoryReader m_Reader;
    AudioChannelKind m_Kind = kAudioChannelStaticBuffer;
    std::atomic<bool> m_Loop{false};
    std::atomic<bool> m_Ended{false};
    // The decoder met damaged data that the clip has not reported yet.
    std::atomic<bool> m_Damaged{false};
    std::unique_ptr<MoviePlayback> m_StreamDecoder;
};

// Stops the streaming thread (pausing) or lets it run again. Before the first decoded voice
// has opened nothing is started or stopped.
void SetAudioStreamingThreadPaused(bool paused);
bool IsAudioStreamingThreadRunning();

// Releases every open voice that plays the clip (before its data changes or it goes away).
void ReleaseAudioChannelsOfClip(SInt32 clipInstanceID);
