// Collision messages as game scripts receive them: the ZorvaEngine.Collision each side's
// OnCollisionEnter gets, a script that destroys the other side inside its handler, and the
// particle hits of a world particle collider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptCollisionHook.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"
#include "Tests/Export/ScriptPhysicsSupport.h"

namespace
{
class PhysicsScripts : public ScriptPhysicsTest
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        ASSERT_TRUE(StartScriptsAndPhysics("Managed/BindingScripts.dll", "Assembly - Bindings"));
        InstallSeam<ScriptCollisionCalls>().collisionToManaged = &CollisionToManaged;
        Probe("Clear");
    }
    void TearDown() override
    {
        ScriptPhysicsTest::TearDown();
        InstallSeam<ScriptCollisionCalls>() = GetDefaultScriptCollisionCalls();
    }

    std::string Probe(const char* name) { return CallProbe("PhysicsProbe", name); }

    // A BindingProbe method with wrapper or value arguments; its text, or what escaped it.
    std::string BindingProbe(const char* name, std::vector<void*> arguments = {})
    {
        return CallProbe("BindingProbe", name, std::move(arguments));
    }
    // A game object with the components and no script, placed before they come (shapes do not
    // follow their transform here, see Scene).
    GameObject* Plain(const char* name, const Vector3f& position, const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        go->QueryComponent<Transform>()->SetPosition(position);
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }
    template <class T> MonoObject* Wrapper(GameObject* go) { return ObjectToManaged(go->QueryComponent<T>()); }

    // A game object at the position with a script behaviour of the class, then the components.
    GameObject* Make(const char* name, const Vector3f& position, const char* scriptClass,
                     const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        go->QueryComponent<Transform>()->SetPosition(position);
        AddScript(*go, scriptClass);
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }
    // A floor (its top at y = 0) and a ball just above it, falling. The body comes first: this
    // program's message tables lack the colliders' own handlers, which would move a shape
    // made before its body onto it.
    void Scene(const char* scriptClass)
    {
        GameObject* floor = Make("Floor", Vector3f(0.0f, -0.5f, 0.0f), scriptClass, {"BoxCollider"});
        floor->QueryComponent<BoxCollider>()->SetSize(Vector3f(20.0f, 1.0f, 20.0f));
        GameObject* ball = Make("Ball", Vector3f(0.0f, 0.52f, 0.0f), scriptClass, {"Rigidbody", "SphereCollider"});
        ball->QueryComponent<Rigidbody>()->SetVelocity(Vector3f(0.0f, -1.0f, 0.0f));
    }

};

TEST_F(PhysicsScripts, EachSideGetsTheOtherSideAndOppositeNormals)
{
    Scene("CollisionListener");
    for (int i = 0; i < 5 && Probe("CollisionLog") == "|"; i++)
        m_Physics->FixedUpdate();
    const std::string log = Probe("CollisionLog");
    // Each side names the other as collider, the ball's body as the floor's other body, its
    // own collider first in the contacts, and opposite contact normals.
    const bool ballFirst = log.rfind("Ball", 0) == 0;
    const std::string ball = "Ball enter Floor body none normal ";
    const std::string floor = "Floor enter Ball body Ball normal ";
    // The normal of a contact points at the side that reads it.
    const std::string ballLine = ball + "+ own True other True; ";
    const std::string floorLine = floor + "- own True other True; ";
    EXPECT_EQ(log, (ballFirst ? ballLine + floorLine : floorLine + ballLine) + "|");
}

TEST_F(PhysicsScripts, AScriptDestroyingTheOtherSideInItsHandlerIsSafe)
{
    Scene("DestroyingListener");
    for (int i = 0; i < 5 && Probe("CollisionLog") == "|"; i++)
        m_Physics->FixedUpdate();
    const std::string log = Probe("CollisionLog");
    // Whoever hears first destroys the other: the other side hears nothing, the first side's
    // stay of the same step finds its other collider gone.
    const bool ballFirst = log.find("|Ball") != std::string::npos;
    EXPECT_EQ(log, ballFirst ? "|Ball destroys Floor; Ball stay gone; " : "|Floor destroys Ball; Floor stay gone; ");
    for (int i = 0; i < 3; i++)
        m_Physics->FixedUpdate();
    EXPECT_EQ(Probe("CollisionLog"), log);
}

