#pragma once
// The engine's vertex channels and how a draw binds them to GL's client arrays. A shader
// pass says which binding target reads which channel (ChannelAssigns); a draw sets up the
// arrays of its targets, then ApplyVertexArrays switches client arrays on and off so that
// exactly those are enabled, touching only the ones whose state differs.
#include "Runtime/Utilities/BasicTypes.h"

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

// A shader pass's channel assignments: for each target in the mask, the source channel.
struct ChannelAssigns
{
    UInt32 targetMask = 0;
    SInt8 sourceForTarget[kBindTargetCount] = {};

    void Bind(int source, int target)
    {
        sourceForTarget[target] = static_cast<SInt8>(source);
        targetMask |= 1u << target;
    }
};

// The vertex data of a draw: per channel a pointer (null: the channel is absent) and the
// byte stride, and the vertex count.
struct VertexChannelData
{
    const void* data;
    UInt16 stride;
};
struct VertexDescription
{
    VertexChannelData channels[kVertexChannelCount] = {};
    int vertexCount = 0;

    UInt32 GetChannelMask() const;
};
// Writes the present channels of every vertex one after the other, in channel order, into
// `destination` (vertexCount x the sum of their sizes bytes); returns that stride.
int InterleaveVertexChannels(const VertexDescription& description, void* destination);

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
