/*
 * Turns Ogg bytes into timed video frames and blocks of 16-bit sound. Loading parses the stream
 * headers and starts the decoders. After that, UpdateAllMovies drives UpdateMovie, whose Update
 * step reads blocks of data, splits them into pages, queues the pages on the Theora and Vorbis
 * streams and decodes from there. A decoded frame waits until the movie clock reaches its time;
 * the clock follows the sound while a sink takes it and real time otherwise. With a download
 * source, the data pointer is valid only between locking and unlocking the source, so it is
 * fetched again for each update, while the read position is kept as an offset.
 */
#include "Runtime/Video/MoviePlayback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RealtimeClock.h"

namespace
{
// Data enters the demuxer in blocks of at most this many bytes.
constexpr int kReadBlockSize = 4096;
// An encoded frame is the picture rounded up to 16 plus an offset of at most 255.
constexpr UInt32 kMaxMovieFrameSize = kMaxMovieSize + 256;

// Every playback, in registration order. A playback destroyed during a walk leaves a null
// that the walk skips and removes when it ends.
std::vector<MoviePlayback*>& Movies()
{
    // Built on first use, so a playback constructed during static initialisation still finds a
    // list to register in.
    static std::vector<MoviePlayback*> movies;
    return movies;
}
// Depth of the UpdateAllMovies calls now running. It is a count rather than a flag so that a
// nested walk does not compact the list while an outer one still indexes it.
int s_MovieWalks = 0;

// Gives Rewind its start time, from the time manager if there is one. GetMovieTime reads the
// real-time clock instead, and re-anchors the start time when the two do not agree.
double FrameStartTime()
{
    TimeManager* time = static_cast<TimeManager*>(GetManagerByIndexIfPresent(ManagerTable::kTimeManager));
    return time != nullptr ? time->GetCurTime() : GetRealtimeSinceStartup();
}

// Scales by 32767, clamps and rounds halves away from zero: 0.5 gives 16383.5 and becomes 16384,
// -0.5 becomes -16384. Decoded Vorbis samples can exceed 1.0, hence the clamps: 1.2 becomes 32767,
// where the bare cast would overflow.
SInt16 ToPCM16(float sample)
{
    float v = sample * 32767.0f;
    // NaN lands on the upper bound.
    if (!(v < 32767.0f))
        return 32767;
    if (v < -32768.0f)
        return -32768;
    return (SInt16)(v >= 0.0f ? (int)(v + 0.5f) : -(int)(0.5f - v));
}

// Keeps the current value when the comment is absent or does not start with a number. Text after
// the number is ignored, so "12.5 s" reads as 12.5.
float ReadDuration(const char* text, float current)
{
    float duration = 0.0f;
    if (text != nullptr && std::sscanf(text, "%f", &duration) == 1)
        return duration;
    return current;
}

// A movie that lags decodes its late frames without showing them; this many at most in one
// update, the last of them then shown, so a stream of tiny frames at a huge rate costs each
// update a bounded amount of decoding instead of the whole file.
const int kMaxFramesDecodedPerUpdate = 16;

// Whether the first packet of a stream announces Theora, whatever the rest of it holds.
bool IsTheoraIdentification(const ogg_packet& packet)
{
    // The length test comes first, so the comparison of bytes 1 to 6 stays inside a short packet.
    return packet.bytes >= 7 && packet.packet[0] == 0x80 && std::memcmp(packet.packet + 1, "theora", 6) == 0;
}

// The decoder's frame and picture must be what a movie texture can hold: the picture
// inside the frame, both within the size limit, a known chroma layout, a frame rate.
bool TheoraInfoAcceptable(const th_info& info)
{
    // The limit here is 4096 + 256 = 4352, above the picture limit, because the encoded frame
    // includes padding around the picture.
    if (info.frame_width == 0 || info.frame_height == 0 || info.frame_width > kMaxMovieFrameSize ||
        info.frame_height > kMaxMovieFrameSize)
        return false;
    if (info.pic_width == 0 || info.pic_height == 0 || info.pic_width > (UInt32)kMaxMovieSize ||
        info.pic_height > (UInt32)kMaxMovieSize)
        return false;
    // The sums are made in 64 bits: in 32 bits a huge offset plus the width could wrap to a small
    // number and pass the test.
    if ((UInt64)info.pic_x + info.pic_width > info.frame_width ||
        (UInt64)info.pic_y + info.pic_height > info.frame_height)
        return false;
    // The frame rate turns granule positions into seconds, so a zero in either half would leave
    // frames without a usable time.
    return info.pixel_fmt != TH_PF_RSVD && info.fps_numerator != 0 && info.fps_denominator != 0;
}
} // namespace