// Particles of an emitter flying into a wall, one frame of the emitter at a time: the scripts
// on both sides hear of each hit with the other side's game object.
class ParticleScripts : public PhysicsScripts
{
protected:
    void SetUp() override
    {
        PhysicsScripts::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        InstallSeam<PhysicsQueryHooks>() = PhysicsQueryHooks{&PhysicsSceneRaycastTest, &PhysicsSceneRaycast};
        TimeManager::TimeHolder frame{};
        frame.m_DeltaTime = 0.02f;
        frame.m_InvDeltaTime = 50.0f;
        GetTimeManager()->SetReplayedFrameTime(frame, 0.0);
    }
    void TearDown() override
    {
        InstallSeam<PhysicsQueryHooks>() = GetDefaultPhysicsQueryHooks();
        PhysicsScripts::TearDown();
    }
    // A wall whose face towards the origin is the plane x = 4.5, with the listener script.
    GameObject* Wall(const char* name)
    {
        GameObject* wall = Make(name, Vector3f(5.0f, 0.0f, 0.0f), "ParticleListener", {"BoxCollider"});
        wall->QueryComponent<BoxCollider>()->SetSize(Vector3f(1.0f, 10.0f, 10.0f));
        return wall;
    }
    // An emitter at the origin that emits nothing by itself, with the listener script.
    ParticleEmitter* Sparks(bool sendCollisionMessage)
    {
        GameObject* go = Make("Sparks", Vector3f::zero, "ParticleListener",
                              {"EllipsoidParticleEmitter", "WorldParticleCollider"});
        go->QueryComponent<WorldParticleCollider>()->m_SendCollisionMessage = sendCollisionMessage;
        ParticleEmitter* emitter = go->QueryComponent<ParticleEmitter>();
        emitter->SetEmit(false);
        return emitter;
    }
    // Particles 0.1 short of the wall's face, fast enough to pass it within the frame.
    static void Fire(ParticleEmitter* emitter, int count)
    {
        for (int i = 0; i < count; i++)
            emitter->EmitParticle(Vector3f(4.6f, (float)i, 0.0f), Vector3f(10.0f, 0.0f, 0.0f), 1.0f, 1.0f,
                                  ColorRGBA32(255, 255, 255, 255));
    }
};

TEST_F(ParticleScripts, BothSidesScriptsHearOfEachHit)
{
    Wall("Wall");
    ParticleEmitter* emitter = Sparks(true);
    m_Physics->FixedUpdate();
    Fire(emitter, 2);
    emitter->Update();
    EXPECT_EQ(Probe("ParticleLog"), "Sparks hit Wall; Wall hit Sparks; Sparks hit Wall; Wall hit Sparks; ");
    // Landed on the face, reflected at half speed.
    ASSERT_EQ(emitter->GetParticleCount(), 2);
    EXPECT_NEAR(emitter->GetPositions()[0].x, 4.5f, 1e-4f);
    EXPECT_NEAR(emitter->GetParticles()[0].velocity.x, -5.0f, 1e-4f);

    // Without collision messages the particles still bounce, in silence.
    Probe("Clear");
    emitter->GetGameObject()->QueryComponent<WorldParticleCollider>()->m_SendCollisionMessage = false;
    emitter->ClearParticles();
    Fire(emitter, 1);
    emitter->Update();
    EXPECT_EQ(Probe("ParticleLog"), "");
    EXPECT_NEAR(emitter->GetParticles()[0].velocity.x, -5.0f, 1e-4f);
}

// The wall's script destroys the emitter's game object at the first hit it hears of: the
// emitter's frame ends there, and the hits still queued tell nobody about a side that is gone.
TEST_F(ParticleScripts, AScriptDestroyingTheEmitterInItsHandlerIsSafe)
{
    Wall("Destroyer");
    ParticleEmitter* emitter = Sparks(true);
    const SInt32 sparks = emitter->GetGameObject()->GetInstanceID();
    m_Physics->FixedUpdate();
    Fire(emitter, 3);
    emitter->Update();
    EXPECT_EQ(InstanceIDToObject(sparks), nullptr);
    EXPECT_EQ(Probe("ParticleLog"), "Sparks hit Destroyer; Destroyer hit Sparks; ");
}
} // namespace

