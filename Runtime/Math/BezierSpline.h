#pragma once
// Closed cubic Bezier spline: segment i runs from node i to node (i + 1) mod count. A spline
// parameter x selects segment trunc(x) and local parameter x - trunc(x).
#include <vector>

#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

struct BezierSplineNode
{
    Vector3f m_InTangent;
    Vector3f m_Position;
    Vector3f m_OutTangent;
    float m_Scalar = 0.0f;
    // Plain data carried with the node; nothing here reads them.
    float m_Data0 = 0.0f;
    float m_Data1 = 1.0f;
};

class BezierSpline
{
public:
    std::vector<BezierSplineNode> m_Nodes;
    // Plain data carried with copies; nothing here reads it.
    bool m_Flag = false;

    BezierSpline() {}
    // Copies carry the nodes and the flag; the coefficient table is rebuilt on demand.
    BezierSpline(const BezierSpline& o) : m_Nodes(o.m_Nodes), m_Flag(o.m_Flag) {}
    BezierSpline& operator=(const BezierSpline& o)
    {
        m_Nodes = o.m_Nodes;
        m_Flag = o.m_Flag;
        m_Segments.clear();
        return *this;
    }

    float InterpolateScalar(float x) const;
    void Transform(const Matrix4x4f& m);
    void RebuildSegments();
    Vector3f GetPosition(float x);
    Vector3f GetTangent(float x);
    Matrix4x4f GetFrame(float x);

    // Four coefficients A, B, C, D per node: the segment polynomial ((A f + B) f + C) f + D.
    const std::vector<Vector3f>& GetSegments() const { return m_Segments; }

private:
    // Segment index and local parameter for x, or false when there are no nodes.
    bool Locate(float x, int& segment, int& next, float& f) const;

    std::vector<Vector3f> m_Segments;
};
