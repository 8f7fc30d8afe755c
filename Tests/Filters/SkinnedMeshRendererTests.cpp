// The skinned mesh renderer: which renderers are skinned each frame and what bounds they
// report, the hand-over from a mesh renderer, the bone counts it settles on, what it does with
// bone data that does not fit, its stored form, skinning into its own buffer without
// allocating, and a bent cylinder drawn on a real driver (llvmpipe behind the batch player's
// surfaceless context).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Mesh/SkinVertices.h"
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Tests/Common/GLRecorder.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/GLWorldSupport.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Filters/FiltersTestSupport.h"

namespace
{
const float kRadius = 0.2f;
const float kPi = 3.14159265f;

// A cylinder standing on the origin, 2 high, rings every quarter unit, with normals and UVs.
// The lower part follows bone 0, the upper part bone 1, blended around the joint at height 1.
Mesh* MakeSkinnedCylinder()
{
    std::vector<Vector3f> vertices, normals;
    std::vector<Vector2f> uvs;
    std::vector<BoneInfluence> skin;
    std::vector<SInt32> triangles;
    const int sides = 8, rings = 9;
    for (int ring = 0; ring < rings; ring++)
    {
        const float y = ring * 0.25f;
        const float upper = std::clamp((y - 0.75f) / 0.5f, 0.0f, 1.0f);
        for (int side = 0; side < sides; side++)
        {
            const float angle = side * 2.0f * kPi / sides;
            const Vector3f out(std::cos(angle), 0.0f, std::sin(angle));
            vertices.push_back(out * kRadius + Vector3f(0, y, 0));
            normals.push_back(out);
            uvs.push_back(Vector2f((float)side / sides, y / 2.0f));
            // The stronger influence first, as one-bone skinning takes only that.
            BoneInfluence influence;
            const bool upperLeads = upper > 0.5f;
            influence.weight[0] = upperLeads ? upper : 1.0f - upper;
            influence.weight[1] = upperLeads ? 1.0f - upper : upper;
            influence.boneIndex[0] = upperLeads ? 1 : 0;
            influence.boneIndex[1] = upperLeads ? 0 : 1;
            skin.push_back(influence);
        }
    }
    for (int ring = 0; ring + 1 < rings; ring++)
        for (int side = 0; side < sides; side++)
        {
            const SInt32 a = ring * sides + side, b = ring * sides + (side + 1) % sides;
            triangles.insert(triangles.end(), {a, b + sides, b, a, a + sides, b + sides});
        }
    Mesh* mesh = new Mesh();
    mesh->SetName("cylinder");
    mesh->SetVertices(vertices.data(), (int)vertices.size());
    mesh->SetNormals(normals.data(), (int)normals.size());
    mesh->SetUV(uvs.data(), (int)uvs.size());
    mesh->SetBoneWeights(skin.data(), (int)skin.size());
    mesh->SetTriangles(triangles.data(), (int)triangles.size(), 0, false);
    mesh->RecalculateBounds();
    return mesh;
}

Quaternionf QuarterTurnAboutZ()
{
    return AxisAngleToQuaternion(Vector3f(0, 0, 1), kPi / 2);
}

// Bounds of the cylinder with its upper part turned a quarter about z at the joint: the top
// reaches x = -1 and nothing rises above the joint by more than the radius.
const AABB kBentBounds = AABB(Vector3f((-1.0f + kRadius) / 2, (1.0f + kRadius) / 2, 0),
                              Vector3f((1.0f + kRadius) / 2, (1.0f + kRadius) / 2, kRadius));

::testing::AssertionResult NearBox(const AABB& a, const AABB& b, float eps = 1e-4f)
{
    if (NearVec(a.m_Center, b.m_Center, eps) && NearVec(a.m_Extent, b.m_Extent, eps))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "centre " << NearVec(a.m_Center, b.m_Center, eps).message() << ", extent "
                                         << NearVec(a.m_Extent, b.m_Extent, eps).message();
}

// Records what the renderer tells animation about visibility.
std::vector<std::string> gAnimationCalls;
void RecordAnimationVisible(Object&, bool visible)
{
    gAnimationCalls.push_back(visible ? "visible" : "hidden");
}

// Takes the class ID of the animation component, which this program does not build.
class AnimationStandIn : public Component
{
public:
    int GetClassID() const override { return ClassID_Animation; }
};

class SkinnedMeshRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        calls = new DelayedCallManager();
        SetManagerByIndex(ManagerTable::kDelayedCallManager, calls);
        cylinder = MakeSkinnedCylinder();
        world.Own(cylinder);
        root = world.Make("root", {"Transform"})->QueryComponent<Transform>();
        tip = world.Make("tip", {"Transform"})->QueryComponent<Transform>();
        tip->SetParent(root);
        tip->SetLocalPosition(Vector3f(0, 1, 0));
        gAnimationCalls.clear();
        m_SavedAnimationServices = GetSkinnedMeshAnimationServices();
        InstallSeam<SkinnedMeshAnimationServices>().setAnimationVisible = &RecordAnimationVisible;
    }
    void TearDown() override
    {
        InstallSeam<SkinnedMeshAnimationServices>() = m_SavedAnimationServices;
        SetManagerByIndex(ManagerTable::kDelayedCallManager, nullptr);
        UnpersistAndDeleteObject(calls);
    }

    std::vector<Matrix4x4f> BindPoses() const
    {
        Matrix4x4f tipBind = Matrix4x4f::identity;
        tipBind.SetPosition(Vector3f(0, -1, 0));
        return {Matrix4x4f::identity, tipBind};
    }
    std::vector<PPtr<Transform>> Bones() const { return {PPtr<Transform>(root), PPtr<Transform>(tip)}; }

    SkinnedMeshRenderer* MakeSkinned(const std::string& name = "body")
    {
        GameObject* go = world.Make(name, {"Transform", "SkinnedMeshRenderer"});
        SkinnedMeshRenderer* renderer = go->QueryComponent<SkinnedMeshRenderer>();
        renderer->Setup(cylinder, BindPoses(), Bones(), 0);
        return renderer;
    }
    static Transform& TransformOf(Component* c) { return *c->GetGameObject()->QueryComponent<Transform>(); }

    scenetest::World world;
    DelayedCallManager* calls = nullptr;
    Mesh* cylinder = nullptr;
    Transform* root = nullptr;
    Transform* tip = nullptr;

