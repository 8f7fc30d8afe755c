#pragma once
// Ogg Vorbis streams made while the tests run from samples the test chooses, with the
// library's own encoder: alone (sound clips) or page by page beside another stream (movies).
#include <string>
#include <utility>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "Runtime/Utilities/BasicTypes.h"

class VorbisTestEncoder
{
public:
    // Quality from -0.1 to 1 (variable bit rate). Comments are (key, value) pairs.
    VorbisTestEncoder(int channels, int rate, float quality, int serial,
                      const std::vector<std::pair<std::string, std::string>>& comments = {});
    ~VorbisTestEncoder();
    VorbisTestEncoder(const VorbisTestEncoder&) = delete;
    VorbisTestEncoder& operator=(const VorbisTestEncoder&) = delete;

    // The stream's beginning page (its own page, as Ogg asks of every stream's first).
    void WriteFirstHeaderPage(std::vector<UInt8>& out);
    // The comment and setup headers.
    void WriteRemainingHeaders(std::vector<UInt8>& out);
    // Encodes frames of channel-interleaved samples (-1..1) and writes the pages they complete;
    // `last` ends the stream.
    void Encode(const float* interleaved, long frames, bool last, std::vector<UInt8>& out);

private:
    int m_Channels;
    ogg_stream_state m_Stream;
    vorbis_info m_Info;
    vorbis_comment m_Comment;
    vorbis_dsp_state m_Dsp;
    vorbis_block m_Block;
    ogg_packet m_Headers[3];
};

// A whole Ogg Vorbis file of the samples.
std::vector<UInt8> EncodeOggVorbis(const std::vector<float>& interleaved, int channels, int rate,
                                   float quality = 0.4f,
                                   const std::vector<std::pair<std::string, std::string>>& comments = {});
