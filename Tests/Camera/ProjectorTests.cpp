/*
 * Checks a projector from three sides: the matrices it computes, its entry in the render manager,
 * and the loading of two older data layouts. Each test builds its own World and gets its
 * projectors from MakeProjector, which makes a new object on each call. The matrix test sends
 * world points through MatricesOf and Apply and compares the results with coordinates worked out
 * by hand. The loading test writes a LegacyProjector in stored form, loads that into a real
 * projector and reads the fields back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Camera/CameraViewport.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
using scenetest::World;

// Keeps the result before any divide: the texture coordinates need w in v[3], while the distance
// and clip checks read v[0] alone.
struct Homogeneous
{
    float v[4];
};

// Takes the point as (x, y, z, 1), so the fourth column adds the translation. Any divide is left
// to the caller.
Homogeneous Apply(const Matrix4x4f& m, const Vector3f& p)
{
    Homogeneous out;
    for (int r = 0; r < 4; r++)
        out.v[r] = m.Get(r, 0) * p.x + m.Get(r, 1) * p.y + m.Get(r, 2) * p.z + m.Get(r, 3);
    return out;
}

Projector* MakeProjector(World& world, const Vector3f& position, const Quaternionf& rotation = Quaternionf::identity)
{
    GameObject* go = world.Make("projector", {"Transform", "Projector"});
    Transform* transform = go->QueryComponent<Transform>();
    transform->SetPosition(position);
    transform->SetRotation(rotation);
    return go->QueryComponent<Projector>();
}

// Passes in the inverse of the projector's world transform, which is what lets the tests feed
// plain world points to the results.
Projector::Matrices MatricesOf(Projector& projector)
{
    return projector.CalculateMatrices(
        projector.GetGameObject()->QueryComponent<Transform>()->GetInverseWorldTRMatrix());
}

// Counts rather than searches, so a duplicate shows up as 2. An entry for the same renderable at
// another queue is not counted.
int EntriesOf(RenderManager& manager, const Renderable* renderable, int queue)
{
    int count = 0;
    for (const auto& entry : manager.GetRenderables())
        if (entry.second == renderable && entry.first == queue)
            count++;
    return count;
}
} // namespace

// World points through the three matrices a projector gives its material: texture coordinate
// after the divide, distance over far, and 0..1 from near to far.
TEST(ProjectorMatrices, MapPointsToTextureDistanceAndClipCoordinates)
{
    World world;
    Quaternionf lookingDown;
    ASSERT_TRUE(QuaternionFromLookDirection(Vector3f(0, -1, 0), Vector3f(0, 0, 1), lookingDown));
    // Tangent of half the default 60 degree field of view: at depth 50 the volume reaches 50 *
    // 0.577 = 28.9 above the axis.
    const float tan30 = 0.57735026f;
    struct Case
    {
        const char* name;
        Vector3f position;
        Quaternionf rotation;
        bool orthographic;
        Vector3f point;
        // With the far plane at 100 and the near plane at 0.1, depth 50 gives distance 0.5 and
        // clip 49.9 / 99.9 = 0.4995.
        float u, v, distance, clip;
    } cases[] = {
        // The default projector at the origin looking down +z.
        {"on the axis", Vector3f::zero, Quaternionf::identity, false, Vector3f(0, 0, 50), 0.5f, 0.5f, 0.5f,
         (50.0f - 0.1f) / 99.9f},
        {"top edge", Vector3f::zero, Quaternionf::identity, false, Vector3f(0, 50 * tan30, 50), 0.5f, 1.0f, 0.5f,
         (50.0f - 0.1f) / 99.9f},
        {"right edge at the far plane", Vector3f::zero, Quaternionf::identity, false, Vector3f(100 * tan30, 0, 100),
         1.0f, 0.5f, 1.0f, 1.0f},
        // Half height 10 and aspect 2: the corner of the volume.
        {"orthographic corner", Vector3f::zero, Quaternionf::identity, true, Vector3f(20, 10, 5), 1.0f, 1.0f, 0.05f,
         (5.0f - 0.1f) / 99.9f},
        // Moved and turned: only the point relative to the projector counts.
        {"moved and looking down", Vector3f(3, 40, -2), lookingDown, false, Vector3f(3, 15, -2), 0.5f, 0.5f, 0.25f,
         (25.0f - 0.1f) / 99.9f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Projector* projector = MakeProjector(world, c.position, c.rotation);
        if (c.orthographic)
        {
            projector->SetOrthographic(true);
            projector->SetAspectRatio(2.0f);
        }
        const Projector::Matrices m = MatricesOf(*projector);
        const Homogeneous texture = Apply(m.textureProjection, c.point);
        EXPECT_NEAR(texture.v[0] / texture.v[3], c.u, 1e-4f);
        EXPECT_NEAR(texture.v[1] / texture.v[3], c.v, 1e-4f);
        EXPECT_NEAR(Apply(m.distance, c.point).v[0], c.distance, 1e-5f);
        EXPECT_NEAR(Apply(m.clip, c.point).v[0], c.clip, 1e-5f);
    }
}

TEST(ProjectorRegistration, EnabledProjectorsHaveOneEntryAtTheirQueue)
{
    World world;
    Projector* projector = MakeProjector(world, Vector3f::zero);
    RenderManager& manager = *world.renderManager;
    EXPECT_EQ(EntriesOf(manager, projector, Projector::kRenderQueue), 1);
    // A second registration replaces the first.
    projector->RegisterWithManagers();
    EXPECT_EQ(EntriesOf(manager, projector, Projector::kRenderQueue), 1);
    // Disabling and deactivating both have to remove the entry, and enabling again must add one,
    // not two.
    projector->SetEnabled(false);
    EXPECT_EQ(EntriesOf(manager, projector, Projector::kRenderQueue), 0);
    projector->SetEnabled(true);
    EXPECT_EQ(EntriesOf(manager, projector, Projector::kRenderQueue), 1);
    projector->GetGameObject()->Deactivate();
    EXPECT_EQ(EntriesOf(manager, projector, Projector::kRenderQueue), 0);
}

namespace
{
// Older projector data: the projection in the old camera record (version 1), or version-2
// fields under their former names.
struct LegacyProjector
{
    // Selects the layout in Transfer and is not written itself; the test hands the same number to
    // WriteStoredForm.
    int version = 1;
    // The values differ from the defaults the matrix test relies on (planes 0.1 and 100, 60
    // degrees, aspect 1, perspective, half height 10), so a field that fails to load shows up in
    // the checks.
    CameraViewport viewport{2.0f, 300.0f, 30.0f, 1.5f, true, 7.0f};
    BitField ignoreLayers = BitField(6);

    // Version 1 nests the whole record under one name, version 2 writes six flat fields, and the
    // layers follow in both. The names belong to the old data being imitated, so they must not be
    // brought in line with current ones.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        if (version == 1)
            transfer.Transfer(viewport, "m_Viewport");
        else
        {
            transfer.Transfer(viewport.nearClip, "m_NearClipPlane");
            transfer.Transfer(viewport.farClip, "m_FarClipPlane");
            transfer.Transfer(viewport.fov, "m_FieldOfView");
            transfer.Transfer(viewport.aspect, "m_AspectRatio");
            transfer.Transfer(viewport.isOrthographic, "m_IsOrthoGraphic");
            transfer.Transfer(viewport.orthographicSize, "m_OrthoGraphicSize");
        }
        transfer.Transfer(ignoreLayers, "m_IgnoreLayers");
    }
};
} // namespace

TEST(ProjectorLoading, OlderDataLoadsIntoTheProjectionFields)
{
    World world;
    for (int version : {1, 2})
    {
        SCOPED_TRACE(version);
        LegacyProjector legacy;
        legacy.version = version;
        const scenetest::StoredForm form = scenetest::WriteStoredForm(legacy, "Projector", version, false);

        Projector* projector = MakeProjector(world, Vector3f::zero);
        scenetest::LoadStoredForm(*projector, form);
        EXPECT_EQ(projector->GetNearClipPlane(), 2.0f);
        EXPECT_EQ(projector->GetFarClipPlane(), 300.0f);
        EXPECT_EQ(projector->GetFieldOfView(), 30.0f);
        EXPECT_EQ(projector->GetAspectRatio(), 1.5f);
        EXPECT_TRUE(projector->GetOrthographic());
        EXPECT_EQ(projector->GetOrthographicSize(), 7.0f);
        EXPECT_EQ(projector->GetIgnoreLayers(), 6u);
    }
}
