/*
 * Drives scenes, cameras and renderers through whole culls and compares the visibility messages,
 * node lists and reference counts that come out. Renderers enter the scene as nodes in
 * Renderer::UpdateAllRenderers, a camera's Cull then takes references on what it sees, and probes
 * write the resulting messages to a log shared by the tests. The log is emptied as it is taken, so
 * each check covers just the steps since the last one. The stored-form tests write scenes to
 * bytes, read them back in either byte order and check which nodes result and who claims them.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialDestroyedCheck.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Filters/FiltersTestSupport.h"

namespace
{

struct RendererRef
{
    // Only the type name is needed here, since LegacyScene stores these pointers and never follows
    // one.
    static const char* GetPPtrTypeString() { return "PPtr<Renderer>"; }
};

// The stored scene of the older versions: renderers alone (1) or a map to their bounds (2).
struct LegacyScene
{
    std::vector<PPtr<RendererRef>> renderers;
    std::map<PPtr<RendererRef>, AABB> bounds;
    // Selects which of the two members is written. The same number has to be passed to
    // WriteStoredForm, or the version stated for the bytes would not match their layout.
    int version = 1;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Both layouts go out under the one name m_GraphicObjects, so the reader cannot tell them
        // apart by field name and has to use the version or the stored type.
        if (version == 1)
            transfer.Transfer(renderers, "m_GraphicObjects");
        else
            transfer.Transfer(bounds, "m_GraphicObjects");
    }
};

TEST(SceneStoredForm, OlderVersionsBecomeNodesAtTheFront)
{
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        LegacyScene one;
        // The array is read in order and each node goes to the front: -10 is put in first, then
        // -20 ahead of it, so the list reads -20, -10.
        one.renderers = {PPtr<RendererRef>(-10, 0), PPtr<RendererRef>(-20, 0)};
        scenetest::StoredForm form = scenetest::WriteStoredForm(one, "Scene", one.version, swapped);
        Zorva::Scene scene;
        LoadObjectFromBytesByName(scene, form.bytes, form.tree, swapped ? kSwapEndianess : 0);
        ASSERT_EQ(scene.GetNodeCount(), 2);
        EXPECT_EQ(scene.GetFirstNode()->renderer, -20);
        EXPECT_EQ(scene.GetFirstNode()->next->renderer, -10);
        // Version 1 stores no bounds, so the nodes get these huge extents instead. The values for
        // x and y differ by a factor of ten, and both are pinned here.
        EXPECT_EQ(scene.GetFirstNode()->bounds.m_Extent.x, 10000000.0f);
        EXPECT_EQ(scene.GetFirstNode()->bounds.m_Extent.y, 1000000.0f);

        LegacyScene two;
        two.version = 2;
        // Filling the map with -4 before -8 has no effect on the result: the map sorts its keys,
        // so -8 is written and read first and -4 ends up ahead of it.
        two.bounds[PPtr<RendererRef>(-4, 0)] = AABB(Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
        two.bounds[PPtr<RendererRef>(-8, 0)] = AABB(Vector3f(2.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
        form = scenetest::WriteStoredForm(two, "Scene", two.version, swapped);
        // The scene still holds the two nodes of the first read. A count of 2 rather than 4
        // afterwards shows that a read replaces the old nodes instead of adding to them.
        LoadObjectFromBytesByName(scene, form.bytes, form.tree, swapped ? kSwapEndianess : 0);
        ASSERT_EQ(scene.GetNodeCount(), 2);
        // Walked in ascending order, each to the front: descending in the end.
        EXPECT_EQ(scene.GetFirstNode()->renderer, -4);
        EXPECT_EQ(scene.GetFirstNode()->bounds.m_Center.x, 1.0f);
        EXPECT_EQ(scene.GetFirstNode()->next->renderer, -8);
    }
}
typedef std::vector<std::string> Lines;

// Cameras at the origin looking down +z; renderers carrying a unit box mesh and a probe
// that records the visibility messages of their game object.
class SceneCullingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // One mesh serves every renderer of a test, and it is handed to the world straight away.
        // Half a unit each way gives the unit box.
        mesh = filtertest::MakeBoxMesh(0.5f);
        world.Own(mesh);
        // Drops whatever is in the shared log, so that a test starts from an empty one; TearDown
        // does the same for the next test.
        filtertest::TakeLog();
    }
    void TearDown() override { filtertest::TakeLog(); }

    MeshRenderer* MakeRenderer(const std::string& name, const Vector3f& position, bool wantsWillRender = false)
    {
        GameObject* go = world.Make(name, {"Transform", "MeshFilter", "MeshRenderer"});
        go->QueryComponent<Transform>()->SetPosition(position);
        go->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
        filtertest::VisibilityProbe* probe = new filtertest::VisibilityProbe();
        probe->wantsWillRender = wantsWillRender;
        go->AddComponentInternal(probe);
        // Comes after the probe is attached and its flag is set, so that the game object's event
        // mask is worked out with the probe in place.
        go->RefreshEventInterestMask();
        return go->QueryComponent<MeshRenderer>();
    }
    // Changes the transform alone. Some tests cull right after it without calling
    // UpdateAllRenderers, so they also rely on the new position reaching the scene by the time of
    // that cull.
    static void Move(Renderer* renderer, const Vector3f& position)
    {
        renderer->GetGameObject()->QueryComponent<Transform>()->SetPosition(position);
    }

    scenetest::World world;
    Mesh* mesh = nullptr;
};

// Messages follow the reference count shared by all cameras, not each camera's own view. The count
// goes 0, 1, 2, 1, 0 here, and only the first and last steps send a message.
TEST_F(SceneCullingTest, TwoCamerasSeeingOneRendererMakeItVisibleAndInvisibleOnce)
{
    Camera* a = world.MakeCamera("a");
    Camera* b = world.MakeCamera("b");
    MeshRenderer* r = MakeRenderer("r", Vector3f(0.0f, 0.0f, 10.0f));
    Renderer::UpdateAllRenderers();
    // A renderer gets its scene node in the update, not when it is made, so a cull before the
    // update would have nothing to find.
    ASSERT_NE(r->GetSceneNode(), nullptr);

    a->Cull();
    EXPECT_EQ(filtertest::TakeLog(), Lines{"r:OnBecameVisible"});
    b->Cull();
    EXPECT_EQ(filtertest::TakeLog(), Lines{});
    EXPECT_EQ(a->GetVisibleList().size(), 1u);
    // One reference per camera, both on the same cull node: the second camera joins the existing
    // one instead of making its own.
    EXPECT_EQ(r->GetSceneNode()->cullNode->referenceCount, 2);

    // The cameras look down +z from the origin, so a z of -10 is behind both. Each still holds its
    // reference until its own next cull.
    Move(r, Vector3f(0.0f, 0.0f, -10.0f));
    a->Cull();
    EXPECT_EQ(filtertest::TakeLog(), Lines{});
    EXPECT_TRUE(a->GetVisibleList().empty());
    b->Cull();
    EXPECT_EQ(filtertest::TakeLog(), Lines{"r:OnBecameInvisible"});
    EXPECT_EQ(GetLiveCullNodeCount(), 0);
}

TEST_F(SceneCullingTest, MaskZeroAndLayersOutsideTheMaskReleaseWhatWasSeen)
{
    Camera* a = world.MakeCamera("a");
    MeshRenderer* near = MakeRenderer("near", Vector3f(0.0f, 0.0f, 5.0f));
    MakeRenderer("far", Vector3f(1.0f, 0.0f, 50.0f));
    Renderer::UpdateAllRenderers();
    a->Cull();
    // Just the number of messages is checked, which leaves open the order in which the two
    // renderers are reported.
    EXPECT_EQ(filtertest::TakeLog().size(), 2u);

    near->GetGameObject()->SetLayer(8);
    // Clears bit 8 and leaves every other layer on, so "near" drops out while "far" stays seen and
    // gets no message.
    a->SetCullingMask(~(1u << 8));
    a->Cull();
    EXPECT_EQ(filtertest::TakeLog(), Lines{"near:OnBecameInvisible"});

    // With an empty mask nothing can be seen, but the cull must still release the earlier
    // references. Returning early would leave "far" visible for good.
    a->SetCullingMask(0);
    a->Cull();
    EXPECT_EQ(filtertest::TakeLog(), Lines{"far:OnBecameInvisible"});
    EXPECT_TRUE(a->GetVisibleList().empty());
    EXPECT_EQ(GetLiveCullNodeCount(), 0);
}

TEST_F(SceneCullingTest, WillRenderObjectFollowsEveryCullAfterTheVisibilityChanges)
{
    Camera* a = world.MakeCamera("a");
    Camera* b = world.MakeCamera("b");
    MakeRenderer("w", Vector3f(0.0f, 0.0f, 5.0f), true);
    MakeRenderer("plain", Vector3f(0.0f, 1.0f, 5.0f));
    Renderer::UpdateAllRenderers();
    a->Cull();
    Lines first = filtertest::TakeLog();
    // Two OnBecameVisible lines, in either order, and one OnWillRenderObject. The latter has to be
    // last, because it is sent after all the visibility changes of the cull.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first.back(), "w:OnWillRenderObject");
    // Both renderers are already visible through the first camera, so no visibility message is
    // due. OnWillRenderObject still comes, once per cull, and just for the probe that asked for
    // it.
    b->Cull();
    EXPECT_EQ(filtertest::TakeLog(), Lines{"w:OnWillRenderObject"});
}

TEST_F(SceneCullingTest, DisablingACameraOrFlushingReleasesItsReferences)
{
    Camera* a = world.MakeCamera("a");
    MakeRenderer("r", Vector3f(0.0f, 0.0f, 5.0f));
    Renderer::UpdateAllRenderers();
    a->Cull();
    filtertest::TakeLog();
    // Releases the references without any cull, though the renderer is still in view. That is why
    // the next cull reports it as newly visible.
    FlushAllCullers();
    EXPECT_EQ(filtertest::TakeLog(), Lines{"r:OnBecameInvisible"});
    a->Cull();
    EXPECT_EQ(filtertest::TakeLog(), Lines{"r:OnBecameVisible"});
    // Disabling releases at once: the message is expected with no further cull, which a disabled
    // camera may never get.
    a->SetEnabled(false);
    EXPECT_EQ(filtertest::TakeLog(), Lines{"r:OnBecameInvisible"});
}

// Destroying a material that a seen renderer draws with is reported, and the cullers let go of
// what they hold; a material no seen renderer uses goes quietly.
TEST_F(SceneCullingTest, DestroyingAMaterialStillQueuedIsReportedAndFlushesTheCullers)
{
    // Replaces the hook for the whole process, so the default has to be put back at the end. The
    // checks in between are EXPECT_ ones, which carry on after a failure; an ASSERT_ would return
    // early and leave the hook in place for later tests.
    InstallSeam<MaterialDestroyedCheck>().checkDestroyedMaterial = &CheckDestroyedMaterialInUse;
    auto makeMaterial = [] {
        return static_cast<Zorva::Material*>(Object::CreateInstanceOfClass(Zorva::Material::kClassID));
    };
    Zorva::Material* used = makeMaterial();
    Zorva::Material* unused = makeMaterial();
    Camera* a = world.MakeCamera("a");
    MeshRenderer* r = MakeRenderer("r", Vector3f(0.0f, 0.0f, 5.0f));
    r->SetMaterial(used->GetInstanceID(), 0);
    Renderer::UpdateAllRenderers();
    // The report is about materials in the render queue, so the camera has to cull after the
    // material is set; otherwise "used" would be no different from "unused".
    a->Cull();
    filtertest::TakeLog();

    LogCapture log;
    // The unused material goes first, while the camera still holds its references. An empty log
    // and no message show that destroying a material does not flush the cullers by itself.
    UnpersistAndDeleteObject(unused);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(filtertest::TakeLog(), Lines{});
    UnpersistAndDeleteObject(used);
    EXPECT_EQ(log.Count("Destroying material which is in the render queue. Please make sure no one is using the "
                        "material when destroying it."),
              1u)
        << log.Text();
    EXPECT_EQ(filtertest::TakeLog(), Lines{"r:OnBecameInvisible"});
    EXPECT_EQ(GetLiveCullNodeCount(), 0);
    InstallSeam<MaterialDestroyedCheck>() = GetDefaultMaterialDestroyedCheck();
}

TEST_F(SceneCullingTest, RendererLeavingTheSceneWhileSeenGetsNoInvisibleMessage)
{
    Camera* a = world.MakeCamera("a");
    MeshRenderer* r = MakeRenderer("r", Vector3f(0.0f, 0.0f, 5.0f));
    MeshRenderer* gone = MakeRenderer("gone", Vector3f(0.0f, 1.0f, 5.0f));
    Renderer::UpdateAllRenderers();
    a->Cull();
    filtertest::TakeLog();

    // Disabling takes the renderer out of the scene and the update list at once, without waiting
    // for the next update.
    r->SetEnabled(false);
    EXPECT_EQ(r->GetSceneNode(), nullptr);
    EXPECT_FALSE(r->IsInUpdateList());
    // Destroying a game object takes its renderer out of the scene on the way.
    UnpersistAndDeleteObject(gone->GetGameObject());
    EXPECT_EQ(world.scene->GetNodeCount(), 0);
    // The camera saw both renderers in its last cull. This one must cope with both being gone,
    // send nothing and leave no cull node behind.
    a->Cull();
    EXPECT_EQ(filtertest::TakeLog(), Lines{});
    EXPECT_EQ(GetLiveCullNodeCount(), 0);
}

TEST_F(SceneCullingTest, RecursiveCullOfTheSameCameraIsRefused)
{
    Camera* a = world.MakeCamera("a");
    MakeRenderer("r", Vector3f(0.0f, 0.0f, 5.0f));
    Renderer::UpdateAllRenderers();
    // Static, so that the lambda below can use it without a capture.
    static Camera* sCamera;
    sCamera = a;
    // "OnBecameVisible" from the camera's own cull renders that camera again.
    filtertest::gOnVisibility = [] { sCamera->Cull(); };
    LogCapture log;
    a->Cull();
    // Unhooked before the checks, so that no later visibility message, such as one sent during
    // teardown, calls into this camera again.
    filtertest::gOnVisibility = nullptr;
    EXPECT_NE(log.Text().find("Recursive culling with the same camera is not possible"), std::string::npos);
    // The refused inner call must leave the counter and the culling flag balanced, and the outer
    // cull still finishes with its one visible renderer.
    EXPECT_EQ(GetRenderingCounter(), 0);
    EXPECT_FALSE(a->GetCuller().IsCulling());
    EXPECT_EQ(a->GetVisibleList().size(), 1u);
}

TEST_F(SceneCullingTest, CameraDisabledByAMessageOfItsOwnCullReleasesOnlyWhatItHolds)
{
    Camera* a = world.MakeCamera("a");
    MeshRenderer* leaving = MakeRenderer("leaving", Vector3f(0.0f, 0.0f, 5.0f));
    // This renderer asks for OnWillRenderObject, yet the expected log has no such line: once the
    // camera is switched off mid-cull, that step must not run.
    MakeRenderer("staying", Vector3f(0.0f, 1.0f, 5.0f), true);
    Renderer::UpdateAllRenderers();
    a->Cull();
    filtertest::TakeLog();
    static Camera* sCamera;
    sCamera = a;
    // "OnBecameInvisible" of the leaving renderer switches the camera off mid-cull.
    filtertest::gOnVisibility = [] {
        // Looks at the log without emptying it. The name check matters because "staying" also gets
        // a message, from the flush, and that one must not switch the camera off again.
        if (filtertest::Log().back() == "leaving:OnBecameInvisible")
            sCamera->SetEnabled(false);
    };
    Move(leaving, Vector3f(0.0f, 0.0f, -5.0f));
    LogCapture log;
    a->Cull();
    filtertest::gOnVisibility = nullptr;
    EXPECT_NE(log.Text().find("Flushing Culler but we havent completed rendering."), std::string::npos);
    // "leaving" had been released before the flush and appears once; "staying" is released by the
    // flush. The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(filtertest::TakeLog(), (Lines{"leaving:OnBecameInvisible", "staying:OnBecameInvisible"}));
    EXPECT_EQ(GetLiveCullNodeCount(), 0);
    EXPECT_TRUE(a->GetVisibleList().empty());
}

// Nodes read from storage belong to no renderer until it claims its own: an enabled renderer
// takes its node (no second one), a disabled renderer's node goes. A renderer searches once
// per read, not on every update: a disabled renderer is updated every frame, and a node put
// in afterwards (not from storage) is not looked for.
TEST_F(SceneCullingTest, RenderersClaimStoredNodesOncePerRead)
{
    MeshRenderer* shown = MakeRenderer("shown", Vector3f(1.0f, 0.0f, 0.0f));
    MeshRenderer* hidden = MakeRenderer("hidden", Vector3f(-1.0f, 0.0f, 0.0f));
    Renderer::UpdateAllRenderers();
    std::vector<UInt8> stored;
    SaveObjectToBytes(*world.scene, stored, 0);
    shown->SetEnabled(false);
    hidden->SetEnabled(false);
    ASSERT_EQ(world.scene->GetNodeCount(), 0);
    // A new cursor on each call starts again at the first byte, so the same stored scene can be
    // read twice.
    auto readStored = [&] {
        MemoryReadCursor cursor(stored);
        BinaryReadTransfer reader(cursor, 0);
        world.scene->TransferFields(reader);
    };
    readStored();
    ASSERT_EQ(world.scene->GetNodeCount(), 2);
    // Looked up before anyone claims it, so that the loop can compare addresses and tell a claimed
    // node from a new one with equal contents.
    SceneNode* storedShown = world.scene->FindNode(shown->GetInstanceID());
    shown->SetEnabled(true);
    // Puts the disabled renderer on the update list, as the next line confirms. Without that the
    // update would not visit it and its stored node would stay.
    hidden->OnAfterLoad(1);
    ASSERT_TRUE(hidden->IsInUpdateList());
    for (int update = 0; update < 2; update++)
    {
        Renderer::UpdateAllRenderers();
        EXPECT_EQ(world.scene->GetNodeCount(), 1) << update;
        EXPECT_EQ(shown->GetSceneNode(), storedShown) << update;
        EXPECT_EQ(world.scene->FindNode(hidden->GetInstanceID()), nullptr) << update;
    }

    // Adds a node for a renderer that is still disabled. If every update searched the scene, this
    // node would be removed like the stored one was.
    SceneNode* later = world.scene->AddRenderer(*hidden);
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(world.scene->FindNode(hidden->GetInstanceID()), later);
    world.scene->RemoveNode(later);

    // A second read is searched again (the shown renderer's held node is read over: forget it).
    shown->SetEnabled(false);
    readStored();
    shown->SetEnabled(true);
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(world.scene->GetNodeCount(), 1);
    EXPECT_EQ(world.scene->FindNode(shown->GetInstanceID()), shown->GetSceneNode());
    EXPECT_EQ(world.scene->FindNode(hidden->GetInstanceID()), nullptr);
}

// A scene that frees the nodes renderers hold (read over, or destroyed and replaced as at a
// level switch that keeps them) lets go of them there: a moved or disabled renderer must not
// touch the freed node, and the next update puts each in the current scene once.
TEST_F(SceneCullingTest, RenderersLetGoOfNodesTheirSceneFrees)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, which works because the lambdas below capture nothing and get
        // all they need as arguments.
        void (*freeNodes)(scenetest::World& world, const std::vector<UInt8>& stored);
    };
    const Case cases[] = {
        {"read over",
         [](scenetest::World& world, const std::vector<UInt8>& stored) {
             MemoryReadCursor cursor(stored);
             BinaryReadTransfer reader(cursor, 0);
             world.scene->TransferFields(reader);
         }},
        {"replaced",
         [](scenetest::World& world, const std::vector<UInt8>&) {
             // The old scene is gone after this call, so both the world and the manager table must
             // be pointed at the new one before anything else runs.
             UnpersistAndDeleteObject(world.scene);
             world.scene = new Zorva::Scene();
             SetManagerByIndex(ManagerTable::kScene, world.scene);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Camera* camera = world.MakeCamera(std::string("camera ") + c.name);
        MeshRenderer* moved = MakeRenderer(std::string("moved ") + c.name, Vector3f(0.0f, 0.0f, 5.0f));
        MeshRenderer* disabled = MakeRenderer(std::string("disabled ") + c.name, Vector3f(1.0f, 0.0f, 5.0f));
        Renderer::UpdateAllRenderers();
        camera->Cull();
        filtertest::TakeLog();
        std::vector<UInt8> stored;
        // Saved while both renderers are in the scene, so the "read over" case brings back a node
        // for each, including the one about to be disabled.
        SaveObjectToBytes(*world.scene, stored, 0);

        c.freeNodes(world, stored);
        EXPECT_EQ(moved->GetSceneNode(), nullptr);
        EXPECT_EQ(disabled->GetSceneNode(), nullptr);
        Move(moved, Vector3f(0.0f, 0.0f, 7.0f));
        disabled->SetEnabled(false);
        Renderer::UpdateAllRenderers();
        // One node in both cases, by different routes: after a read, "moved" claims its stored
        // node and that of "disabled" is dropped; in a new, empty scene "moved" is simply added.
        ASSERT_EQ(world.scene->GetNodeCount(), 1);
        ASSERT_NE(moved->GetSceneNode(), nullptr);
        EXPECT_EQ(world.scene->FindNode(moved->GetInstanceID()), moved->GetSceneNode());
        // The stored bounds had z at 5, so 7 shows that the node was brought up to date and not
        // merely claimed.
        EXPECT_EQ(moved->GetSceneNode()->bounds.m_Center.z, 7.0f);
        EXPECT_EQ(world.scene->FindNode(disabled->GetInstanceID()), nullptr);

        // The camera still holds what it saw: its flush reaches no freed node either.
        FlushAllCullers();
        camera->Cull();
        // Disabled while the camera holds a reference to it. It also leaves the scene empty, which
        // the node count of 1 in the next case depends on.
        moved->SetEnabled(false);
        EXPECT_EQ(world.scene->GetNodeCount(), 0);
        FlushAllCullers();
        EXPECT_EQ(GetLiveCullNodeCount(), 0);
        filtertest::TakeLog();
    }
}

TEST_F(SceneCullingTest, SceneStoredFormKeepsNodeOrderInBothByteOrders)
{
    MeshRenderer* first = MakeRenderer("first", Vector3f(1.0f, 2.0f, 3.0f));
    MeshRenderer* second = MakeRenderer("second", Vector3f(-4.0f, 0.0f, 0.0f));
    Renderer::UpdateAllRenderers();
    ASSERT_EQ(world.scene->GetNodeCount(), 2);
    std::vector<UInt8> native, swapped;
    SaveObjectToBytes(*world.scene, native, 0);
    SaveObjectToBytesSwapped(*world.scene, swapped, 0);
    for (int order = 0; order < 2; order++)
    {
        Zorva::Scene copy;
        MemoryReadCursor cursor(order == 0 ? native : swapped);
        if (order == 0)
        {
            BinaryReadTransfer reader(cursor, 0);
            copy.TransferFields(reader);
        }
        else
        {
            SwappedBinaryReadTransfer reader(cursor, 0);
            copy.TransferFields(reader);
        }
        ASSERT_EQ(copy.GetNodeCount(), 2) << order;
        const SceneNode* node = copy.GetFirstNode();
        // Nodes are compared in list order with the live scene, so a reader that put each one at
        // the front would fail by reversing them.
        EXPECT_EQ(node->renderer, world.scene->GetFirstNode()->renderer);
        EXPECT_EQ(node->bounds.m_Center.x, world.scene->GetFirstNode()->bounds.m_Center.x);
        EXPECT_EQ(node->next->renderer, world.scene->GetFirstNode()->next->renderer);
        // The cull node belongs to running cameras and is not stored, so a scene that was just
        // read has none.
        EXPECT_EQ(node->cullNode, nullptr);
    }
    EXPECT_EQ(world.scene->FindNode(first->GetInstanceID()), first->GetSceneNode());
    EXPECT_EQ(world.scene->FindNode(second->GetInstanceID()), second->GetSceneNode());
}
} // namespace