// Puts the library records into a state that Free and the destructor can clear even when no movie
// is ever loaded.
MoviePlayback::MoviePlayback()
{
    ogg_sync_init(&m_Sync);
    th_info_init(&m_TheoraInfo);
    th_comment_init(&m_TheoraComment);
    vorbis_info_init(&m_VorbisInfo);
    vorbis_comment_init(&m_VorbisComment);
    // These records get real contents only when a stream or decoder starts; until then the header
    // counts and m_VorbisDspReady keep them from being cleared or used.
    std::memset(&m_Page, 0, sizeof(m_Page));
    std::memset(&m_TheoraStream, 0, sizeof(m_TheoraStream));
    std::memset(&m_VorbisStream, 0, sizeof(m_VorbisStream));
    std::memset(&m_VorbisDsp, 0, sizeof(m_VorbisDsp));
    std::memset(&m_VorbisBlock, 0, sizeof(m_VorbisBlock));
    // The size constant is in bytes and the vector holds 16-bit samples: 16384 bytes are 8192
    // samples.
    m_AudioBuffer.resize(kAudioBufferSize / 2);
    // The colour tables are built once, before the first frame.
    UInt8 r, g, b;
    ConvertMoviePixel(16, 128, 128, r, g, b);
    Movies().push_back(this);
}

// Free leaves the info and comment records initialised again for another load, so they still need
// a last clear after it.
MoviePlayback::~MoviePlayback()
{
    Free();
    ogg_sync_clear(&m_Sync);
    th_info_clear(&m_TheoraInfo);
    th_comment_clear(&m_TheoraComment);
    vorbis_info_clear(&m_VorbisInfo);
    vorbis_comment_clear(&m_VorbisComment);
    std::vector<MoviePlayback*>& movies = Movies();
    auto it = std::find(movies.begin(), movies.end(), this);
    if (it != movies.end())
    {
        // Erasing during a walk would shift the later entries down by one, and the walk's index
        // would then skip a movie.
        if (s_MovieWalks > 0)
            *it = nullptr;
        else
            movies.erase(it);
    }
}

// Releases the decoding state of the parsed movie and returns to the freshly made state.
void MoviePlayback::Free()
{
    if (m_VorbisHeaders)
    {
        ogg_stream_clear(&m_VorbisStream);
        m_VorbisHeaders = 0;
    }
    // The block and the synthesis state go before the vorbis_info they were set up from, because
    // clearing the synthesis state still reads that info.
    if (m_VorbisDspReady)
    {
        vorbis_block_clear(&m_VorbisBlock);
        vorbis_dsp_clear(&m_VorbisDsp);
        m_VorbisDspReady = false;
    }
    vorbis_comment_clear(&m_VorbisComment);
    vorbis_info_clear(&m_VorbisInfo);
    vorbis_info_init(&m_VorbisInfo);
    vorbis_comment_init(&m_VorbisComment);
    if (m_TheoraHeaders)
    {
        ogg_stream_clear(&m_TheoraStream);
        m_TheoraHeaders = 0;
    }
    if (m_TheoraDecoder != nullptr)
    {
        th_decode_free(m_TheoraDecoder);
        m_TheoraDecoder = nullptr;
    }
    if (m_TheoraSetup != nullptr)
    {
        th_setup_free(m_TheoraSetup);
        m_TheoraSetup = nullptr;
    }
    th_comment_clear(&m_TheoraComment);
    th_info_clear(&m_TheoraInfo);
    th_info_init(&m_TheoraInfo);
    th_comment_init(&m_TheoraComment);
    // Drops the buffered bytes but keeps the sync state usable for the next load.
    ogg_sync_reset(&m_Sync);
    // The source, frame target, sink, loop flag and playing flag are not touched here, so they
    // carry over to the next load.
    m_Loaded = false;
    m_Started = false;
    m_FrameWaiting = false;
    m_AudioFill = 0;
    m_AudioFull = false;
    m_AudioGranule = -1;
    m_EndOfMovie = false;
    m_Duration = -1.0f;
    m_Data = nullptr;
    m_DataSize = 0;
    m_ReadPosition = 0;
}

// Copies the next block into the demuxer and returns its size, or 0 when the data is used up or no
// buffer can be had. With 10000 bytes the calls return 4096, 4096, 1808 and then 0.
int MoviePlayback::ReadData()
{
    if (m_Data == nullptr || m_ReadPosition >= m_DataSize)
        return 0;
    const size_t count = std::min((size_t)kReadBlockSize, m_DataSize - m_ReadPosition);
    char* buffer = ogg_sync_buffer(&m_Sync, (long)count);
    if (buffer == nullptr)
        return 0;
    std::memcpy(buffer, m_Data + m_ReadPosition, count);
    // The demuxer counts the copied bytes only after this call, which must report no more than was
    // requested from ogg_sync_buffer.
    ogg_sync_wrote(&m_Sync, (long)count);
    m_ReadPosition += count;
    return (int)count;
}

