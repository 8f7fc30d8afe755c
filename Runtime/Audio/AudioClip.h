#pragma once
// A sound asset: raw PCM (8 or 16 bit, mono or stereo) or the bytes of an Ogg Vorbis file,
// or the sound of a download or of a movie that is still arriving. The clip decides how a
// voice (AudioChannel) plays it: from one device buffer the clip owns, by decoding its Vorbis
// bytes while playing, or from a stream pushed by a movie decoder.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"

class AudioClip;
class MoviePlayback;
class MovieDataSource;

// A clip made at run time from a finished download of an Ogg Vorbis file, named `name`; null
// (and no clip left behind) when the bytes are not Ogg Vorbis.
AudioClip* CreateAudioClipFromOggVorbis(const std::string& name, const UInt8* data, int size);

// m_Format values.
enum AudioClipFormat
{
    kAudioFormatNone = 0,
    kAudioFormatMono8 = 1,
    kAudioFormatMono16 = 2,
    kAudioFormatStereo8 = 3,
    kAudioFormatStereo16 = 4,
    kAudioFormatOggVorbis = 5,
    kAudioFormatCount
};

// How a voice is fed.
enum AudioChannelKind
{
    kAudioChannelStaticBuffer = 0,
    kAudioChannelDecodedStream = 1,
    kAudioChannelWebStream = 2,
};

// The OpenAL format of an m_Format value; 0 outside 0..5 and for formats OpenAL cannot take.
int GetAudioFormatALFormat(int format);
// Asks the device whether it takes Ogg Vorbis itself and fills the table's
// Vorbis entry accordingly.
void DetectVorbisExtension();
// True on systems whose OpenAL needs Vorbis clips decompressed before playing; never here.
bool IsOldAudioSystem();

class AudioClip : public NamedObject
{
    DECLARE_OBJECT_CLASS(AudioClip, NamedObject, 83)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioClip();
    // A clip streaming the sound of a download (kept alive while the clip lives).
    explicit AudioClip(std::shared_ptr<MovieDataSource> download);
    ~AudioClip() override;

    void ResetToDefaults() override;
    void OnAfterLoad(int mode) override;
    void ValidateAfterLoad() override;

    int GetALFormat() const { return GetAudioFormatALFormat(m_Format); }
    AudioChannelKind GetChannelKind() const;
    // The clip's device buffer, made and filled on first use; 0 when the clip has none.
    unsigned GetBuffer();
    bool UploadToBuffer();

    // Replaces the sound with PCM (or Vorbis) bytes of the given format.
    bool SetData(int format, int frequency, int size, float length, const UInt8* data);
    // Replaces the sound with an Ogg Vorbis file; false, changing nothing, when the bytes are
    // not one.
    bool SetOggVorbisData(const UInt8* data, int size);
    // The sound of a movie or download: format 2 or 4 by its channel count (0 without sound).
    void SetStreamFormat(int format, int frequency);
    // Whether a streamed clip has downloaded far enough to play through. A finished download
    // that is no Ogg stream never is; its damage is reported.
    bool IsReadyToPlay();
    // Says, once for the clip's present data, that its Ogg Vorbis data cannot be decoded:
    // otherwise a damaged clip plays nothing, or stops early, without a word.
    void ReportDamagedData();
    // Says, once for the clip's present data, that its sound has more channels than mono or
    // stereo, which is all that plays: the clip plays nothing.
    void ReportUnplayableChannels(int channels);
    bool IsDamageReported() const { return m_DamageReported; }

    int GetFormat() const { return m_Format; }
    int GetFrequency() const { return m_Frequency; }
    float GetLength() const { return m_Length; }
    int GetSize() const { return (int)m_Data.size(); }
    const UInt8* GetData() const { return m_Data.empty() ? nullptr : m_Data.data(); }
    bool IsStreamed() const { return m_Streamed; }
    bool GetDecompressOnLoad() const { return m_DecompressOnLoad; }
    void SetDecompressOnLoad(bool decompress) { m_DecompressOnLoad = decompress; }
    const std::vector<UInt8>& GetDecodedPCM() const { return m_DecodedPCM; }
    const std::shared_ptr<MovieDataSource>& GetDownload() const { return m_Download; }

    // The movie playback whose sound track this clip is (not owned), or null.
    MoviePlayback* GetMovieDecoder() const { return m_MovieDecoder; }
    // Another decoder replaces the old one, which lets go of its voice.
    void SetMovieDecoder(MoviePlayback* decoder);

private:
    // Voices read the data in place: they stop before it changes or goes.
    void ReleaseVoices();
    void DeleteBuffer();
    bool IsDecompressedVorbis() const;

    SInt32 m_Format = 0;
    bool m_Streamed = false;
    SInt32 m_Frequency = 0;
    float m_Length = 0.0f;
    unsigned m_Buffer = 0;
    std::vector<UInt8> m_Data;
    bool m_DecompressOnLoad = false;
    std::vector<UInt8> m_DecodedPCM;
    int m_DecodedFormat = 0;
    int m_DecodedFrequency = 0;
    std::shared_ptr<MovieDataSource> m_Download;
    int m_LengthEstimate = -1;
    MoviePlayback* m_MovieDecoder = nullptr;
    bool m_DamageReported = false;
};
