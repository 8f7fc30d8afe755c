#pragma once
// A ribbon behind a moving game object. While the transform moves it records the world
// position and the time at most once a frame, whenever it has moved far enough from the last
// point; points older than the lifetime expire. Drawn newest first as a camera-facing strip
// whose width and colour run from the head (at the transform) to the tail. It can destroy its
// game object once it has been shown and has then shrunk away.
#include <deque>

#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Filters/Renderer.h"

class TrailRenderer : public Renderer
{
    DECLARE_OBJECT_CLASS(TrailRenderer, Renderer, 96)
    DECLARE_OBJECT_SERIALIZE()
public:
    TrailRenderer();
    ~TrailRenderer() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void ResetToDefaults() override;
    void Render(int subsetIndex) override;
    AABB GetWorldAABB() override { return m_WorldBounds; }
    AABB GetLocalAABB() override;
    void UpdateSceneNode() override;
    bool UpdatesEveryFrame() const override { return true; }

    // Handler of "OnTransformChanged".
    void TransformChanged() { m_Moved = true; }

    // ---- script calls (each marks the object changed) ----
    float GetTime() const { return m_Time; }
    void SetTime(float time);
    float GetStartWidth() const { return m_LineParameters.startWidth; }
    void SetStartWidth(float width);
    float GetEndWidth() const { return m_LineParameters.endWidth; }
    void SetEndWidth(float width);
    bool GetAutodestruct() const { return m_Autodestruct != 0; }
    void SetAutodestruct(bool value);

    int GetPointCount() const { return (int)m_PointPositions.size(); }
    const std::deque<Vector3f>& GetPointPositions() const { return m_PointPositions; }
    int GetAutodestructState() const { return m_Autodestruct; }

    float m_MinVertexDistance = 0.1f;
    ColorRGBA32 m_Colors[5];

private:
    bool m_Moved = false;
    LineParameters m_LineParameters;
    // Newest first.
    std::deque<Vector3f> m_PointPositions;
    std::deque<float> m_PointTimes;
    float m_Time = 5.0f;
    AABB m_WorldBounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    // 0 off; 1 on; 2 on, and the trail has been shown.
    SInt32 m_Autodestruct = 0;
};