// Offers the page to both streams without looking at its owner: ogg_stream_pagein refuses a page
// whose serial number is not the stream's own. A nonzero header count means that the stream state
// exists.
void MoviePlayback::QueuePage(ogg_page* page)
{
    if (m_TheoraHeaders)
        ogg_stream_pagein(&m_TheoraStream, page);
    if (m_VorbisHeaders)
        ogg_stream_pagein(&m_VorbisStream, page);
}

bool MoviePlayback::LoadMovieData(const UInt8* data, size_t size)
{
    // Without this, UpdateMovie would replace the given memory with the old download's bytes.
    m_Source.reset();
    return ParseHeaders(data, size);
}

bool MoviePlayback::LoadMovieData(std::shared_ptr<MovieDataSource> source)
{
    if (source != m_Source)
        m_Source = std::move(source);
    if (!m_Source)
        return false;
    // A download that has ended holds its whole file: one shorter than the start of a stream
    // is complete, not early. Asked before the size, which cannot grow after it.
    const bool whole = m_Source->IsDone();
    // The lock covers the size, the pointer and the whole parse, so that all of them refer to the
    // same bytes.
    m_Source->LockPartialData();
    const size_t size = m_Source->GetSizeNoWait();
    bool loaded = false;
    // An unfinished download of 16383 bytes is still too early, and one of 16384 is parsed. A
    // finished one needs just one byte.
    if (size > kMinStreamBytes || (whole && size > 0))
        loaded = ParseHeaders(m_Source->GetDataNoWait(), size);
    // The download may move its bytes once the lock is gone.
    m_Data = nullptr;
    m_Source->UnlockPartialData();
    return loaded;
}

// Leaves either a loaded movie or an empty state: each failing path goes through Free, so no
// half-parsed stream remains for UpdateMovie to find.
bool MoviePlayback::ParseHeaders(const UInt8* data, size_t size)
{
    if (data == nullptr)
    {
        ReportLogEntry("LoadMoveData got NULL!", 0, "Runtime/Graphics/MoviePlayback", 193, kLogError);
        Free();
        return false;
    }
    Free();
    // Set after Free, which clears these same fields.
    m_Data = data;
    m_DataSize = size;
    m_ReadPosition = 0;
    m_VideoDamageReported = false;

    FindStreams();
    if (!m_TheoraHeaders && !m_VorbisHeaders)
    {
        // Not a movie: no stream of either codec begins in the data.
        std::fputs("End of file while searching for codec headers.\n", stderr);
        Free();
        return false;
    }
    if (!ReadRemainingHeaders() || !StartDecoders())
    {
        Free();
        return false;
    }
    // Pages read along with the headers hold the first frames and sound; a short movie may
    // have no bytes left to read at all.
    while (ogg_sync_pageout(&m_Sync, &m_Page) > 0)
        QueuePage(&m_Page);
    // A target set for another movie size may no longer fit.
    if (m_Target.pixels != nullptr && (m_Target.width < GetMovieWidth() || m_Target.height < GetMovieHeight()))
        m_Target = MovieFrameTarget();
    m_Loaded = true;
    return true;
}

void MoviePlayback::ResetTheoraHeaders()
{
    th_comment_clear(&m_TheoraComment);
    th_info_clear(&m_TheoraInfo);
    th_info_init(&m_TheoraInfo);
    th_comment_init(&m_TheoraComment);
}

void MoviePlayback::ResetVorbisHeaders()
{
    vorbis_comment_clear(&m_VorbisComment);
    vorbis_info_clear(&m_VorbisInfo);
    vorbis_info_init(&m_VorbisInfo);
    vorbis_comment_init(&m_VorbisComment);
}

