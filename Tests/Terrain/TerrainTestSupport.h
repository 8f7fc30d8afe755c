/*
 * Records terrain change messages for tests. A callback registered for the Transform class appends
 * the receiver and flags of each message to one list, which tests read directly or drain with
 * TakeChanges. The fixture builds a world, a terrain and one user, and empties the list last, so a
 * test starts with no changes recorded.
 */
#pragma once
// A terrain for tests: a TerrainData in a small world with one user game object whose
// Transform records every "OnTerrainChanged" it receives.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Camera/CameraTestSupport.h"

namespace terraintest
{
struct ReceivedChange
{
    SInt32 receiver;
    int flags;
};

// An inline function's static is one object for the whole program, so the callback and all test
// sources that include this header share the list.
inline std::vector<ReceivedChange>& ReceivedChanges()
{
    static std::vector<ReceivedChange> changes;
    return changes;
}

inline void RecordTerrainChanged(Object* receiver, int, MessagePayload* payload)
{
    ReceivedChanges().push_back({receiver->GetInstanceID(), payload->GetInt()});
}

inline const scenetest::TestCallbacks g_RecordTerrainChanges([] {
    GameObject::AddClassMessageCallback(ClassID_Transform, kTerrainChanged, &RecordTerrainChanged,
                                        kTerrainChanged.parameterClassName);
});

class TerrainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.reset(new scenetest::World());
        terrain = new TerrainData();
        user = world->Make("user", {"Transform"});
        terrain->AddUser(user);
        // Must come after AddUser, so that nothing left by an earlier test or by the setup is
        // counted.
        ReceivedChanges().clear();
    }
    void TearDown() override
    {
        // The terrain is deleted before the world. A test that deletes it itself has to set the
        // pointer to null, or it would be deleted twice.
        if (terrain != nullptr)
            UnpersistAndDeleteObject(terrain);
        world.reset();
    }

    // The flags the user received since the last call.
    std::vector<int> TakeChanges()
    {
        std::vector<int> flags;
        for (const ReceivedChange& change : ReceivedChanges())
            flags.push_back(change.flags);
        // Emptied after copying, so the next call returns only newer changes.
        ReceivedChanges().clear();
        return flags;
    }

    Heightmap& Map() { return terrain->GetHeightmap(); }

    std::unique_ptr<scenetest::World> world;
    TerrainData* terrain = nullptr;
    GameObject* user = nullptr;
};
} // namespace terraintest
