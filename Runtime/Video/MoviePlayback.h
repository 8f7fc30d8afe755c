#pragma once
// Playback of an Ogg movie (one Theora video stream, optionally one Vorbis sound track):
// demuxing, decoding, the movie clock, frames converted into a caller-owned pixel buffer
// and sound handed to an audio sink. A movie texture embeds one and drives it; sound-only
// downloads use one without a frame target.
//
// Every playback is in one list, advanced once per player frame by UpdateAllMovies.
#include <memory>
#include <vector>

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Video/MovieFrame.h"
#include "Runtime/Video/MovieSource.h"

class MoviePlayback
{
public:
    // Bytes of one block of sound handed to the audio sink; a sound's last block holds what
    // is left of it.
    static constexpr int kAudioBufferSize = 16384;
    // A download still arriving is not parsed before it holds more than this many bytes (one
    // that has ended is parsed whatever its size).
    static constexpr size_t kMinStreamBytes = 16383;

    MoviePlayback();
    ~MoviePlayback();
    MoviePlayback(const MoviePlayback&) = delete;
    MoviePlayback& operator=(const MoviePlayback&) = delete;

    // Parses the stream headers of a movie held in memory. The bytes must stay alive and
    // unchanged while the playback uses them. Drops any download source.
    bool LoadMovieData(const UInt8* data, size_t size);
    // Parses the headers of a download once it holds enough bytes; keeps the source.
    bool LoadMovieData(std::shared_ptr<MovieDataSource> source);

    // One player frame of this movie: decodes, presents a due frame into the frame target
    // (spare row and column included) and hands sound to the sink; at the end of the data
    // rewinds when looping, else stops (with a download, only once it is done). True when
    // a new frame was written.
    bool UpdateMovie();

    // Seconds of movie time; never goes back and never moves more than 0.1 s per reading
    // without sound, so a stall or pause skips no video.
    double GetMovieTime();
    void Rewind();

    void Play() { m_Playing = m_Loaded; }
    void Pause() { m_Playing = false; }
    void Stop();
    bool IsPlaying() const { return m_Loaded && m_Playing; }
    bool IsLoaded() const { return m_Loaded; }
    void SetLoop(bool loop) { m_Loop = loop; }
    bool GetLoop() const { return m_Loop; }

    // From memory: loaded. From a download: loaded, and the expected length exceeds the
    // time left to download by ten percent.
    bool IsReadyToPlay();

    // Where frames go. The target must hold the movie's size (any layout); pass an empty
    // target to stop converting. False, keeping the old target, when it is too small.
    bool SetFrameTarget(const MovieFrameTarget& target);
    // The audio channel playing the sound, or null; not owned.
    void SetAudioSink(MovieAudioSink* sink) { m_AudioSink = sink; }
    MovieAudioSink* GetAudioSink() const { return m_AudioSink; }

    int GetMovieWidth() const { return m_TheoraHeaders ? (int)m_TheoraInfo.pic_width : 0; }
    int GetMovieHeight() const { return m_TheoraHeaders ? (int)m_TheoraInfo.pic_height : 0; }
    bool HasTheora() const { return m_TheoraHeaders != 0; }
    bool HasVorbis() const { return m_VorbisHeaders != 0; }
    int GetVorbisChannels() const { return m_VorbisHeaders ? m_VorbisInfo.channels : 0; }
    int GetVorbisRate() const { return m_VorbisHeaders ? (int)m_VorbisInfo.rate : 0; }
    bool IsEndOfMovie() const { return m_EndOfMovie; }
    // Seconds from the "DURATION" comment, -1 without one.
    float GetDuration() const { return m_Duration; }
    SInt64 GetTotalBitrate() const;
    // Presentation time of the frame last written to the target.
    double GetFrameTime() const { return m_PresentedTime; }
    // Frames written to the target so far: a texture uploads when this has moved.
    UInt32 GetFramesWritten() const { return m_FramesWritten; }

private:
    bool ParseHeaders(const UInt8* data, size_t size);
    // The steps of ParseHeaders: the streams that begin in the data (the first of each codec
    // is kept), the rest of their header packets, the decoders; each step that fails says why.
    void FindStreams();
    bool ReadRemainingHeaders();
    bool StartDecoders();
    // Back to empty header records (a rejected or an absent stream's).
    void ResetTheoraHeaders();
    void ResetVorbisHeaders();
    bool Update();
    int ReadData();
    void QueuePage(ogg_page* page);
    void FillAudio(bool& progressed);
    // Read to the end of data that will not grow any more.
    bool IsAllDataRead();
    void PresentFrame();
    void Free();

    ogg_sync_state m_Sync;
    ogg_page m_Page;
    ogg_stream_state m_TheoraStream;
    ogg_stream_state m_VorbisStream;
    th_info m_TheoraInfo;
    th_comment m_TheoraComment;
    th_setup_info* m_TheoraSetup = nullptr;
    th_dec_ctx* m_TheoraDecoder = nullptr;
    vorbis_info m_VorbisInfo;
    vorbis_comment m_VorbisComment;
    vorbis_dsp_state m_VorbisDsp;
    vorbis_block m_VorbisBlock;
    bool m_VorbisDspReady = false;

    int m_TheoraHeaders = 0;
    int m_VorbisHeaders = 0;
    bool m_Started = false;

    bool m_FrameWaiting = false;
    // Damaged video is reported once per movie.
    bool m_VideoDamageReported = false;
    SInt64 m_VideoGranule = -1;
    double m_VideoTime = 0.0;
    double m_PresentedTime = 0.0;

    std::vector<SInt16> m_AudioBuffer;
    int m_AudioFill = 0; // bytes
    bool m_AudioFull = false;
    SInt64 m_AudioGranule = -1;

    bool m_EndOfMovie = false;

    const UInt8* m_Data = nullptr;
    size_t m_DataSize = 0;
    size_t m_ReadPosition = 0;

    double m_LastAudioTime = 0.0;
    double m_StartTime = 0.0;
    double m_LastTime = 0.0;
    bool m_AudioPlaying = false;

    bool m_Loaded = false;
    bool m_Playing = false;
    bool m_Loop = false;

    MovieFrameTarget m_Target;
    MovieAudioSink* m_AudioSink = nullptr;
    std::shared_ptr<MovieDataSource> m_Source;
    float m_Duration = -1.0f;
    UInt32 m_FramesWritten = 0;
};

// Whether a download can play through: the duration (estimated from the bytes so far, the
// progress and the bit rate when not positive) times 1.1 exceeds the time left. With no
// progress or no bit rate there is no estimate: not ready.
bool MovieIsReadyToPlay(float duration, size_t downloadedBytes, float progress, SInt64 totalBitrate,
                        float timeLeft);

void UpdateAllMovies();
// Every movie stops where it is (a level switch).
void PauseAllMovies();
// Every movie is rewound and stopped (the player is quitting).
void StopAllMovies();