void MoviePlayback::FindStreams()
{
    // Pages that start streams: the first Theora and the first Vorbis stream are kept.
    ogg_packet packet;
    // Ogg puts the first pages of all streams ahead of any other page, so the first page without
    // the beginning flag ends the search.
    bool beginning = true;
    bool damagedVideo = false;
    bool damagedBeginning = false;
    while (beginning)
    {
        if (ReadData() == 0)
            break;
        for (;;)
        {
            const int pageResult = ogg_sync_pageout(&m_Sync, &m_Page);
            if (pageResult < 0)
            {
                // Bytes skipped: a page whose checksum failed, or data that is no page.
                damagedBeginning = true;
                // A negative result means that bytes were skipped to regain a page boundary; a
                // good page may follow in the same buffer, so the search goes on.
                continue;
            }
            if (pageResult == 0)
                break;
            if (!ogg_page_bos(&m_Page))
            {
                // This page already carries later packets, often the remaining headers. It has
                // been taken out of the demuxer, so it must be queued here or its contents are
                // lost.
                QueuePage(&m_Page);
                beginning = false;
                break;
            }
            ogg_stream_state test;
            // A trial stream under the page's own serial number, needed to get at the first packet
            // before knowing which codec it belongs to.
            if (ogg_stream_init(&test, ogg_page_serialno(&m_Page)) != 0)
                continue;
            ogg_stream_pagein(&test, &m_Page);
            const bool havePacket = ogg_stream_packetout(&test, &packet) > 0;
            if (havePacket && !m_TheoraHeaders &&
                th_decode_headerin(&m_TheoraInfo, &m_TheoraComment, &m_TheoraSetup, &packet) > 0)
            {
                // The copy takes over the buffers that the trial stream allocated, which is why it
                // is not cleared on this path. Clearing it would free memory that the member now
                // uses.
                std::memcpy(&m_TheoraStream, &test, sizeof(test));
                m_TheoraHeaders = 1;
            }
            else if (havePacket && !m_VorbisHeaders &&
                     vorbis_synthesis_headerin(&m_VorbisInfo, &m_VorbisComment, &packet) >= 0)
            {
                std::memcpy(&m_VorbisStream, &test, sizeof(test));
                m_VorbisHeaders = 1;
            }
            else
            {
                // Must run before the trial stream is cleared, since the packet points into that
                // stream's memory.
                if (havePacket && !m_TheoraHeaders && IsTheoraIdentification(packet))
                    damagedVideo = true;
                ogg_stream_clear(&test);
                // A rejected header may have filled part of the records.
                if (!m_TheoraHeaders)
                    ResetTheoraHeaders();
                if (!m_VorbisHeaders)
                    ResetVorbisHeaders();
            }
        }
    }
    // The sound may still play: the picture's loss is said, not left to be noticed.
    if (damagedVideo && !m_TheoraHeaders)
        ConsolePrintf("The movie's video stream is damaged: its first header cannot be read, so the movie has no "
                      "picture.\n");
    else if (damagedBeginning && !m_TheoraHeaders && m_VorbisHeaders)
        ConsolePrintf("The movie's data is damaged where its streams begin: it plays without a picture.\n");
}

// Brings each stream found from one header packet to the three that both codecs require. The inner
// loops stop at three, which leaves the first data packets queued for Update.
bool MoviePlayback::ReadRemainingHeaders()
{
    ogg_packet packet;
    while ((m_TheoraHeaders && m_TheoraHeaders < 3) || (m_VorbisHeaders && m_VorbisHeaders < 3))
    {
        while (m_TheoraHeaders && m_TheoraHeaders < 3)
        {
            // Zero means that the stream needs another page, while a negative result means a gap
            // in the data, which a header cannot survive.
            const int result = ogg_stream_packetout(&m_TheoraStream, &packet);
            if (result == 0)
                break;
            // A result of 0 from th_decode_headerin also fails: it means that video data was met
            // before all the headers had been read.
            if (result < 0 || th_decode_headerin(&m_TheoraInfo, &m_TheoraComment, &m_TheoraSetup, &packet) <= 0)
            {
                ConsolePrintf("Error parsing Theora stream headers; corrupt stream?\n");
                return false;
            }
            m_TheoraHeaders++;
        }
        while (m_VorbisHeaders && m_VorbisHeaders < 3)
        {
            const int result = ogg_stream_packetout(&m_VorbisStream, &packet);
            if (result == 0)
                break;
            if (result < 0 || vorbis_synthesis_headerin(&m_VorbisInfo, &m_VorbisComment, &packet) != 0)
            {
                ConsolePrintf("Error parsing Vorbis stream headers; corrupt stream?\n");
                return false;
            }
            m_VorbisHeaders++;
        }
        if ((!m_TheoraHeaders || m_TheoraHeaders == 3) && (!m_VorbisHeaders || m_VorbisHeaders == 3))
            break;
        // Pages already buffered are used up before more bytes are read.
        if (ogg_sync_pageout(&m_Sync, &m_Page) > 0)
            QueuePage(&m_Page);
        else if (ReadData() == 0)
        {
            std::fputs("End of file while searching for codec headers.\n", stderr);
            return false;
        }
    }
    return true;
}