private:
    SkinnedMeshAnimationServices m_SavedAnimationServices{};
};
} // namespace

TEST_F(SkinnedMeshRendererTest, ANewRendererSkinsOnceForItsBoundsAndLeavesTheList)
{
    SkinnedMeshRenderer* r = MakeSkinned();
    EXPECT_TRUE(r->IsInSkinList());
    EXPECT_TRUE(r->AreBoundsPending());
    // Until then the mesh as it stands.
    EXPECT_TRUE(NearBox(r->GetLocalAABB(), cylinder->GetBounds()));

    tip->SetLocalRotation(QuarterTurnAboutZ());
    SkinnedMeshRenderer::UpdateAllSkins();
    EXPECT_FALSE(r->IsInSkinList());
    EXPECT_FALSE(r->AreBoundsPending());
    EXPECT_TRUE(NearBox(r->GetLocalAABB(), kBentBounds));
    ASSERT_EQ(r->GetCurrentPoses().size(), 2u);
    EXPECT_TRUE(NearVec(r->GetCurrentPoses()[1].GetPosition(), Vector3f(0, 1, 0)));

    // Out of the list, moving bones costs nothing and changes nothing.
    tip->SetLocalRotation(Quaternionf::identity);
    SkinnedMeshRenderer::UpdateAllSkins();
    EXPECT_TRUE(NearBox(r->GetLocalAABB(), kBentBounds));

    // The world bounds follow the renderer's position and rotation without a skinning, and
    // leave out its scale: the bones carry their own.
    Transform& body = TransformOf(r);
    body.SetPosition(Vector3f(5, 0, 0));
    body.SetLocalScale(Vector3f(3, 3, 3));
    EXPECT_TRUE(NearBox(r->GetWorldAABB(), AABB(kBentBounds.m_Center + Vector3f(5, 0, 0), kBentBounds.m_Extent)));
    // So do the bounds of the culling record, which the unscaled matrix places.
    Renderer::UpdateAllRenderers();
    Camera* camera = world.MakeCamera("camera", Vector3f(5, 1, -10));
    camera->Cull();
    ASSERT_EQ(camera->GetVisibleList().size(), 1u);
    EXPECT_TRUE(NearBox(camera->GetVisibleList()[0]->scaledBounds, kBentBounds));

    // A disabled renderer owes its bounds without being skinned for them.
    SkinnedMeshRenderer* disabled = MakeSkinned("disabled");
    disabled->SetEnabled(false);
    disabled->GetGameObject()->Deactivate(0);
    disabled->GetGameObject()->Activate();
    EXPECT_FALSE(disabled->IsInSkinList());
    EXPECT_TRUE(disabled->AreBoundsPending());
}

