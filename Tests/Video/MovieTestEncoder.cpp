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
void AppendPage(std::vector<UInt8>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

void FlushStream(std::vector<UInt8>& out, ogg_stream_state& stream)
{
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) > 0)
        AppendPage(out, page);
}
} // namespace

std::vector<UInt8> EncodeTestMovie(const TestMovieSpec& spec)
{
    std::vector<UInt8> out;
    const int frameWidth = (spec.width + 15) & ~15;
    const int frameHeight = (spec.height + 15) & ~15;

    th_info info;
    th_info_init(&info);
    info.frame_width = (ogg_uint32_t)frameWidth;
    info.frame_height = (ogg_uint32_t)frameHeight;
    info.pic_width = (ogg_uint32_t)spec.width;
    info.pic_height = (ogg_uint32_t)spec.height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = (ogg_uint32_t)spec.fps;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.target_bitrate = 0;
    info.quality = 63;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_comment comment;
    th_comment_init(&comment);
    if (!spec.duration.empty())
    {
        char key[] = "DURATION";
        std::vector<char> value(spec.duration.begin(), spec.duration.end());
        value.push_back('\0');
        th_comment_add_tag(&comment, key, value.data());
    }

    ogg_stream_state video;
    ogg_stream_init(&video, 1);
    ogg_packet packet;
    bool first = true;
    std::vector<UInt8> patched;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
    {
        if (first && spec.declaredPictureSize > 0 && packet.bytes >= 22)
        {
            // Frame size in macroblocks (16 bits each) at 10, picture size (24 bits each) at 14.
            patched.assign(packet.packet, packet.packet + packet.bytes);
            const int blocks = (spec.declaredPictureSize + 15) / 16;
            const int size = spec.declaredPictureSize;
            const UInt8 header[] = {(UInt8)(blocks >> 8), (UInt8)blocks, (UInt8)(blocks >> 8), (UInt8)blocks,
                                    (UInt8)(size >> 16), (UInt8)(size >> 8), (UInt8)size,
                                    (UInt8)(size >> 16), (UInt8)(size >> 8), (UInt8)size};
            std::memcpy(patched.data() + 10, header, sizeof(header));
            packet.packet = patched.data();
        }
        ogg_stream_packetin(&video, &packet);
        if (first)
            FlushStream(out, video); // the stream's first page stands alone
        first = false;
    }

    const bool audio = spec.audioChannels > 0;
    std::unique_ptr<VorbisTestEncoder> sound;
    if (audio)
    {
        sound.reset(new VorbisTestEncoder(spec.audioChannels, spec.audioRate, 0.3f, 2));
        sound->WriteFirstHeaderPage(out);
    }
    // Every beginning page first, then the remaining headers.
    FlushStream(out, video);
    if (audio)
        sound->WriteRemainingHeaders(out);

    const long totalSamples = audio ? (long)(spec.audioSeconds * (float)spec.audioRate) : 0;
    long samplesDone = 0;
    std::vector<float> tone;
    auto encodeAudioUntil = [&](long until, bool end) {
        if (!audio)
            return;
        tone.clear();
        for (long i = samplesDone; i < until; i++)
        {
            const float s = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * (float)i / (float)spec.audioRate);
            tone.insert(tone.end(), (size_t)spec.audioChannels, s);
        }
        sound->Encode(tone.data(), until - samplesDone, end, out);
        samplesDone = std::max(samplesDone, until);
    };

    std::vector<UInt8> planeY((size_t)frameWidth * frameHeight), planeCb((size_t)frameWidth * frameHeight / 4),
        planeCr((size_t)frameWidth * frameHeight / 4);
    const int frames = (int)spec.frames.size();
    for (int f = 0; f < frames; f++)
    {
        const TestYCbCr& c = spec.frames[(size_t)f];
        std::memset(planeY.data(), c.y, planeY.size());
        std::memset(planeCb.data(), c.cb, planeCb.size());
        std::memset(planeCr.data(), c.cr, planeCr.size());
        th_ycbcr_buffer buffer;
        buffer[0] = {frameWidth, frameHeight, frameWidth, planeY.data()};
        buffer[1] = {frameWidth / 2, frameHeight / 2, frameWidth / 2, planeCb.data()};
        buffer[2] = {frameWidth / 2, frameHeight / 2, frameWidth / 2, planeCr.data()};
        th_encode_ycbcr_in(encoder, buffer);
        // Sound up to the end of this frame goes before it.
        const long until = frames > 0 ? totalSamples * (f + 1) / frames : totalSamples;
        encodeAudioUntil(until, f + 1 == frames);
        while (th_encode_packetout(encoder, f + 1 == frames, &packet) > 0)
            ogg_stream_packetin(&video, &packet);
        FlushStream(out, video);
    }
    if (frames == 0)
        encodeAudioUntil(totalSamples, true);

    ogg_stream_clear(&video);
    th_comment_clear(&comment);
    th_info_clear(&info);
    th_encode_free(encoder);
    return out;
}
