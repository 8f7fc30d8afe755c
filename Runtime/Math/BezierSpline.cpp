/*
 * Evaluates a closed cubic spline through its nodes. Locate turns a parameter into a segment, its
 * end node and a local fraction for the evaluators; positions blend the control points directly,
 * while tangents differentiate the coefficient table. Both rebuild that table first, so edits to
 * the public node list take effect on the next call.
 */
#include "Runtime/Math/BezierSpline.h"

#include <cmath>

#include "Runtime/Math/Matrix4x4.h"

bool BezierSpline::Locate(float x, int& segment, int& next, float& f) const
{
    int count = (int)m_Nodes.size();
    if (count == 0)
        return false;
    float whole = std::trunc(x);
    f = x - whole;
    // Parameters beyond the node count wrap around the closed spline (and negative ones from
    // the other end) instead of indexing past the nodes.
    double wrapped = std::isfinite(whole) ? std::fmod((double)whole, (double)count) : 0.0;
    // Wrapping comes before the cast because a large float may not fit an int. With 4 nodes, x =
    // 5.25 gives segment 1, next 2 and f = 0.25.
    segment = (int)wrapped;
    // fmod keeps the sign of its first argument: with 4 nodes, x = -1 gives -1, which becomes
    // segment 3.
    if (segment < 0)
        segment += count;
    next = segment + 1 == count ? 0 : segment + 1;
    return true;
}

float BezierSpline::InterpolateScalar(float x) const
{
    int i, j;
    float f;
    if (!Locate(x, i, j, f))
        return 0.0f;
    return f * m_Nodes[j].m_Scalar + (1.0f - f) * m_Nodes[i].m_Scalar;
}

void BezierSpline::Transform(const Matrix4x4f& m)
{
    for (BezierSplineNode& node : m_Nodes)
    {
        // Tangents are stored as control points, not offsets, so they take the translation too.
        // The coefficient table keeps its old values until the next rebuild.
        node.m_InTangent = m.MultiplyPoint3(node.m_InTangent);
        node.m_Position = m.MultiplyPoint3(node.m_Position);
        node.m_OutTangent = m.MultiplyPoint3(node.m_OutTangent);
    }
}

void BezierSpline::RebuildSegments()
{
    m_Segments.clear();
    size_t count = m_Nodes.size();
    m_Segments.reserve(count * 4);
    for (size_t i = 0; i < count; ++i)
    {
        const BezierSplineNode& a = m_Nodes[i];
        const BezierSplineNode& b = m_Nodes[(i + 1) % count];
        Vector3f p0 = a.m_Position, p1 = a.m_OutTangent, p2 = b.m_InTangent, p3 = b.m_Position;
        // The Bezier form expanded into powers of f, cubic term first.
        m_Segments.push_back(-p0 + p1 * 3.0f - p2 * 3.0f + p3);
        m_Segments.push_back(p0 * 3.0f - p1 * 6.0f + p2 * 3.0f);
        m_Segments.push_back(p1 * 3.0f - p0 * 3.0f);
        m_Segments.push_back(p0);
    }
}

Vector3f BezierSpline::GetPosition(float x)
{
    RebuildSegments();
    int i, j;
    float f;
    if (!Locate(x, i, j, f))
        return Vector3f::zero;
    float g = 1.0f - f;
    const BezierSplineNode& a = m_Nodes[i];
    const BezierSplineNode& b = m_Nodes[j];
    // The four weights sum to 1; at f = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    return a.m_Position * (g * g * g) + a.m_OutTangent * (3.0f * g * g * f) + b.m_InTangent * (3.0f * g * f * f) +
           b.m_Position * (f * f * f);
}

Vector3f BezierSpline::GetTangent(float x)
{
    RebuildSegments();
    int i, j;
    float f;
    if (!Locate(x, i, j, f))
        return Vector3f::zero;
    const Vector3f* k = &m_Segments[i * 4];
    // Derivative of the segment polynomial, 3A f^2 + 2B f + C; the constant D drops out.
    return k[0] * (3.0f * f * f) + k[1] * (2.0f * f) + k[2];
}

Matrix4x4f BezierSpline::GetFrame(float x)
{
    Vector3f forward = Normalize(GetTangent(x));
    Vector3f right = Normalize(Cross(Vector3f::yAxis, forward));
    Vector3f up = Cross(forward, right);
    Matrix4x4f m;
    m.SetPositionAndAxes(GetPosition(x), right, up, forward);
    return m;
}
