#pragma once
// The shader language's side of channel assignments: source channels by name, and binding
// with the checks whose failures are errors of the shader text being read (the record itself,
// Lumacraft::ChannelAssigns, lives with the device, which draws through it).
// Main thread only.
#include <string>

#include "Runtime/GfxDevice/ChannelAssigns.h"

namespace Lumacraft
{
const int kChannelSourceCount = 6;

// "VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT"; null outside 0..5.
const char* GetChannelSourceName(int source);
// The source whose name equals the upper-cased name, -1 when none.
int ParseChannelSourceName(const std::string& name);

// Binds an allowed pair; otherwise the record is unchanged and "Invalid channel binding (%s to
// %d)" goes to the shader error list, naming the source by its table name, or for a source
// that has none by nameAsWritten (the text's own word) or "unknown".
bool BindChannel(ChannelAssigns& channels, int source, int target, const char* nameAsWritten = nullptr);
// Binds the source the name stands for, reporting an unknown name under its own spelling.
bool BindChannel(ChannelAssigns& channels, const std::string& sourceName, int target);
// Binds every bound target of `from` into `to`, with the same checks.
void MergeChannels(ChannelAssigns& to, const ChannelAssigns& from);
} // namespace Lumacraft
