// The terrain calls as the terrain scripts make them: height blocks in and out (a block
// smaller than the sizes it comes with is refused), tree prototypes and instances, and the
// terrain collider's terrain data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"
#include "Tests/Export/ScriptPhysicsSupport.h"

namespace
{
class TerrainScripts : public ScriptPhysicsTest
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        ASSERT_TRUE(StartScriptsAndPhysics("Managed/TerrainScripts.dll", "Assembly - Terrain"));
        Probe("Clear");
    }

    std::string Probe(const char* name) { return CallProbe("TerrainProbe", name); }

    GameObject* Make(const char* name, const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }

};

TEST_F(TerrainScripts, HeightBlocksGoInAndComeBackRowByRow)
{
    EXPECT_EQ(Probe("Heights"), "33x33 2,3: 0.10 0.20 0.30 0.40 0.50 0.60 h(6,8)=12.00 size=64,20");
}

// The sizes come with the array but apart from it: a block claiming 4 x 4 values in a 2 x 2
// array, or no array at all, is refused before anything is read or written.
TEST_F(TerrainScripts, AHeightArraySmallerThanItsSizesIsRefused)
{
    EXPECT_EQ(Probe("ShortHeights"), "IndexOutOfRangeException;NullReferenceException; h(0,0)=0.00");
}

// Detail blocks get the same check as heights; patch and texture indices the scripts pass
// outside the terrain get a safe answer instead of a read outside the lists.
TEST_F(TerrainScripts, DetailBlocksAndIndicesOutsideTheTerrainAreSafe)
{
    EXPECT_EQ(Probe("OutOfRange"), "IndexOutOfRangeException True False True True");
}

TEST_F(TerrainScripts, TreePrototypesAndInstancesRoundTrip)
{
    Make("TreePrefab", {"CapsuleCollider"});
    // Instances come back validated (index and position clamped), the scripts' own word
    // unchanged; the returned prototypes are copies; a null element changes nothing.
    EXPECT_EQ(Probe("Trees"), "2 TreePrefab 0.5 True | 1 0.25,1 i1 c3 d9 | NullReferenceException 2");
}

TEST_F(TerrainScripts, SettingTheColliderTerrainDataBuildsItsShape)
{
    GameObject* go = Make("Terrain", {"TerrainCollider"});
    TerrainCollider* collider = go->QueryComponent<TerrainCollider>();
    EXPECT_EQ(Probe("Collider"), "True True");
    EXPECT_NE(collider->GetTerrainData(), nullptr);
    EXPECT_NE(collider->GetShape(), nullptr);
}
} // namespace
