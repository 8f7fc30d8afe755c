/*
 * Plays a movie into a texture, from stored bytes or a stream. InitMovie loads the source into the
 * MoviePlayback, attaches the sound track and gives the playback a pixel buffer to write frames
 * into. UpdateAllMovieTextures then advances the movies and uploads the buffers whose frame
 * counter has moved. The playback refers to memory held here, so changing the source always goes
 * through ResetPlayback before the old bytes or stream are dropped.
 */
#include "Runtime/Graphics/MovieTexture.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/SeamDefaults.h"
#include "Runtime/Video/MoviePlayback.h"

IMPLEMENT_CLASS(MovieTexture)
IMPLEMENT_OBJECT_SERIALIZE(MovieTexture)

namespace
{
// Every movie texture alive, for the per-frame upload.
std::set<MovieTexture*> gMovieTextures;

// Wrap index of the device's sampler call: clamp without edge clamping, which the spare row
// and column make unnecessary.
const int kPlainClamp = 2;
} // namespace

MovieSoundTrackServices GetDefaultMovieSoundTrackServices()
{
    MovieSoundTrackServices table;
    ZORVA_MOVIE_SOUND_TRACK_SERVICES(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(MovieSoundTrackServices)

MovieTexture::MovieTexture() : m_Playback(new MoviePlayback())
{
    m_TextureSettings.m_WrapMode = kTexWrapClamp;
    // The set holds plain pointers, so the destructor has to take this one out again.
    gMovieTextures.insert(this);
}

MovieTexture::~MovieTexture()
{
    gMovieTextures.erase(this);
    // The sound track is detached while both the clip ID and the playback still exist; the
    // playback then goes before the pixel buffer it writes into.
    DetachSoundTrack();
    DestroyOwnSoundTrack();
    m_Playback.reset();
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(GetInstanceID());
}

template <class TransferFunction> void MovieTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_MovieData, "m_MovieData", kHideInEditorMask);
    transfer.Transfer(m_Loop, "m_Loop");
    // Transferred through a local so that a changed ID can be noticed while m_AudioClip still
    // names the old clip, which has to be detached and, if owned, destroyed first.
    PPtr<Object> clip(m_AudioClip, 0);
    transfer.TransferWithTypeString(clip, "m_AudioClip", "PPtr<AudioClip>", kNotEditableMask);
    if (clip.GetInstanceID() != m_AudioClip)
    {
        DetachSoundTrack();
        DestroyOwnSoundTrack();
        m_AudioClip = clip.GetInstanceID();
    }
    // The playback reads the stored bytes in place; new bytes need a new parse.
    if (transfer.IsReading())
        ResetPlayback();
}

// Works on the current m_AudioClip, so it must run before that ID is changed or cleared.
void MovieTexture::DetachSoundTrack()
{
    if (m_Playback)
        GetMovieSoundTrackServices().detachSoundTrack(m_AudioClip, *m_Playback);
}

// Deletes the clip only if SetMovieStream created it. A clip assigned from outside is left alone
// and its ID stays set.
void MovieTexture::DestroyOwnSoundTrack()
{
    if (!m_OwnsAudioClip)
        return;
    m_OwnsAudioClip = false;
    if (Object* clip = InstanceIDToObject(m_AudioClip))
        UnpersistAndDeleteObject(clip);
    m_AudioClip = 0;
}

void MovieTexture::SetAudioClipID(SInt32 instanceID)
{
    if (instanceID == m_AudioClip)
        return;
    DetachSoundTrack();
    DestroyOwnSoundTrack();
    m_AudioClip = instanceID;
    // Without a loaded movie the new ID is just remembered, and InitMovie attaches it once loading
    // succeeds.
    if (m_Playback->IsLoaded())
        GetMovieSoundTrackServices().attachSoundTrack(m_AudioClip, *m_Playback);
}

// Returns to the unloaded state but keeps the source and the clip ID. The old playback is replaced
// before m_Pixels is released, since its frame target may point into that buffer.
void MovieTexture::ResetPlayback()
{
    DetachSoundTrack();
    m_Playback.reset(new MoviePlayback());
    m_Playback->SetLoop(m_Loop);
    m_Layout = MovieTextureLayout();
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    std::vector<UInt8>().swap(m_Pixels);
    m_UploadedFrames = 0;
}

void MovieTexture::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    m_Playback->SetLoop(m_Loop);
    InitMovie();
}

bool MovieTexture::IsLoaded() const
{
    return m_Playback->IsLoaded();
}

