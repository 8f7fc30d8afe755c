#include "Runtime/Audio/OggMemoryReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Runtime/Audio/AudioDevice.h"

namespace
{
// Decoded bytes asked of the decoder per read while decompressing a whole clip.
const int kDecodeStep = 262144;
// A large clip does not reserve far beyond what it needs before a single sample is decoded
// (and twelve times a size near 2 GB does not wrap).
const UInt64 kDecodeReserveFactor = 12;
const UInt64 kMaxDecodeReserve = 64ull << 20;

const int kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 1 : 0;
} // namespace

size_t OggMemoryReader::ReadCallback(void* destination, size_t size, size_t count, void* source)
{
    OggMemoryReader& reader = *static_cast<OggMemoryReader*>(source);
    if (reader.m_Data == nullptr || size == 0 || reader.m_Position >= reader.m_Size)
        return 0;
    const size_t remaining = (size_t)(reader.m_Size - reader.m_Position);
    const size_t wanted = count > SIZE_MAX / size ? SIZE_MAX : size * count;
    const size_t bytes = std::min(wanted, remaining);
    std::memcpy(destination, reader.m_Data + reader.m_Position, bytes);
    reader.m_Position += (int)bytes;
    return bytes;
}

int OggMemoryReader::SeekCallback(void* source, ogg_int64_t offset, int origin)
{
    OggMemoryReader& reader = *static_cast<OggMemoryReader*>(source);
    ogg_int64_t position;
    switch (origin)
    {
        case SEEK_SET: position = offset; break;
        case SEEK_CUR: position = (ogg_int64_t)reader.m_Position + offset; break;
        case SEEK_END: position = (ogg_int64_t)reader.m_Size + offset; break;
        default: return -1;
    }
    // A damaged stream can ask for any offset: it never moves the reader outside its bytes.
    reader.m_Position = (int)std::clamp<ogg_int64_t>(position, 0, reader.m_Size);
    return 0;
}

int OggMemoryReader::CloseCallback(void*)
{
    return 0;
}

long OggMemoryReader::TellCallback(void* source)
{
    return static_cast<OggMemoryReader*>(source)->m_Position;
}

bool OggMemoryReader::Open(const UInt8* data, int size)
{
    Close();
    if (data == nullptr || size <= 0)
        return false;
    m_Data = data;
    m_Size = size;
    m_Position = 0;
    const ov_callbacks callbacks = {&ReadCallback, &SeekCallback, &CloseCallback, &TellCallback};
    if (ov_open_callbacks(this, &m_File, nullptr, 0, callbacks) != 0)
    {
        m_Data = nullptr;
        return false;
    }
    const vorbis_info* info = ov_info(&m_File, -1);
    const int channels = info != nullptr ? info->channels : 0;
    m_Format = channels == 1 ? kAudioBufferMono16 : channels == 2 ? kAudioBufferStereo16 : kAudioBufferNone;
    m_Frequency = info != nullptr ? (int)info->rate : 0;
    return true;
}

int OggMemoryReader::Read(void* buffer, int length, int* bitstream)
{
    if (m_Data == nullptr)
        return 0;
    int section = 0;
    return (int)ov_read(&m_File, static_cast<char*>(buffer), length, kHostBigEndian, 2, 1,
                        bitstream != nullptr ? bitstream : &section);
}

void OggMemoryReader::Rewind()
{
    if (m_Data != nullptr)
        ov_time_seek(&m_File, 0.0);
}

void OggMemoryReader::Close()
{
    if (m_Data == nullptr)
        return;
    m_Data = nullptr;
    ov_clear(&m_File);
}

double OggMemoryReader::GetTotalSeconds()
{
    return m_Data != nullptr ? ov_time_total(&m_File, -1) : 0.0;
}

SInt64 OggMemoryReader::GetTotalFrames()
{
    return m_Data != nullptr ? (SInt64)ov_pcm_total(&m_File, -1) : -1;
}

int OggMemoryReader::GetChannels()
{
    const vorbis_info* info = m_Data != nullptr ? ov_info(&m_File, -1) : nullptr;
    return info != nullptr ? info->channels : 0;
}

bool ReadOggVorbisInfo(const UInt8* data, int size, float& length, int& frequency)
{
    length = 0.0f;
    frequency = 0;
    OggMemoryReader reader;
    if (!reader.Open(data, size))
        return false;
    const double seconds = reader.GetTotalSeconds();
    // vorbisfile answers OV_EINVAL (negative) when it cannot tell.
    length = seconds > 0.0 ? (float)seconds : 0.0f;
    frequency = reader.GetFrequency();
    return true;
}

size_t GetDecodeReservation(int compressedSize)
{
    if (compressedSize <= 0)
        return 0;
    return (size_t)std::min<UInt64>(kDecodeReserveFactor * (UInt64)compressedSize, kMaxDecodeReserve);
}

bool DecodeOggVorbisFromMemory(const UInt8* data, int size, std::vector<UInt8>& pcm, int& format, int& frequency)
{
    OggMemoryReader reader;
    pcm.clear();
    if (!reader.Open(data, size))
        return false;
    format = reader.GetFormat();
    frequency = reader.GetFrequency();
    if (format == kAudioBufferNone)
        return true;
    // What the stream declares, and one largest block more (a last block may end past the
    // declared end before it is trimmed), checked before anything is allocated.
    const SInt64 frames = reader.GetTotalFrames();
    const UInt64 frameBytes = format == kAudioBufferMono16 ? 2 : 4;
    if (frames < 0 || (UInt64)frames > (kMaxDecodedBytes / frameBytes) - 8192)
        return false;
    const size_t limit = (size_t)(((UInt64)frames + 8192) * frameBytes);
    pcm.reserve(std::min(GetDecodeReservation(size), limit));
    size_t decoded = 0;
    int n;
    do
    {
        const size_t step = std::min((size_t)kDecodeStep, limit - decoded);
        if (step == 0)
        {
            // More sound than the stream declares: damaged or hostile.
            char probe[4];
            n = reader.Read(probe, sizeof(probe)) != 0 ? -1 : 0;
            break;
        }
        pcm.resize(decoded + step);
        n = reader.Read(pcm.data() + decoded, (int)step);
        if (n > 0)
            decoded += (size_t)n;
    } while (n > 0);
    pcm.resize(decoded);
    return n == 0;
}
