#pragma once
// Which vertex channel of a mesh feeds which vertex input of a pass. The shader language fills
// it from a pass's bindings; the vertex buffers read it when they point GL's arrays at their
// channels. It lives with the device because every vertex buffer draws through it.
#include "Runtime/Utilities/BasicTypes.h"

// Where a channel goes, the vertex inputs of a pass: 1 position, 2 primary colour, 3 normal,
// 4 texture coordinates of every unit (a pass replaces it by one target per texture stage; the
// vertex arrays never enable it), 5..12 the texture coordinates of units 0..7, 13..28 generic
// vertex attributes 0..15.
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

namespace Lumacraft
{
struct ChannelAssigns
{
    SInt32 m_Source[kBindTargetCount]; // source channel per target, -1 unbound
    UInt32 m_TargetMask;               // bit (1 << target) per bound target
    UInt32 m_SourceMask;               // bit (1 << source) per source ever bound
    UInt32 m_BoundSourceMask;          // bit (1 << source) per source some bound target reads

    ChannelAssigns() { Clear(); }

    void Clear()
    {
        for (SInt32& source : m_Source)
            source = -1;
        m_TargetMask = 0;
        m_SourceMask = 0;
        m_BoundSourceMask = 0;
    }

    // Generic attributes take any channel; the fixed inputs only their own kind of channel.
    static bool IsAllowed(int source, int target)
    {
        if (source < 0 || source > 5 || target < 0 || target >= kBindTargetCount)
            return false;
        if (target >= kBindTargetAttrib0)
            return true;
        switch (source)
        {
        case 0:
            return target == kBindTargetVertex;
        case 1:
            return target == kBindTargetNormal;
        case 2:
            return target == kBindTargetColor;
        default:
            return target >= kBindTargetTexCoord && target < kBindTargetAttrib0;
        }
    }

    // Binds an allowed pair and returns true; a refused pair changes nothing and returns false
    // (the shader language reports it as an error of the text it is reading).
    bool Bind(int source, int target)
    {
        if (!IsAllowed(source, target))
            return false;
        m_Source[target] = source;
        m_TargetMask |= 1u << target;
        m_SourceMask |= 1u << source;
        UpdateBoundSourceMask();
        return true;
    }

    void Unbind(int target)
    {
        if (target < 0 || target >= kBindTargetCount)
            return;
        m_Source[target] = -1;
        m_TargetMask &= ~(1u << target);
        UpdateBoundSourceMask();
    }

    int GetSourceForTarget(int target) const { return m_Source[target]; }
    UInt32 GetTargetMask() const { return m_TargetMask; }
    UInt32 GetSourceMask() const { return m_SourceMask; }
    // The channels the bound targets read now: what a mesh must have in its vertex buffer to
    // be drawn with these assignments. Kept up to date by Bind and Unbind, as every draw asks.
    UInt32 GetBoundSourceMask() const { return m_BoundSourceMask; }

private:
    void UpdateBoundSourceMask()
    {
        m_BoundSourceMask = 0;
        for (int target = 0; target < kBindTargetCount; target++)
            if (((m_TargetMask >> target) & 1u) != 0)
                m_BoundSourceMask |= 1u << m_Source[target];
    }
};
} // namespace Lumacraft
