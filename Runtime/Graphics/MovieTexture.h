#pragma once
// A texture that shows an Ogg movie (Theora video, optionally a Vorbis sound track). The
// movie plays into a power-of-two texture, in its lower left corner; the texel scale makes
// materials sample only that part. The decoding lives in the embedded MoviePlayback, which
// every player frame advances (UpdateAllMovieTextures); a frame it writes into the
// texture's pixel buffer is uploaded as the buffer's rectangle only.
//
// The movie comes from the stored bytes (m_MovieData) or from a download still in progress.
#include <memory>
#include <vector>

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Video/MovieFrame.h"
#include "Runtime/Utilities/Seam.h"

class MoviePlayback;
class MovieDataSource;

class MovieTexture : public Texture
{
    DECLARE_OBJECT_CLASS(MovieTexture, Texture, 152)
    DECLARE_OBJECT_SERIALIZE()
public:
    MovieTexture();
    ~MovieTexture() override;

    // ---- Texture ----
    int GetDimension() const override { return kTexDim2D; }
    // The current frame (movie size) as ARGB32.
    bool ExtractImage(ImageReference* destination, int imageIndex = 0) const override;
    int GetDataWidth() const override { return m_Layout.movieWidth; }
    int GetDataHeight() const override { return m_Layout.movieHeight; }
    int GetGLWidth() const override { return m_Layout.textureWidth; }
    int GetGLHeight() const override { return m_Layout.textureHeight; }

    // ---- Object ----
    void OnAfterLoad(int mode) override;

    // ---- Playback ----
    // Parses the movie's headers and makes the texture (black until the first frame).
    void InitMovie();
    bool IsLoaded() const;
    void Play();
    void Pause();
    void Stop();
    void Rewind();
    bool IsPlaying() const;
    // From memory: loaded. From a download: loaded, and it can play through.
    bool IsReadyToPlay();
    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool loop);

    // Replaces the stored movie; a movie already parsed starts over from the new bytes.
    void SetMovieData(const UInt8* data, size_t length);
    const std::vector<UInt8>& GetMovieData() const { return m_MovieData; }
    // Plays from a download (kept alive while the texture uses it).
    void SetMovieStream(std::shared_ptr<MovieDataSource> stream);
    // The clip that carries the sound track (its instance ID; the audio layer resolves it).
    void SetAudioClipID(SInt32 instanceID);
    SInt32 GetAudioClipID() const { return m_AudioClip; }

    const MovieTextureLayout& GetLayout() const { return m_Layout; }
    MoviePlayback& GetPlayback() { return *m_Playback; }
    // The frame buffer: bufferHeight rows of bufferWidth ARGB32 pixels, bottom row first.
    const UInt8* GetFrameBuffer() const { return m_Pixels.empty() ? nullptr : m_Pixels.data(); }

    // Uploads the buffer when the playback has written a frame since the last upload.
    void UploadNewFrame();

private:
    void ResetPlayback();
    // The sound-track clip stops referring to the playback (before it goes or the clip changes).
    void DetachSoundTrack();
    void DestroyOwnSoundTrack();

    std::vector<UInt8> m_MovieData;
    bool m_Loop = false;
    SInt32 m_AudioClip = 0;
    // The clip was made for a download's sound and goes with the texture.
    bool m_OwnsAudioClip = false;

    std::unique_ptr<MoviePlayback> m_Playback;
    std::shared_ptr<MovieDataSource> m_Stream;
    MovieTextureLayout m_Layout;
    std::vector<UInt8> m_Pixels;
    UInt32 m_UploadedFrames = 0;
};

// What a movie texture asks of the audio layer above it for its sound track. The composition
// root fills it; until then the entries do nothing and a movie plays without sound.
#define ZORVA_MOVIE_SOUND_TRACK_SERVICES(ENTRY)                                                    \
    /* The movie's headers are parsed: the clip takes the movie's sound format and the playback */ \
    /* as the decoder whose sound its voices play. */                                              \
    ENTRY(void, attachSoundTrack, (SInt32 clipInstanceID, MoviePlayback& playback))                \
    /* The playback is going away or the clip changes: nothing refers to the playback any more. */ \
    ENTRY(void, detachSoundTrack, (SInt32 clipInstanceID, MoviePlayback& playback))                \
    /* A new clip that streams the sound of the download, or 0. */                                 \
    ENTRY(SInt32, createStreamClip, (const std::shared_ptr<MovieDataSource>& download))

struct MovieSoundTrackServices
{
    ZORVA_MOVIE_SOUND_TRACK_SERVICES(ZORVA_SEAM_FIELD)
};
const MovieSoundTrackServices& GetMovieSoundTrackServices();
MovieSoundTrackServices GetDefaultMovieSoundTrackServices();
ZORVA_SEAM_DECLARE(MovieSoundTrackServices)

// One player frame of every movie: decode, then upload the textures that got a frame.
void UpdateAllMovieTextures();
