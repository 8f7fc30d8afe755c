/*
 * Holds a clip's sound bytes and turns them into something a voice can play. Loading, SetData and
 * SetOggVorbisData replace the bytes, and each first stops the voices reading them and forgets the
 * cached PCM and the damage flag. GetChannelKind then picks how a voice is fed, while GetBuffer
 * and OnAfterLoad make the one device buffer and UploadToBuffer fills it, decoding Vorbis first
 * when the clip is to be decompressed. A clip built around a download starts without bytes and
 * tells through IsReadyToPlay whether enough has arrived.
 */
#include "Runtime/Audio/AudioClip.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/OggMemoryReader.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Video/MoviePlayback.h"

IMPLEMENT_CLASS(AudioClip)
IMPLEMENT_OBJECT_SERIALIZE(AudioClip)

namespace
{
// m_Format -> OpenAL format; the Vorbis entry is filled when OpenAL takes Vorbis itself.
int gAudioFormatTable[kAudioFormatCount] = {kAudioBufferNone,    kAudioBufferMono8,    kAudioBufferMono16,
                                            kAudioBufferStereo8, kAudioBufferStereo16, kAudioBufferNone};

void SwapSamples16(UInt8* data, size_t bytes)
{
    // An odd byte at the end is left alone: of 5 bytes, the pairs 0-1 and 2-3 are swapped and byte
    // 4 stays.
    for (size_t i = 0; i + 1 < bytes; i += 2)
        std::swap(data[i], data[i + 1]);
}

// Whole seconds, 0 for what is not a positive finite number or does not fit.
int WholeSeconds(double seconds)
{
    // The negated comparison also catches NaN, which fails every ordering test.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return 0;
    // Clamped before the cast, since converting a double too large for int is undefined: 3.9 gives
    // 3, 1e12 gives 2147483647.
    return seconds >= 2147483647.0 ? 2147483647 : (int)seconds;
}
} // namespace

int GetAudioFormatALFormat(int format)
{
    return format >= 0 && format < kAudioFormatCount ? gAudioFormatTable[format] : 0;
}

void DetectVorbisExtension()
{
    gAudioFormatTable[kAudioFormatOggVorbis] = GetAudioDevice().GetVorbisFormat();
}

bool IsOldAudioSystem()
{
    return false;
}

AudioClip* CreateAudioClipFromOggVorbis(const std::string& name, const UInt8* data, int size)
{
    AudioClip* clip = new AudioClip();
    clip->SetName(name);
    // The bytes are checked before the clip takes them, so on failure only the new, empty object
    // has to be destroyed.
    if (!clip->SetOggVorbisData(data, size))
    {
        UnpersistAndDeleteObject(clip);
        return nullptr;
    }
    MarkRuntimeCreatedObject(clip);
    return clip;
}

AudioClip::AudioClip() = default;

AudioClip::AudioClip(std::shared_ptr<MovieDataSource> download) : m_Download(std::move(download))
{
    m_Streamed = m_Download != nullptr;
}

AudioClip::~AudioClip()
{
    // Voices go first, as they may still be playing from the data or the buffer deleted last.
    ReleaseVoices();
    SetMovieDecoder(nullptr);
    DeleteBuffer();
}

void AudioClip::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Format = kAudioFormatNone;
    m_Frequency = 0;
    m_Length = 0.0f;
    m_DecompressOnLoad = false;
}

template <class TransferFunction> void AudioClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_DecompressOnLoad, "m_DecompressOnLoad", kNotEditableMask);
    transfer.TransferWithTypeString(m_Format, "m_Format", "SInt32", kNotEditableMask);
    transfer.Transfer(m_Length, "m_Length", kNotEditableMask);
    // Clips stored before the field was renamed keep their rate under its old name.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        if (!transfer.IsCurrentVersion())
            transfer.TransferWithTypeString(m_Frequency, "m_Freq", "int", kNotEditableMask);
        else
            transfer.TransferWithTypeString(m_Frequency, "m_Frequency", "int", kNotEditableMask);
    }
    else
        transfer.TransferWithTypeString(m_Frequency, "m_Frequency", "int", kNotEditableMask);
    // When reading, this size lands in a local and is dropped: the data block below carries its
    // own length.
    SInt32 size = (SInt32)m_Data.size();
    transfer.TransferWithTypeString(size, "m_Size", "int", kNotEditableMask | kHideInEditorMask);

    SInt32 byteCount = (SInt32)m_Data.size();
    const SInt32 position = transfer.TransferTypeless(&byteCount, "audio data", kHideInEditorMask);
    if (!transfer.IsReading())
    {
        transfer.TransferTypelessData(position, 0, byteCount, m_Data.empty() ? nullptr : m_Data.data());
        return;
    }
    // The block's own size is the truth; voices reading the old bytes stop first.
    ReleaseVoices();
    // With m_Buffer back at 0, OnAfterLoad makes a new buffer from the bytes read here.
    DeleteBuffer();
    // Swapping with an empty vector gives the memory back too, where clear() would keep the
    // capacity.
    std::vector<UInt8>().swap(m_DecodedPCM);
    m_DamageReported = false;
    m_Data.assign((size_t)(byteCount > 0 ? byteCount : 0), 0);
    if (!m_Data.empty())
    {
        transfer.TransferTypelessData(position, 0, byteCount, m_Data.data());
        // Only 16-bit samples depend on byte order; 8-bit samples are single bytes and an Ogg file
        // has a fixed byte layout. m_Format has to be read before this point.
        if (transfer.ConvertEndianess() && (m_Format == kAudioFormatMono16 || m_Format == kAudioFormatStereo16))
            SwapSamples16(m_Data.data(), m_Data.size());
    }
}

