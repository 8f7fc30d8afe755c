// Physic materials: their values live in the kit's materials, they reach colliders by index,
// the default material follows its asset, and they survive a rebuilt scene. The surface
// responses are checked on bodies: a bounce, a slide.
#include <gtest/gtest.h>

#include <set>

#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
using physicstest::PhysicsWorldTest;

class PhysicMaterialTest : public PhysicsWorldTest
{
protected:
    PhysicMaterial* Material(const char* name, float friction, float bouncyness)
    {
        PhysicMaterial* material = Keep(new PhysicMaterial());
        material->ResetToDefaults();
        material->SetName(name);
        material->SetDynamicFriction(friction);
        material->SetStaticFriction(friction);
        material->SetBouncyness(bouncyness);
        return material;
    }
    static NxMaterialDesc SceneMaterial(NxMaterialIndex index)
    {
        NxMaterialDesc desc;
        GetDynamicsScene()->getMaterialFromIndex(index)->saveToDesc(desc);
        return desc;
    }
};

TEST_F(PhysicMaterialTest, ValuesLiveInTheKitMaterial)
{
    PhysicMaterial* material = Keep(new PhysicMaterial());
    material->ResetToDefaults();
    EXPECT_FLOAT_EQ(material->GetDynamicFriction(), 0.4f);
    EXPECT_FLOAT_EQ(material->GetStaticFriction(), 0.4f);
    EXPECT_EQ(material->GetBouncyness(), 0.0f);
    EXPECT_EQ(material->GetFrictionCombine(), PhysicMaterial::kAverage);
    EXPECT_EQ(material->GetBounceCombine(), PhysicMaterial::kAverage);
    EXPECT_NE(material->GetMaterialIndex(), 0);

    material->SetBouncyness(0.5f);
    material->SetFrictionCombine(PhysicMaterial::kMultiply);
    material->SetDynamicFriction2(0.7f);
    const NxMaterialDesc kit = SceneMaterial(material->GetMaterialIndex());
    EXPECT_EQ(kit.restitution, 0.5f);
    EXPECT_EQ(kit.frictionCombineMode, NX_CM_MULTIPLY);
    EXPECT_EQ(kit.dynamicFrictionV, 0.7f);

    // The anisotropy direction is kept as given; the kit has it normalised, or switched off
    // when it is too short.
    const struct
    {
        Vector3f given;
        Vector3f inKit;
        bool anisotropic;
    } directions[] = {{Vector3f(0, 0, 2), Vector3f(0, 0, 1), true}, {Vector3f(0.05f, 0, 0), Vector3f::zero, false}};
    for (const auto& d : directions)
    {
        material->SetFrictionDirection2(d.given);
        EXPECT_EQ(material->GetFrictionDirection2(), d.given);
        const NxMaterialDesc desc = SceneMaterial(material->GetMaterialIndex());
        EXPECT_EQ(desc.dirOfAnisotropy, d.inKit);
        EXPECT_EQ((desc.flags & NX_MF_ANISOTROPIC) != 0, d.anisotropic);
    }

    // A value the kit cannot use is refused, the old one kept.
    LogCapture log;
    material->SetBouncyness(-1.0f);
    EXPECT_EQ(material->GetBouncyness(), 0.5f);
    EXPECT_TRUE(log.Contains("material descriptor invalid"));
}

// Every material, shared asset or a collider's own copy, joins the manager's set when it is
// made; only a material new to the set marks the manager changed, and a destroyed one stays.
TEST_F(PhysicMaterialTest, EveryMaterialRegistersWithTheManagerWhenMade)
{
    const auto changeMarked = [this] { return (manager->GetFlagsByte() & Object::kLoadedDirtyBit) != 0; };
    const std::set<SInt32>& registered = manager->GetRegisteredMaterials();
    manager->ClearLoadedDirtyBit();
    PhysicMaterial* ice = Material("Ice", 0.05f, 0.0f);
    EXPECT_EQ(registered, std::set<SInt32>{ice->GetInstanceID()});
    EXPECT_TRUE(changeMarked());

    manager->ClearLoadedDirtyBit();
    manager->RegisterMaterial(*ice);
    EXPECT_EQ(registered.size(), 1u);
    EXPECT_FALSE(changeMarked());

    GameObject* go = Make("block", {"BoxCollider"});
    go->QueryComponent<Collider>()->SetMaterial(ice);
    PhysicMaterial* own = Keep(go->QueryComponent<Collider>()->GetMaterial());
    EXPECT_EQ(registered, (std::set<SInt32>{ice->GetInstanceID(), own->GetInstanceID()}));
    EXPECT_TRUE(changeMarked());

    const SInt32 iceID = ice->GetInstanceID();
    UnpersistAndDeleteObject(ice);
    EXPECT_EQ(registered.count(iceID), 1u);

    // Without a manager a material is made all the same.
    SetManagerByIndex(ManagerTable::kPhysicsManager, nullptr);
    PhysicMaterial* early = Keep(new PhysicMaterial());
    SetManagerByIndex(ManagerTable::kPhysicsManager, manager);
    EXPECT_NE(early->GetMaterialIndex(), 0);
    EXPECT_EQ(registered.count(early->GetInstanceID()), 0u);
}

