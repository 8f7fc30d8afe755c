/*
 * Builds an Ogg file in memory that interleaves a Theora video of flat frames with an optional
 * Vorbis sine tone. EncodeTestMovie writes the headers of both streams first, then for each frame
 * the sound up to that frame's end followed by the frame's own packets. Video pages come from a
 * local stream with serial 1, sound pages from a VorbisTestEncoder with serial 2, and both append
 * to the same byte vector. The order matters: the first page of either stream has to come before
 * any other page, and the headers before any data.
 */
#include "Tests/Video/MovieTestEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include "Tests/Video/VorbisTestEncoder.h"

namespace
{
// libogg keeps header and body in separate buffers that belong to the stream, so both are copied
// out before the next call on that stream can overwrite them.
void AppendPage(std::vector<UInt8>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Flushing forces out packets that do not fill a page, so nothing stays behind when pages of the
// other stream are written next.
void FlushStream(std::vector<UInt8>& out, ogg_stream_state& stream)
{
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) > 0)
        AppendPage(out, page);
}

// The info header packet copied into `patched` with a frame and picture of `size` each way
// declared: frame size in macroblocks (16 bits each) at 10, picture size (24 bits each) at 14.
void DeclarePictureSize(ogg_packet& packet, int size, std::vector<UInt8>& patched)
{
    // The packet's bytes belong to the encoder, so the change is made in a copy. `patched` has to
    // live until the packet has gone into the stream.
    patched.assign(packet.packet, packet.packet + packet.bytes);
    // Rounds up to whole macroblocks: a size of 5000 gives 5015 / 16 = 313.
    const int blocks = (size + 15) / 16;
    // Both dimensions, high byte first: 5000 gives the block bytes 1, 57 and the size bytes 0, 19,
    // 136. The ten bytes fill offsets 10 to 19, which the caller's length check covers.
    const UInt8 header[] = {(UInt8)(blocks >> 8), (UInt8)blocks,       (UInt8)(blocks >> 8), (UInt8)blocks,
                            (UInt8)(size >> 16),  (UInt8)(size >> 8),   (UInt8)size,          (UInt8)(size >> 16),
                            (UInt8)(size >> 8),   (UInt8)size};
    std::memcpy(patched.data() + 10, header, sizeof(header));
    packet.packet = patched.data();
}
} // namespace