bool MoviePlayback::StartDecoders()
{
    if (m_TheoraHeaders)
    {
        // Checked before the decoder allocates its frames from these sizes.
        if (!TheoraInfoAcceptable(m_TheoraInfo))
        {
            ConsolePrintf("Error parsing Theora stream headers; corrupt stream?\n");
            return false;
        }
        // The setup record is kept after this call because Rewind makes a fresh decoder from it.
        m_TheoraDecoder = th_decode_alloc(&m_TheoraInfo, m_TheoraSetup);
        if (m_TheoraDecoder == nullptr)
        {
            ConsolePrintf("Error parsing Theora stream headers; corrupt stream?\n");
            return false;
        }
        // A writable array, because th_comment_query takes its tag as a non-const pointer.
        char key[] = "DURATION";
        m_Duration = ReadDuration(th_comment_query(&m_TheoraComment, key, 0), m_Duration);
    }
    else
        ResetTheoraHeaders();
    if (m_VorbisHeaders)
    {
        // The rate and the channel count are divisors in GetMovieTime, and the channel count also
        // sizes the sample frames in FillAudio, so neither may be zero.
        if (m_VorbisInfo.channels <= 0 || m_VorbisInfo.rate <= 0 ||
            vorbis_synthesis_init(&m_VorbisDsp, &m_VorbisInfo) != 0)
        {
            ConsolePrintf("Error parsing Vorbis stream headers; corrupt stream?\n");
            return false;
        }
        vorbis_block_init(&m_VorbisDsp, &m_VorbisBlock);
        m_VorbisDspReady = true;
        // Read after the video's comment, so a duration in the sound stream wins when both have
        // one.
        m_Duration = ReadDuration(vorbis_comment_query(&m_VorbisComment, "DURATION", 0), m_Duration);
    }
    else
        ResetVorbisHeaders();
    return true;
}

bool MoviePlayback::SetFrameTarget(const MovieFrameTarget& target)
{
    if (target.pixels == nullptr)
    {
        m_Target = MovieFrameTarget();
        return true;
    }
    // Negative sizes are refused before the pitch test, where the cast would turn them into huge
    // values. A 640 pixel wide ARGB32 target needs a pitch of at least 2560 bytes. Before a movie
    // is loaded its size counts as 0 x 0; ParseHeaders checks the target again once the real size
    // is known.
    if (target.width < GetMovieWidth() || target.height < GetMovieHeight() || target.width < 0 ||
        target.height < 0 || target.pitch < (size_t)target.width * (size_t)MoviePixelBytes(target.layout))
        return false;
    m_Target = target;
    return true;
}

// Goes back to the first byte without parsing the headers again. The stream resets keep their
// serial numbers, so pages from the start are still accepted, and the header packets among them
// are dropped while decoding. m_Started stays as it is, so a looping movie does not repeat the
// initial buffering.
void MoviePlayback::Rewind()
{
    m_ReadPosition = 0;
    ogg_sync_reset(&m_Sync);
    if (m_TheoraHeaders)
    {
        ogg_stream_reset(&m_TheoraStream);
        // A new decoder starts without reference frames from the old position; the stream's first
        // key frame then supplies them.
        if (m_TheoraDecoder != nullptr)
            th_decode_free(m_TheoraDecoder);
        m_TheoraDecoder = th_decode_alloc(&m_TheoraInfo, m_TheoraSetup);
    }
    if (m_VorbisHeaders && m_VorbisDspReady)
    {
        ogg_stream_reset(&m_VorbisStream);
        vorbis_block_clear(&m_VorbisBlock);
        vorbis_dsp_clear(&m_VorbisDsp);
        vorbis_synthesis_init(&m_VorbisDsp, &m_VorbisInfo);
        vorbis_block_init(&m_VorbisDsp, &m_VorbisBlock);
    }
    m_FrameWaiting = false;
    m_AudioFull = false;
    m_AudioFill = 0;
    m_AudioGranule = -1;
    m_EndOfMovie = false;
    m_LastTime = 0.0;
    m_StartTime = FrameStartTime();
}

void MoviePlayback::Stop()
{
    if (!m_Loaded)
        return;
    Rewind();
    m_Playing = false;
}

// Sums the bit rates the headers state, for the estimate in MovieIsReadyToPlay. A Theora stream
// that states none counts as 500000, so with 128000 nominal Vorbis the total is 628000. A Vorbis
// stream that states none adds nothing.
SInt64 MoviePlayback::GetTotalBitrate() const
{
    SInt64 bitrate = 0;
    if (m_TheoraHeaders)
        bitrate += m_TheoraInfo.target_bitrate != 0 ? m_TheoraInfo.target_bitrate : 500000;
    if (m_VorbisHeaders)
    {
        if (m_VorbisInfo.bitrate_nominal > 0)
            bitrate += m_VorbisInfo.bitrate_nominal;
        else if (m_VorbisInfo.bitrate_upper > 0)
            bitrate += m_VorbisInfo.bitrate_upper;
    }
    return bitrate;
}