TEST_F(PhysicMaterialTest, ReadingAColliderMaterialMakesOneInstanceCopy)
{
    PhysicMaterial* ice = Material("Ice", 0.05f, 0.0f);
    GameObject* go = Make("block", {"BoxCollider"});
    Collider* collider = go->QueryComponent<Collider>();
    collider->SetMaterial(ice);
    EXPECT_EQ(collider->GetShape()->getMaterial(), ice->GetMaterialIndex());

    PhysicMaterial* own = Keep(collider->GetMaterial());
    EXPECT_NE(own, ice);
    EXPECT_EQ(collider->GetMaterial(), own);
    EXPECT_EQ(own->GetName(), "Ice (Instance)");
    EXPECT_EQ(own->GetOwner(), collider->GetInstanceID());
    EXPECT_FLOAT_EQ(own->GetDynamicFriction(), 0.05f);
    EXPECT_EQ(collider->GetSharedMaterial(), own);
    EXPECT_EQ(collider->GetShape()->getMaterial(), own->GetMaterialIndex());
    // Changing the copy leaves the shared material alone.
    own->SetDynamicFriction(0.9f);
    EXPECT_FLOAT_EQ(ice->GetDynamicFriction(), 0.05f);

    // Without a material: a copy of the defaults.
    GameObject* plain = Make("plain", {"SphereCollider"});
    PhysicMaterial* standard = Keep(plain->QueryComponent<Collider>()->GetMaterial());
    EXPECT_EQ(standard->GetName(), "Default (Instance)");
    EXPECT_FLOAT_EQ(standard->GetStaticFriction(), 0.4f);
}

TEST_F(PhysicMaterialTest, BouncyBallReboundsAndAGrippingOneStopsOnASlope)
{
    // Dropped from 3 m onto the floor: with bounce on both it comes back up.
    struct Drop
    {
        float bouncyness;
        float lowestPeak;
        float highestPeak;
    };
    for (const Drop& drop : {Drop{1.0f, 2.0f, 3.1f}, Drop{0.0f, 0.0f, 0.6f}})
    {
        PhysicMaterial* material = Material("bounce", 0.6f, drop.bouncyness);
        GameObject* floor = Floor();
        floor->QueryComponent<Collider>()->SetMaterial(material);
        GameObject* ball = Make("ball", {"SphereCollider", "Rigidbody"}, Vector3f(0.0f, 3.0f, 0.0f));
        ball->QueryComponent<Collider>()->SetMaterial(material);
        bool fell = false;
        float peak = 0.0f;
        for (int i = 0; i < 150; i++)
        {
            Steps(1);
            const float y = Body(ball)->GetPosition().y;
            if (Body(ball)->GetVelocity().y < -3.0f)
                fell = true;
            if (fell && Body(ball)->GetVelocity().y > 0.0f)
                peak = std::max(peak, y);
        }
        EXPECT_TRUE(fell);
        EXPECT_GE(peak, drop.lowestPeak) << drop.bouncyness;
        EXPECT_LE(peak, drop.highestPeak) << drop.bouncyness;
        UnpersistAndDeleteObject(ball);
        UnpersistAndDeleteObject(floor);
    }

    // On a 20 degree slope a block that cannot roll stops with friction 1 and slides without.
    for (float friction : {1.0f, 0.0f})
    {
        PhysicMaterial* material = Material("grip", friction, 0.0f);
        GameObject* slope = Make("slope", {"BoxCollider"});
        slope->QueryComponent<BoxCollider>()->SetSize(Vector3f(40.0f, 1.0f, 10.0f));
        const Quaternionf tilt = AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 0.34906585f);
        Trans(slope)->SetRotation(tilt);
        slope->QueryComponent<Collider>()->SetMaterial(material);
        GameObject* block = Make("block", {"SphereCollider", "Rigidbody"}, tilt * Vector3f(0.0f, 1.0f, 0.0f));
        block->QueryComponent<Collider>()->SetMaterial(material);
        Body(block)->SetFreezeRotation(true);
        Steps(100);
        const float speed = Magnitude(Body(block)->GetVelocity());
        if (friction > 0.0f)
            EXPECT_LT(speed, 0.05f);
        else
            EXPECT_GT(speed, 3.0f);
        UnpersistAndDeleteObject(block);
        UnpersistAndDeleteObject(slope);
    }
}

