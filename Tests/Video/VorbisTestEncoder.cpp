/*
 * Encodes float samples into Ogg Vorbis pages appended to a caller's byte vector. The constructor
 * sets up the libvorbis states and produces three header packets, which wait in the object until
 * they are written. Calls have to follow an order: the first header page, the remaining headers,
 * then Encode as often as needed with `last` set on the final call. EncodeOggVorbis runs that
 * sequence for a file of its own, while a caller mixing streams can put other pages between the
 * steps.
 */
#include "Tests/Video/VorbisTestEncoder.h"

#include <algorithm>

#include <vorbis/vorbisenc.h>

namespace
{
void AppendPages(std::vector<UInt8>& out, ogg_stream_state& stream, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) > 0 : ogg_stream_pageout(&stream, &page) > 0)
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}
} // namespace

VorbisTestEncoder::VorbisTestEncoder(int channels, int rate, float quality, int serial,
                                     const std::vector<std::pair<std::string, std::string>>& comments)
    : m_Channels(channels)
{
    ogg_stream_init(&m_Stream, serial);
    vorbis_info_init(&m_Info);
    vorbis_encode_init_vbr(&m_Info, channels, rate, quality);
    vorbis_comment_init(&m_Comment);
    for (const auto& comment : comments)
        vorbis_comment_add_tag(&m_Comment, comment.first.c_str(), comment.second.c_str());
    vorbis_analysis_init(&m_Dsp, &m_Info);
    vorbis_block_init(&m_Dsp, &m_Block);
    // The header packets point into memory held by m_Dsp, so they stay usable until it is cleared.
    vorbis_analysis_headerout(&m_Dsp, &m_Comment, &m_Headers[0], &m_Headers[1], &m_Headers[2]);
}

VorbisTestEncoder::~VorbisTestEncoder()
{
    // The block is cleared before the dsp state it was made from, and the info after the dsp state
    // that refers to it.
    ogg_stream_clear(&m_Stream);
    vorbis_block_clear(&m_Block);
    vorbis_dsp_clear(&m_Dsp);
    vorbis_comment_clear(&m_Comment);
    vorbis_info_clear(&m_Info);
}

void VorbisTestEncoder::WriteFirstHeaderPage(std::vector<UInt8>& out)
{
    ogg_stream_packetin(&m_Stream, &m_Headers[0]);
    AppendPages(out, m_Stream, true);
}

void VorbisTestEncoder::WriteRemainingHeaders(std::vector<UInt8>& out)
{
    // Flushing after both headers makes the sound data start on a fresh page, as Vorbis in Ogg
    // requires.
    ogg_stream_packetin(&m_Stream, &m_Headers[1]);
    ogg_stream_packetin(&m_Stream, &m_Headers[2]);
    AppendPages(out, m_Stream, true);
}

void VorbisTestEncoder::Encode(const float* interleaved, long frames, bool last, std::vector<UInt8>& out)
{
    for (long done = 0; done < frames;)
    {
        const int n = (int)std::min<long>(1024, frames - done);
        float** buffer = vorbis_analysis_buffer(&m_Dsp, n);
        // libvorbis wants one array per channel: in stereo, frame 3 of channel 1 is read from
        // index 3 * 2 + 1 = 7.
        for (int i = 0; i < n; i++)
            for (int c = 0; c < m_Channels; c++)
                buffer[c][i] = interleaved[(done + i) * m_Channels + c];
        vorbis_analysis_wrote(&m_Dsp, n);
        done += n;
    }
    // Writing 0 samples tells libvorbis that the input has ended, so it releases the remaining
    // blocks and marks the final packet. No samples may follow.
    if (last)
        vorbis_analysis_wrote(&m_Dsp, 0);
    // Blocks appear once enough samples are buffered; a short call may yield none, and its samples
    // then wait for the next call.
    while (vorbis_analysis_blockout(&m_Dsp, &m_Block) == 1)
    {
        vorbis_analysis(&m_Block, nullptr);
        vorbis_bitrate_addblock(&m_Block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&m_Dsp, &packet))
            ogg_stream_packetin(&m_Stream, &packet);
    }
    AppendPages(out, m_Stream, true);
}

std::vector<UInt8> EncodeOggVorbis(const std::vector<float>& interleaved, int channels, int rate, float quality,
                                   const std::vector<std::pair<std::string, std::string>>& comments)
{
    std::vector<UInt8> out;
    VorbisTestEncoder encoder(channels, rate, quality, 1, comments);
    encoder.WriteFirstHeaderPage(out);
    encoder.WriteRemainingHeaders(out);
    // Pages of about 4096 frames each, as a streaming encoder writes them.
    const long frames = (long)(interleaved.size() / (size_t)channels);
    const long chunk = 4096;
    // 10000 frames go out as 4096, 4096 and 1808, the third with `last` set because 8192 + 4096 >=
    // 10000. The test for 0 lets empty input run once too, so its stream is still ended.
    for (long at = 0; at < frames || at == 0; at += chunk)
    {
        const long n = std::min(chunk, frames - at);
        encoder.Encode(interleaved.data() + at * channels, n, at + chunk >= frames, out);
        if (frames == 0)
            break;
    }
    return out;
}
