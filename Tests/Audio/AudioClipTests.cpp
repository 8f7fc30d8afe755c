/*
 * Checks what an audio clip stores, how it loads and which way a voice plays it. Most storage
 * tests fill a source clip, write it out, read it into another clip and compare the fields, either
 * through a whole file with a type tree or through a bare positional byte stream. Other tests swap
 * entries of the global OpenAL function table, or feed a download buffer, to see which playback
 * kind or readiness a clip reports. The last tests render real sound from a loopback device and
 * correlate it with the expected samples. Clips made with new, or returned by a loader, are
 * deleted by the test itself.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include <cstring>
#include <functional>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/OggMemoryReader.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Video/MoviePlayback.h"
#include "Runtime/Video/MovieSource.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
// Swaps in place, pair by pair. The bound i + 1 < size leaves a trailing odd byte untouched and
// makes an empty vector a no-op.
void Swap16(std::vector<UInt8>& bytes)
{
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}

// Counts the clips alive in the whole process, so callers compare it with an earlier count instead
// of expecting a fixed number.
int CountClips()
{
    std::vector<SInt32> clips;
    return Object::FindAllDerivedObjects(ClassID_AudioClip, &clips);
}

// Adds nothing to the loopback fixture, but gives these tests a suite of their own: googletest
// does not let TEST and TEST_F share one suite name.
class ClipLoopbackTest : public LoopbackAudioTest
{
};
} // namespace

TEST(AudioClip, StoredFormInBothByteOrders)
{
    // What a clip holds in memory on a machine of the file's byte order: 16-bit samples in
    // that order, 8-bit samples and Vorbis bytes as they are.
    const std::vector<float> sound = MakeSweep(700, 22050, 200.0f, 2000.0f);
    const std::vector<UInt8> ogg = EncodeOggVorbis(sound, 1, 22050);
    struct Case
    {
        int format;
        std::vector<UInt8> native;
        // True for the 16-bit formats, whose samples follow the file's byte order; 8-bit samples
        // and Vorbis are byte streams with nothing to swap.
        bool samplesSwapped;
    };
    // The stereo rows reuse the mono sweep, so its 700 samples count as 350 frames. That is enough
    // here, because bytes are compared and nothing is played.
    const std::vector<Case> cases = {{kAudioFormatMono8, ToPCM8(sound), false},
                                     {kAudioFormatMono16, ToPCM16(sound), true},
                                     {kAudioFormatStereo8, ToPCM8(sound), false},
                                     {kAudioFormatStereo16, ToPCM16(sound), true},
                                     {kAudioFormatOggVorbis, ogg, false}};
    for (const Case& c : cases)
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "format " << c.format << (bigEndian ? " big" : " little"));
            AudioClip source;
            source.SetName("voice");
            source.SetDecompressOnLoad(true);
            // The source clip gets its bytes already in the file's order. A sample held as 34 12
            // goes into the big-endian file as 12 34, and loading has to turn it back into 34 12
            // to match the native bytes below.
            std::vector<UInt8> stored = c.native;
            if (bigEndian && c.samplesSwapped)
                Swap16(stored);
            source.SetData(c.format, 22050, (int)stored.size(), 0.75f, stored.data());
            AudioClip* read = LoadClip(WriteClip(source, bigEndian));
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->GetName(), "voice");
            EXPECT_EQ(read->GetFormat(), c.format);
            EXPECT_EQ(read->GetFrequency(), 22050);
            EXPECT_EQ(read->GetLength(), 0.75f);
            EXPECT_TRUE(read->GetDecompressOnLoad());
            EXPECT_FALSE(read->IsStreamed());
            ASSERT_EQ(read->GetSize(), (int)c.native.size());
            EXPECT_EQ(std::vector<UInt8>(read->GetData(), read->GetData() + read->GetSize()), c.native);
            // A decompress-on-load Vorbis clip was decoded while it loaded.
            EXPECT_EQ(read->GetDecodedPCM().empty(), c.format != kAudioFormatOggVorbis);
            UnpersistAndDeleteObject(read);
        }
}

TEST(AudioClip, TypeTreeOfTheStoredForm)
{
    AudioClip clip;
    TypeTree tree;
    // Built from an empty clip: the tree describes the layout of the fields, not their contents.
    BuildClassTypeTree(clip, tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    std::string text;
    for (const TypeTree& child : tree.m_Children)
        text += DescribeNode(child) + "\n";
    // Pins the name, type, size and order of each stored field. The name and the sound bytes vary
    // in length and show -1 as their size. A change to the stored layout fails here.
    EXPECT_EQ(text, "m_Name string -1 0x1\n"
                    "m_DecompressOnLoad bool 1 0x10\n"
                    "m_Format SInt32 4 0x10\n"
                    "m_Length float 4 0x10\n"
                    "m_Frequency int 4 0x10\n"
                    "m_Size int 4 0x11\n"
                    "audio data TypelessData -1 0x1\n");
}

TEST(AudioClip, OlderFilesKeepTheRateUnderItsOldName)
{
    AudioClip source;
    const std::vector<UInt8> pcm = ToPCM16(MakeSine(100, 11025, 440.0f));
    source.SetData(kAudioFormatMono16, 11025, (int)pcm.size(), 0.01f, pcm.data());
    struct Case
    {
        int version;
        const char* name;
        // The rate expected after reading: 11025 where name and version belong together, 0 where
        // the field is not recognised.
        int frequency;
    };
    // The old name is read only from trees of another version; the new one only from version 2.
    for (const Case& c : {Case{1, "m_Freq", 11025}, Case{2, "m_Frequency", 11025}, Case{2, "m_Freq", 0},
                          Case{1, "m_Frequency", 0}})
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " " << c.name);
        // The callback edits the tree that goes into the file, so the file describes the same
        // fields under another version or name.
        AudioClip* read = LoadClip(WriteClip(source, false, [&](TypeTree& tree) {
            tree.m_Version = c.version;
            for (TypeTree& child : tree.m_Children)
                if (child.m_Name == "m_Frequency")
                    child.m_Name = c.name;
        }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetFrequency(), c.frequency);
        // The sound size is stored after the rate, so this also shows that an unrecognised rate
        // field is stepped over without shifting what follows.
        EXPECT_EQ(read->GetSize(), (int)pcm.size());
        UnpersistAndDeleteObject(read);
    }
}

TEST(AudioClip, DamagedStoredFormsLeaveAClipThatPlaysNothing)
{
    AudioClip source;
    const std::vector<UInt8> pcm(64, 0x40);
    source.SetData(kAudioFormatMono8, 8000, (int)pcm.size(), 0.008f, pcm.data());
    const std::vector<UInt8> good = WritePositional(source);
    // After the empty name (4) and the bool (1): format at 5, size at 17, block count at 21.
    struct Case
    {
        // Offsets follow from 4-byte fields without padding: format at 5, length at 9, rate at 13,
        // size at 17, block count at 21.
        size_t at;
        SInt32 value;
        int format;
        int size;
    };
    // Unknown formats 7 and -3 become none while the 64 bytes stay. A wrong size field gives way
    // to the 64 bytes really read. A block count that is too large or negative leaves the clip
    // empty but keeps its format.
    for (const Case& c : {Case{5, 7, kAudioFormatNone, 64}, Case{5, -3, kAudioFormatNone, 64},
                          Case{17, 1 << 30, kAudioFormatMono8, 64}, Case{21, 1 << 30, kAudioFormatMono8, 0},
                          Case{21, -8, kAudioFormatMono8, 0}})
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.at << " value " << c.value);
        std::vector<UInt8> bytes = good;
        // Copied bytewise because offsets such as 5 are not aligned for a 4-byte integer.
        std::memcpy(&bytes[c.at], &c.value, 4);
        AudioClip read;
        LogCapture log;
        ReadPositional(read, bytes);
        // A block count that cannot fit is reported as damage; the rest reads quietly.
        EXPECT_EQ(log.Contains("is corrupted"), c.at == 21) << log.Text();
        // The positional read is followed by the two load steps, called by hand; the expectations
        // below describe the clip after both.
        read.ValidateAfterLoad();
        read.OnAfterLoad(1);
        EXPECT_EQ(read.GetFormat(), c.format);
        EXPECT_EQ(read.GetSize(), c.size);
        if (c.format == kAudioFormatNone)
        {
            AudioChannel voice;
            EXPECT_FALSE(voice.Open(&read, false));
        }
    }
}

TEST(AudioClip, OggVorbisDataFromADownload)
{
    const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSine(33075, 44100, 440.0f), 1, 44100);
    const int before = CountClips();
    AudioClip* clip = CreateAudioClipFromOggVorbis("theme.ogg", ogg.data(), (int)ogg.size());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetName(), "theme.ogg");
    EXPECT_EQ(clip->GetFormat(), kAudioFormatOggVorbis);
    EXPECT_EQ(clip->GetFrequency(), 44100);
    // 33075 frames at 44100 per second are 0.75 s, a length taken from the stream since the caller
    // passes none.
    EXPECT_FLOAT_EQ(clip->GetLength(), 0.75f);
    EXPECT_EQ(clip->GetSize(), (int)ogg.size());
    EXPECT_FALSE(clip->IsStreamed());
    EXPECT_EQ(clip->GetChannelKind(), kAudioChannelDecodedStream);
    EXPECT_EQ(CountClips(), before + 1);

    // Garbage leaves the clip as it was, and makes no clip of its own.
    const std::vector<UInt8> garbage(3000, 0x4F);
    EXPECT_FALSE(clip->SetOggVorbisData(garbage.data(), (int)garbage.size()));
    EXPECT_EQ(clip->GetSize(), (int)ogg.size());
    EXPECT_EQ(clip->GetFormat(), kAudioFormatOggVorbis);
    // Failure returns null, and the unchanged count below shows that no half-made clip stays
    // behind.
    EXPECT_EQ(CreateAudioClipFromOggVorbis("broken.ogg", garbage.data(), (int)garbage.size()), nullptr);
    EXPECT_EQ(CountClips(), before + 1);
    UnpersistAndDeleteObject(clip);
}

TEST(AudioClip, HowAVoicePlaysEachKindOfClip)
{
    struct Case
    {
        bool streamed;
        int format;
        bool decompress;
        int vorbisEnum; // what OpenAL answers for "AL_FORMAT_VORBIS_EXT", 0 without the extension
        AudioChannelKind kind;
        int alFormat;
    };
    // Being streamed decides first, whatever the format. Otherwise Vorbis is decoded while playing
    // if it is neither decompressed on load nor supported by OpenAL; every other row uses one
    // static buffer. An unknown format such as 9 still gets that kind, with 0 as its OpenAL
    // format.
    const Case cases[] = {
        {false, kAudioFormatMono16, false, 0, kAudioChannelStaticBuffer, AL_FORMAT_MONO16},
        {false, kAudioFormatStereo8, true, 0, kAudioChannelStaticBuffer, AL_FORMAT_STEREO8},
        {false, kAudioFormatOggVorbis, false, 0, kAudioChannelDecodedStream, 0},
        {false, kAudioFormatOggVorbis, true, 0, kAudioChannelStaticBuffer, 0},
        {false, kAudioFormatOggVorbis, false, 0x10003, kAudioChannelStaticBuffer, 0x10003},
        {false, kAudioFormatOggVorbis, true, 0x10003, kAudioChannelStaticBuffer, 0x10003},
        {true, kAudioFormatStereo16, false, 0, kAudioChannelWebStream, AL_FORMAT_STEREO16},
        {true, kAudioFormatOggVorbis, false, 0, kAudioChannelWebStream, 0},
        {false, 9, false, 0, kAudioChannelStaticBuffer, 0},
    };
    // A copy of the whole table, put back after the loop; the table is global, so the fakes would
    // otherwise reach later tests.
    OpenALFunctionTable saved = GetOpenAL();
    // The OpenAL device answers with what this OpenAL says.
    SetAudioDevice(&GetOpenALAudioDevice());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " decompress " << c.decompress << " vorbis "
                                        << c.vorbisEnum);
        // Static because the lambdas below must convert to plain function pointers and so cannot
        // capture; they can still read a static variable.
        static int vorbisEnum;
        vorbisEnum = c.vorbisEnum;
        GetOpenAL().alIsExtensionPresent = [](const ALchar* name) -> ALboolean {
            return vorbisEnum != 0 && std::strcmp(name, "AL_EXT_vorbis") == 0;
        };
        GetOpenAL().alGetEnumValue = [](const ALchar* name) -> ALenum {
            return std::strcmp(name, "AL_FORMAT_VORBIS_EXT") == 0 ? vorbisEnum : 0;
        };
        // Runs after both fakes are in place, so that detection sees this row's answers.
        DetectVorbisExtension();
        AudioClip clip;
        clip.SetDecompressOnLoad(c.decompress);
        if (c.streamed)
            clip.SetStreamFormat(c.format, 22050);
        else
            clip.SetData(c.format, 22050, 0, 0.0f, nullptr);
        EXPECT_EQ(clip.GetChannelKind(), c.kind);
        EXPECT_EQ(clip.GetALFormat(), c.alFormat);
    }
    // The table is restored before detection runs again, so the result for Vorbis no longer comes
    // from the fakes.
    GetOpenAL() = saved;
    SetAudioDevice(nullptr);
    DetectVorbisExtension();
    EXPECT_EQ(GetAudioFormatALFormat(kAudioFormatOggVorbis), 0);
    EXPECT_EQ(GetAudioFormatALFormat(-1), 0);
    EXPECT_EQ(GetAudioFormatALFormat(6), 0);
}

TEST(AudioClip, StreamedClipIsReadyWhenTheRestArrivesWithinItsLength)
{
    // A download of a 3 s sound whose comment gives its length, or none (the estimate then
    // comes from the bytes so far, the progress and the bit rate). Noise: enough bytes for
    // the headers to be read from a download.
    const std::vector<float> sound = MakeNoise(3 * 22050);
    struct Case
    {
        const char* name;
        const char* duration; // the stream's "DURATION" comment, or null
        float progress;
        float eta;
        bool ready;
    };
    // Ready means the time left does not exceed the length: 10 against 10 passes, 9 against 10
    // does not. In the third row a length of 0.5 would cover 0 s left, so false shows that it was
    // ignored, and progress 0 allows no estimate.
    const Case cases[] = {
        {"10 s long, 10 s left", "10", 0.5f, 10.0f, true},
        {"9 s long, 10 s left", "9", 0.5f, 10.0f, false},
        {"a length below one second counts as none", "0.5", 0.0f, 0.0f, false},
        {"no length and no progress yet", nullptr, 0.0f, 5.0f, false},
        {"no length, estimate from the bytes", nullptr, 1.0f, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> comments;
        if (c.duration != nullptr)
            comments.emplace_back("DURATION", c.duration);
        const std::vector<UInt8> ogg = EncodeOggVorbis(sound, 1, 22050, 0.4f, comments);
        // With fewer bytes the headers would not be read, and the rows expecting false would pass
        // for the wrong reason.
        ASSERT_GT(ogg.size(), MoviePlayback::kMinStreamBytes);
        auto download = std::make_shared<MovieDownloadBuffer>();
        download->Append(ogg.data(), ogg.size());
        download->SetProgress(c.progress, c.eta);
        AudioClip clip(download);
        EXPECT_TRUE(clip.IsStreamed());
        EXPECT_EQ(clip.GetChannelKind(), kAudioChannelWebStream);
        EXPECT_EQ(clip.IsReadyToPlay(), c.ready);
        // The length stays 0 even where the stream carries a duration comment; that value serves
        // the readiness check.
        EXPECT_EQ(clip.GetLength(), 0.0f);
    }
    AudioClip stored;
    EXPECT_TRUE(stored.IsReadyToPlay());
    // Too little has arrived to read the headers.
    auto early = std::make_shared<MovieDownloadBuffer>();
    early->Append(reinterpret_cast<const UInt8*>("OggS"), 4);
    early->SetProgress(0.001f, 100.0f);
    AudioClip waiting(early);
    EXPECT_FALSE(waiting.IsReadyToPlay());
}

TEST_F(ClipLoopbackTest, SwappedSixteenBitStereoPlaysRightAfterLoading)
{
    const int frames = 8000;
    const std::vector<float> left = MakeSweep(frames, kTestRate, 400.0f, 4000.0f);
    // Both channels carry the same sweep, so the mono mix of the output can be compared with one
    // of them.
    std::vector<float> stereo;
    for (float s : left)
        stereo.insert(stereo.end(), {s, s});
    std::vector<UInt8> bigEndianSamples = ToPCM16(stereo);
    Swap16(bigEndianSamples);
    AudioClip source;
    source.SetData(kAudioFormatStereo16, kTestRate, (int)bigEndianSamples.size(), 0.18f, bigEndianSamples.data());
    AudioClip* read = LoadClip(WriteClip(source, true));
    ASSERT_NE(read, nullptr);
    AudioChannel voice;
    ASSERT_TRUE(voice.Open(read, false));
    voice.Play();
    const std::vector<float> out = MonoMix(RenderLoopback(frames + 1024));
    double correlation = 0.0;
    // A lag of at most 2 samples shows that the sound starts with the play call, and the high
    // correlation shows that the bytes were swapped back: samples in the wrong order would not
    // resemble the sweep.
    EXPECT_LE(BestLag(out, left, 32, (size_t)frames - 32, &correlation), 2);
    EXPECT_GT(correlation, 0.99);
    voice.Stop();
    UnpersistAndDeleteObject(read);
}

TEST_F(ClipLoopbackTest, DecompressOnLoadVorbisPlaysFromOneBuffer)
{
    const std::vector<float> sweep = MakeSweep(12000, kTestRate, 300.0f, 3000.0f);
    const std::vector<UInt8> ogg = EncodeOggVorbis(sweep, 1, kTestRate);
    AudioClip* clip = new AudioClip();
    // Set before the data is given, because the decoded samples are expected as soon as
    // SetOggVorbisData returns.
    clip->SetDecompressOnLoad(true);
    ASSERT_TRUE(clip->SetOggVorbisData(ogg.data(), (int)ogg.size()));
    // Decoded mono sound takes 2 bytes per sample: 12000 samples make 24000 bytes.
    EXPECT_EQ(clip->GetDecodedPCM().size(), sweep.size() * 2);
    AudioChannel voice;
    ASSERT_TRUE(voice.Open(clip, false));
    EXPECT_EQ(voice.GetKind(), kAudioChannelStaticBuffer);
    EXPECT_NE(clip->GetBuffer(), 0u);
    voice.Play();
    const std::vector<float> out = MonoMix(RenderLoopback(12000 + 1024));
    // The reference is the decoded sound, not the sweep, since Vorbis is lossy.
    const std::vector<float> decoded = FromPCM16(clip->GetDecodedPCM());
    double correlation = 0.0;
    EXPECT_LE(BestLag(out, decoded, 32, decoded.size() - 32, &correlation), 2);
    EXPECT_GT(correlation, 0.99);
    // Deleted while the voice is still open, on purpose: the clip has to close its voices as it
    // goes.
    UnpersistAndDeleteObject(clip);
    EXPECT_FALSE(voice.IsOpen());
}
