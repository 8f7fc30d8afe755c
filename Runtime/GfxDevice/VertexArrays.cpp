/*
 * Packs a mesh's separate channels into one interleaved vertex array and points GL's client arrays
 * at vertex data while skipping redundant GL calls. A draw empties the target mask, sets up an
 * array per target, which adds its bit to the mask, and then applies the mask so that client
 * arrays are switched to match. The outcome can be remembered under its owner afterwards, so that
 * an identical next draw skips all three steps. The caches are process-wide and mirror one GL
 * context, so they must be invalidated when that context's state is no longer known.
 */
#include "Runtime/GfxDevice/VertexArrays.h"

#include <bit>
#include <cstring>

#include "Runtime/GfxDevice/ChannelAssigns.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Indexed by VertexChannel. Each size is a multiple of 4 from 4 to 16: the layout key stores
// quarters in three bits, and the general copy loop has a case for just these four sizes.
const int kChannelSizes[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};
const int kChannelComponents[kVertexChannelCount] = {3, 3, 4, 2, 2, 4};

// Zero, so the zero-initialised gArrayStates starts as disabled, which is also the state of a new
// GL context.
const UInt8 kArrayDisabled = 0;
const UInt8 kArrayEnabled = 1;
// Equal to neither real state, so whichever state ApplyVertexArrays wants, the comparison fails
// and the GL call is made.
const UInt8 kArrayUnknown = 255;

// Process-wide like GL's client state of the one current context.
UInt8 gArrayStates[kBindTargetCount];
// One bit per binding target, collected since the last ClearVertexArrayMask. It is what the draw
// wants, while gArrayStates is what GL currently has.
UInt32 gArrayMask = 0;
bool gColorArrayDrawn = false;
// The mask and the capabilities' set counts the states last matched; cleared when the states
// are forgotten. Objects drawn one after another mostly ask for the arrays their predecessor had.
struct AppliedArrays
{
    bool valid = false;
    UInt32 mask = 0;
    int textureSets = 0;
    int attributes = 0;
};
AppliedArrays gApplied;

// What each target's array was last pointed at in a buffer object: objects drawn one after
// another from one buffer need not point the arrays again. Valid only while `known`. Arrays in
// client memory are pointed every time: the dynamic geometry rewrites one block between
// draws, and a pointer call per draw is what tells a recorder of the calls which vertices the
// draw read.
struct ArrayPointer
{
    // With a buffer object bound this is a byte offset into it, not an address, so it means
    // nothing without the buffer beside it.
    const void* pointer;
    unsigned int buffer;
    int source;
    int stride;
    bool known;
};
ArrayPointer gArrayPointers[kBindTargetCount];

// The set-up of the last buffer-object draw: its buffer and the channels it bound (the sources
// of the bound targets only). No owner: nothing to reuse.
struct VertexSetup
{
    const void* owner = nullptr;
    UInt32 targetMask = 0;
    // Entries outside targetMask may be left from an earlier set-up and are not compared.
    SInt32 sources[kBindTargetCount] = {};
};
VertexSetup gLastSetup;

// One present channel with its stride resolved: a stride of 0 has already been replaced by the
// element size.
struct ChannelRead
{
    const UInt8* data;
    size_t stride;
    int size;
};

// One loop per common layout: the element sizes are constants, so each vertex is a handful of
// fixed-size moves with no per-channel decisions.
template <int... Sizes> void InterleaveFixed(const ChannelRead* channels, UInt8* destination, size_t count)
{
    constexpr size_t stride = (static_cast<size_t>(Sizes) + ...);
    for (size_t i = 0; i < count; i++)
    {
        // The fold below runs its comma operands left to right, so `out` and `channel` advance
        // together from one element to the next.
        UInt8* out = destination + i * stride;
        const ChannelRead* channel = channels;
        ((memcpy(out, channel->data + i * channel->stride, Sizes), out += Sizes, channel++), ...);
    }
}