// Each reading updates m_LastTime and may move m_StartTime, so calling this is not free of side
// effects.
double MoviePlayback::GetMovieTime()
{
    const double now = GetRealtimeSinceStartup();
    double time;
    if (m_VorbisHeaders && m_AudioPlaying && m_VorbisInfo.rate > 0)
    {
        const double rate = (double)m_VorbisInfo.rate;
        // m_AudioGranule marks the end of the samples put in the block, so one block's length is
        // subtracted and the time since the last fill added. For 44100 Hz stereo a block lasts
        // 16384 / (44100 * 4), about 0.093 s: granule 44100 gives 0.907 s plus the time since.
        time = (double)m_AudioGranule / rate - kAudioBufferSize / (rate * m_VorbisInfo.channels * 2) +
               (now - m_LastAudioTime);
    }
    else
    {
        time = now - m_StartTime;
        // Re-anchors the start after a stall or a clock that went back. With m_LastTime at 2.0 and
        // a raw time of 5.0, the start moves so that this reading gives 2.1 and later ones
        // continue from there.
        if (time > m_LastTime + 0.1 || time < m_LastTime)
        {
            m_StartTime = now - (m_LastTime + 0.1);
            time = now - m_StartTime;
        }
    }
    // Stored on the sound path too, so the real-time path carries on from the same place when the
    // sink stops taking sound.
    m_LastTime = time;
    return time;
}

// Decoded sound into the fragment buffer; Vorbis packets into decoded sound.
void MoviePlayback::FillAudio(bool& progressed)
{
    const int channels = m_VorbisInfo.channels;
    // Bytes of one sample for all channels. Stereo fits 4096 such frames in a block; six channels
    // fit 1365, which is 16380 bytes, and the 4 left over are too few for another.
    const int frameBytes = 2 * channels;
    while (!m_AudioFull)
    {
        float** pcm = nullptr;
        const int available = vorbis_synthesis_pcmout(&m_VorbisDsp, &pcm);
        if (available > 0)
        {
            const int fit = (kAudioBufferSize - m_AudioFill) / frameBytes;
            const int count = std::min(available, fit);
            SInt16* out = m_AudioBuffer.data() + m_AudioFill / 2;
            for (int i = 0; i < count; i++)
                for (int c = 0; c < channels; c++)
                    *out++ = ToPCM16(pcm[c][i]);
            // Consumes just the samples copied; the rest stay in the decoder and begin the next
            // block.
            vorbis_synthesis_read(&m_VorbisDsp, count);
            m_AudioFill += count * frameBytes;
            // Full when no further whole sample frame fits: exactly the fragment size for
            // mono and stereo.
            if (kAudioBufferSize - m_AudioFill < frameBytes)
                m_AudioFull = true;
            // The decoder's position covers all the samples it had available, so those not copied
            // are taken off: position 5000 with 1024 available and 400 copied gives 4376. While
            // the position is unknown, the copied samples are counted instead.
            if (m_VorbisDsp.granulepos >= 0)
                m_AudioGranule = m_VorbisDsp.granulepos - available + count;
            else
                m_AudioGranule += count;
            // Taken together with the granule, since GetMovieTime adds the time elapsed from this
            // moment.
            m_LastAudioTime = GetRealtimeSinceStartup();
            progressed = true;
            continue;
        }
        ogg_packet packet;
        if (ogg_stream_packetout(&m_VorbisStream, &packet) > 0)
        {
            // Header packets met again after a rewind are not audio; vorbis_synthesis refuses them
            // and they are dropped here.
            if (vorbis_synthesis(&m_VorbisBlock, &packet) == 0)
                vorbis_synthesis_blockin(&m_VorbisDsp, &m_VorbisBlock);
            progressed = true;
            continue;
        }
        break;
    }
}

void MoviePlayback::PresentFrame()
{
    // Set before the target is checked, so the time advances even when no pixels are wanted.
    m_PresentedTime = m_VideoTime;
    if (m_Target.pixels == nullptr || m_TheoraDecoder == nullptr)
        return;
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(m_TheoraDecoder, planes) != 0)
        return;
    MovieYCbCrFrame frame;
    MovieImagePlane* out[3] = {&frame.y, &frame.cb, &frame.cr};
    for (int i = 0; i < 3; i++)
    {
        // The planes point into the decoder's own memory, so they must be converted before another
        // packet is decoded.
        out[i]->data = planes[i].data;
        out[i]->width = planes[i].width;
        out[i]->height = planes[i].height;
        out[i]->stride = planes[i].stride;
    }
    frame.pictureX = (int)m_TheoraInfo.pic_x;
    frame.pictureY = (int)m_TheoraInfo.pic_y;
    frame.pictureWidth = (int)m_TheoraInfo.pic_width;
    frame.pictureHeight = (int)m_TheoraInfo.pic_height;
    // 4:4:4 gives shifts 0 and 0, 4:2:2 gives 1 and 0, 4:2:0 gives 1 and 1. The reserved format
    // was refused before the decoder started.
    frame.chromaShiftX = m_TheoraInfo.pixel_fmt == TH_PF_444 ? 0 : 1;
    frame.chromaShiftY = m_TheoraInfo.pixel_fmt == TH_PF_420 ? 1 : 0;
    ConvertMovieFrame(frame, m_Target);
}

