/*
 * Keeps a download's bytes and progress behind one recursive mutex, so a thread that already holds
 * the partial-data lock can still call these methods without deadlocking itself.
 */
#include "Runtime/Video/MovieSource.h"

MovieDataSource::~MovieDataSource() = default;
MovieAudioSink::~MovieAudioSink() = default;

void MovieDownloadBuffer::Append(const UInt8* data, size_t size)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Data.insert(m_Data.end(), data, data + size);
}

void MovieDownloadBuffer::SetDone()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Done = true;
    // All three change under one lock, so a caller that sees IsDone return true does not then read
    // the old estimate.
    m_Progress = 1.0f;
    m_ETA = 0.0f;
}

void MovieDownloadBuffer::SetProgress(float progress, float eta)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Progress = progress;
    m_ETA = eta;
}

bool MovieDownloadBuffer::IsDone()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Done;
}

float MovieDownloadBuffer::GetProgress()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Progress;
}

float MovieDownloadBuffer::GetETA()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_ETA;
}
