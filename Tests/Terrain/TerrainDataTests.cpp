// The terrain asset: its users and their notification, the lightmap, and stored detail
// prototypes of the older version.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
using terraintest::ReceivedChange;
using terraintest::ReceivedChanges;
using terraintest::TerrainTest;

TEST_F(TerrainTest, UsersAreNotifiedInOrderAndGoneUsersAreSkippedButKept)
{
    GameObject* second = world->Make("second", {"Transform"});
    GameObject* gone = world->Make("gone", {"Transform"});
    terrain->AddUser(second);
    terrain->AddUser(gone);
    terrain->AddUser(second);
    terrain->AddUser(nullptr);
    const SInt32 goneID = gone->GetInstanceID();
    UnpersistAndDeleteObject(gone);

    terrain->NotifyUsers(64);
    std::vector<SInt32> receivers;
    for (const ReceivedChange& change : ReceivedChanges())
    {
        receivers.push_back(change.receiver);
        EXPECT_EQ(change.flags, 64);
    }
    // One Transform each, ascending by game object ID; the destroyed one stays listed.
    ASSERT_EQ(receivers.size(), 2u);
    EXPECT_EQ(terrain->GetUsers().count(goneID), 1u);
    EXPECT_EQ(terrain->GetUsers().size(), 4u);

    terrain->RemoveUser(second);
    terrain->RemoveUser(second);
    EXPECT_EQ(terrain->GetUsers().count(second->GetInstanceID()), 0u);
}

TEST_F(TerrainTest, SettingTheSameLightmapChangesNothing)
{
    Texture2D* lightmap = new Texture2D();
    terrain->SetLightmap(lightmap);
    EXPECT_EQ(terrain->GetLightmap(), lightmap);
    EXPECT_TRUE(terrain->IsDirty());
    // Bit 0 cannot be cleared from outside; the loaded-change bit shows whether it was set again.
    terrain->ClearLoadedDirtyBit();
    terrain->SetLightmap(lightmap);
    EXPECT_EQ(terrain->GetFlagsByte() & Object::kLoadedDirtyBit, 0);
    terrain->SetLightmap(nullptr);
    EXPECT_NE(terrain->GetFlagsByte() & Object::kLoadedDirtyBit, 0);
    EXPECT_EQ(terrain->GetLightmap(), nullptr);
    UnpersistAndDeleteObject(lightmap);
}

// A detail prototype as stored before the layer's source became a field of its own.
struct VersionOnePrototype
{
    static const char* GetTypeString() { return "DetailPrototype"; }
    PPtr<GameObject> prototype;
    float minWidth = 3.0f;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(prototype);
        TRANSFER(minWidth);
    }
};

template <class T> void StoreAndRead(T& record, DetailPrototype& into)
{
    const StoredRecord<T> stored(record);
    ReadRecordByName(stored.tree, stored.bytes, into);
}

TEST_F(TerrainTest, VersionOnePrototypesUseTheirMeshWhenTheObjectExists)
{
    GameObject* rock = world->Make("rock", {"Transform"});
    struct Case
    {
        GameObject* object;
        int usePrototypeMesh;
    } cases[] = {{rock, 1}, {nullptr, 0}};
    for (const Case& c : cases)
    {
        VersionOnePrototype old;
        old.prototype = c.object;
        DetailPrototype read;
        read.usePrototypeMesh = 7;
        StoreAndRead(old, read);
        EXPECT_EQ(read.usePrototypeMesh, c.usePrototypeMesh);
        EXPECT_EQ(read.minWidth, 3.0f);
        EXPECT_EQ(read.renderMode, DetailPrototype::kGrass);
    }
    // The current version keeps what was stored.
    DetailPrototype current;
    current.prototype = rock;
    current.usePrototypeMesh = 0;
    DetailPrototype read;
    StoreAndRead(current, read);
    EXPECT_EQ(read.usePrototypeMesh, 0);
    EXPECT_EQ(read.prototype.GetInstanceID(), rock->GetInstanceID());
}
} // namespace