void AudioClip::ValidateAfterLoad()
{
    Super::ValidateAfterLoad();
    if (m_Format < 0 || m_Format >= kAudioFormatCount)
        m_Format = kAudioFormatNone;
}

bool AudioClip::IsDecompressedVorbis() const
{
    return m_Format == kAudioFormatOggVorbis && (IsOldAudioSystem() || m_DecompressOnLoad);
}

AudioChannelKind AudioClip::GetChannelKind() const
{
    // Tested first because a streamed clip has a format as well: a movie's track is Mono16 or
    // Stereo16 and would otherwise pass for static PCM.
    if (m_Streamed)
        return kAudioChannelWebStream;
    if (m_Format != kAudioFormatOggVorbis)
        return kAudioChannelStaticBuffer;
    // Decoding while playing is left for Vorbis that is neither decompressed beforehand nor taken
    // by the device itself. With m_DecompressOnLoad set, or a nonzero table entry, the clip uses
    // one static buffer.
    if (!IsOldAudioSystem() && !m_DecompressOnLoad && gAudioFormatTable[kAudioFormatOggVorbis] == 0)
        return kAudioChannelDecodedStream;
    return kAudioChannelStaticBuffer;
}

unsigned AudioClip::GetBuffer()
{
    if (m_Buffer != 0)
        return m_Buffer;
    // A decompressed Vorbis clip passes even when its device format is 0, because its real format
    // comes from the decoder.
    if (GetALFormat() == 0 && !IsDecompressedVorbis())
        return 0;
    // If the device cannot make a buffer, m_Buffer stays 0, the upload skips the device, and the
    // next call tries again.
    GetAudioDevice().CreateBuffers(1, &m_Buffer);
    UploadToBuffer();
    return m_Buffer;
}

bool AudioClip::UploadToBuffer()
{
    // Decoding happens even without a buffer: the PCM is kept, so a later GetBuffer only has to
    // hand it to the device.
    if (IsDecompressedVorbis())
    {
        bool intact = true;
        if (m_DecodedPCM.empty())
        {
            const bool decoded = DecodeOggVorbisFromMemory(GetData(), GetSize(), m_DecodedPCM, m_DecodedFormat,
                                                           m_DecodedFrequency);
            // The decoder found no playable format, so the stream is opened again just to learn
            // its channel count for the message.
            if (decoded && m_DecodedFormat == kAudioBufferNone)
            {
                OggMemoryReader reader;
                ReportUnplayableChannels(reader.Open(GetData(), GetSize()) ? reader.GetChannels() : 0);
                return false;
            }
            // A stream cut short before its first page of sound decodes to nothing, without error.
            intact = decoded && !(m_DecodedPCM.empty() && m_Length > 0.0f);
            // Empty PCM counts as damage only if the clip claims a length above 0; a clip of
            // length 0 may decode to nothing.
            if (!intact)
                ReportDamagedData();
            // Data damaged further on plays up to the damage, as it does when decoded while playing.
            if (m_DecodedPCM.empty())
                return intact;
        }
        // Format and rate are the decoder's, since m_Format still says Ogg Vorbis.
        if (m_Buffer != 0)
            GetAudioDevice().SetBufferData(m_Buffer, m_DecodedFormat, m_DecodedPCM.data(), (int)m_DecodedPCM.size(),
                                           m_DecodedFrequency);
        return intact;
    }
    if (m_Buffer != 0)
        GetAudioDevice().SetBufferData(m_Buffer, GetALFormat(), GetData(), GetSize(), m_Frequency);
    return true;
}

void AudioClip::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // Streamed clips and clips decoded while playing use no buffer of their own; the others get
    // theirs during loading, so the first voice finds it filled.
    if (m_Streamed || GetChannelKind() == kAudioChannelDecodedStream || m_Buffer != 0)
        return;
    if (GetALFormat() == 0 && !IsDecompressedVorbis())
        return;
    GetAudioDevice().CreateBuffers(1, &m_Buffer);
    UploadToBuffer();
}

