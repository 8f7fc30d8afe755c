#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Filters/GameObjectBounds.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Pipeline.h"
#include "Runtime/Filters/RendererServices.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Filters/FiltersTestSupport.h"
#include "Tests/Shaders/ShaderTestSupport.h"

namespace
{
// The renderers draw on the global device over the recording GL table, with the pass of a
// plain material current: every sub-mesh drawn is one glDrawElements, from the vertex buffer
// of the mesh drawn.
class RendererTest : public ShaderLibraryTest
{
protected:
    void SetUp() override
    {
        GetGraphicsCaps().hasVBO = true;
        meshtest::MapBuffersToScratch();
        UnbindVertexBuffers();
        box = filtertest::MakeBoxMesh(0.5f);
        world.Own(box);
        Zorva::Material* plain =
            Zorva::Material::CreateMaterialFromShaderText("Shader \"Plain\" { SubShader { Pass { } } }", 0);
        world.Own(plain);
        world.Own(plain->GetShader());
        ASSERT_TRUE(plain->SetPass(0));
        m_GL.Clear();
    }

    // The sub-meshes drawn since the last call, in order, told apart by their sizes: sub-mesh
    // i of a StepMesh has i + 1 triangles.
    std::vector<int> TakeDrawnSubMeshes()
    {
        std::vector<int> drawn;
        for (const std::string& call : CallsOf("glDrawElements"))
            drawn.push_back(std::stoi(call.substr(call.find(", ") + 2)) / 3 - 1);
        m_GL.Clear();
        return drawn;
    }
    static Mesh* StepMesh(int subMeshes)
    {
        Mesh* mesh = filtertest::MakeBoxMesh(0.5f);
        const SInt32 triangles[] = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7};
        mesh->SetSubMeshCount(subMeshes);
        for (int i = 0; i < subMeshes; i++)
            mesh->SetTriangles(triangles, 3 * std::min(i + 1, 4), i, false);
        return mesh;
    }
    // Whether the last draw read the mesh's vertex buffer.
    bool LastDrawnFrom(Mesh& mesh)
    {
        const std::vector<std::string>& calls = m_GL.Calls();
        size_t lastDraw = calls.size();
        for (size_t i = calls.size(); i > 0 && lastDraw == calls.size(); i--)
            if (calls[i - 1].rfind("glDrawElements(", 0) == 0)
                lastDraw = i - 1;
        const std::string arrayBind = "glBindBufferARB(" + std::to_string(GL_ARRAY_BUFFER_ARB) + ", ";
        std::string bound;
        for (size_t i = 0; i < lastDraw; i++)
            if (calls[i].rfind(arrayBind, 0) == 0)
                bound = calls[i];
        UInt32 missing = 0;
        auto* vbo = static_cast<ARBVBO*>(mesh.GetVBO(kVertexChannelMaskVertex, missing));
        return vbo != nullptr &&
               bound == GLCallText("glBindBufferARB", GL_ARRAY_BUFFER_ARB, vbo->GetVertexBufferName());
    }

    MeshRenderer* MakeMeshObject(const std::string& name, Mesh* mesh)
    {
        GameObject* go = world.Make(name, {"Transform", "MeshFilter", "MeshRenderer"});
        go->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
        return go->QueryComponent<MeshRenderer>();
    }
    static Transform& TransformOf(Component* c) { return *c->GetGameObject()->QueryComponent<Transform>(); }

    scenetest::World world;
    Mesh* box = nullptr;
};

