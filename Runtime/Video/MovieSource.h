#pragma once
// Where a movie's bytes and sound go besides plain memory: a download that may still be
// growing while the movie plays, and the audio channel that plays the sound track.
#include <cstddef>
#include <mutex>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

// Data received so far by a download. Another thread appends under the partial-data lock;
// the data pointer and size are read, and the bytes used, only while holding it.
class MovieDataSource
{
public:
    virtual ~MovieDataSource();

    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    // Under the lock: the bytes received so far (may move when more arrive) and their count.
    virtual const UInt8* GetDataNoWait() = 0;
    virtual size_t GetSizeNoWait() = 0;
    // The download has ended; no more bytes will come.
    virtual bool IsDone() = 0;
    // Fraction received (0..1; 0 while unknown) and estimated seconds left (0 when done).
    virtual float GetProgress() = 0;
    virtual float GetETA() = 0;
};

// A plain growing buffer as a source: what a download writes into, and what tests feed.
class MovieDownloadBuffer : public MovieDataSource
{
public:
    void Append(const UInt8* data, size_t size);
    void SetDone();
    void SetProgress(float progress, float eta);

    void LockPartialData() override { m_Mutex.lock(); }
    void UnlockPartialData() override { m_Mutex.unlock(); }
    const UInt8* GetDataNoWait() override { return m_Data.data(); }
    size_t GetSizeNoWait() override { return m_Data.size(); }
    bool IsDone() override;
    float GetProgress() override;
    float GetETA() override;

private:
    std::recursive_mutex m_Mutex;
    std::vector<UInt8> m_Data;
    bool m_Done = false;
    float m_Progress = 0.0f;
    float m_ETA = 0.0f;
};

// The audio channel playing a movie's sound: 16-bit interleaved PCM in blocks of the
// movie's fragment size.
class MovieAudioSink
{
public:
    virtual ~MovieAudioSink();
    // The channel is playing and takes movie sound now.
    virtual bool CanTakeAudio() = 0;
    // Queues one block; false when the channel has no room yet (the block is offered again).
    virtual bool QueueAudio(const SInt16* samples, size_t bytes, int channels, int rate) = 0;
};