bool AudioClip::SetData(int format, int frequency, int size, float length, const UInt8* data)
{
    // An existing buffer is kept and refilled below, so its voices must let go of it first.
    // Without one, the device gets the sound when GetBuffer is first called.
    ReleaseVoices();
    std::vector<UInt8>().swap(m_DecodedPCM);
    m_DamageReported = false;
    m_Format = format;
    m_Frequency = frequency;
    m_Length = length;
    if (data != nullptr && size > 0)
        m_Data.assign(data, data + size);
    else
        m_Data.clear();
    m_Streamed = false;
    const bool uploaded = UploadToBuffer();
    SetDirty();
    return uploaded;
}

bool AudioClip::SetOggVorbisData(const UInt8* data, int size)
{
    float length = 0.0f;
    int frequency = 0;
    // This check has to stay ahead of the releases: rejected bytes must leave the present sound
    // and its voices untouched.
    if (!ReadOggVorbisInfo(data, size, length, frequency))
        return false;
    ReleaseVoices();
    // The old buffer holds the old sound; the next voice makes one of the new.
    DeleteBuffer();
    std::vector<UInt8>().swap(m_DecodedPCM);
    m_DamageReported = false;
    m_Format = kAudioFormatOggVorbis;
    m_Frequency = frequency;
    m_Data.assign(data, data + size);
    m_Length = length;
    m_Streamed = false;
    // The buffer is gone by now, so nothing reaches the device; this decodes a decompressed clip
    // early and reports damage at once. The result is ignored, because bytes with readable stream
    // information are accepted even if damaged further on.
    UploadToBuffer();
    SetDirty();
    return true;
}

void AudioClip::SetStreamFormat(int format, int frequency)
{
    m_Format = format;
    m_Frequency = frequency;
    m_Streamed = true;
}

bool AudioClip::IsReadyToPlay()
{
    if (!m_Download)
        return true;
    // Once positive, the estimate is kept; until then each call opens the download again with a
    // temporary decoder.
    if (m_LengthEstimate <= 0)
    {
        MoviePlayback decoder;
        const bool loaded = decoder.LoadMovieData(m_Download);
        if (loaded)
        {
            m_LengthEstimate = WholeSeconds(decoder.GetDuration());
            if (m_LengthEstimate <= 0)
            {
                m_Download->LockPartialData();
                const double received = (double)m_Download->GetSizeNoWait();
                m_Download->UnlockPartialData();
                // Without progress or bit rate there is nothing to estimate from yet.
                const double progress = m_Download->GetProgress();
                const double bytesPerSecond = (double)decoder.GetTotalBitrate() * 0.125;
                // 100000 bytes received at progress 0.25 make 400000 in total; at 128000 bits, or
                // 16000 bytes, per second that is 25 seconds. WholeSeconds serves the byte count
                // only to truncate and clamp it.
                if (progress > 0.0 && bytesPerSecond > 0.0)
                {
                    const double totalBytes = (double)WholeSeconds(received / progress);
                    m_LengthEstimate = WholeSeconds(totalBytes / bytesPerSecond);
                }
            }
        }
        // A sound shorter than a whole second has no estimate; once all of it is here there is
        // nothing left to wait for. A whole download that is no sound never will be ready.
        if (m_LengthEstimate <= 0)
        {
            if (!m_Download->IsDone())
                return false;
            if (!loaded)
                ReportDamagedData();
            return loaded;
        }
    }
    // With an estimate of 25 seconds, the clip is ready once GetETA falls below 27.5.
    return m_Download->GetETA() < 1.1f * (float)m_LengthEstimate;
}

void AudioClip::ReportDamagedData()
{
    // Both reports share this flag, so whichever comes first silences the other until the data is
    // replaced.
    if (m_DamageReported)
        return;
    m_DamageReported = true;
    ErrorStringObject("The audio clip \"" + GetName() +
                          "\" is damaged: its Ogg Vorbis data cannot be decoded, so it plays nothing or stops early.",
                      this);
}

void AudioClip::ReportUnplayableChannels(int channels)
{
    if (m_DamageReported)
        return;
    m_DamageReported = true;
    ErrorStringObject("The audio clip \"" + GetName() + "\" has " + std::to_string(channels) +
                          " channels: only mono and stereo sound plays, so it plays nothing.",
                      this);
}

void AudioClip::SetMovieDecoder(MoviePlayback* decoder)
{
    // Setting the same decoder again must change nothing, or the clip would cut off its own sink.
    if (m_MovieDecoder == decoder)
        return;
    // The old decoder fed a voice of this clip: it stops feeding it.
    if (m_MovieDecoder != nullptr)
        m_MovieDecoder->SetAudioSink(nullptr);
    m_MovieDecoder = decoder;
}

void AudioClip::ReleaseVoices()
{
    ReleaseAudioChannelsOfClip(GetInstanceID());
}

void AudioClip::DeleteBuffer()
{
    if (m_Buffer == 0)
        return;
    GetAudioDevice().DeleteBuffer(m_Buffer);
    m_Buffer = 0;
}
