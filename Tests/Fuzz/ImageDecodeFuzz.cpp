// Feeds arbitrary bytes to image decoding as a texture load does: JPEG, then PNG, then the
// placeholder, into an image record; with a size limit small enough that a picture the
// limit lets through is decoded in milliseconds.
#include <cstddef>
#include <cstdint>

#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void Quiet(const char*, size_t)
{
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (SetLogOutputSink(Quiet), true);
    (void)quiet;
    ImageDecodeLimits limits;
    limits.maxWidth = 1024;
    limits.maxHeight = 1024;
    Image image;
    ImageRecordDecodeTarget target(image);
    LoadImageIntoTarget(target, data, size, limits);
    // Whatever came in, the record holds a picture: the decoded one or the placeholder.
    if (!image.IsValid())
        __builtin_trap();
    return 0;
}