// One channel into its column of the interleaved array, vertices [first, end).
template <int Size>
void InterleaveColumn(const ChannelRead& channel, UInt8* destination, size_t stride, size_t first, size_t end)
{
    // `destination` is the channel's place in vertex 0, not in vertex `first`, and `stride` is the
    // whole interleaved vertex.
    for (size_t i = first; i < end; i++)
        memcpy(destination + i * stride, channel.data + i * channel.stride, Size);
}

// Any other set: channel by channel, each with a fixed-size copy, over blocks of vertices small
// enough that a block's destination stays in the cache while every channel visits it.
void InterleaveGeneral(const ChannelRead* channels, int channelCount, UInt8* destination, size_t count)
{
    const size_t kBlock = 256;
    size_t stride = 0;
    for (int c = 0; c < channelCount; c++)
        stride += static_cast<size_t>(channels[c].size);
    for (size_t first = 0; first < count; first += kBlock)
    {
        // Subtracting keeps the test free of overflow, since first is below count here. 600
        // vertices give the blocks 0-256, 256-512 and 512-600.
        const size_t end = count - first < kBlock ? count : first + kBlock;
        UInt8* column = destination;
        for (int c = 0; c < channelCount; c++)
        {
            switch (channels[c].size)
            {
            case 4:
                InterleaveColumn<4>(channels[c], column, stride, first, end);
                break;
            case 8:
                InterleaveColumn<8>(channels[c], column, stride, first, end);
                break;
            case 12:
                InterleaveColumn<12>(channels[c], column, stride, first, end);
                break;
            // Only 16 is left among the channel sizes.
            default:
                InterleaveColumn<16>(channels[c], column, stride, first, end);
                break;
            }
            column += channels[c].size;
        }
    }
}

// A layout's key: the element sizes in quarters, three bits each, and their number.
template <int... Sizes> constexpr UInt32 LayoutKey()
{
    // Sizes 12, 12, 8 give 3 + (3 << 3) + (2 << 6) = 155 in the low bits and 3 from bit 24 up. Six
    // channels need 18 bits, so the two parts cannot collide. InterleaveVertexChannels builds the
    // same key at run time and must stay in step.
    UInt32 key = 0;
    int shift = 0;
    ((key |= static_cast<UInt32>(Sizes / 4) << shift, shift += 3), ...);
    return key | static_cast<UInt32>(sizeof...(Sizes)) << 24;
}

bool IsValidChannel(int channel)
{
    return channel >= 0 && channel < kVertexChannelCount;
}

GLenum ClientArray(int target)
{
    switch (target)
    {
        case kBindTargetVertex: return GL_VERTEX_ARRAY;
        case kBindTargetColor: return GL_COLOR_ARRAY;
        case kBindTargetNormal: return GL_NORMAL_ARRAY;
        default: return GL_TEXTURE_COORD_ARRAY;
    }
}

void SwitchArray(int target, bool on, int textureSets)
{
    if (target >= kBindTargetAttrib0)
    {
        const GLuint attribute = static_cast<GLuint>(target - kBindTargetAttrib0);
        if (on)
            gGL.glEnableVertexAttribArrayARB(attribute);
        else
            gGL.glDisableVertexAttribArrayARB(attribute);
    }
    else
    {
        // GL's texture coordinate switch acts on the currently selected set, so the set has to be
        // chosen first.
        if (target >= kBindTargetTexCoord0 && textureSets > 1)
            gGL.glClientActiveTextureARB(GL_TEXTURE0_ARB + (target - kBindTargetTexCoord0));
        if (on)
            gGL.glEnableClientState(ClientArray(target));
        else
            gGL.glDisableClientState(ClientArray(target));
    }
    gArrayStates[target] = on ? kArrayEnabled : kArrayDisabled;
}
} // namespace

