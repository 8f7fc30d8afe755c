/*
 * Works out how far silent sources have played, from the clock and the buffer lengths, when a call
 * needs to know; no thread runs in between. SetBufferData stores a length, SetSourceBuffer or
 * QueueBuffers puts buffers on a source, PlaySource starts its time, and state or processed-buffer
 * queries bring it up to date through Advance. Sources and buffers share one mutex, and the
 * private helpers expect it to be held. Changes of pitch, looping or pause call Advance first, so
 * time already passed is counted under the old settings.
 */
#include "Runtime/Audio/SilentAudioDevice.h"

#include <chrono>
#include <cmath>

namespace
{
double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes of one sample frame of a buffer format; 0 for formats whose length is unknown here.
int FrameBytes(int format)
{
    switch (format)
    {
    case kAudioBufferMono8:
        return 1;
    case kAudioBufferMono16:
        return 2;
    case kAudioBufferStereo8:
        return 2;
    case kAudioBufferStereo16:
        return 4;
    default:
        return 0;
    }
}

// A real device bounds the pitch it resamples at; time never runs backwards.
const double kMaxPitch = 255.0;
} // namespace

SilentAudioDevice::SilentAudioDevice(Clock clock) : m_Clock(clock != nullptr ? clock : &SteadySeconds) {}

void SilentAudioDevice::Reset()
{
    // The name counters keep running, so a name held from before the reset does not match anything
    // created after it.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Sources.clear();
    m_Buffers.clear();
}

int SilentAudioDevice::GetSourceCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return (int)m_Sources.size();
}

int SilentAudioDevice::GetBufferCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return (int)m_Buffers.size();
}

bool SilentAudioDevice::Stop()
{
    // Reset takes the mutex itself, and std::mutex is not recursive: locking here too would
    // deadlock.
    Reset();
    return true;
}

SilentAudioDevice::Source* SilentAudioDevice::Find(unsigned source)
{
    // Map nodes do not move, so the pointer survives other insertions, but it must not outlive the
    // lock or this source's erasure.
    auto it = m_Sources.find(source);
    return it != m_Sources.end() ? &it->second : nullptr;
}

double SilentAudioDevice::BufferSeconds(unsigned buffer) const
{
    // A deleted buffer still named in a queue lasts zero seconds, so Advance steps over it at
    // once.
    auto it = m_Buffers.find(buffer);
    return it != m_Buffers.end() ? it->second : 0.0;
}

void SilentAudioDevice::Advance(Source& s)
{
    if (s.state != AudioSourceState::kPlaying)
        return;
    const double now = m_Clock();
    const double elapsed = (now - s.since) * s.pitch;
    // Moved on even when nothing is added, so time spent at pitch 0 is not counted once the pitch
    // rises.
    s.since = now;
    if (!(elapsed > 0.0))
        return;
    s.offset += elapsed;
    if (s.looping)
    {
        double total = 0.0;
        for (unsigned buffer : s.queue)
            total += BufferSeconds(buffer);
        // A loop of zero length would make fmod return NaN, so the source stops instead.
        if (!(total > 0.0))
        {
            s.state = AudioSourceState::kStopped;
            s.offset = 0.0;
            return;
        }
        // From the start of the queue, once round at most.
        for (size_t i = 0; i < s.played && i < s.queue.size(); i++)
            s.offset += BufferSeconds(s.queue[i]);
        // With buffers of 2 s and 3 s, one played, 1.5 s into the second and 4 s elapsed, the
        // offset is 5.5, then 7.5 from the queue's start, and 2.5 after the modulo. The walk below
        // ends 0.5 s into the second buffer.
        s.offset = std::fmod(s.offset, total);
        s.played = 0;
    }
    // Each length passed is taken off, so the offset stays relative to the next buffer; one late
    // call may pass several.
    while (s.played < s.queue.size())
    {
        const double length = BufferSeconds(s.queue[s.played]);
        if (s.offset < length)
            return;
        s.offset -= length;
        s.played++;
    }
    if (s.looping)
    {
        // Rounding at the very end of the queue: the start again.
        s.played = 0;
        s.offset = 0.0;
        return;
    }
    s.state = AudioSourceState::kStopped;
    s.offset = 0.0;
}

unsigned SilentAudioDevice::CreateSource()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const unsigned name = m_NextSource++;
    m_Sources[name] = Source();
    return name;
}

void SilentAudioDevice::DeleteSource(unsigned source)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Sources.erase(source);
}

