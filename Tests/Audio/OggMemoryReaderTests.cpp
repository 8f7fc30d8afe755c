/*
 * Tests decoding Ogg Vorbis from a block of memory, both through a reader that is opened, read and
 * rewound and through the functions that take a whole stream at once. Streams are encoded on the
 * spot from generated sounds, so lengths and sample counts are known exactly, while the lossy
 * samples are compared by correlation. The remaining tests damage, shorten or relabel such
 * streams, or call the reader's callbacks directly, to pin down the limits on positions, memory
 * and output.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include <cstdio>
#include <cstring>

#include "Runtime/Audio/OggMemoryReader.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Video/MovieTestEncoder.h"
#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
// Takes its length from the left channel, so the right one must be at least as long.
std::vector<float> Interleave(const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> out(left.size() * 2);
    for (size_t i = 0; i < left.size(); i++)
    {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return out;
}

std::vector<float> Channel(const std::vector<float>& interleaved, int channels, int channel)
{
    std::vector<float> out(interleaved.size() / (size_t)channels);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = interleaved[i * (size_t)channels + (size_t)channel];
    return out;
}
} // namespace

TEST(OggMemoryReader, DecodesWholeStreamsOfOneAndTwoChannels)
{
    const int frames = 52000;
    const std::vector<float> left = MakeSweep(frames, 22050, 200.0f, 3000.0f);
    // A different sound from the left one, so that swapped or mixed channels would fail the
    // correlation below.
    const std::vector<float> right = MakeSine(frames, 22050, 660.0f, 0.3f);
    struct Case
    {
        int channels;
        std::vector<float> samples;
        int format;
    };
    for (const Case& c : {Case{1, left, AL_FORMAT_MONO16}, Case{2, Interleave(left, right), AL_FORMAT_STEREO16}})
    {
        SCOPED_TRACE(c.channels);
        const std::vector<UInt8> ogg = EncodeOggVorbis(c.samples, c.channels, 22050);
        float length = 0.0f;
        int frequency = 0;
        ASSERT_TRUE(ReadOggVorbisInfo(ogg.data(), (int)ogg.size(), length, frequency));
        EXPECT_EQ(frequency, 22050);
        EXPECT_FLOAT_EQ(length, (float)frames / 22050.0f);

        std::vector<UInt8> pcm;
        int format = 0;
        frequency = 0;
        ASSERT_TRUE(DecodeOggVorbisFromMemory(ogg.data(), (int)ogg.size(), pcm, format, frequency));
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(frequency, 22050);
        // Two bytes per sample and channel: 104000 bytes for mono, 208000 for stereo. The size is
        // exact, so padding from the codec's blocks must not show up in the output.
        ASSERT_EQ(pcm.size(), (size_t)frames * 2 * (size_t)c.channels);
        const std::vector<float> decoded = FromPCM16(pcm);
        // Lossy, but the same sound in the same channel.
        for (int ch = 0; ch < c.channels; ch++)
        {
            const std::vector<float> want = Channel(c.samples, c.channels, ch);
            const std::vector<float> got = Channel(decoded, c.channels, ch);
            EXPECT_GT(Correlation(got.data(), want.data(), want.size()), 0.98) << "channel " << ch;
        }
    }
}

TEST(OggMemoryReader, WhatIsNotVorbisOpensNothing)
{
    const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSine(4000, 22050, 440.0f), 1, 22050);
    TestMovieSettings videoOnly;
    videoOnly.frames = {{100, 128, 128}, {120, 128, 128}};
    struct Case
    {
        const char* name;
        std::vector<UInt8> bytes;
    };
    // The truncated case keeps 60 bytes: a Vorbis stream's first page takes 58 of them, so the cut
    // falls inside the header of the second page.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"text", std::vector<UInt8>(400, 'x')},
        {"truncated headers", std::vector<UInt8>(ogg.begin(), ogg.begin() + 60)},
        {"Ogg without Vorbis", EncodeTestMovie(videoOnly)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Makes the empty case pass a null pointer for certain, since data() of an empty vector
        // may or may not be null.
        const UInt8* data = c.bytes.empty() ? nullptr : c.bytes.data();
        OggMemoryReader reader;
        EXPECT_FALSE(reader.Open(data, (int)c.bytes.size()));
        EXPECT_FALSE(reader.IsOpen());
        // Starts from values other than zero, as does the PCM buffer below, to show that a failure
        // resets the outputs and does not merely leave them alone.
        float length = 5.0f;
        int frequency = 5;
        EXPECT_FALSE(ReadOggVorbisInfo(data, (int)c.bytes.size(), length, frequency));
        EXPECT_EQ(length, 0.0f);
        EXPECT_EQ(frequency, 0);
        std::vector<UInt8> pcm(10, 1);
        int format = 0;
        EXPECT_FALSE(DecodeOggVorbisFromMemory(data, (int)c.bytes.size(), pcm, format, frequency));
        EXPECT_TRUE(pcm.empty());
    }
}

TEST(OggMemoryReader, DamageInTheMiddleEndsTheDecodeWithWhatCameBefore)
{
    const int frames = 88200;
    const std::vector<UInt8> good = EncodeOggVorbis(MakeSweep(frames, 44100, 100.0f, 4000.0f), 1, 44100);
    std::vector<UInt8> damaged = good;
    // A page after the headers fails its checksum: the decoder reports a hole there.
    for (size_t i = damaged.size() * 3 / 4; i < damaged.size() * 3 / 4 + 64; i++)
        damaged[i] ^= 0x5A;
    std::vector<UInt8> pcm;
    int format = 0, frequency = 0;
    EXPECT_FALSE(DecodeOggVorbisFromMemory(damaged.data(), (int)damaged.size(), pcm, format, frequency));
    EXPECT_GT(pcm.size(), 0u);
    // Less than the 176400 bytes of the full two seconds, and in the next check an even count, so
    // no sample is cut in half.
    EXPECT_LT(pcm.size(), (size_t)frames * 2);
    EXPECT_EQ(pcm.size() % 2, 0u);
}

TEST(OggMemoryReader, RewindStartsOverAtTheFirstSample)
{
    const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSweep(30000, 44100, 300.0f, 900.0f), 1, 44100);
    OggMemoryReader reader;
    ASSERT_TRUE(reader.Open(ogg.data(), (int)ogg.size()));
    // One read answers at most one decoded packet.
    auto readFully = [&reader](std::vector<char>& block) {
        size_t count = 0;
        // Reads until the block is full or a read returns zero or less; n starts at 1 merely to
        // have a value before the first read.
        int n = 1;
        while (count < block.size() && (n = reader.Read(block.data() + count, (int)(block.size() - count))) > 0)
            count += (size_t)n;
        return count;
    };
    // The 30000 mono samples make 60000 bytes. The sink has twice that room, so reading the
    // remaining 51808 bytes ends because the stream does, not because the buffer is full.
    std::vector<char> first(8192), again(8192), sink(60000 * 2);
    ASSERT_EQ(readFully(first), first.size());
    EXPECT_EQ(readFully(sink), 60000u - 8192u);
    EXPECT_EQ(reader.Read(sink.data(), 100), 0);
    reader.Rewind();
    ASSERT_EQ(readFully(again), again.size());
    EXPECT_EQ(first, again);
}

TEST(OggMemoryReader, CallbacksStayInsideTheBytes)
{
    const std::vector<UInt8> ogg = EncodeOggVorbis(MakeSine(8000, 22050, 440.0f), 1, 22050);
    const long size = (long)ogg.size();
    OggMemoryReader reader;
    ASSERT_TRUE(reader.Open(ogg.data(), (int)ogg.size()));
    struct Case
    {
        ogg_int64_t offset;
        int origin;
        int result;
        long position;
    };
    // The cases share one reader and run in order. Targets outside the bytes are clamped to the
    // start or the end and still succeed; the last case has an unknown origin, fails, and must
    // leave the position where the case before it put it, at the end.
    const Case cases[] = {
        {10, SEEK_SET, 0, 10},
        {-5, SEEK_SET, 0, 0},
        {size + 100, SEEK_SET, 0, size},
        // Far outside 32 bits: no wrap-around into the middle.
        {(ogg_int64_t)1 << 40, SEEK_SET, 0, size},
        {-((ogg_int64_t)1 << 40) + 3, SEEK_SET, 0, 0},
        {-20, SEEK_END, 0, size - 20},
        {-size - 10, SEEK_END, 0, 0},
        {50, SEEK_END, 0, size},
        {-3, 9, -1, size},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
        EXPECT_EQ(OggMemoryReader::SeekCallback(&reader, c.offset, c.origin), c.result);
        EXPECT_EQ(OggMemoryReader::TellCallback(&reader), c.position);
    }
    // Relative seeks from the end of the bytes and reads past it.
    EXPECT_EQ(OggMemoryReader::SeekCallback(&reader, 1000, SEEK_CUR), 0);
    EXPECT_EQ(OggMemoryReader::TellCallback(&reader), size);
    char buffer[64];
    EXPECT_EQ(OggMemoryReader::ReadCallback(buffer, 1, sizeof(buffer), &reader), 0u);
    EXPECT_EQ(OggMemoryReader::SeekCallback(&reader, -8, SEEK_CUR), 0);
    // 64 bytes are asked for as 16 items of 4, and 8 are left. The result counts bytes, so it is 8
    // and not the 2 items fread would report.
    EXPECT_EQ(OggMemoryReader::ReadCallback(buffer, 4, 16, &reader), 8u);
    EXPECT_EQ(std::memcmp(buffer, ogg.data() + size - 8, 8), 0);
}

TEST(OggMemoryReader, WholeDecodeReservationIsBounded)
{
    struct Case
    {
        int size;
        size_t reserve;
    };
    // The reservation is 12 times the input up to 64 MB: 5 MB gives 60 MB, while 6 MB would give
    // 72 and is capped. The largest int would overflow 32 bits if multiplied as an int, and a
    // negative size reserves nothing.
    const size_t bound = (size_t)64 << 20;
    for (const Case& c : {Case{-4, 0}, Case{0, 0}, Case{1000, 12000}, Case{5 << 20, (size_t)60 << 20},
                          Case{6 << 20, bound}, Case{0x7FFFFFFF, bound}})
        EXPECT_EQ(GetDecodeReservation(c.size), c.reserve) << c.size;
}

// A whole-stream decode holds no more than the stream declares (its last page's position) and
// one block: a stream whose last page says less than it holds stops there and fails. One of
// more channels than mono or stereo is not decoded at all.
TEST(OggMemoryReader, WholeDecodeStopsWhereTheStreamSaysItEnds)
{
    const int frames = 88200;
    const std::vector<UInt8> good = EncodeOggVorbis(MakeSweep(frames, 44100, 100.0f, 4000.0f), 1, 44100);
    // The last page, its granule position made 4410 (a tenth of a second), its checksum redone.
    size_t last = good.size();
    // Keeps the last match, leaving room for the 27 fixed bytes of a page header; if none is
    // found, last stays at the size and the assertion stops the test.
    for (size_t at = 0; at + 27 <= good.size(); at++)
        if (std::memcmp(&good[at], "OggS", 4) == 0)
            last = at;
    ASSERT_LT(last, good.size());
    auto declaring = [&](SInt64 granule) {
        std::vector<UInt8> bytes = good;
        // The granule position occupies bytes 6 to 13 of the page header.
        std::memcpy(&bytes[last + 6], &granule, 8);
        ogg_page page;
        page.header = &bytes[last];
        // Byte 26 holds the number of segments, and the segment table has one byte for each, so
        // the body starts 27 plus that many bytes in.
        page.header_len = 27 + bytes[last + 26];
        page.body = &bytes[last] + page.header_len;
        page.body_len = (long)(bytes.size() - last) - page.header_len;
        // Without a matching checksum the page would be rejected as damaged and its declared
        // length would not be tested.
        ogg_page_checksum_set(&page);
        return bytes;
    };
    const SInt64 declared = 4410;

    struct Case
    {
        const char* name;
        std::vector<UInt8> ogg;
        bool whole;
        size_t maxBytes;
    };
    std::vector<float> six;
    for (float sample : MakeSweep(4410, 44100, 100.0f, 4000.0f))
        six.insert(six.end(), 6, sample);
    // The shortened stream may yield its 4410 samples plus one block of 8192, the largest Vorbis
    // allows: 12602 samples or 25204 bytes, against 176400 for the stream as written.
    const Case cases[] = {
        {"as written", good, true, (size_t)frames * 2},
        {"last page says less", declaring(declared), false, (size_t)(declared + 8192) * 2},
        // Three days of sound: refused before anything is decoded.
        {"last page says more than a decode may hold", declaring((SInt64)44100 * 3600 * 72), false, 0},
        {"six channels", EncodeOggVorbis(six, 6, 44100), true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<UInt8> pcm;
        int format = -1, frequency = 0;
        EXPECT_EQ(DecodeOggVorbisFromMemory(c.ogg.data(), (int)c.ogg.size(), pcm, format, frequency), c.whole);
        EXPECT_LE(pcm.size(), c.maxBytes);
        EXPECT_EQ(frequency, 44100);
        // A whole result with a limit of zero bytes singles out the six-channel case, which
        // succeeds without a format or samples. The refused three-day stream still reports mono
        // and its rate.
        EXPECT_EQ(format, c.whole && c.maxBytes == 0 ? AL_NONE : AL_FORMAT_MONO16);
    }
}
