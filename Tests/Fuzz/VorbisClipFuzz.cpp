// Ogg Vorbis clip bytes, as a downloaded clip (WWW.oggVorbis) or a stored clip holds them,
// over arbitrary bytes: the stream's length and rate, the whole-clip decode of a clip
// decompressed on load, and the decoding a looping voice does while it plays (a rewind at
// every end), on the silent device. Must never crash, hang, leak or read outside the bytes.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Audio/AudioChannel.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void Quiet(const char*, size_t)
{
}

// Blocks a voice decodes per input: a few seconds of stereo at 44100 Hz, enough to loop a
// short clip several times.
const int kRefills = 24;

void PlayStored(const std::vector<UInt8>& bytes, bool decompress, bool loop)
{
    AudioClip* clip = new AudioClip();
    clip->SetName("fuzz");
    clip->SetData(kAudioFormatOggVorbis, 22050, (int)bytes.size(), 1.0f, bytes.empty() ? nullptr : bytes.data());
    clip->SetDecompressOnLoad(decompress);
    // As loading ends: a clip decompressed on load decodes here.
    clip->OnAfterLoad(1);
    {
        AudioChannel voice;
        if (voice.Open(clip, loop))
        {
            voice.Play();
            // The streaming thread never runs here (the device is never started): its refills
            // are made in turn, as it makes them under the streaming mutex.
            if (voice.GetKind() == kAudioChannelDecodedStream)
            {
                unsigned buffer = 0;
                GetAudioDevice().CreateBuffers(1, &buffer);
                for (int i = 0; i < kRefills && voice.FillBuffer(buffer); i++)
                {
                }
                GetAudioDevice().DeleteBuffer(buffer);
            }
            voice.CheckStopped();
            voice.Stop();
        }
    }
    UnpersistAndDeleteObject(clip);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        Object::RegisterAllClasses();
        SetLogOutputSink(&Quiet);
        return true;
    }();
    (void)once;
    if (size > (size_t)INT_MAX)
        return 0;
    // Exactly the input's bytes, so reads past the end are caught.
    const std::vector<UInt8> bytes(data, data + size);
    if (AudioClip* downloaded = CreateAudioClipFromOggVorbis("fuzz.ogg", bytes.data(), (int)bytes.size()))
        UnpersistAndDeleteObject(downloaded);
    PlayStored(bytes, true, false);
    PlayStored(bytes, false, true);
    return 0;
}
