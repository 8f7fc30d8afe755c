/*
 * Turns per-draw channel bindings into GL client array calls. ClearVertexArrayMask empties the
 * draw mask, SetupVertexArray sets one pointer and marks its target there, and ApplyVertexArrays
 * then compares that mask with the recorded array states and switches just the arrays that differ.
 * Both tables are process-wide, so the three calls must run in that order for each draw, and
 * InvalidateVertexArrays must run when the recorded states no longer match GL.
 */
#include "Runtime/GfxDevice/ChannelBinding.h"

#include "Runtime/GfxDevice/ChannelAssigns.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/BasicTypes.h"

namespace
{
enum ArrayState : UInt8
{
    kArrayDisabled = 0,
    kArrayEnabled = 1,
    kArrayUnknown = 255,
};

// Starts as unknown, which equals neither state, so the first apply sends a real GL call for every
// array the hardware has.
UInt8 gArrayState[kVertexInputTargetCount] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                              255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
UInt32 gDrawMask = 0;

// Indexed by source channel, not by target: channel 2 is four unsigned bytes, the others are
// floats.
const GLint kComponents[6] = {3, 3, 4, 2, 2, 4};
const GLenum kTypes[6] = {GL_FLOAT, GL_FLOAT, GL_UNSIGNED_BYTE, GL_FLOAT, GL_FLOAT, GL_FLOAT};

int TexCoordSets()
{
    const int sets = GetGraphicsCaps().maxTexCoords;
    return sets < 1 ? 1 : (sets > 8 ? 8 : sets);
}

int VertexAttributes()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasVertexPrograms)
        return 0;
    return caps.maxVertexAttributes > 16 ? 16 : caps.maxVertexAttributes;
}

// With a single set there is nothing to select, so the multitexture entry point is not called.
void SelectTexCoordSet(int set)
{
    if (TexCoordSets() > 1)
        gGL.glClientActiveTextureARB(GL_TEXTURE0_ARB + set);
}

GLenum FixedArray(int target)
{
    switch (target)
    {
    case kTargetVertex:
        return GL_VERTEX_ARRAY;
    case kTargetColor:
        return GL_COLOR_ARRAY;
    case kTargetNormal:
        return GL_NORMAL_ARRAY;
    default:
        return GL_TEXTURE_COORD_ARRAY;
    }
}

// Whether the hardware has the array of a target at all.
bool TargetExists(int target)
{
    if (target >= kTargetVertex && target <= kTargetNormal)
        return true;
    if (target >= kTargetTexCoord0 && target < kTargetAttr0)
        return target - kTargetTexCoord0 < TexCoordSets();
    if (target >= kTargetAttr0 && target < kVertexInputTargetCount)
        return target - kTargetAttr0 < VertexAttributes();
    return false;
}

void SetArrayEnabled(int target, bool enable)
{
    if (target >= kTargetAttr0)
    {
        const GLuint index = static_cast<GLuint>(target - kTargetAttr0);
        if (enable)
            gGL.glEnableVertexAttribArrayARB(index);
        else
            gGL.glDisableVertexAttribArrayARB(index);
    }
    else
    {
        if (target >= kTargetTexCoord0)
            SelectTexCoordSet(target - kTargetTexCoord0);
        if (enable)
            gGL.glEnableClientState(FixedArray(target));
        else
            gGL.glDisableClientState(FixedArray(target));
    }
    // Recorded here alone, next to the GL call, so the table follows each switch.
    gArrayState[target] = enable ? kArrayEnabled : kArrayDisabled;
}
} // namespace

void ClearVertexArrayMask()
{
    gDrawMask = 0;
}

void SetupVertexArray(int source, int target, const void* pointer, int stride)
{
    if (pointer == nullptr || source < 0 || source > 5 || target < 0 || target >= kVertexInputTargetCount)
        return;
    if (target == kTargetTexCoord)
    {
        ConsolePrintf("Warning: unspecified texcoord bound\n");
        return;
    }
    if (!TargetExists(target))
        return;
    switch (target)
    {
    case kTargetVertex:
        gGL.glVertexPointer(kComponents[source], kTypes[source], stride, pointer);
        break;
    case kTargetColor:
        gGL.glColorPointer(kComponents[source], kTypes[source], stride, pointer);
        break;
    case kTargetNormal:
        // GL takes no component count for normals; it is three by definition.
        gGL.glNormalPointer(kTypes[source], stride, pointer);
        break;
    default:
        if (target < kTargetAttr0)
        {
            SelectTexCoordSet(target - kTargetTexCoord0);
            gGL.glTexCoordPointer(kComponents[source], kTypes[source], stride, pointer);
        }
        else
            gGL.glVertexAttribPointerARB(static_cast<GLuint>(target - kTargetAttr0), kComponents[source],
                                         kTypes[source], GL_TRUE, stride, pointer);
        break;
    }
    // Marked only after the target was found to exist and its pointer was set, so the enabling
    // loop in ApplyVertexArrays needs no check of its own.
    gDrawMask |= 1u << target;
}

void ApplyVertexArrays()
{
    // An unknown state also counts as not disabled here, so stale arrays left by other code are
    // turned off.
    for (int target = kTargetVertex; target < kVertexInputTargetCount; target++)
        if (TargetExists(target) && (gDrawMask & (1u << target)) == 0 && gArrayState[target] != kArrayDisabled)
            SetArrayEnabled(target, false);
    for (int target = kTargetVertex; target < kVertexInputTargetCount; target++)
        if ((gDrawMask & (1u << target)) != 0 && gArrayState[target] != kArrayEnabled)
            SetArrayEnabled(target, true);
}

void InvalidateVertexArrays()
{
    for (UInt8& state : gArrayState)
        state = kArrayUnknown;
}
