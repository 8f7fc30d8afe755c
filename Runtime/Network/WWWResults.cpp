/*
 * Turns a download into the textures, clips and movies scripts ask for. Pictures and Ogg Vorbis
 * clips need the bytes at once, so they test IsReadyForLoading and then go through ReadyBytes; the
 * streamed clip and the movie skip that test and get a data source made from the download. The
 * test has to come first, because ReadyBytes makes no check of its own.
 */
#include "Runtime/Network/WWWResults.h"

#include <climits>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureImageLoad.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Network/WWW.h"
#include "Runtime/Utilities/PathUtility.h"

// Keeps a pointer and a size, not a copy, so the download must outlive this object.
ReadyBytes::ReadyBytes(WWW& download) : m_Data(download.GetData()), m_Size(download.GetSize())
{
}

Texture2D* MakeDownloadTexture(WWW& download)
{
    Texture2D* texture = new Texture2D();
    MarkRuntimeCreatedObject(texture);
    if (download.IsReadyForLoading())
    {
        const ReadyBytes bytes(download);
        LoadImageIntoTexture(*texture, bytes.Data(), bytes.Size(), GetScriptPictureLimits());
    }
    else
        LoadImageIntoTexture(*texture, nullptr, 0, GetScriptPictureLimits());
    return texture;
}

void LoadDownloadIntoTexture(WWW& download, Texture2D& texture)
{
    if (!download.IsReadyForLoading())
        return;
    const ReadyBytes bytes(download);
    LoadImageIntoTexture(texture, bytes.Data(), bytes.Size(), GetScriptPictureLimits());
}

AudioClip* MakeDownloadStreamedClip(WWW& download)
{
    AudioClip* clip = new AudioClip(MakeWWWDataSource(&download));
    // Named like the clips of oggVorbis, so that a report about it says which download it is.
    clip->SetName(GetFileNameOfPath(download.GetURL()));
    MarkRuntimeCreatedObject(clip);
    return clip;
}

MovieTexture* MakeDownloadMovie(WWW& download)
{
    MovieTexture* movie = new MovieTexture();
    MarkRuntimeCreatedObject(movie);
    movie->SetMovieStream(MakeWWWDataSource(&download));
    return movie;
}

AudioClip* MakeDownloadOggVorbisClip(WWW& download)
{
    if (!download.IsReadyForLoading())
        return nullptr;
    const ReadyBytes bytes(download);
    // A size of 3,000,000,000 would turn negative in a plain cast to int; the clip gets 2147483647
    // instead.
    const size_t size = bytes.Size();
    // Clips hold sizes as int; downloads are capped far below.
    return CreateAudioClipFromOggVorbis(GetFileNameOfPath(download.GetURL()), bytes.Data(),
                                        size > (size_t)INT_MAX ? INT_MAX : (int)size);
}
