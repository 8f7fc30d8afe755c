// Feeds arbitrary bytes to the shader-language parser as shader text: the scanner in every
// context, the grammar, the error list. A text either parses or is reported; nothing may
// crash, hang, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "External/lumacraft/Library/LumacraftParser.h"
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
    LumacraftErrors::ResetErrorFlag();
    Lumacraft::ShaderText text;
    Lumacraft::ParseShaderText(std::string_view(reinterpret_cast<const char*>(data), size), text);
    return 0;
}
