// The terrain calls as the terrain scripts make them: height blocks in and out (a block
// smaller than the sizes it comes with is refused), tree, detail and splat prototypes, detail
// layers and meshes, patch meshes, the lightmap and the terrain collider's terrain data.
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

    GameObject* Make(const char* name, const std::vector<std::string>& components, const char* scriptClass = nullptr)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        if (scriptClass != nullptr)
            AddScript(*go, scriptClass);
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

// The texture coordinate of a terrain hit is where the point lies on the terrain, as a
// fraction of its width and length.
TEST_F(TerrainScripts, ARayOnTheTerrainGivesWhereItHitAsATextureCoordinate)
{
    Make("Terrain", {"TerrainCollider"});
    EXPECT_EQ(Probe("RayTexCoord"), "True True 0.250,0.500 0.100,0.900");
}

// Before the first prototype refresh there is no plant atlas; after it there is.
TEST_F(TerrainScripts, DetailPrototypesCrossFieldByFieldAndANullElementChangesNothing)
{
    EXPECT_EQ(Probe("DetailPrototypes"), "True | 2 True 0.1,0.4 0.6,0.7 3 4 5 6 7 8 9 1 1 0 True 2 atlas False | "
                                         "NullReferenceException 2 NullReferenceException | destroyed True");
}

TEST_F(TerrainScripts, SplatPrototypesSetTheLayersAndTheLightmapIsAnyTextureOrNone)
{
    EXPECT_EQ(Probe("SplatsAndLightmap"), "2 2 True 3,4 True 15 NullReferenceException 2 | True True True");
}

// Counts above 255 are clamped; only prototype 1 has a layer; a patch without details, or
// without details of the asked render mode, has no mesh.
TEST_F(TerrainScripts, DetailLayersAndMeshesFollowTheCountsWritten)
{
    EXPECT_EQ(Probe("DetailLayers"), "64 8 layers 1 | unused 0 | 1 2 3 4 5 255 | mesh True empty True True");
}

// Vertices are relative to the patch's first one; a null index array leaves the strip, and
// the fast call with none empties it.
TEST_F(TerrainScripts, PatchMeshesTakeTheirVerticesAndIndexStrips)
{
    EXPECT_EQ(Probe("PatchMesh"), "289 32,32 4 6 6 0 | NullReferenceException NullReferenceException");
}
// Heights tell 1 (32 with the level of detail left for later), tree instances 4, prototypes
// 2, splat prototypes 8; a user is held once.
TEST_F(TerrainScripts, UsersHearWhatChangedUntilTheyAreRemoved)
{
    Make("User", {}, "TerrainUser");
    EXPECT_EQ(Probe("Users"), " 99 1 32 4 2 8 |");
}
} // namespace