TEST_F(SkinnedMeshRendererTest, ASeenRendererKeepsItsFirstBoundsUnlessItUpdatesOffscreen)
{
    AnimationStandIn* animation = new AnimationStandIn();
    world.Own(animation);
    for (bool offscreen : {false, true})
    {
        SCOPED_TRACE(offscreen);
        gAnimationCalls.clear();
        tip->SetLocalRotation(Quaternionf::identity);
        SkinnedMeshRenderer* r = MakeSkinned(offscreen ? "offscreen" : "onscreen");
        r->SetAnimation(animation->GetInstanceID());
        r->OnAfterLoad(1);
        r->SetUpdateWhenOffscreen(offscreen);
        Renderer::UpdateAllRenderers();
        Camera* camera = world.MakeCamera("camera", Vector3f(0, 1, -10));
        camera->Cull();
        EXPECT_TRUE(r->IsSeen());
        EXPECT_TRUE(r->IsInSkinList());
        SkinnedMeshRenderer::UpdateAllSkins();
        const AABB straight = r->GetLocalAABB();
        EXPECT_NEAR(straight.GetMax().y, 2.0f, 1e-4f);

        tip->SetLocalRotation(QuarterTurnAboutZ());
        SkinnedMeshRenderer::UpdateAllSkins();
        EXPECT_TRUE(NearBox(r->GetLocalAABB(), offscreen ? kBentBounds : straight));

        // Out of the camera's view: only a renderer that updates regardless is skinned on,
        // also once its game object is deactivated.
        TransformOf(camera).SetPosition(Vector3f(0, 1, 10));
        camera->Cull();
        EXPECT_FALSE(r->IsSeen());
        EXPECT_EQ(r->IsInSkinList(), offscreen);
        r->GetGameObject()->Deactivate(0);
        EXPECT_EQ(r->IsInSkinList(), offscreen);

        // Animation hears of visibility only while the renderer does not update regardless.
        const std::vector<std::string> told =
            offscreen ? std::vector<std::string>{"hidden", "visible"}
                      : std::vector<std::string>{"hidden", "hidden", "visible", "hidden"};
        EXPECT_EQ(gAnimationCalls, told);
        UnpersistAndDeleteObject(camera->GetGameObject());
        UnpersistAndDeleteObject(r->GetGameObject());
    }
}

TEST_F(SkinnedMeshRendererTest, AMeshRendererOnTheGameObjectIsDetachedAtTheNextFrameStart)
{
    GameObject* go = world.Make("body", {"Transform", "MeshFilter", "MeshRenderer"});
    MeshRenderer* meshRenderer = go->QueryComponent<MeshRenderer>();
    meshRenderer->SetMaterialCount(2);
    meshRenderer->SetMaterial(-40, 0);
    meshRenderer->SetMaterial(-42, 1);
    Renderer::UpdateAllRenderers();
    ASSERT_NE(world.scene->FindNode(meshRenderer->GetInstanceID()), nullptr);
    const SInt32 meshRendererID = meshRenderer->GetInstanceID();

    auto* skinned =
        static_cast<SkinnedMeshRenderer*>(GameObjectUtility::AddComponentByName(*go, "SkinnedMeshRenderer", nullptr));
    ASSERT_NE(skinned, nullptr);
    // The materials at once; the mesh renderer stays until the frame-start pass.
    ASSERT_EQ(skinned->GetMaterialCount(), 2);
    EXPECT_EQ(skinned->GetMaterialInstanceID(0), -40);
    EXPECT_EQ(skinned->GetMaterialInstanceID(1), -42);
    EXPECT_EQ(go->QueryComponent<MeshRenderer>(), meshRenderer);
    // Loaded as well as added, it still queues one detachment.
    skinned->OnAfterLoad(1);
    EXPECT_EQ(calls->GetQueuedCallCount(), 1u);

    calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(go->QueryComponent<MeshRenderer>(), meshRenderer);
    calls->Update(DelayedCallManager::kRunStartupFrame);
    EXPECT_EQ(InstanceIDToObject(meshRendererID), nullptr) << "the detached renderer is destroyed";
    EXPECT_EQ(go->FindComponentOfClass(ClassID_MeshRenderer), nullptr);
    EXPECT_EQ(world.scene->FindNode(meshRendererID), nullptr);
    EXPECT_EQ(go->FindComponentOfClass(ClassID_Renderer), skinned);
}