std::vector<UInt8> EncodeTestMovie(const TestMovieSettings& settings)
{
    std::vector<UInt8> out;
    // Theora frames consist of whole macroblocks, so a width of 50 becomes (50 + 15) & ~15 = 64,
    // while 48 stays 48. The picture size keeps the requested values.
    const int frameWidth = (settings.width + 15) & ~15;
    const int frameHeight = (settings.height + 15) & ~15;

    th_info info;
    th_info_init(&info);
    info.frame_width = (ogg_uint32_t)frameWidth;
    info.frame_height = (ogg_uint32_t)frameHeight;
    info.pic_width = (ogg_uint32_t)settings.width;
    info.pic_height = (ogg_uint32_t)settings.height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = (ogg_uint32_t)settings.fps;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = settings.chroma == 444 ? TH_PF_444 : settings.chroma == 422 ? TH_PF_422 : TH_PF_420;
    // 422 halves the width, 420 both directions: a 64 x 48 frame has chroma planes of 32 x 48 or
    // 32 x 24.
    const int chromaWidth = settings.chroma == 444 ? frameWidth : frameWidth / 2;
    const int chromaHeight = settings.chroma == 420 ? frameHeight / 2 : frameHeight;
    // A bitrate of 0 leaves the rate to the quality, and 63 is the top of its scale, which keeps
    // decoded colours close to the given ones.
    info.target_bitrate = 0;
    info.quality = 63;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_comment comment;
    th_comment_init(&comment);
    if (!settings.duration.empty())
    {
        char key[] = "DURATION";
        std::vector<char> value(settings.duration.begin(), settings.duration.end());
        value.push_back('\0');
        th_comment_add_tag(&comment, key, value.data());
    }

    ogg_stream_state video;
    ogg_stream_init(&video, 1);
    ogg_packet packet;
    bool first = true;
    std::vector<UInt8> patched;
    // Each call yields one header packet, 0 meaning that none is left. The info header comes
    // first, so that is the one to patch.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
    {
        if (first && settings.declaredPictureSize > 0 && packet.bytes >= 22)
            DeclarePictureSize(packet, settings.declaredPictureSize, patched);
        // The stream copies the packet's bytes, so the encoder may reuse its buffer for the next
        // header.
        ogg_stream_packetin(&video, &packet);
        if (first)
            FlushStream(out, video); // the stream's first page stands alone
        first = false;
    }

    const bool audio = settings.audioChannels > 0;
    std::unique_ptr<VorbisTestEncoder> sound;
    if (audio)
    {
        sound.reset(new VorbisTestEncoder(settings.audioChannels, settings.audioRate, 0.3f, 2));
        sound->WriteFirstHeaderPage(out);
    }
    // Every beginning page first, then the remaining headers.
    FlushStream(out, video);
    if (audio)
        sound->WriteRemainingHeaders(out);

    const long totalSamples = audio ? (long)(settings.audioSeconds * (float)settings.audioRate) : 0;
    long samplesDone = 0;
    std::vector<float> tone;
    // Appends the tone from samplesDone up to `until`. The sine is computed from the sample's
    // index in the whole movie, so it runs on without a jump between calls. With `end` set the
    // sound stream is closed even if no samples remain.
    auto encodeAudioUntil = [&](long until, bool end) {
        if (!audio)
            return;
        tone.clear();
        for (long i = samplesDone; i < until; i++)
        {
            const float s = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * (float)i / (float)settings.audioRate);
            tone.insert(tone.end(), (size_t)settings.audioChannels, s);
        }
        sound->Encode(tone.data(), until - samplesDone, end, out);
        samplesDone = std::max(samplesDone, until);
    };

    std::vector<UInt8> planeY((size_t)frameWidth * frameHeight), planeCb((size_t)chromaWidth * chromaHeight),
        planeCr((size_t)chromaWidth * chromaHeight);
    const int frames = (int)settings.frames.size();
    for (int f = 0; f < frames; f++)
    {
        const TestYCbCr& c = settings.frames[(size_t)f];
        // The planes are reused for every frame and filled to the padded size. memset keeps the
        // low 8 bits, so values belong in 0..255.
        std::memset(planeY.data(), c.y, planeY.size());
        std::memset(planeCb.data(), c.cb, planeCb.size());
        std::memset(planeCr.data(), c.cr, planeCr.size());
        th_ycbcr_buffer buffer;
        buffer[0] = {frameWidth, frameHeight, frameWidth, planeY.data()};
        buffer[1] = {chromaWidth, chromaHeight, chromaWidth, planeCb.data()};
        buffer[2] = {chromaWidth, chromaHeight, chromaWidth, planeCr.data()};
        th_encode_ycbcr_in(encoder, buffer);
        // Sound up to the end of this frame goes before it.
        const long until = frames > 0 ? totalSamples * (f + 1) / frames : totalSamples;
        encodeAudioUntil(until, f + 1 == frames);
        // The encoder's packets are drained before the next frame goes in; the flag on the last
        // frame marks the end of the stream.
        while (th_encode_packetout(encoder, f + 1 == frames, &packet) > 0)
            ogg_stream_packetin(&video, &packet);
        FlushStream(out, video);
    }
    // Without frames the loop never ran, so the whole tone is written and its stream ended here.
    if (frames == 0)
        encodeAudioUntil(totalSamples, true);

    ogg_stream_clear(&video);
    th_comment_clear(&comment);
    th_info_clear(&info);
    th_encode_free(encoder);
    return out;
}
