#pragma once
// A polyline drawn as a camera-facing ribbon, its width running from a start to an end width
// and its colour from a start to an end colour. The points are world positions or positions
// local to the game object's transform. Nothing is cached: every draw builds the strip for the
// current camera straight into the device's dynamic buffer.
#include <vector>

#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Filters/Renderer.h"

class LineRenderer : public Renderer
{
    DECLARE_OBJECT_CLASS(LineRenderer, Renderer, 120)
    DECLARE_OBJECT_SERIALIZE()
public:
    LineRenderer();
    ~LineRenderer() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void Render(int subsetIndex) override;
    AABB GetWorldAABB() override;
    AABB GetLocalAABB() override;
    void UpdateSceneNode() override;
    bool UpdatesEveryFrame() const override { return true; }

    // ---- script calls ----
    // An index outside the points is reported and changes no point.
    void SetPosition(int index, const Vector3f& position);
    // A negative count counts as 0.
    void SetVertexCount(int count);
    void SetUseWorldSpace(bool useWorldSpace);
    bool GetUseWorldSpace() const { return m_UseWorldSpace; }
    void SetWidth(float start, float end);
    void SetColors(const ColorRGBA& start, const ColorRGBA& end);

    const std::vector<Vector3f>& GetPositions() const { return m_Positions; }
    int GetVertexCount() const { return (int)m_Positions.size(); }
    const LineParameters& GetParameters() const { return m_Parameters; }
    bool IsGeometryDirty() const { return m_GeometryDirty; }

private:
    AABB BoundsOfPoints(bool pointsInFrame, const Matrix4x4f& toFrame) const;

    bool m_GeometryDirty = false;
    bool m_UseWorldSpace = true;
    LineParameters m_Parameters;
    std::vector<Vector3f> m_Positions;
};