namespace
{
TEST_F(PhysicsScripts, WorldSettingsReadBackAsTheWorldKeepsThem)
{
    EXPECT_EQ(BindingProbe("PhysicsSettings"), "1 100 1 7 | 0.300 0.500 | 0.000 | 2.000 | 0.000 -5.000 0.000");
}

TEST_F(PhysicsScripts, RaysAndOverlapsFindTheWallsScriptsAskAbout)
{
    GameObject* near = Plain("Near", Vector3f(0.0f, 0.0f, 5.0f), {"BoxCollider"});
    GameObject* far = Plain("Far", Vector3f(0.0f, 0.0f, 10.0f), {"BoxCollider"});
    near->QueryComponent<BoxCollider>()->SetSize(Vector3f(1.0f, 1.0f, 1.0f));
    far->QueryComponent<BoxCollider>()->SetSize(Vector3f(1.0f, 1.0f, 1.0f));
    m_Physics->FixedUpdate();
    EXPECT_EQ(BindingProbe("Rays", {Wrapper<Collider>(near), Wrapper<Collider>(far)}),
              // A zero direction: nothing, no collider, an empty list.
              "False True 0 False"
              // Any direction length; an infinite distance is the largest one.
              " | True Near at 0.000 0.000 4.500 normal 0.000 0.000 -1.000 distance 4.500"
              " | True Far at 0.000 0.000 9.500 normal 0.000 0.000 -1.000 distance 3.500"
              // Too short, and a mask of no layers.
              " | False False True"
              " | all 2 True True"
              " | own True Far at 0.000 0.000 9.500 normal 0.000 0.000 -1.000 distance 9.500 True False"
              " | overlap 1 True True False False True");
}

TEST_F(PhysicsScripts, MaterialsOfCollidersAreCopiedOnceForTheirReader)
{
    GameObject* a = Plain("A", Vector3f(0.0f, 0.0f, 0.0f), {"BoxCollider"});
    GameObject* b = Plain("B", Vector3f(0.0f, 0.0f, 5.0f), {"SphereCollider"});
    EXPECT_EQ(BindingProbe("Materials", {Wrapper<Collider>(a), Wrapper<Collider>(b)}),
              "Ice (Instance) 0.050 3 True True Ice | Default (Instance)"
              " | '' 0.800 0.250 0.000 0.050 0.000 | True NullReferenceException: ");
}

TEST_F(PhysicsScripts, BodiesRefuseBadValuesAndMoveAtTheNextStep)
{
    GameObject* go = Plain("Body", Vector3f(0.0f, 0.0f, 0.0f), {"Rigidbody", "SphereCollider"});
    GameObject* gone = Plain("Gone", Vector3f(0.0f, 5.0f, 0.0f), {"Rigidbody"});
    MonoObject* dead = Wrapper<Rigidbody>(gone);
    UnpersistAndDeleteObject(gone);
    EXPECT_EQ(BindingProbe("Body", {Wrapper<Rigidbody>(go), dead}),
              "2.000 0.500 2 False 1.000 2.000 3.000 0.000 0.000 0.000 True False"
              " | NullReferenceException:  | NullReferenceException: ");
    m_Physics->FixedUpdate();
    // The velocity change less a step of drag.
    EXPECT_EQ(BindingProbe("BodyAfterStep", {Wrapper<Rigidbody>(go)}), "0.000 0.000 9.900 True True");
}

TEST_F(PhysicsScripts, IgnoredPairsNeedBothCollidersAndLayerPairsAreSymmetric)
{
    GameObject* a = Plain("A", Vector3f(0.0f, 0.0f, 0.0f), {"BoxCollider"});
    EXPECT_EQ(BindingProbe("Pairs", {Wrapper<Collider>(a)}),
              "NullReferenceException:  | NullReferenceException:  | True False False False");
}

// Two triangles of a unit square on the ground whose texture coordinates are the x and z of
// their corners (the second set mirrored in x).
TEST_F(PhysicsScripts, TextureCoordinatesOfAMeshHitComeFromItsTriangle)
{
    Mesh* mesh = new Mesh();
    m_Objects.insert(m_Objects.begin(), mesh->GetInstanceID());
    const Vector3f vertices[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    const Vector2f uv[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Vector2f uv1[] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    const SInt32 triangles[] = {0, 2, 1, 0, 3, 2};
    ASSERT_TRUE(mesh->SetVertices(vertices, 4));
    ASSERT_TRUE(mesh->SetUV(uv, 4));
    ASSERT_TRUE(mesh->SetUV1(uv1, 4));
    ASSERT_TRUE(mesh->SetTriangles(triangles, 6, 0, false));
    GameObject* ground = Plain("Ground", Vector3f(0.0f, 0.0f, 0.0f), {"MeshCollider"});
    ground->QueryComponent<MeshCollider>()->SetSharedMesh(mesh);
    m_Physics->FixedUpdate();
    float x = 0.75f, z = 0.25f;
    const std::string first = BindingProbe("TexCoord", {Wrapper<Collider>(ground), &x, &z});
    EXPECT_EQ(first, "True True 0 0.750 0.250 0.250 0.250");
    x = 0.25f;
    z = 0.5f;
    EXPECT_EQ(BindingProbe("TexCoord", {Wrapper<Collider>(ground), &x, &z}), "True True 1 0.250 0.500 0.750 0.500");
}
} // namespace
