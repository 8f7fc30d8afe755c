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

// The bytes of a download ready for loading, as they are now: all of a finished one, or what
// a local read still running (or waiting its turn) has brought so far. The holder keeps them
// in place while it lives; nothing waits for the rest.
class ReadyBytes
{
public:
    explicit ReadyBytes(WWW& download);
    ~ReadyBytes();
    ReadyBytes(const ReadyBytes&) = delete;
    ReadyBytes& operator=(const ReadyBytes&) = delete;

    const UInt8* Data() const { return m_Data; }
    size_t Size() const { return m_Data != nullptr ? m_Size : 0; }

private:
    WWW& m_Download;
    bool m_Partial;
    const UInt8* m_Data = nullptr;
    size_t m_Size = 0;
};
