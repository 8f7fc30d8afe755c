// Feeds arbitrary bytes to the preferences reader as the text of a preferences file: the
// header, entry lines, escapes, number texts. Text of another format is refused; any other
// text is read (damaged lines are skipped), and what was read is written back in a form
// that reads as the same values. Nothing may crash, hang, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PlatformDependent/Linux/PlayerPrefs.h"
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
    ClearPreferencesInMemory();
    if (!ReadPreferencesText(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    const std::string written = WritePreferencesText();
    if (!ReadPreferencesText(written) || WritePreferencesText() != written)
        abort();
    return 0;
}