// A renderer in the scene with current bounds leaves the update list (the update would do
// nothing for it every frame); whatever takes it out of the scene or frees its node lists it
// again, so the next update puts it back.
TEST_F(RendererTest, SettledRenderersLeaveTheUpdateListUntilAChangeListsThemAgain)
{
    MeshRenderer* r = MakeMeshObject("r", box);
    GameObject* go = r->GetGameObject();
    Renderer::UpdateAllRenderers();
    ASSERT_NE(r->GetSceneNode(), nullptr);
    EXPECT_FALSE(r->IsInUpdateList());
    struct Case
    {
        const char* change;
        std::function<void()> apply;
    };
    std::vector<UInt8> stored;
    const Case cases[] = {
        {"disabled and enabled again", [&] { r->SetEnabled(false); r->SetEnabled(true); }},
        {"its game object deactivated and activated", [&] { go->Deactivate(); go->Activate(); }},
        {"the scene read from storage (its node freed)",
         [&] {
             SaveObjectToBytes(*world.scene, stored, 0);
             MemoryReadCursor cursor(stored);
             BinaryReadTransfer reader(cursor, 0);
             world.scene->TransferFields(reader);
         }},
        {"loaded again", [&] { r->OnAfterLoad(1); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        c.apply();
        Renderer::UpdateAllRenderers();
        EXPECT_EQ(world.scene->GetNodeCount(), 1);
        ASSERT_NE(r->GetSceneNode(), nullptr);
        EXPECT_EQ(world.scene->FindNode(r->GetInstanceID()), r->GetSceneNode());
        EXPECT_FALSE(r->IsInUpdateList());
    }
    // Disabled, it stays out of the scene.
    r->SetEnabled(false);
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(world.scene->GetNodeCount(), 0);
}

TEST_F(RendererTest, LoadedDisabledRendererIsListedButEntersTheSceneOnlyAfterEnablingAndAnUpdate)
{
    MeshRenderer* r = MakeMeshObject("r", box);
    Renderer::UpdateAllRenderers();
    ASSERT_NE(r->GetSceneNode(), nullptr);
    // Disabling takes it out of the scene and off the list at once.
    r->SetEnabled(false);
    EXPECT_EQ(world.scene->GetNodeCount(), 0);
    EXPECT_FALSE(r->IsInUpdateList());
    // Loading a renderer of an active game object lists it whatever its enabled flag.
    r->OnAfterLoad(1);
    EXPECT_TRUE(r->IsInUpdateList());
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(world.scene->FindNode(r->GetInstanceID()), nullptr);
    r->SetEnabled(true);
    EXPECT_EQ(world.scene->FindNode(r->GetInstanceID()), nullptr);
    Renderer::UpdateAllRenderers();
    EXPECT_NE(r->GetSceneNode(), nullptr);
    EXPECT_EQ(world.scene->FindNode(r->GetInstanceID()), r->GetSceneNode());

    // Nothing to draw: never inserted, whatever the enabled flag says.
    r->SetVisible(false);
    EXPECT_EQ(world.scene->GetNodeCount(), 0);
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(world.scene->GetNodeCount(), 0);
    r->SetVisible(true);
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(world.scene->GetNodeCount(), 1);
}

// Under a non-uniform scale the copy's normals and tangents turn with the stretched surface
// (the inverse transpose of the scale), at unit length: lighting follows the drawn shape.
TEST_F(RendererTest, ScaledCopyTurnsNormalsAndTangentsWithTheSurface)
{
    Mesh* slope = filtertest::MakeBoxMesh(0.5f);
    world.Own(slope);
    const float d = std::sqrt(0.5f);
    const std::vector<Vector3f> normals(8, Vector3f(d, 0.0f, d));
    std::vector<float> tangents;
    for (int i = 0; i < 8; i++)
        tangents.insert(tangents.end(), {d, 0.0f, -d, -1.0f});
    ASSERT_TRUE(slope->SetNormals(normals.data(), 8));
    ASSERT_TRUE(slope->SetTangents(tangents.data(), 8));
    MeshRenderer* r = MakeMeshObject("r", slope);
    TransformOf(r).SetLocalScale(Vector3f(4.0f, 1.0f, 1.0f));
    Renderer::UpdateAllRenderers();
    r->Render(0);
    Mesh* copy = r->GetScaledMesh();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetTangentSpace().size(), 8u);
    const float n = 1.0f / std::sqrt(1.0f + 1.0f / 16.0f);
    const Tangent& t = copy->GetTangentSpace()[3];
    EXPECT_TRUE(NearVec(t.normal, Vector3f(0.25f * n, 0.0f, n))) << t.normal.x << " " << t.normal.z;
    EXPECT_TRUE(NearVec(t.tangent, Vector3f(0.25f * n, 0.0f, -n))) << t.tangent.x << " " << t.tangent.z;
    EXPECT_EQ(t.handedness, -1.0f);
    EXPECT_TRUE(NearVec(copy->GetVertices()[7], Vector3f(2.0f, 0.5f, 0.5f)));
    // The source keeps its own.
    EXPECT_TRUE(NearVec(slope->GetTangentSpace()[3].normal, Vector3f(d, 0.0f, d)));
}

TEST_F(RendererTest, ScaledTransformDrawsAHiddenScaledCopyDroppedAtUnitScale)
{
    MeshRenderer* r = MakeMeshObject("r", box);
    Renderer::UpdateAllRenderers();
    r->Render(0);
    EXPECT_EQ(r->GetScaledMesh(), nullptr);
    EXPECT_TRUE(LastDrawnFrom(*box));

    TransformOf(r).SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    EXPECT_TRUE(NearVec(r->GetWorldAABB().m_Extent, Vector3f(1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(NearVec(r->GetSceneNode()->bounds.m_Extent, Vector3f(1.0f, 1.0f, 1.0f)));
    r->Render(0);
    Mesh* copy = r->GetScaledMesh();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(LastDrawnFrom(*copy));
    EXPECT_EQ(copy->GetHideFlags(), 13);
    EXPECT_TRUE(NearVec(copy->GetVertices()[7], Vector3f(1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(NearVec(box->GetVertices()[7], Vector3f(0.5f, 0.5f, 0.5f)));

    // The culling record carries the scaled bounds and an unscaled matrix.
    Camera* camera = world.MakeCamera("camera", Vector3f(0.0f, 0.0f, -10.0f));
    camera->Cull();
    ASSERT_EQ(camera->GetVisibleList().size(), 1u);
    const CullNode& node = *camera->GetVisibleList()[0];
    EXPECT_TRUE(NearVec(node.scaledBounds.m_Extent, Vector3f(1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(NearVec(node.objectToWorld.GetAxisX(), Vector3f(1.0f, 0.0f, 0.0f)));

    const SInt32 copyID = copy->GetInstanceID();
    TransformOf(r).SetLocalScale(Vector3f(1.0f, 1.0f, 1.0f));
    r->Render(0);
    EXPECT_EQ(r->GetScaledMesh(), nullptr);
    EXPECT_EQ(InstanceIDToObject(copyID), nullptr);
    EXPECT_TRUE(LastDrawnFrom(*box));

    TransformOf(r).SetLocalScale(Vector3f(-1.0f, 1.0f, 1.0f));
    camera->Cull();
    EXPECT_EQ(camera->GetVisibleList()[0]->mirrored, 8);
}

// Renderers of one mesh at one world scale draw their own hidden copies from one vertex buffer,
// whatever their orientation or the parent the scale comes from; a change to the mesh moves
// each copy onto a buffer of the new data at its renderer's next draw, and a change to a copy
// itself takes it off the shared buffer.
TEST_F(RendererTest, EquallyScaledCopiesOfOneMeshDrawFromOneBuffer)
{
    auto vboOf = [](Mesh& mesh) {
        UInt32 missing = 0;
        return mesh.GetVBO(kVertexChannelMaskVertex, missing);
    };
    auto turned = [](float x, float y, float z) {
        Quaternionf q;
        EXPECT_TRUE(QuaternionFromLookDirection(Normalize(Vector3f(x, y, z)), Vector3f(0, 1, 0), q));
        return q;
    };
    MeshRenderer* a = MakeMeshObject("a", box);
    MeshRenderer* b = MakeMeshObject("b", box);
    MeshRenderer* child = MakeMeshObject("child", box);
    MeshRenderer* other = MakeMeshObject("other", box);
    TransformOf(a).SetLocalScale(Vector3f(0.9f, 0.9f, 0.9f));
    TransformOf(a).SetRotation(turned(0.3f, -0.5f, 0.8f));
    TransformOf(b).SetLocalScale(Vector3f(0.9f, 0.9f, 0.9f));
    TransformOf(b).SetRotation(turned(-0.7f, 0.2f, 0.4f));
    // Unscaled itself, under a parent scaled by 0.9: the same world scale.
    GameObject* parent = world.Make("parent", {"Transform"});
    parent->QueryComponent<Transform>()->SetLocalScale(Vector3f(0.9f, 0.9f, 0.9f));
    parent->QueryComponent<Transform>()->SetRotation(turned(0.1f, 0.9f, 0.2f));
    TransformOf(child).SetParent(parent->QueryComponent<Transform>(), 0);
    TransformOf(child).SetLocalRotation(turned(0.5f, 0.5f, -0.2f));
    TransformOf(other).SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
    Renderer::UpdateAllRenderers();
    for (MeshRenderer* r : {a, b, child, other})
        r->Render(0);

    Mesh* copyA = a->GetScaledMesh();
    Mesh* copyB = b->GetScaledMesh();
    Mesh* copyChild = child->GetScaledMesh();
    ASSERT_TRUE(copyA != nullptr && copyB != nullptr && copyChild != nullptr && other->GetScaledMesh() != nullptr);
    EXPECT_TRUE(copyA != copyB && copyB != copyChild) << "each renderer keeps its own copy";
    EXPECT_EQ(vboOf(*copyA), vboOf(*copyB));
    EXPECT_EQ(vboOf(*copyA), vboOf(*copyChild));
    EXPECT_NE(vboOf(*copyA), vboOf(*other->GetScaledMesh()));
    // The scale is exact whatever the orientation: the copies hold the same data.
    for (size_t i = 0; i < box->GetVertices().size(); i++)
    {
        EXPECT_EQ(copyB->GetVertices()[i], box->GetVertices()[i] * 0.9f) << i;
        EXPECT_EQ(copyChild->GetVertices()[i], copyB->GetVertices()[i]) << i;
    }
    b->Render(0);
    EXPECT_TRUE(LastDrawnFrom(*copyA));

    // The mesh grows: each copy follows at its renderer's next draw.
    std::vector<Vector3f> grown = box->GetVertices();
    for (Vector3f& v : grown)
        v = v * 2.0f;
    ASSERT_TRUE(box->SetVertices(grown.data(), (int)grown.size()));
    a->Render(0);
    EXPECT_EQ(copyA->GetVertices()[7], grown[7] * 0.9f);
    EXPECT_NE(vboOf(*copyA), vboOf(*copyB)) << "b has not drawn the new data yet";
    b->Render(0);
    EXPECT_EQ(vboOf(*copyA), vboOf(*copyB));
    EXPECT_TRUE(LastDrawnFrom(*copyA));

    // A copy changed in place draws its own data; the others keep the shared buffer.
    ASSERT_TRUE(copyB->SetVertices(grown.data(), (int)grown.size()));
    b->Render(0);
    EXPECT_FALSE(copyB->SharesVertexBuffer());
    EXPECT_NE(vboOf(*copyA), vboOf(*copyB));
    EXPECT_TRUE(LastDrawnFrom(*copyB));
    a->Render(0);
    EXPECT_TRUE(LastDrawnFrom(*copyA));
    EXPECT_TRUE(copyA->SharesVertexBuffer());
}

// Whatever shortcut the copy's scale takes, it is the world scale and shear of the chain: the
// world matrix without its rotation and translation.
TEST_F(RendererTest, ScaledCopiesFollowTheWorldScaleOfTheirChain)
{
    struct Case
    {
        const char* name;
        Vector3f parentScale;
        Vector3f ownScale;
    };
    const Case cases[] = {
        {"uniform own scale", Vector3f(1, 1, 1), Vector3f(0.7f, 0.7f, 0.7f)},
        {"mirrored own scale", Vector3f(1, 1, 1), Vector3f(-1, 1, 1)},
        {"non-uniform under a mirroring uniform parent", Vector3f(-2, -2, -2), Vector3f(1, 3, 0.5f)},
        {"unscaled under a uniform parent", Vector3f(1.5f, 1.5f, 1.5f), Vector3f(1, 1, 1)},
        {"uniform under a non-uniform parent (shear)", Vector3f(2, 1, 1), Vector3f(0.5f, 0.5f, 0.5f)},
    };
    Quaternionf parentTurn, ownTurn;
    ASSERT_TRUE(QuaternionFromLookDirection(Normalize(Vector3f(0.3f, 0.4f, 0.8f)), Vector3f(0, 1, 0), parentTurn));
    ASSERT_TRUE(QuaternionFromLookDirection(Normalize(Vector3f(-0.6f, 0.1f, 0.7f)), Vector3f(0, 1, 0), ownTurn));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* parent = world.Make("parent", {"Transform"});
        parent->QueryComponent<Transform>()->SetLocalScale(c.parentScale);
        parent->QueryComponent<Transform>()->SetRotation(parentTurn);
        MeshRenderer* r = MakeMeshObject("r", box);
        TransformOf(r).SetParent(parent->QueryComponent<Transform>(), 0);
        TransformOf(r).SetLocalRotation(ownTurn);
        TransformOf(r).SetLocalScale(c.ownScale);
        Renderer::UpdateAllRenderers();
        r->Render(0);
        Matrix4x4f scale;
        TransformOf(r).BuildWorldScaleMatrix(scale);
        Mesh* copy = r->GetScaledMesh();
        ASSERT_NE(copy, nullptr);
        for (size_t i = 0; i < box->GetVertices().size(); i++)
            EXPECT_TRUE(NearVec(copy->GetVertices()[i], scale.MultiplyPoint3(box->GetVertices()[i]), 1e-5f)) << i;
    }
}

TEST_F(RendererTest, EachMaterialDrawsItsSubMeshAndExtraMaterialsRepeatTheLast)
{
    struct Case
    {
        int subMeshes;
        int materials;
        std::vector<int> drawn;
    };
    const Case cases[] = {{3, 2, {0, 1}}, {1, 3, {0, 0, 0}}, {2, 0, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subMeshes * 10 + c.materials);
        Mesh* mesh = StepMesh(c.subMeshes);
        world.Own(mesh);
        MeshRenderer* r = MakeMeshObject("r", mesh);
        r->SetMaterialCount(c.materials);
        m_GL.Clear();
        DrawRendererMaterials(*r);
        EXPECT_EQ(TakeDrawnSubMeshes(), c.drawn);
    }
}

TEST_F(RendererTest, FilterHandsItsMeshToTheRendererWhicheverComesFirst)
{
    GameObject* filterFirst = world.Make("a", {"Transform", "MeshFilter"});
    filterFirst->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(box));
    GameObjectUtility::AddComponent(*filterFirst, ClassID_MeshRenderer, nullptr, nullptr);
    EXPECT_EQ(filterFirst->QueryComponent<MeshRenderer>()->GetCachedMesh(), box);

    GameObject* rendererFirst = world.Make("b", {"Transform", "MeshRenderer"});
    MeshFilter* filter =
        static_cast<MeshFilter*>(GameObjectUtility::AddComponent(*rendererFirst, ClassID_MeshFilter, nullptr, nullptr));
    filter->SetSharedMesh(PPtr<Mesh>(box));
    EXPECT_EQ(rendererFirst->QueryComponent<MeshRenderer>()->GetCachedMesh(), box);
}

TEST_F(RendererTest, DestroyedMeshStopsDrawingAndLeavesAZeroBox)
{
    Mesh* mesh = filtertest::MakeBoxMesh(2.0f);
    MeshRenderer* r = MakeMeshObject("r", mesh);
    EXPECT_TRUE(NearVec(r->GetLocalAABB().m_Extent, Vector3f(2.0f, 2.0f, 2.0f)));
    UnpersistAndDeleteObject(mesh);
    EXPECT_EQ(r->GetCachedMesh(), nullptr);
    EXPECT_TRUE(NearVec(r->GetLocalAABB().m_Extent, Vector3f::zero));
    m_GL.Clear();
    r->Render(0);
    EXPECT_EQ(m_GL.CountOf("glDrawElements"), 0);
}

TEST_F(RendererTest, RendererDestroyedWithoutDeactivationLeavesTheScene)
{
    MeshRenderer* r = MakeMeshObject("r", box);
    Renderer::UpdateAllRenderers();
    Camera* camera = world.MakeCamera("camera", Vector3f(0.0f, 0.0f, -10.0f));
    camera->Cull();
    ASSERT_EQ(world.scene->GetNodeCount(), 1);
    // No deactivation runs for a game object that is already marked inactive.
    GameObject* go = r->GetGameObject();
    go->MarkInactive();
    UnpersistAndDeleteObject(go);
    EXPECT_EQ(world.scene->GetNodeCount(), 0);
    camera->Cull();
    EXPECT_TRUE(camera->GetVisibleList().empty());
    EXPECT_EQ(GetLiveCullNodeCount(), 0);
}

TEST_F(RendererTest, BoundsComeFromTheDrawingRendererElseTheFilterMesh)
{
    Mesh* big = filtertest::MakeBoxMesh(3.0f);
    world.Own(big);
    GameObject* disabled = MakeMeshObject("disabled", big)->GetGameObject();
    disabled->QueryComponent<MeshRenderer>()->SetEnabled(false);
    GameObject* hidden = MakeMeshObject("hidden", big)->GetGameObject();
    hidden->QueryComponent<MeshRenderer>()->SetVisible(false);
    GameObject* filterOnly = world.Make("filter", {"Transform", "MeshFilter"});
    filterOnly->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(big));
    filterOnly->QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 1.0f, 1.0f));
    GameObject* nothing = world.Make("nothing", {"Transform"});

    AABB box;
    EXPECT_TRUE(GetGameObjectLocalAABB(*disabled, box));
    EXPECT_TRUE(NearVec(box.m_Extent, Vector3f(3.0f, 3.0f, 3.0f)));
    // A renderer with nothing to draw gives way to the filter's mesh.
    EXPECT_TRUE(GetGameObjectLocalAABB(*hidden, box));
    EXPECT_TRUE(NearVec(box.m_Extent, Vector3f(3.0f, 3.0f, 3.0f)));
    EXPECT_TRUE(GetGameObjectWorldAABB(*filterOnly, box));
    EXPECT_TRUE(NearVec(box.m_Extent, Vector3f(6.0f, 3.0f, 3.0f)));
    EXPECT_FALSE(GetGameObjectWorldAABB(*nothing, box));
    EXPECT_TRUE(NearVec(box.m_Extent, Vector3f::zero));
}

TEST_F(RendererTest, StoredFormKeepsFlagsAndMaterialsInBothByteOrders)
{
    MeshRenderer* source = MakeMeshObject("source", box);
    source->SetCastShadows(false);
    source->SetMaterialCount(3);
    source->SetMaterial(-40, 0);
    source->SetMaterial(-42, 2);
    std::vector<UInt8> native, swapped, withoutHierarchy;
    SaveObjectToBytes(*source, native, 0);
    SaveObjectToBytesSwapped(*source, swapped, 0);
    SaveObjectToBytes(*source, withoutHierarchy, kIgnoreHierarchyReferences);
    // Three flag bytes alone: the game object and the materials are left out.
    EXPECT_EQ(withoutHierarchy.size(), 3u);
    for (int order = 0; order < 2; order++)
    {
        SCOPED_TRACE(order);
        MeshRenderer copy;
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
        EXPECT_TRUE(copy.GetEnabled());
        EXPECT_FALSE(copy.GetCastShadows());
        EXPECT_TRUE(copy.GetReceiveShadows());
        ASSERT_EQ(copy.GetMaterialCount(), 3);
        EXPECT_EQ(copy.GetMaterialInstanceID(0), -40);
        EXPECT_EQ(copy.GetMaterialInstanceID(1), 0);
        EXPECT_EQ(copy.GetMaterialInstanceID(2), -42);
    }
    // An index outside the list is refused.
    source->SetMaterial(-44, 3);
    EXPECT_EQ(source->GetMaterialCount(), 3);
}

// A mesh renderer adds no field: its tree is the renderer's, root "Base" of type "Renderer".
// Files written with the class's own name at the root still read by name.
TEST_F(RendererTest, StoredTreeIsTheRenderersAndOlderRootNamesStillRead)
{
    MeshRenderer* source = MakeMeshObject("source", box);
    source->SetCastShadows(false);
    source->SetMaterialCount(2);
    source->SetMaterial(-40, 1);
    TypeTree tree;
    BuildClassTypeTree(*source, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "Renderer");
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name);
    EXPECT_EQ(fields, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_CastShadows", "m_ReceiveShadows",
                                                "m_Materials"}));

    std::vector<UInt8> bytes;
    SaveObjectToBytes(*source, bytes, 0);
    TypeTree older = tree;
    older.m_Type = "MeshRenderer";
    MeshRenderer copy;
    LoadObjectFromBytesByName(copy, bytes, older, 0);
    EXPECT_FALSE(copy.GetCastShadows());
    ASSERT_EQ(copy.GetMaterialCount(), 2);
    EXPECT_EQ(copy.GetMaterialInstanceID(1), -40);
}

TEST_F(RendererTest, PrimitivesGetAFilterAndARendererAndFramesUpdateTheScene)
{
    InstallSeam<PrimitiveHooks>() = GetRendererPrimitiveHooks();
    GameObject* cube = CreatePrimitive(kPrimitiveCube);
    ASSERT_NE(cube, nullptr);
    world.Own(cube);
    MeshFilter* filter = cube->QueryComponent<MeshFilter>();
    MeshRenderer* renderer = cube->QueryComponent<MeshRenderer>();
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(renderer, nullptr);
    // No built-in resource file in the tests: no shared mesh and an empty material entry.
    EXPECT_EQ(filter->GetSharedMesh().GetInstanceID(), 0);
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    Renderer::UpdateAllRenderers();
    EXPECT_NE(renderer->GetSceneNode(), nullptr);
    InstallSeam<PrimitiveHooks>() = GetDefaultPrimitiveHooks();
}

TEST(PipelineClasses, AreRegisteredWithTheirBases)
{
    EXPECT_TRUE(Object::IsDerivedFromClassID(ClassID_PipelineManager, ClassID_LevelGameManager));
    EXPECT_TRUE(Object::IsDerivedFromClassID(ClassID_Pipeline, ClassID_Component));
    EXPECT_FALSE(Object::IsDerivedFromClassID(ClassID_MeshFilter, ClassID_Filter));
    Object* pipeline = Object::CreateInstanceOfClass(ClassID_Pipeline);
    ASSERT_NE(pipeline, nullptr);
    UnpersistAndDeleteObject(pipeline);
    EXPECT_EQ(Object::CreateInstanceOfClass(ClassID_Filter), nullptr);
}
} // namespace

// A material with a grab pass makes cameras render through a texture the pass can copy.
TEST_F(RendererTest, GrabPassMaterialsAskForAScreenTexture)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps saved = caps;
    caps.hasRenderTextures = caps.hasScreenRenderTextures = true;
    for (bool grab : {false, true})
    {
        SCOPED_TRACE(grab);
        Zorva::Material* material = Zorva::Material::CreateMaterialFromShaderText(
            grab ? "Shader \"Glass\" { SubShader { GrabPass { } Pass { } } }" : "Shader \"Plain\" { SubShader { Pass { } } }",
            0);
        ASSERT_NE(material, nullptr);
        world.Own(material);
        world.Own(material->GetShader());
        SetShadersNeedScreenTexture(false);
        MeshRenderer* r = MakeMeshObject("r", box);
        r->SetMaterialCount(1);
        r->SetMaterial(material->GetInstanceID(), 0);
        EXPECT_EQ(GetShadersNeedScreenTexture(), grab);
    }
    SetShadersNeedScreenTexture(false);
    caps = saved;
}