// May be called again after a failed load: Play and IsReadyToPlay retry while the playback is not
// loaded. A stream takes precedence over stored bytes.
void MovieTexture::InitMovie()
{
    if (m_Stream)
        m_Playback->LoadMovieData(m_Stream);
    else
        m_Playback->LoadMovieData(m_MovieData.data(), m_MovieData.size());
    if (!m_Playback->IsLoaded())
        return;
    GetMovieSoundTrackServices().attachSoundTrack(m_AudioClip, *m_Playback);

    MovieTextureLayout layout;
    // If no layout can be made, the movie stays loaded with its sound attached but has no picture
    // buffer.
    if (!ComputeMovieTextureLayout(m_Playback->GetMovieWidth(), m_Playback->GetMovieHeight(), layout))
        return;
    m_Layout = layout;
    // Frames counted so far did not go into the new buffer, so only later ones trigger an upload.
    m_UploadedFrames = m_Playback->GetFramesWritten();
    // An empty target makes the playback let go of the old buffer before the next line frees it.
    m_Playback->SetFrameTarget(MovieFrameTarget());
    std::vector<UInt8>().swap(m_Pixels);
    if (layout.textureWidth == 0 || layout.textureHeight == 0)
        return; // sound only: the texture keeps no picture

    // One spare row below the image; the image is opaque black until the first frame.
    const size_t rowBytes = (size_t)layout.textureWidth * 4;
    m_Pixels.resize(rowBytes * ((size_t)layout.textureHeight + 1));
    // The image starts one row in: with a 512-pixel texture, 2048 bytes after the start of the
    // buffer. UploadNewFrame and ExtractImage apply the same offset.
    UInt8* image = m_Pixels.data() + rowBytes;
    // Alpha is the first byte of an ARGB32 pixel and resize has zeroed the rest, so setting each
    // fourth byte gives opaque black.
    for (size_t i = 0; i < rowBytes * (size_t)layout.textureHeight; i += 4)
        image[i] = 255;
    MovieFrameTarget target;
    target.pixels = image;
    // Frame rows are packed at the buffer's width, not the texture's, because the partial upload
    // in UploadNewFrame passes no pitch.
    target.pitch = (size_t)layout.bufferWidth * 4;
    target.width = layout.bufferWidth;
    target.height = layout.bufferHeight;
    target.layout = kMoviePixelARGB32;
    m_Playback->SetFrameTarget(target);

    if (GfxDevice* device = GetGfxDevice())
    {
        // The full texture is created once here; later frames replace only the bufferWidth x
        // bufferHeight part.
        device->UploadTexture2D(GetInstanceID(), kTexDim2D, image, layout.textureWidth, layout.textureHeight,
                                kTexFormatARGB32, 1, true, 0);
        device->SetTextureParams(GetInstanceID(), kTexDim2D, kTexFilterBilinear, kPlainClamp, 1, false);
    }
    m_TexelScale = Vector2f(layout.uvScaleX, layout.uvScaleY);
    SetTexelSize(1.0f / (float)layout.textureWidth, 1.0f / (float)layout.textureHeight);
}

// Compares counters, so several frames decoded since the last call cost one upload: going from 4
// to 7 sends just the current picture. Sound-only movies have an empty buffer and stop here.
void MovieTexture::UploadNewFrame()
{
    const UInt32 written = m_Playback->GetFramesWritten();
    if (written == m_UploadedFrames || m_Pixels.empty())
        return;
    m_UploadedFrames = written;
    if (GfxDevice* device = GetGfxDevice())
        device->UploadTextureSubData2D(GetInstanceID(), m_Pixels.data() + (size_t)m_Layout.textureWidth * 4, 0, 0,
                                       0, m_Layout.bufferWidth, m_Layout.bufferHeight, kTexFormatARGB32);
}

void MovieTexture::Play()
{
    if (!m_Playback->IsLoaded())
        InitMovie();
    m_Playback->Play();
}

void MovieTexture::Pause()
{
    m_Playback->Pause();
}

void MovieTexture::Stop()
{
    if (m_Playback->IsLoaded())
        m_Playback->Stop();
}

void MovieTexture::Rewind()
{
    if (m_Playback->IsLoaded())
        m_Playback->Rewind();
}

bool MovieTexture::IsPlaying() const
{
    return m_Playback->IsPlaying();
}

// Not const, since asking may itself load the movie when enough data has arrived since the last
// try.
bool MovieTexture::IsReadyToPlay()
{
    if (!m_Playback->IsLoaded())
        InitMovie();
    return m_Playback->IsReadyToPlay();
}

void MovieTexture::SetLoop(bool loop)
{
    // Kept here as well because ResetPlayback creates a new playback and has to pass the setting
    // on.
    m_Loop = loop;
    m_Playback->SetLoop(loop);
}

void MovieTexture::SetMovieData(const UInt8* data, size_t length)
{
    // The playback reads the old bytes in place: it must not outlive them.
    ResetPlayback();
    // InitMovie prefers a stream, so an old one would hide the new bytes.
    m_Stream.reset();
    // The bytes are copied, and data must not point into m_MovieData itself. Loading waits for the
    // next InitMovie.
    m_MovieData.assign(data, data + length);
}

void MovieTexture::SetMovieStream(std::shared_ptr<MovieDataSource> stream)
{
    ResetPlayback();
    m_Stream = std::move(stream);
    // The sound track of a download streams from the download itself.
    DestroyOwnSoundTrack();
    // A clip made here is owned and goes away with the next change of clip or stream. If none is
    // made, a clip assigned from outside stays in use. A null stream makes InitMovie fall back to
    // the stored bytes.
    if (m_Stream)
        if (const SInt32 clip = GetMovieSoundTrackServices().createStreamClip(m_Stream))
        {
            m_AudioClip = clip;
            m_OwnsAudioClip = true;
        }
}

bool MovieTexture::ExtractImage(ImageReference* destination, int) const
{
    if (destination == nullptr || m_Pixels.empty())
        return false;
    // Uses the movie's size with the buffer's pitch, so padding to the right of and beyond the
    // picture is left out. The cast is needed because the record takes a writable pointer; here it
    // serves only as the source.
    const ImageReference frame(m_Layout.movieWidth, m_Layout.movieHeight, m_Layout.bufferWidth * 4, kTexFormatARGB32,
                               const_cast<UInt8*>(m_Pixels.data()) + (size_t)m_Layout.textureWidth * 4);
    destination->BlitFrom(frame, 0);
    return true;
}

void UpdateAllMovieTextures()
{
    // Decoding runs first, so frames it produces reach the device in the same call.
    UpdateAllMovies();
    for (MovieTexture* texture : gMovieTextures)
        texture->UploadNewFrame();
}

