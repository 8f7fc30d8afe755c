// The built-in resource file's default skin: a script object whose script the player makes in
// memory at start-up, read back the way the player reads it.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
const char* const kFile = "Library/zorva default resources";
const SInt32 kSkinPathID = 11000;
const SInt32 kBuiltinScriptPathIDs[] = {12000, 12001};

class BuiltinSkin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Manager = new PathNamePersistentManager(m_Temp.Path(), 0, 8);
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
        // The copy of the built file that the test bundle carries.
        m_Manager->SetBuiltinResourcesPath(
            JoinPath(monotest::ResourcesFolderOf(monotest::Bundle()), "zorva default resources"));
        GetBuiltinResources().Clear();
        RegisterBuiltinResources(GetBuiltinResources());
        // As the player starts: the built-in scripts the skin refers to live in memory.
        InstallSeam<BuiltinScriptServices>().initializeBuiltinScript = &InitBuiltinScript;
        RegisterExtraBuiltinResources(GetBuiltinResources());
    }
    void TearDown() override
    {
        GetBuiltinResources().Clear();
        InstallSeam<BuiltinScriptServices>() = GetDefaultBuiltinScriptServices();
        for (SInt32 pathID : {kSkinPathID, kBuiltinScriptPathIDs[0], kBuiltinScriptPathIDs[1]})
            if (Object* object = InstanceIDToObject(m_Manager->FindOrAllocateInstanceID(kFile, pathID)))
                UnpersistAndDeleteObject(object);
        delete m_Manager;
    }

    TempFolder m_Temp{"builtinskin"};
    PersistentManager* m_Manager = nullptr;
};

TEST_F(BuiltinSkin, TheDefaultSkinRunsTheBuiltinSkinScript)
{
    LogCapture log;
    Object* skin = GetBuiltinResources().GetResource(ClassID_MonoBehaviour, "GameSkin/GameSkin.guiskin", 9);
    ASSERT_NE(skin, nullptr);
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(skin);
    // The reference to path ID 12001 of the built-in file is the script made in memory.
    MonoScript* script = behaviour->GetScript();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetName(), "GUISkin");
    EXPECT_EQ(behaviour->GetGameObject(), nullptr);
    EXPECT_EQ(skin->GetHideFlags(), 9);
    EXPECT_EQ(log.Text(), "");
}
} // namespace