TEST_F(SkinnedMeshRendererTest, QualityOutsideTheKernelsIsClampedAndGivesFiniteBounds)
{
    SkinnedMeshRenderer* r = MakeSkinned();
    QualitySettings* quality = new QualitySettings();
    SetManagerByIndex(ManagerTable::kQualitySettings, quality);
    struct Case
    {
        int stored;
        int levelWeights;
        int bones;
    };
    const Case cases[] = {{0, 1, 1}, {0, 2, 2}, {0, 4, 4}, {0, 3, 2}, {1, 4, 1}, {2, 1, 2}, {3, 1, 2},
                          {4, 1, 4}, {5, 1, 4},  {-1, 4, 1}};
    for (const Case& c : cases)
    {
        quality->GetRecord(quality->GetCurrentLevel()).blendWeights = c.levelWeights;
        r->SetQuality(c.stored);
        EXPECT_EQ(r->GetQuality(), c.stored) << "stored as given";
        EXPECT_EQ(r->GetBonesPerVertex(), c.bones) << c.stored << " at level weights " << c.levelWeights;
    }
    SetManagerByIndex(ManagerTable::kQualitySettings, nullptr);
    UnpersistAndDeleteObject(quality);

    // Three bones used to run no kernel and leave infinite bounds.
    r->SetQuality(3);
    tip->SetLocalRotation(QuarterTurnAboutZ());
    SkinnedMeshRenderer::UpdateAllSkins();
    EXPECT_TRUE(NearBox(r->GetLocalAABB(), kBentBounds));
}

namespace
{
// The stored fields of a skinned renderer after the renderer's, assembled by hand.
std::vector<UInt8> SkinnedFields(const std::vector<SInt32>& bones, SInt32 mesh, const std::vector<Matrix4x4f>& bindPoses,
                                 const std::vector<Matrix4x4f>& currentPoses, bool swapped = false)
{
    ByteBuilder b(swapped);
    b.U8(1).S32(2).U8(0).S32(-60).S32(0);
    b.S32((SInt32)bones.size());
    for (SInt32 id : bones)
        b.S32(id).S32(0);
    b.S32(mesh).S32(0);
    for (const std::vector<Matrix4x4f>* poses : {&bindPoses, &currentPoses})
    {
        b.S32((SInt32)poses->size());
        for (const Matrix4x4f& m : *poses)
            for (int row = 0; row < 4; row++) // stored row by row
                for (int column = 0; column < 4; column++)
                    b.F32(m.Get(row, column));
    }
    return b.bytes;
}

size_t SkinnedFieldsSize(size_t bones, size_t bindPoses, size_t currentPoses)
{
    return 1 + 4 + 1 + 8 + 4 + 8 * bones + 8 + 4 + 64 * bindPoses + 4 + 64 * currentPoses;
}
} // namespace

