#pragma once
// The engine's vertex channels and how a draw binds them to GL's client arrays. A shader
// pass says which binding target reads which channel (ChannelAssigns); a draw sets up the
// arrays of its targets, then ApplyVertexArrays switches client arrays on and off so that
// exactly those are enabled, touching only the ones whose state differs.
#include "Runtime/Utilities/BasicTypes.h"

namespace Lumacraft
{
struct ChannelAssigns;
}

enum VertexChannel
{
    kVertexChannelVertex = 0,
    kVertexChannelNormal = 1,
    kVertexChannelColor = 2,
    kVertexChannelTexCoord0 = 3,
    kVertexChannelTexCoord1 = 4,
    kVertexChannelTangent = 5,
    kVertexChannelCount = 6,
};

// Bit per channel.
enum VertexChannelMask
{
    kVertexChannelMaskVertex = 1 << kVertexChannelVertex,
    kVertexChannelMaskNormal = 1 << kVertexChannelNormal,
    kVertexChannelMaskColor = 1 << kVertexChannelColor,
    kVertexChannelMaskTexCoord0 = 1 << kVertexChannelTexCoord0,
    kVertexChannelMaskTexCoord1 = 1 << kVertexChannelTexCoord1,
    kVertexChannelMaskTangent = 1 << kVertexChannelTangent,
};

// Where a channel goes: 1 vertex, 2 colour, 3 normal, 4 an unspecified texture coordinate,
// 5..12 texture sets 0..7, 13..28 generic attributes 0..15.
enum VertexBindTarget
{
    kBindTargetNone = 0,
    kBindTargetVertex = 1,
    kBindTargetColor = 2,
    kBindTargetNormal = 3,
    kBindTargetTexCoord = 4,
    kBindTargetTexCoord0 = 5,
    kBindTargetAttrib0 = 13,
    kBindTargetCount = 29,
};

// Byte size of a channel's element: 12, 12, 4, 8, 8, 16 (colour is four bytes).
int GetVertexChannelSize(int channel);
// GL component count and type of a channel.
int GetVertexChannelComponents(int channel);
unsigned int GetVertexChannelGLType(int channel);

const UInt32 kAllVertexChannelsMask = (1u << kVertexChannelCount) - 1u;

// A shader pass's channel assignments: for each target in the mask, the source channel.
struct ChannelAssigns
{
    UInt32 targetMask = 0;
    // Every channel a Bind ever named, kept through Unbind.
    UInt32 sourceMask = 0;
    SInt8 sourceForTarget[kBindTargetCount] = {};

    // Generic attributes take any channel; the fixed inputs only their own kind of channel
    // (position, normal, colour; texture coordinates take the two UV sets and the tangent).
    static bool IsAllowed(int source, int target)
    {
        if (source < 0 || source >= kVertexChannelCount || target <= kBindTargetNone || target >= kBindTargetCount)
            return false;
        if (target >= kBindTargetAttrib0)
            return true;
        switch (source)
        {
            case kVertexChannelVertex: return target == kBindTargetVertex;
            case kVertexChannelNormal: return target == kBindTargetNormal;
            case kVertexChannelColor: return target == kBindTargetColor;
            default: return target >= kBindTargetTexCoord;
        }
    }

    // Binds an allowed pair and returns true; a refused pair changes nothing (the shader
    // language reports it as an error of the text it reads).
    bool Bind(int source, int target)
    {
        if (!IsAllowed(source, target))
            return false;
        sourceForTarget[target] = static_cast<SInt8>(source);
        targetMask |= 1u << target;
        sourceMask |= 1u << source;
        return true;
    }

    void Unbind(int target)
    {
        if (target > kBindTargetNone && target < kBindTargetCount)
            targetMask &= ~(1u << target);
    }
};

// The vertex arrays' form of a pass's assignments (the shader language's record), the form the
// vertex buffers draw with.
ChannelAssigns ToVertexArrayChannels(const Lumacraft::ChannelAssigns& bound);

// What a mesh hands to a vertex buffer, and what a buffer hands out when it lends its vertex
// array: per channel a pointer (null: the channel is absent) and the byte stride (0: the
// element size), the indices, and the counts.
struct VertexStreamSource
{
    void* channelData[kVertexChannelCount] = {};
    UInt16 channelStride[kVertexChannelCount] = {};
    void* indexData = nullptr;
    SInt32 indexSize = 2; // bytes per index: 2, or 4 for a mesh with 32-bit indices
    SInt32 vertexCount = 0;
    SInt32 indexCount = 0;

    UInt32 GetChannelMask() const;
};

// Sum over the present channels of element size x vertex count, in 64 bits: a damaged mesh's
// vertex count must not wrap the size a buffer is allocated with. -1 for a negative count.
SInt64 GetVertexDataSize(const VertexStreamSource& source);

// Writes the present channels of the record interleaved (channel order, no gaps) into
// `destination`, and returns the interleaved vertex size. The common layouts have copy loops of
// their own; any other set of channels is copied by a general loop. 0 (nothing written) only
// when no channel is present or the vertex count is negative.
int InterleaveVertexChannels(const VertexStreamSource& source, void* destination);

// Empties the mask of targets for a new draw.
void ClearVertexArrayMask();
// Points the target's array at the data (no GL call for a null pointer, which leaves the
// target out of the draw).
void SetupVertexArray(int source, int target, const void* pointer, int stride);
// Enables the targets of the mask and disables every other, where the state differs.
void ApplyVertexArrays();
// The client arrays' states are unknown (a context switch): the next apply disables every
// array outside its mask.
void InvalidateVertexArrays();
// The recorded state of a target: 0 disabled, 1 enabled, 255 unknown (tests).
UInt8 GetVertexArrayState(int target);