// Repeats passes of filling sound, decoding up to one waiting frame, reading a block, handing
// sound over and presenting. It returns once a frame has been presented, once both streams have
// enough in hand, at the end of the data, or when a pass achieves nothing.
bool MoviePlayback::Update()
{
    bool newFrame = false;
    int framesDecoded = 0;
    for (;;)
    {
        // Anything done in a pass; a pass that does nothing ends the step instead of
        // spinning while the data runs dry.
        bool progressed = false;
        // Asked again in each pass, because the sink may stop or start taking sound as blocks are
        // queued. The answer also selects the clock that GetMovieTime uses.
        m_AudioPlaying = m_AudioSink != nullptr && m_AudioSink->CanTakeAudio();

        if (m_VorbisHeaders && m_VorbisDspReady && m_AudioPlaying)
            FillAudio(progressed);
        // Whole blocks leave as they fill; the sound's last one never fills and leaves as it
        // is once all the data is read and decoded (else the end of every sound was lost).
        const bool lastSoundBlock =
            m_Started && m_AudioPlaying && !m_AudioFull && m_AudioFill > 0 && IsAllDataRead();
        // A refused block keeps its fill count, which the end test below uses to hold back the end
        // of the movie.
        if (lastSoundBlock && m_AudioSink->QueueAudio(m_AudioBuffer.data(), (size_t)m_AudioFill,
                                                      m_VorbisInfo.channels, (int)m_VorbisInfo.rate))
        {
            m_AudioFill = 0;
            progressed = true;
        }

        if (m_TheoraHeaders && m_TheoraDecoder != nullptr && !m_FrameWaiting)
        {
            ogg_packet packet;
            while (ogg_stream_packetout(&m_TheoraStream, &packet) > 0)
            {
                progressed = true;
                // Header packets met again after a rewind.
                if (packet.bytes > 0 && (packet.packet[0] & 0x80) != 0)
                    continue;
                ogg_int64_t granule = -1;
                // Only negative results are failures: a positive one reports a repeated frame,
                // which still has its time and is shown like any other.
                if (th_decode_packetin(m_TheoraDecoder, &packet, &granule) < 0)
                {
                    if (!m_VideoDamageReported)
                        ConsolePrintf("The movie's video data is damaged: frames that cannot be decoded are "
                                      "skipped.\n");
                    m_VideoDamageReported = true;
                    continue;
                }
                m_VideoGranule = granule;
                m_VideoTime = th_granule_time(m_TheoraDecoder, granule);
                // Late frames are decoded but never shown, up to a bound per update.
                if (GetMovieTime() <= m_VideoTime || ++framesDecoded >= kMaxFramesDecodedPerUpdate)
                {
                    // Decoding stops here because the decoder holds one picture, and the next
                    // packet would replace it before it was shown.
                    m_FrameWaiting = true;
                    break;
                }
            }
        }

        // Kept from before the sound is handed over, for the start test below; the later test
        // computes its own value because queueing may have emptied the block.
        const bool audioSatisfied = m_AudioFull || !m_VorbisHeaders || !m_AudioPlaying;
        // While a frame waits, more data is read only if the sound needs it. Without one, any
        // unread data is read as well, one block per pass.
        bool readMore = m_VorbisHeaders && m_AudioPlaying && !m_AudioFull;
        if (!m_FrameWaiting)
        {
            // For a download this can also mean that playback has caught up with the bytes so far.
            // The end flag set below is then provisional: UpdateMovie acts on it only once the
            // download is done, and newly read pages clear it.
            const bool unread = m_Data != nullptr && m_ReadPosition < m_DataSize;
            if (!unread && !(m_AudioFull && m_AudioPlaying))
            {
                // A last block the sink had no room for is offered again next frame.
                if (!(lastSoundBlock && m_AudioFill > 0))
                    m_EndOfMovie = true;
                return newFrame;
            }
            readMore = readMore || unread;
        }
        if (readMore)
        {
            if (ReadData() > 0)
                progressed = true;
            while (ogg_sync_pageout(&m_Sync, &m_Page) > 0)
            {
                QueuePage(&m_Page);
                m_EndOfMovie = false;
                progressed = true;
            }
        }

        if (m_Started)
        {
            if (m_VorbisHeaders && m_AudioPlaying && m_AudioSink != nullptr && m_AudioFull &&
                m_AudioSink->QueueAudio(m_AudioBuffer.data(), (size_t)m_AudioFill, m_VorbisInfo.channels,
                                        (int)m_VorbisInfo.rate))
            {
                // Emptied only when the sink accepted the block; a refused one stays full and is
                // offered again.
                m_AudioFill = 0;
                m_AudioFull = false;
                progressed = true;
            }
            if (m_FrameWaiting && GetMovieTime() >= m_VideoTime)
            {
                PresentFrame();
                m_FrameWaiting = false;
                newFrame = true;
            }
            const bool satisfied = m_AudioFull || !m_VorbisHeaders || !m_AudioPlaying;
            // A frame is waiting for its time, or there is no video, and the sound block is full
            // or not needed: more passes would gain nothing now.
            if (satisfied && (m_FrameWaiting || !m_TheoraHeaders))
                return newFrame;
        }

        // Nothing is presented or queued until a first frame waits and a first sound block is
        // full, for the streams that exist, so both begin together. Data that runs out earlier
        // starts playback too, or a very short movie would never begin.
        if (!(m_TheoraHeaders && !m_FrameWaiting) && audioSatisfied && !m_Started)
        {
            m_Started = true;
            progressed = true;
        }
        if (m_ReadPosition >= m_DataSize && !m_Started)
        {
            m_Started = true;
            progressed = true;
        }
        if (newFrame || !progressed)
            return newFrame;
    }
}

