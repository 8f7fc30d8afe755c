#pragma once
// What scripts make of a download: the objects behind WWW.texture, LoadImageIntoTexture,
// audioClip, movie and oggVorbis. A download's bytes are whatever a server sent: each of
// these reads no further than the download's size and turns bytes that are not what they
// should be into an empty or placeholder object, never a crash. The objects are marked as
// made at run time (a level switch leaves them to the script that holds them).
#include <cstddef>

#include "Runtime/Utilities/BasicTypes.h"

class AudioClip;
class MovieTexture;
class Texture2D;
class WWW;

// A texture of the downloaded picture; the placeholder picture when the download is not
// ready or holds no picture it can decode.
Texture2D* MakeDownloadTexture(WWW& download);
// Replaces the texture's picture with the downloaded one; nothing while the download is not
// ready.
void LoadDownloadIntoTexture(WWW& download, Texture2D& texture);
// A clip streaming the download's sound as it arrives, named after the URL's file name.
AudioClip* MakeDownloadStreamedClip(WWW& download);
// A movie texture streaming the download as it arrives.
MovieTexture* MakeDownloadMovie(WWW& download);
// A stored clip of a finished download of an Ogg Vorbis file, named after the URL's file
// name; null when the download is not ready or its bytes are not Ogg Vorbis.
AudioClip* MakeDownloadOggVorbisClip(WWW& download);

// All the bytes of a download ready for loading: a finished one, or a local file whose read
// this waits for (it runs on a thread of its own, behind no network transfer). They stay in
// place while the download lives.
class ReadyBytes
{
public:
    explicit ReadyBytes(WWW& download);

    const UInt8* Data() const { return m_Data; }
    size_t Size() const { return m_Data != nullptr ? m_Size : 0; }

private:
    const UInt8* m_Data = nullptr;
    size_t m_Size = 0;
};
