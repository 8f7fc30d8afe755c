#include "Runtime/Filters/Misc/LineBuilder.h"

#include <cmath>

namespace
{
// Two channels per operation on packed colours; f is the weight of b in 1/256.
UInt32 LerpPacked(UInt32 a, UInt32 b, UInt32 f)
{
    const UInt32 low = ((a & 0x00FF00FFu) + ((((b & 0x00FF00FFu) - (a & 0x00FF00FFu)) * f) >> 8)) & 0x00FF00FFu;
    const UInt32 high = ((a & 0xFF00FF00u) + f * (((b >> 8) & 0x00FF00FFu) - ((a >> 8) & 0x00FF00FFu))) & 0xFF00FF00u;
    return low | high;
}
} // namespace

void BuildLineStrip(const LineParameters& parameters, const Vector3f* points, int count)
{
    const Matrix4x4f& camera = parameters.cameraMatrix;
    LineVertex* out = parameters.outVertices;
    MinMaxAABB& bounds = *parameters.outBounds;

    const float du = 1.0f / (float)(count - 1);
    float width = parameters.startWidth;
    const float widthStep = du * (parameters.endWidth - parameters.startWidth);

    // The colour position is a 16.16 index into the keys. The step stays 3 short of an even
    // split so that the last point's index never reaches past the last key pair; a line of
    // so many points that no whole step is left keeps its first colour rather than stepping
    // backwards out of the keys.
    UInt32 keys[5];
    int range;
    if (parameters.colorKeys != nullptr)
    {
        for (int k = 0; k < 5; k++)
            keys[k] = parameters.colorKeys[k].GetUInt32();
        range = 262143;
    }
    else
    {
        keys[0] = parameters.m_StartColor.GetUInt32();
        keys[1] = parameters.m_EndColor.GetUInt32();
        range = 65535;
    }
    const float wholeSteps = std::floor(du * (float)range - 3.0f);
    const UInt32 step = wholeSteps > 0.0f ? (UInt32)wholeSteps : 0u;
    UInt32 position = 0;

    Vector3f next = camera.MultiplyPoint3(points[0]);
    Vector3f d = next - camera.MultiplyPoint3(points[1]);
    float u = 0.0f;
    for (int i = 0; i < count; i++)
    {
        const Vector3f c = next;
        // The last point keeps the direction of the last segment.
        if (i + 1 < count)
        {
            next = camera.MultiplyPoint3(points[i + 1]);
            d = c - next;
        }
        // The segment crossed with the view ray to the point: sideways on screen.
        const float h = d.z * c.y - d.y * c.z;
        const float v = d.x * c.z - d.z * c.x;
        const float lengthSquared = h * h + v * v;
        float oh = 0.0f, ov = 0.0f;
        if (lengthSquared != 0.0f)
        {
            const float length = std::sqrt(lengthSquared);
            oh = h / length;
            ov = v / length;
        }
        const float half = width * 0.5f;
        const Vector3f offset(half * oh, half * ov, 0.0f);
        width += widthStep;

        const UInt32 k = position >> 16;
        const UInt32 f = (position >> 8) & 255u;
        ColorRGBA32 color;
        color.SetUInt32(LerpPacked(keys[k], keys[k + 1], f));

        out[2 * i] = LineVertex{c - offset, color, Vector2f(u, 1.0f)};
        out[2 * i + 1] = LineVertex{c + offset, color, Vector2f(u, 0.0f)};
        position += step;
        u += du;
        bounds.Encapsulate(points[i]);
    }
}