void SilentAudioDevice::SetSourceFloat(unsigned source, AudioSourceFloat which, float value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    // Only the pitch changes how long the sound lasts; a device refuses a negative one.
    if (s == nullptr || which != AudioSourceFloat::kPitch || !(value >= 0.0f))
        return;
    // 2 s at pitch 1 followed by 1 s at pitch 2 is 4 s of sound; without this step all 3 s would
    // count double.
    Advance(*s);
    s->pitch = std::fmin((double)value, kMaxPitch);
}

void SilentAudioDevice::SetSourceBuffer(unsigned source, unsigned buffer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    if (s == nullptr)
        return;
    s->queue.clear();
    if (buffer != 0)
        s->queue.push_back(buffer);
    // Buffer 0 empties the source and opens it to QueueBuffers again, which refuses a
    // single-buffer source.
    s->single = buffer != 0;
    s->played = 0;
    s->offset = 0.0;
}

void SilentAudioDevice::SetSourceLooping(unsigned source, bool looping)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (Source* s = Find(source))
    {
        Advance(*s);
        s->looping = looping;
    }
}

void SilentAudioDevice::PlaySource(unsigned source)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    if (s == nullptr)
        return;
    // Restarting the clock keeps paused time out of the next Advance. A paused source resumes
    // where it was; one in another state, playing included, starts from the first buffer.
    s->since = m_Clock();
    if (s->state == AudioSourceState::kPaused)
    {
        s->state = AudioSourceState::kPlaying;
        return;
    }
    s->played = 0;
    s->offset = 0.0;
    s->state = s->queue.empty() ? AudioSourceState::kStopped : AudioSourceState::kPlaying;
}

void SilentAudioDevice::PauseSource(unsigned source)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    if (s == nullptr)
        return;
    // The sound may have run out since the last call; it then stays stopped, and PlaySource
    // restarts it rather than resuming.
    Advance(*s);
    if (s->state == AudioSourceState::kPlaying)
        s->state = AudioSourceState::kPaused;
}

void SilentAudioDevice::StopSource(unsigned source)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    if (s == nullptr || s->state == AudioSourceState::kInitial)
        return;
    s->state = AudioSourceState::kStopped;
    s->offset = 0.0;
}

AudioSourceState SilentAudioDevice::GetSourceState(unsigned source)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    if (s == nullptr)
        return AudioSourceState::kInitial;
    Advance(*s);
    return s->state;
}

int SilentAudioDevice::GetQueuedBuffers(unsigned source)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    return s != nullptr ? (int)s->queue.size() : 0;
}

int SilentAudioDevice::GetProcessedBuffers(unsigned source)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    // A single buffer and a looping queue are never used up; a stopped queue is.
    if (s == nullptr || s->single || s->looping || s->state == AudioSourceState::kInitial)
        return 0;
    Advance(*s);
    // StopSource leaves the played count alone, so a stopped source answers with its queue size,
    // including buffers it never reached.
    return s->state == AudioSourceState::kStopped ? (int)s->queue.size() : (int)s->played;
}

void SilentAudioDevice::QueueBuffers(unsigned source, int count, const unsigned* buffers)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    if (s == nullptr || s->single || count <= 0 || buffers == nullptr)
        return;
    for (int i = 0; i < count; i++)
        if (buffers[i] != 0 && m_Buffers.count(buffers[i]) != 0)
            s->queue.push_back(buffers[i]);
}

unsigned SilentAudioDevice::UnqueueBuffer(unsigned source)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Source* s = Find(source);
    if (s == nullptr || s->single || s->looping || s->queue.empty() || s->state == AudioSourceState::kInitial)
        return 0;
    Advance(*s);
    const bool stopped = s->state == AudioSourceState::kStopped;
    if (!stopped && s->played == 0)
        return 0;
    const unsigned buffer = s->queue.front();
    s->queue.erase(s->queue.begin());
    // The queue shifts down by one and the index follows: 2 played of 3 becomes 1 of 2, with the
    // same buffer current and its offset still right.
    if (!stopped)
        s->played--;
    return buffer;
}

void SilentAudioDevice::CreateBuffers(int count, unsigned* buffers)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (int i = 0; i < count; i++)
    {
        buffers[i] = m_NextBuffer++;
        m_Buffers[buffers[i]] = 0.0;
    }
}

void SilentAudioDevice::DeleteBuffer(unsigned buffer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Buffers.erase(buffer);
}

void SilentAudioDevice::SetBufferData(unsigned buffer, int format, const void*, int bytes, int frequency)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Buffers.find(buffer);
    if (it == m_Buffers.end())
        return;
    const int frameBytes = FrameBytes(format);
    // The integer division drops a partial last frame. 176400 bytes of 16-bit stereo at 44100 Hz
    // are 44100 frames, so 1 second.
    it->second = frameBytes > 0 && frequency > 0 && bytes > 0 ? (double)(bytes / frameBytes) / frequency : 0.0;
}