TEST_F(SkinnedMeshRendererTest, StoredFormLaysTheFieldsOutInOrderInBothByteOrders)
{
    SkinnedMeshRenderer* r = MakeSkinned();
    r->SetUpdateWhenOffscreen(true);
    r->SetQuality(2);
    r->SetSkinNormals(false);
    r->SetAnimation(-60);
    SkinnedMeshRenderer::UpdateAllSkins();
    ASSERT_EQ(r->GetCurrentPoses().size(), 2u);
    const std::vector<SInt32> boneIDs = {root->GetInstanceID(), tip->GetInstanceID()};

    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*r, bytes, 0);
        else
            SaveObjectToBytes(*r, bytes, 0);
        const std::vector<UInt8> expected =
            SkinnedFields(boneIDs, cylinder->GetInstanceID(), r->GetBindPoses(), r->GetCurrentPoses(), swapped);
        ASSERT_GE(bytes.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.end() - (long)expected.size()));

        SkinnedMeshRenderer copy;
        EXPECT_EQ(ReadPositional(copy, bytes, swapped), (SInt32)bytes.size());
        EXPECT_TRUE(copy.GetUpdateWhenOffscreen());
        EXPECT_EQ(copy.GetQuality(), 2);
        EXPECT_FALSE(copy.GetSkinNormals());
        EXPECT_EQ(copy.GetAnimationInstanceID(), -60);
        ASSERT_EQ(copy.GetBones().size(), 2u);
        EXPECT_EQ(copy.GetBones()[1].GetInstanceID(), tip->GetInstanceID());
        EXPECT_EQ(copy.GetSharedMesh(), cylinder);
        EXPECT_TRUE(NearVec(copy.GetBindPoses()[1].GetPosition(), Vector3f(0, -1, 0)));
        EXPECT_EQ(copy.GetCurrentPoses().size(), 2u);
    }

    TypeTree tree;
    BuildClassTypeTree(*r, tree, 0);
    std::string fields;
    for (const TypeTree& child : tree.m_Children)
        if (child.m_Name.rfind("m_", 0) == 0 && child.m_Name != "m_GameObject" && child.m_Name != "m_Enabled" &&
            child.m_Name != "m_CastShadows" && child.m_Name != "m_ReceiveShadows" && child.m_Name != "m_Materials")
            fields += DescribeNode(child) + "\n";
    EXPECT_EQ(fields, "m_UpdateWhenOffscreen bool 1 0x800\n"
                      "m_Quality int 4 0x800\n"
                      "m_SkinNormals bool 1 0x800\n"
                      "m_Animation PPtr<Animation> 8 0x0\n"
                      "m_Bones vector -1 0x1\n"
                      "m_LodMesh PPtr<Mesh> 8 0x1\n"
                      "m_BindPose vector -1 0x1\n"
                      "m_CurrentPose vector -1 0x1\n");
    EXPECT_EQ(tree.m_Type, "SkinnedMeshRenderer");
}