int GetVertexChannelSize(int channel)
{
    return IsValidChannel(channel) ? kChannelSizes[channel] : 0;
}

int GetVertexChannelComponents(int channel)
{
    return IsValidChannel(channel) ? kChannelComponents[channel] : 0;
}

// Colour is the one byte channel; any other number, even one out of range, answers GL_FLOAT.
unsigned int GetVertexChannelGLType(int channel)
{
    return channel == kVertexChannelColor ? GL_UNSIGNED_BYTE : GL_FLOAT;
}

UInt32 VertexStreamSource::GetChannelMask() const
{
    UInt32 mask = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if (channelData[c] != nullptr)
            mask |= 1u << c;
    return mask;
}

// This is the packed size, which ignores the source strides and equals what
// InterleaveVertexChannels writes. With all six channels a vertex is 60 bytes, so 100,000,000
// vertices come to 6,000,000,000, more than 32 bits hold.
SInt64 GetVertexDataSize(const VertexStreamSource& source)
{
    if (source.vertexCount < 0)
        return -1;
    SInt64 vertexSize = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if (source.channelData[c] != nullptr)
            vertexSize += kChannelSizes[c];
    return vertexSize * source.vertexCount;
}

// The destination must have room for GetVertexDataSize bytes and must not overlap the channels,
// which are copied with memcpy. A vertex count of 0 writes nothing but still returns the vertex
// size.
int InterleaveVertexChannels(const VertexStreamSource& source, void* destination)
{
    if (source.vertexCount < 0)
        return 0;
    ChannelRead channels[kVertexChannelCount];
    int channelCount = 0;
    int vertexSize = 0;
    UInt32 key = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        if (source.channelData[c] == nullptr)
            continue;
        const int size = kChannelSizes[c];
        const size_t stride = source.channelStride[c] != 0 ? source.channelStride[c] : static_cast<size_t>(size);
        channels[channelCount] = {static_cast<const UInt8*>(source.channelData[c]), stride, size};
        // Shifted by the position among the present channels, so absent ones leave no gap. The key
        // knows sizes only: normals with a texture coordinate set take the same (12, 8) loop as
        // positions with one.
        key |= static_cast<UInt32>(size / 4) << (3 * channelCount);
        channelCount++;
        vertexSize += size;
    }
    if (channelCount == 0)
        return 0;
    key |= static_cast<UInt32>(channelCount) << 24;

    UInt8* out = static_cast<UInt8*>(destination);
    const size_t count = static_cast<size_t>(source.vertexCount);
// Variadic, because the commas of a size list would otherwise split it into separate macro
// arguments.
#define ZORVA_LAYOUT(...)                                                                                              \
    case LayoutKey<__VA_ARGS__>():                                                                                     \
        InterleaveFixed<__VA_ARGS__>(channels, out, count);                                                            \
        break;
    switch (key)
    {
        ZORVA_LAYOUT(12)
        ZORVA_LAYOUT(12, 16)
        ZORVA_LAYOUT(12, 12)
        ZORVA_LAYOUT(12, 8)
        ZORVA_LAYOUT(12, 4)
        ZORVA_LAYOUT(12, 12, 16)
        ZORVA_LAYOUT(12, 12, 8)
        ZORVA_LAYOUT(12, 12, 4)
        ZORVA_LAYOUT(12, 8, 16)
        ZORVA_LAYOUT(12, 8, 8)
        ZORVA_LAYOUT(12, 4, 16)
        ZORVA_LAYOUT(12, 4, 8)
        ZORVA_LAYOUT(12, 12, 8, 16)
        ZORVA_LAYOUT(12, 12, 8, 8)
        ZORVA_LAYOUT(12, 12, 4, 8)
        ZORVA_LAYOUT(12, 4, 8, 16)
        ZORVA_LAYOUT(12, 4, 8, 8)
        ZORVA_LAYOUT(12, 12, 8, 8, 16)
        ZORVA_LAYOUT(12, 12, 4, 8, 16)
        ZORVA_LAYOUT(12, 12, 4, 8, 8)
        ZORVA_LAYOUT(12, 12, 4, 8, 8, 16)
    // Rarer sets (a colour with a tangent but no texture coordinate, no position, ...) still
    // get every vertex written.
    default:
        InterleaveGeneral(channels, channelCount, out, count);
        break;
    }
