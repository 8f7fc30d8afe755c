#pragma once
// The engine's vertex channels and how a draw binds them to GL's client arrays. A shader
// pass says which binding target reads which channel (Lumacraft::ChannelAssigns); a draw sets
// up the arrays of its targets, then ApplyVertexArrays switches client arrays on and off so
// that exactly those are enabled, touching only the ones whose state differs.
#include "Runtime/GfxDevice/ChannelAssigns.h"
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

// Byte size of a channel's element: 12, 12, 4, 8, 8, 16 (colour is four bytes).
int GetVertexChannelSize(int channel);
// GL component count and type of a channel.
int GetVertexChannelComponents(int channel);
unsigned int GetVertexChannelGLType(int channel);

const UInt32 kAllVertexChannelsMask = (1u << kVertexChannelCount) - 1u;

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
// array outside its mask, and every array's pointer is set again.
void InvalidateVertexArrays();
// Every array's pointer is set again at its next use (a buffer the arrays read was deleted).
void InvalidateVertexPointers();
// The arrays as a buffer-object draw of `owner` with `channels` set them up, remembered so that
// the next draw of the same buffer and channels need not set them up again. Forgotten by any
// other set-up (ClearVertexArrayMask, SetupVertexArray, ApplyVertexArrays), by forgetting the
// arrays or their pointers, by binding another array buffer, and by the owner's layout change.
void RememberVertexSetup(const void* owner, const Lumacraft::ChannelAssigns& channels);
void ForgetVertexSetup();
// True when the arrays are still as the remembered set-up of `owner` with the same channels
// left them; the draw about to read them counts as one that read the colour array if it does.
bool ReuseVertexSetup(const void* owner, const Lumacraft::ChannelAssigns& channels);
// Whether a draw read colours from an array since the last call (GL's current colour is
// undefined after such a draw).
bool TakeColorArrayDrawn();
// The recorded state of a target: 0 disabled, 1 enabled, 255 unknown (tests).
UInt8 GetVertexArrayState(int target);