// Reaching the end of a partial download does not count, since more bytes may follow.
bool MoviePlayback::IsAllDataRead()
{
    return m_ReadPosition >= m_DataSize && (!m_Source || m_Source->IsDone());
}

bool MoviePlayback::UpdateMovie()
{
    if ((!m_TheoraHeaders && !m_VorbisHeaders) || !m_Playing)
        return false;
    if (m_Source)
    {
        // The lock is held through the whole decoding step, because ReadData copies from these
        // bytes.
        m_Source->LockPartialData();
        m_Data = m_Source->GetDataNoWait();
        m_DataSize = m_Data != nullptr ? m_Source->GetSizeNoWait() : 0;
    }
    const bool newFrame = Update();
    if (newFrame && m_Target.pixels != nullptr)
    {
        // Done after the conversion, whose top row and right column it copies, and before the
        // counter tells a texture to upload.
        FillMovieSpareRowAndColumn(m_Target, GetMovieWidth(), GetMovieHeight());
        m_FramesWritten++;
    }
    if (m_Source)
    {
        m_Data = nullptr;
        m_Source->UnlockPartialData();
    }
    // The flag alone is not enough with a download, which may just have run dry. Rewind clears the
    // flag, so a looping movie plays on at the next update.
    if (m_EndOfMovie && (!m_Source || m_Source->IsDone()))
    {
        if (m_Loop)
            Rewind();
        else
            m_Playing = false;
    }
    return newFrame;
}

bool MoviePlayback::IsReadyToPlay()
{
    if (!m_Loaded)
        return false;
    if (!m_Source)
        return true;
    m_Source->LockPartialData();
    const size_t size = m_Source->GetSizeNoWait();
    m_Source->UnlockPartialData();
    return MovieIsReadyToPlay(m_Duration, size, m_Source->GetProgress(), GetTotalBitrate(), m_Source->GetETA());
}

// Worked example without a duration: 1000000 bytes at progress 0.25 mean 4000000 in all; at 800000
// bits per second that is 100000 bytes per second, so 40 s. The movie is ready when less than 44 s
// of download remain. The negated comparisons also send NaN down the not-known path.
bool MovieIsReadyToPlay(float duration, size_t downloadedBytes, float progress, SInt64 totalBitrate, float timeLeft)
{
    if (!(duration > 0.0f))
    {
        if (!(progress > 0.0f) || totalBitrate <= 0)
            return false;
        const double expectedBytes = std::floor((double)downloadedBytes / (double)progress);
        duration = (float)(expectedBytes / ((double)totalBitrate * 0.125));
    }
    return duration * 1.1f > timeLeft;
}

void UpdateAllMovies()
{
    std::vector<MoviePlayback*>& movies = Movies();
    s_MovieWalks++;
    // Walks by index and rereads the size, because a movie created during an update is appended
    // and may move the list's storage. Such a movie is updated in the same walk.
    for (size_t i = 0; i < movies.size(); i++)
    {
        if (movies[i] != nullptr)
            movies[i]->UpdateMovie();
    }
    // Only the outermost walk removes the nulls that destroyed movies left behind.
    if (--s_MovieWalks == 0)
        movies.erase(std::remove(movies.begin(), movies.end(), nullptr), movies.end());
}

void PauseAllMovies()
{
    for (MoviePlayback* movie : Movies())
    {
        // Entries can be null when this is called from inside an update walk.
        if (movie != nullptr)
            movie->Pause();
    }
}

void StopAllMovies()
{
    for (MoviePlayback* movie : Movies())
    {
        if (movie != nullptr)
        {
            // Rewind runs here even for movies that are not loaded; with no headers it merely
            // resets positions and clocks.
            movie->Rewind();
            movie->Pause();
        }
    }
}