#undef ZORVA_LAYOUT
    return vertexSize;
}

// Call it after ApplyVertexArrays: that function and SetupVertexArray both forget the remembered
// set-up.
void RememberVertexSetup(const void* owner, const Lumacraft::ChannelAssigns& channels)
{
    gLastSetup.owner = owner;
    gLastSetup.targetMask = channels.GetTargetMask();
    // `left &= left - 1` drops the lowest set bit, so the loop visits just the bound targets.
    for (UInt32 left = gLastSetup.targetMask; left != 0; left &= left - 1)
    {
        const int target = std::countr_zero(left);
        gLastSetup.sources[target] = channels.GetSourceForTarget(target);
    }
}

void ForgetVertexSetup()
{
    // Clearing the owner is enough, because ReuseVertexSetup tests it before it looks at the mask
    // or the sources.
    gLastSetup.owner = nullptr;
}

bool ReuseVertexSetup(const void* owner, const Lumacraft::ChannelAssigns& channels)
{
    // The null test matters: a forgotten set-up has a null owner too, and would otherwise match a
    // null argument.
    if (owner == nullptr || owner != gLastSetup.owner || channels.GetTargetMask() != gLastSetup.targetMask)
        return false;
    for (UInt32 left = gLastSetup.targetMask; left != 0; left &= left - 1)
    {
        const int target = std::countr_zero(left);
        if (channels.GetSourceForTarget(target) != gLastSetup.sources[target])
            return false;
    }
    // A reused set-up skips ApplyVertexArrays, so the colour flag is raised here. gArrayMask is
    // read instead of the channels' mask because a colour target with a null pointer was left out
    // of the draw.
    if (((gArrayMask >> kBindTargetColor) & 1u) != 0)
        gColorArrayDrawn = true;
    return true;
}

void ClearVertexArrayMask()
{
    // GL's arrays stay enabled as they are until the next ApplyVertexArrays compares them with the
    // new mask.
    gArrayMask = 0;
    ForgetVertexSetup();
}

void SetupVertexArray(int source, int target, const void* pointer, int stride)
{
    ForgetVertexSetup();
    // Returning before the mask bit is set is what leaves the target out. Offset 0 in a buffer
    // object is also a null pointer here, so vertex data there has to start at a higher offset.
    if (pointer == nullptr || !IsValidChannel(source) || target <= kBindTargetNone || target >= kBindTargetCount)
        return;
    gArrayMask |= 1u << target;
    if (target == kBindTargetTexCoord)
    {
        ConsolePrintf("Warning: unspecified texcoord bound\n");
        return;
    }
    ArrayPointer& last = gArrayPointers[target];
    const unsigned int buffer = GetBoundArrayBuffer();
    // GL ties a pointer to the array buffer bound at the time of the call, so an equal offset in
    // another buffer needs a new call. The source is compared because it decides the component
    // count and type.
    if (buffer != 0 && last.known && last.pointer == pointer && last.buffer == buffer && last.source == source &&
        last.stride == stride)
        return;
    // Client memory is recorded as not known, so the next set-up of this target makes its pointer
    // call even with equal arguments.
    last = {pointer, buffer, source, stride, buffer != 0};
    // Generic attributes below are passed as normalised: colour bytes 0 to 255 reach the program
    // as 0 to 1, while float channels are unaffected.
    const GLint components = kChannelComponents[source];
    const GLenum type = GetVertexChannelGLType(source);
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (target == kBindTargetVertex)
        gGL.glVertexPointer(components, type, stride, pointer);
    else if (target == kBindTargetColor)
        gGL.glColorPointer(components, type, stride, pointer);
    else if (target == kBindTargetNormal)
        gGL.glNormalPointer(type, stride, pointer);
    else if (target < kBindTargetAttrib0)
    {
        if (caps.maxTexUnits > 1)
            gGL.glClientActiveTextureARB(GL_TEXTURE0_ARB + (target - kBindTargetTexCoord0));
        gGL.glTexCoordPointer(components, type, stride, pointer);
    }
    else if (caps.hasVertexPrograms)
        gGL.glVertexAttribPointerARB(static_cast<GLuint>(target - kBindTargetAttrib0), components, type, GL_TRUE,
                                     stride, pointer);
}