// A crate whose material grips along its own x axis (friction 0.8) and skids across it
// (0.1), pushed at 3 m/s over a floor of friction 1: it stops soon when pushed along x, turned
// a quarter it skids far, and so it does along x once the direction is switched off.
TEST_F(PhysicMaterialTest, AnisotropicFrictionGripsAlongItsDirection)
{
    PhysicMaterial* grip = Material("grip", 1.0f, 0.0f);
    PhysicMaterial* skid = Material("skid", 0.1f, 0.0f);
    skid->SetDynamicFriction2(0.8f);
    skid->SetStaticFriction2(0.8f);
    skid->SetFrictionCombine(PhysicMaterial::kMultiply);
    skid->SetFrictionDirection2(Vector3f(2.0f, 0.0f, 0.0f));
    Floor()->QueryComponent<Collider>()->SetMaterial(grip);
    struct Case
    {
        float turn;
        bool anisotropic;
        float friction;
    };
    const Case cases[] = {{0.0f, true, 0.8f}, {1.5707964f, true, 0.1f}, {0.0f, false, 0.1f}};
    float lane = -8.0f;
    for (const Case& c : cases)
    {
        skid->SetFrictionDirection2(c.anisotropic ? Vector3f(2.0f, 0.0f, 0.0f) : Vector3f::zero);
        GameObject* crate = Make("crate", {"BoxCollider", "Rigidbody"}, Vector3f(-6.0f, 0.5f, lane += 4.0f));
        Trans(crate)->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), c.turn));
        crate->QueryComponent<Collider>()->SetMaterial(skid);
        Steps(5);
        const float start = Body(crate)->GetPosition().x;
        Body(crate)->SetVelocity(Vector3f(3.0f, 0.0f, 0.0f));
        Steps(150);
        const float expected = 3.0f * 3.0f / (2.0f * c.friction * 9.81f) - 3.0f * 0.02f / 2.0f;
        EXPECT_NEAR(Body(crate)->GetPosition().x - start, expected, 0.02f + 0.04f * expected) << c.turn;
        UnpersistAndDeleteObject(crate);
    }
}

TEST_F(PhysicMaterialTest, TheDefaultMaterialFollowsItsAssetAtOnce)
{
    PhysicMaterial* material = Material("standard", 0.3f, 0.2f);
    manager->SetDefaultMaterialInstanceID(material->GetInstanceID());
    EXPECT_TRUE(material->IsDefaultMaterial());
    EXPECT_FLOAT_EQ(SceneMaterial(0).dynamicFriction, 0.3f);
    EXPECT_FLOAT_EQ(SceneMaterial(0).restitution, 0.2f);
    // Every setter reaches material 0, the frictions included.
    material->SetDynamicFriction(0.8f);
    material->SetStaticFriction(0.9f);
    material->SetBounceCombine(PhysicMaterial::kMaximum);
    EXPECT_FLOAT_EQ(SceneMaterial(0).dynamicFriction, 0.8f);
    EXPECT_FLOAT_EQ(SceneMaterial(0).staticFriction, 0.9f);
    EXPECT_EQ(SceneMaterial(0).restitutionCombineMode, NX_CM_MAX);

    // Another material changes nothing there; a manager without one puts the standard back.
    Material("other", 0.1f, 0.0f)->SetDynamicFriction(0.05f);
    EXPECT_FLOAT_EQ(SceneMaterial(0).dynamicFriction, 0.8f);
    manager->SetDefaultMaterialInstanceID(0);
    EXPECT_FLOAT_EQ(SceneMaterial(0).dynamicFriction, 0.6f);
}