TEST_F(SkinnedMeshRendererTest, BoneDataThatDoesNotFitIsRefusedOrCompletedWithTheIdentity)
{
    SkinnedMeshRenderer* r = MakeSkinned();
    r->SetQuality(1);
    tip->SetLocalRotation(QuarterTurnAboutZ());
    Matrix4x4f tipBind = Matrix4x4f::identity;
    tipBind.SetPosition(Vector3f(0, -1, 0));

    // The mesh names bone 1 of a renderer that has one bone: nothing is read past the palette.
    {
        LogCapture log;
        r->SetBones({PPtr<Transform>(root)});
        SkinnedMeshRenderer::UpdateAllSkins();
        SkinnedMeshRenderer::UpdateAllSkins();
        EXPECT_EQ(log.Count("uses bone 1 but the renderer has only 1 bones and bind poses"), 1u) << log.Text();
        EXPECT_TRUE(r->AreBoundsPending());
        EXPECT_TRUE(r->IsInSkinList());
    }

    // Stored data may hold fewer bind poses than bones, or fewer bones than bind poses: the
    // missing poses are the identity.
    struct Case
    {
        const char* name;
        std::vector<SInt32> bones;
        std::vector<Matrix4x4f> bindPoses;
        AABB bounds;
    };
    // Without its bind pose the tip's part stands a unit higher before it is turned; without
    // the tip bone its part stays where the bind pose alone takes it, one unit down.
    const Case cases[] = {
        {"bind pose missing", {root->GetInstanceID(), tip->GetInstanceID()}, {Matrix4x4f::identity},
         AABB(Vector3f(-1.0f + kRadius / 2, (1.0f + kRadius) / 2, 0),
              Vector3f(1.0f + kRadius / 2, (1.0f + kRadius) / 2, kRadius))},
        {"bone missing", {root->GetInstanceID()}, {Matrix4x4f::identity, tipBind},
         AABB(Vector3f(0, 0.5f, 0), Vector3f(kRadius, 0.5f, kRadius))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        r->SetBindPoses(BindPoses().data(), 2);
        r->SetBones(Bones());
        std::vector<UInt8> bytes;
        SaveObjectToBytes(*r, bytes, 0);
        bytes.resize(bytes.size() - SkinnedFieldsSize(2, 2, r->GetCurrentPoses().size()));
        const std::vector<UInt8> fields = SkinnedFields(c.bones, cylinder->GetInstanceID(), c.bindPoses, {});
        bytes.insert(bytes.end(), fields.begin(), fields.end());
        ASSERT_EQ(ReadPositional(*r, bytes), (SInt32)bytes.size());
        ASSERT_EQ(r->GetBones().size(), c.bones.size());
        r->SetQuality(1);
        r->SetUpdateWhenOffscreen(true);
        SkinnedMeshRenderer::UpdateAllSkins();
        EXPECT_FALSE(r->AreBoundsPending());
        EXPECT_TRUE(NearBox(r->GetLocalAABB(), c.bounds));
    }
}

namespace
{
// The global device over the recording GL table, without buffer objects: the renderer's own
// buffer keeps its vertices in client memory, where they can be read back.
class SkinnedMeshBufferTest : public SkinnedMeshRendererTest
{
protected:
    SkinnedMeshBufferTest() : m_Table(m_GL.Functions()), m_SavedCaps(GetGraphicsCaps())
    {
        GetGraphicsCaps() = GraphicsCaps();
        GetGraphicsCaps().hasVBO = false;
        SetGfxDevice(new GfxDevice());
    }
    ~SkinnedMeshBufferTest() override
    {
        DestroyGfxDevice();
        GetGraphicsCaps() = m_SavedCaps;
    }

    GLRecorder m_GL;
    ScopedGLFunctions m_Table;
    GraphicsCaps m_SavedCaps;
};

const UInt32 kPositionNormalUV = kVertexChannelMaskVertex | kVertexChannelMaskNormal | kVertexChannelMaskTexCoord0;
} // namespace

TEST_F(SkinnedMeshBufferTest, ADrawnRendererSkinsIntoItsBufferAndUpToThirtyOneBonesWithoutAllocating)
{
    SkinnedMeshRenderer* r = MakeSkinned();
    r->SetQuality(2);
    r->SetUpdateWhenOffscreen(true);
    tip->SetLocalRotation(QuarterTurnAboutZ());
    // What a draw with a shader reading positions, normals and UVs asks for.
    r->UpdateSkin(kPositionNormalUV);
    ASSERT_EQ(r->GetUploadedChannels(), kPositionNormalUV);
    auto* buffer = dynamic_cast<NullVBO*>(r->GetVBO());
    ASSERT_NE(buffer, nullptr);
    const VertexStreamSource& drawn = buffer->GetVertices();
    ASSERT_EQ(drawn.vertexCount, cylinder->GetVertexCount());
    const int top = cylinder->GetVertexCount() - 8; // the first vertex of the top ring, at angle 0
    auto channel = [&](int c, int vertex) {
        return reinterpret_cast<const float*>(static_cast<const UInt8*>(drawn.channelData[c]) +
                                              vertex * drawn.channelStride[c]);
    };
    const float* p = channel(kVertexChannelVertex, top);
    EXPECT_TRUE(NearVec(Vector3f(p[0], p[1], p[2]), Vector3f(-1, 1 + kRadius, 0)));
    const float* n = channel(kVertexChannelNormal, top);
    EXPECT_TRUE(NearVec(Vector3f(n[0], n[1], n[2]), Vector3f(0, 1, 0))) << "the normal turns with the bone";
    const float* uv = channel(kVertexChannelTexCoord0, top);
    EXPECT_EQ(uv[1], 1.0f) << "UVs are copied as they are";

    // Frames that skin a drawn renderer allocate nothing while the palette fits the stack.
    if (!AllocationCounter::Available())
        GTEST_SKIP() << "allocations are counted through the address sanitizer";
    for (int boneCount : {kMaxStackPaletteSize, kMaxStackPaletteSize + 1})
    {
        std::vector<PPtr<Transform>> bones(Bones());
        bones.resize((size_t)boneCount, PPtr<Transform>(root));
        r->SetBones(bones);
        SkinnedMeshRenderer::UpdateAllSkins(); // the first frame sizes what it keeps
        const AllocationCounter counter;
        SkinnedMeshRenderer::UpdateAllSkins();
        SkinnedMeshRenderer::UpdateAllSkins();
        EXPECT_EQ(counter.Count(), boneCount <= kMaxStackPaletteSize ? 0u : 2u) << boneCount << " bones";
    }
    EXPECT_TRUE(NearBox(r->GetLocalAABB(), kBentBounds));
}

namespace
{
const int kWidth = 160;
const int kHeight = 120;

class SkinnedMeshGLTest : public scenetest::GLWorldTest
{
protected:
    SkinnedMeshGLTest() : GLWorldTest(kWidth, kHeight) {}

    // The frame's skinning, then its renderer update and cameras (the player updates the
    // renderers first; these frames come out the same either way).
    std::vector<UInt8> RenderFrame()
    {
        SkinnedMeshRenderer::UpdateAllSkins();
        return RenderTarget();
    }
};
} // namespace

TEST_F(SkinnedMeshGLTest, ACylinderBentByATurnedBoneShowsBentPixels)
{
    Camera* camera = world->Make("camera", {"Transform", "Camera"})->QueryComponent<Camera>();
    camera->SetTargetTexture(target->GetInstanceID());
    camera->SetClearFlags(Camera::kSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0, 0, 1, 1));
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(1.5f);
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 1, -5));

    Mesh* mesh = MakeSkinnedCylinder();
    world->Own(mesh);
    Transform* root = world->Make("root", {"Transform"})->QueryComponent<Transform>();
    Transform* tip = world->Make("tip", {"Transform"})->QueryComponent<Transform>();
    tip->SetParent(root);
    tip->SetLocalPosition(Vector3f(0, 1, 0));
    Matrix4x4f tipBind = Matrix4x4f::identity;
    tipBind.SetPosition(Vector3f(0, -1, 0));
    SkinnedMeshRenderer* skinned =
        world->Make("body", {"Transform", "SkinnedMeshRenderer"})->QueryComponent<SkinnedMeshRenderer>();
    skinned->Setup(mesh, {Matrix4x4f::identity, tipBind}, {PPtr<Transform>(root), PPtr<Transform>(tip)}, 0);
    skinned->SetMaterial(MaterialFromText("Shader \"Flat\" { SubShader { Pass { Color (1,0,0,1) } } }")->GetInstanceID(), 0);

    auto probe = [&](const std::vector<UInt8>& rgba, const Vector3f& world) {
        const Vector3f screen = camera->WorldToScreenPoint(world);
        const int x = (int)screen.x, y = (int)screen.y;
        EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << " " << y;
        const UInt8* p = &rgba[((size_t)std::clamp(y, 0, kHeight - 1) * kWidth + (size_t)std::clamp(x, 0, kWidth - 1)) * 4];
        return p[0] > 200 && p[2] < 50 ? std::string("cylinder") : p[2] > 200 && p[0] < 50 ? std::string("background")
                                                                                             : std::string("other");
    };
    const Vector3f lower(0, 0.5f, 0), above(0, 1.75f, 0), beside(-0.75f, 1.0f, 0);

    const std::vector<UInt8> straight = RenderFrame();
    EXPECT_EQ(probe(straight, lower), "cylinder");
    EXPECT_EQ(probe(straight, above), "cylinder");
    EXPECT_EQ(probe(straight, beside), "background");
    EXPECT_TRUE(skinned->IsSeen());

    // The next frame's skinning turns the upper half to the side.
    tip->SetLocalRotation(QuarterTurnAboutZ());
    const std::vector<UInt8> bent = RenderFrame();
    EXPECT_EQ(probe(bent, lower), "cylinder");
    EXPECT_EQ(probe(bent, above), "background");
    EXPECT_EQ(probe(bent, beside), "cylinder");
}
