#pragma once
// Ogg Vorbis decoding from bytes held in memory (a clip's data), through vorbisfile with
// memory callbacks. The bytes belong to the caller and must stay alive and unchanged while
// a reader is open over them.
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#undef OV_EXCLUDE_STATIC_CALLBACKS

#include "Runtime/Utilities/BasicTypes.h"

class OggMemoryReader
{
public:
    OggMemoryReader() = default;
    ~OggMemoryReader() { Close(); }
    OggMemoryReader(const OggMemoryReader&) = delete;
    OggMemoryReader& operator=(const OggMemoryReader&) = delete;

    // False (and closed) when the bytes are not an Ogg Vorbis stream.
    bool Open(const UInt8* data, int size);
    // Decodes up to `length` bytes of 16-bit signed samples in the machine's byte order,
    // channels interleaved: the byte count, 0 at the end of the stream, negative on a decoder
    // error.
    int Read(void* buffer, int length, int* bitstream = nullptr);
    // Back to the first sample.
    void Rewind();
    void Close();

    bool IsOpen() const { return m_Data != nullptr; }
    // kAudioBufferMono16 for one channel, kAudioBufferStereo16 for two, kAudioBufferNone for
    // more: OpenAL takes no others, and more channels read as two would be noise.
    int GetFormat() const { return m_Format; }
    int GetFrequency() const { return m_Frequency; }
    // Seconds of the whole stream.
    double GetTotalSeconds();
    // Sample frames of the whole stream as its last page declares them; negative when unknown.
    SInt64 GetTotalFrames();
    int GetChannels();

    // The vorbisfile data source callbacks over this reader.
    static size_t ReadCallback(void* destination, size_t size, size_t count, void* source);
    static int SeekCallback(void* source, ogg_int64_t offset, int origin);
    static int CloseCallback(void* source);
    static long TellCallback(void* source);

private:
    const UInt8* m_Data = nullptr;
    int m_Size = 0;
    int m_Position = 0;
    OggVorbis_File m_File;
    int m_Format = 0;
    int m_Frequency = 0;
};

// The length in seconds and the sample rate of an Ogg Vorbis stream; false (both 0) when the
// bytes are not one.
bool ReadOggVorbisInfo(const UInt8* data, int size, float& length, int& frequency);

// The first reservation of a whole-stream decode: twelve times the compressed size, which
// holds most Vorbis clips, within a bound (the vector grows beyond it when needed).
size_t GetDecodeReservation(int compressedSize);

// Whole-stream decodes stop at this many bytes of samples: a small hostile stream can declare
// or hold hours of sound.
constexpr size_t kMaxDecodedBytes = size_t(1) << 30;

// Decodes a whole stream into 16-bit samples. False when the bytes are not an Ogg Vorbis
// stream (the vector is then empty), when decoding met an error or the stream holds more sound
// than it declares (the vector keeps what was decoded before), or when the sound would exceed
// kMaxDecodedBytes. A stream of more than two channels is not decoded: the vector stays empty
// and the format is kAudioBufferNone.
bool DecodeOggVorbisFromMemory(const UInt8* data, int size, std::vector<UInt8>& pcm, int& format, int& frequency);