TEST_F(PhysicMaterialTest, MaterialsSurviveARebuiltSceneUnderNewIndices)
{
    PhysicMaterial* kept = Material("kept", 0.25f, 0.75f);
    kept->SetFrictionDirection2(Vector3f(0.0f, 3.0f, 0.0f));
    manager->SetDefaultMaterialInstanceID(kept->GetInstanceID());
    NxScene* old = GetDynamicsScene();
    manager->RecreateSceneIfEmpty();
    ASSERT_NE(GetDynamicsScene(), old);
    EXPECT_NE(kept->GetMaterialIndex(), 0);
    const NxMaterialDesc desc = SceneMaterial(kept->GetMaterialIndex());
    EXPECT_FLOAT_EQ(desc.dynamicFriction, 0.25f);
    EXPECT_FLOAT_EQ(desc.restitution, 0.75f);
    EXPECT_EQ(desc.dirOfAnisotropy, Vector3f(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(SceneMaterial(0).restitution, 0.75f);
    // A collider made in the new scene uses it.
    GameObject* go = Make("wall", {"BoxCollider"});
    go->QueryComponent<Collider>()->SetMaterial(kept);
    EXPECT_EQ(go->QueryComponent<Collider>()->GetShape()->getMaterial(), kept->GetMaterialIndex());
}

// A material stored by an older writer without the anisotropic static friction.
struct OlderMaterial
{
    std::string name = "old";
    float dynamicFriction = 0.1f;
    float staticFriction = 0.2f;
    float bouncyness = 0.3f;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(dynamicFriction, "dynamicFriction");
        transfer.Transfer(staticFriction, "staticFriction");
        transfer.Transfer(bouncyness, "bouncyness");
    }
};

TEST_F(PhysicMaterialTest, StoredFormInBothByteOrders)
{
    PhysicMaterial* material = Material("stored", 0.1f, 0.9f);
    material->SetStaticFriction(0.2f);
    material->SetFrictionCombine(PhysicMaterial::kMinimum);
    material->SetBounceCombine(PhysicMaterial::kMaximum);
    material->SetFrictionDirection2(Vector3f(2.0f, 0.0f, 0.0f));
    material->SetDynamicFriction2(0.5f);
    material->SetStaticFriction2(0.6f);

    TypeTree tree;
    BuildClassTypeTree(*material, tree, 0);
    std::string names;
    for (const TypeTree& field : tree.m_Children)
        names += field.m_Name + ":" + field.m_Type + ":" + std::to_string(field.m_MetaFlag) + " ";
    EXPECT_EQ(names, "m_Name:string:1 dynamicFriction:float:2048 staticFriction:float:2048 bouncyness:float:2048 "
                     "frictionCombine:int:0 bounceCombine:int:0 frictionDirection2:Vector3f:8192 "
                     "dynamicFriction2:float:0 staticFriction2:float:0 ");
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*material, bytes, 0);
        else
            SaveObjectToBytes(*material, bytes, 0);
        // The name (length and "stored", unpadded), three floats, two ints, a vector, two
        // floats.
        EXPECT_EQ(bytes.size(), 4u + 6u + 12u + 8u + 12u + 8u);
        PhysicMaterial* copy = Keep(new PhysicMaterial());
        EXPECT_EQ(ReadPositional(*copy, bytes, swapped), (SInt32)bytes.size());
        copy->OnAfterLoad(0);
        EXPECT_EQ(copy->GetName(), "stored");
        EXPECT_FLOAT_EQ(copy->GetDynamicFriction(), 0.1f);
        EXPECT_FLOAT_EQ(copy->GetStaticFriction(), 0.2f);
        EXPECT_FLOAT_EQ(copy->GetBouncyness(), 0.9f);
        EXPECT_EQ(copy->GetFrictionCombine(), PhysicMaterial::kMinimum);
        EXPECT_EQ(copy->GetBounceCombine(), PhysicMaterial::kMaximum);
        EXPECT_EQ(copy->GetFrictionDirection2(), Vector3f(2.0f, 0.0f, 0.0f));
        EXPECT_EQ(SceneMaterial(copy->GetMaterialIndex()).flags & NX_MF_ANISOTROPIC, (UInt32)NX_MF_ANISOTROPIC);
        EXPECT_FLOAT_EQ(copy->GetDynamicFriction2(), 0.5f);
        EXPECT_FLOAT_EQ(copy->GetStaticFriction2(), 0.6f);

        // Read by name, a missing field keeps the kit's value.
        OlderMaterial older;
        const scenetest::StoredForm form = scenetest::WriteStoredForm(older, "PhysicMaterial", 1, swapped);
        LoadObjectFromBytesByName(*copy, form.bytes, form.tree, swapped ? kSwapEndianess : 0);
        EXPECT_FLOAT_EQ(copy->GetBouncyness(), 0.3f);
        EXPECT_FLOAT_EQ(copy->GetStaticFriction2(), 0.6f);
    }
}
} // namespace
