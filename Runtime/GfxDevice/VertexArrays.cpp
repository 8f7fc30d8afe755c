#include "Runtime/GfxDevice/VertexArrays.h"

#include <cstring>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const int kChannelSizes[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};
const int kChannelComponents[kVertexChannelCount] = {3, 3, 4, 2, 2, 4};

const UInt8 kArrayDisabled = 0;
const UInt8 kArrayEnabled = 1;
const UInt8 kArrayUnknown = 255;

// Process-wide like GL's client state of the one current context.
UInt8 gArrayStates[kBindTargetCount];
UInt32 gArrayMask = 0;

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

unsigned int GetVertexChannelGLType(int channel)
{
    return channel == kVertexChannelColor ? GL_UNSIGNED_BYTE : GL_FLOAT;
}

UInt32 VertexDescription::GetChannelMask() const
{
    UInt32 mask = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if (channels[c].data != nullptr)
            mask |= 1u << c;
    return mask;
}

int InterleaveVertexChannels(const VertexDescription& description, void* destination)
{
    int stride = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if (description.channels[c].data != nullptr)
            stride += kChannelSizes[c];
    UInt8* out = static_cast<UInt8*>(destination);
    int offset = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        const VertexChannelData& channel = description.channels[c];
        if (channel.data == nullptr)
            continue;
        const UInt8* in = static_cast<const UInt8*>(channel.data);
        const int size = kChannelSizes[c];
        const int inStride = channel.stride != 0 ? channel.stride : size;
        for (int v = 0; v < description.vertexCount; v++)
            memcpy(out + (size_t)v * stride + offset, in + (size_t)v * inStride, size);
        offset += size;
    }
    return stride;
}

void ClearVertexArrayMask()
{
    gArrayMask = 0;
}

void SetupVertexArray(int source, int target, const void* pointer, int stride)
{
    if (pointer == nullptr || !IsValidChannel(source) || target <= kBindTargetNone || target >= kBindTargetCount)
        return;
    const GLint components = kChannelComponents[source];
    const GLenum type = GetVertexChannelGLType(source);
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (target == kBindTargetVertex)
        gGL.glVertexPointer(components, type, stride, pointer);
    else if (target == kBindTargetColor)
        gGL.glColorPointer(components, type, stride, pointer);
    else if (target == kBindTargetNormal)
        gGL.glNormalPointer(type, stride, pointer);
    else if (target == kBindTargetTexCoord)
        ConsolePrintf("Warning: unspecified texcoord bound\n");
    else if (target < kBindTargetAttrib0)
    {
        if (caps.maxTexUnits > 1)
            gGL.glClientActiveTextureARB(GL_TEXTURE0_ARB + (target - kBindTargetTexCoord0));
        gGL.glTexCoordPointer(components, type, stride, pointer);
    }
    else if (caps.hasVertexPrograms)
        gGL.glVertexAttribPointerARB(static_cast<GLuint>(target - kBindTargetAttrib0), components, type, GL_TRUE,
                                     stride, pointer);
    gArrayMask |= 1u << target;
}

void ApplyVertexArrays()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int textureSets = caps.maxTexCoords < 8 ? caps.maxTexCoords : 8;
    const int attributes = !caps.hasVertexPrograms ? 0 : caps.maxVertexAttributes < 16 ? caps.maxVertexAttributes : 16;
    auto inUse = [](int target) { return (gArrayMask >> target) & 1u; };
    auto forEachTarget = [&](auto&& visit) {
        for (int target = kBindTargetVertex; target <= kBindTargetNormal; target++)
            visit(target);
        for (int set = 0; set < textureSets; set++)
            visit(kBindTargetTexCoord0 + set);
        for (int attribute = 0; attribute < attributes; attribute++)
            visit(kBindTargetAttrib0 + attribute);
    };
    forEachTarget([&](int target) {
        if (!inUse(target) && gArrayStates[target] != kArrayDisabled)
            SwitchArray(target, false, textureSets);
    });
    forEachTarget([&](int target) {
        if (inUse(target) && gArrayStates[target] != kArrayEnabled)
            SwitchArray(target, true, textureSets);
    });
}

void InvalidateVertexArrays()
{
    memset(gArrayStates, kArrayUnknown, sizeof(gArrayStates));
}

UInt8 GetVertexArrayState(int target)
{
    return target >= 0 && target < kBindTargetCount ? gArrayStates[target] : kArrayUnknown;
}