void ApplyVertexArrays()
{
    ForgetVertexSetup();
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Targets beyond these two limits are not visited below, even if their mask bit is set.
    const int textureSets = caps.maxTexCoords < 8 ? caps.maxTexCoords : 8;
    const int attributes = !caps.hasVertexPrograms ? 0 : caps.maxVertexAttributes < 16 ? caps.maxVertexAttributes : 16;
    if (gApplied.valid && gApplied.mask == gArrayMask && gApplied.textureSets == textureSets &&
        gApplied.attributes == attributes)
    {
        // TakeColorArrayDrawn may have cleared the flag since the last full apply, so the shortcut
        // has to raise it again.
        if (((gArrayMask >> kBindTargetColor) & 1u) != 0)
            gColorArrayDrawn = true;
        return;
    }
    auto inUse = [](int target) { return (gArrayMask >> target) & 1u; };
    auto forEachTarget = [&](auto&& visit) {
        for (int target = kBindTargetVertex; target <= kBindTargetNormal; target++)
            visit(target);
        for (int set = 0; set < textureSets; set++)
            visit(kBindTargetTexCoord0 + set);
        for (int attribute = 0; attribute < attributes; attribute++)
            visit(kBindTargetAttrib0 + attribute);
    };
    // Going from vertex and normal to vertex and colour disables normal here, enables colour in
    // the next pass and leaves vertex alone. An unknown state differs from both values, so such a
    // target gets one call in one of the two passes.
    forEachTarget([&](int target) {
        if (!inUse(target) && gArrayStates[target] != kArrayDisabled)
            SwitchArray(target, false, textureSets);
    });
    forEachTarget([&](int target) {
        if (inUse(target) && gArrayStates[target] != kArrayEnabled)
            SwitchArray(target, true, textureSets);
    });
    if (inUse(kBindTargetColor))
        gColorArrayDrawn = true;
    gApplied.valid = true;
    gApplied.mask = gArrayMask;
    gApplied.textureSets = textureSets;
    gApplied.attributes = attributes;
}

// Reading resets the flag, so each answer covers just the draws since the previous call.
bool TakeColorArrayDrawn()
{
    const bool drawn = gColorArrayDrawn;
    gColorArrayDrawn = false;
    return drawn;
}

// GL may hand a deleted buffer's name to a new one, and a cached pointer with that name and offset
// would then match wrongly. The enabled states are not affected and stay recorded.
void InvalidateVertexPointers()
{
    ForgetVertexSetup();
    for (ArrayPointer& array : gArrayPointers)
        array.known = false;
}

void InvalidateVertexArrays()
{
    // Filling by bytes works because each state is a single byte.
    memset(gArrayStates, kArrayUnknown, sizeof(gArrayStates));
    // Without this an unchanged mask would take the shortcut in ApplyVertexArrays and the unknown
    // states would not be corrected.
    gApplied.valid = false;
    InvalidateVertexPointers();
}

UInt8 GetVertexArrayState(int target)
{
    return target >= 0 && target < kBindTargetCount ? gArrayStates[target] : kArrayUnknown;
}
