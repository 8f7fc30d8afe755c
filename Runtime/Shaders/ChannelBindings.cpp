/*
 * Turns channel names into source numbers and binds sources to targets, reporting refused pairs.
 * The overload that takes a name and MergeChannels both go through the numeric BindChannel, so one
 * place checks the result and words the error.
 */
#include "Runtime/Shaders/ChannelBindings.h"

#include <cstdio>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "Runtime/Utilities/StringUtility.h"

namespace Lumacraft
{
namespace
{
const char* const kSourceNames[kChannelSourceCount] = {"VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT"};

void ReportInvalidBinding(const char* sourceName, int target)
{
    // The name may be the text's own word, of any length.
    const std::string name = sourceName;
    // The first call just measures, so the buffer fits a name of any length; the second passes one
    // more for the terminator.
    const int size = std::snprintf(nullptr, 0, "Invalid channel binding (%s to %d)", name.c_str(), target);
    std::string message(static_cast<size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(message.data(), message.size() + 1, "Invalid channel binding (%s to %d)", name.c_str(), target);
    LumacraftErrors::AddError(message, 0, 0);
}
} // namespace

const char* GetChannelSourceName(int source)
{
    if (source < 0 || source >= kChannelSourceCount)
        return nullptr;
    return kSourceNames[source];
}

int ParseChannelSourceName(const std::string& name)
{
    const std::string upper = ToUpperString(name);
    for (int i = 0; i < kChannelSourceCount; i++)
        if (upper == kSourceNames[i])
            return i;
    return -1;
}

bool BindChannel(ChannelAssigns& channels, int source, int target, const char* nameAsWritten)
{
    if (channels.Bind(source, target))
        return true;
    const char* name = GetChannelSourceName(source);
    if (name == nullptr)
        name = nameAsWritten != nullptr ? nameAsWritten : "unknown";
    ReportInvalidBinding(name, target);
    return false;
}

bool BindChannel(ChannelAssigns& channels, const std::string& sourceName, int target)
{
    // An unknown name becomes -1, which has no table name, so the message falls back to the word
    // as written.
    return BindChannel(channels, ParseChannelSourceName(sourceName), target, sourceName.c_str());
}

void MergeChannels(ChannelAssigns& to, const ChannelAssigns& from)
{
    // Bit n of the mask stands for target n. A refused pair is reported and the loop goes on.
    for (int target = 0; target < kBindTargetCount; target++)
        if (from.GetTargetMask() & (1u << target))
            BindChannel(to, from.GetSourceForTarget(target), target);
}
} // namespace Lumacraft
