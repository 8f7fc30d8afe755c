#pragma once
// A game of two levels for a test that switches levels as the player does, inside a test
// process whose other objects must live through the switch: a temporary data folder with
// "level0" holding one game object, "Other", the build settings naming both levels and a
// persistent manager on the folder. Leaving takes away what the switch made (the level's own
// managers and "Other"), gives the manager slots their managers back and restores the data
// folder and the level state.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tools/DataFile/DataFileWriter.h"

class TwoLevelGame
{
public:
    explicit TwoLevelGame(const char* folderName) : m_Folder(folderName), m_DataFolder(GetPlayerDataFolder())
    {
        // As at start-up: the switch binds the level's managers by class.
        InitializeManagerClassIDs(GetManagerTable());
        SetPlayerDataFolder(m_Folder.Path());
        Object::FindAllDerivedObjects(ClassID_GameManager, &m_ManagersBefore);
        m_Saved.assign(ManagerTable::kManagerCount, 0);
        for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
            if (GameManager* manager = GetManagerByIndex(slot))
                m_Saved[slot] = manager->GetInstanceID();
        m_Persistent = new PathNamePersistentManager(m_Folder.Path(), 2, 0);
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
        BuildSettings* settings = new BuildSettings();
        settings->SetLevels({"Assets/First.scene", "Assets/Second.scene"});
        settings->OnAfterLoad(0);
        SetManagerByIndex(ManagerTable::kBuildSettings, settings);
        DataFileWriter writer;
        GameObject* other = new GameObject();
        other->SetName("Other");
        writer.AddObject(*other, 1);
        m_Ready = writer.WriteToFile(JoinPath(m_Folder.Path(), "level0"));
        UnpersistAndDeleteObject(other);
    }

    ~TwoLevelGame()
    {
        std::vector<SInt32> left;
        Object::FindAllDerivedObjects(ClassID_GameManager, &left);
        for (SInt32 id : left)
            if (std::find(m_ManagersBefore.begin(), m_ManagersBefore.end(), id) == m_ManagersBefore.end())
                UnpersistAndDeleteObject(InstanceIDToObject(id));
        left.clear();
        Object::FindAllDerivedObjects(ClassID_GameObject, &left);
        for (SInt32 id : left)
        {
            GameObject* go = dynamic_object_cast<GameObject>(InstanceIDToObject(id));
            if (go != nullptr && go->GetName() == "Other")
                UnpersistAndDeleteObject(go);
        }
        for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
            SetManagerByIndex(slot, dynamic_object_cast<GameManager>(InstanceIDToObject(m_Saved[slot])));
        delete m_Persistent;
        SetPlayerDataFolder(m_DataFolder);
        ResetPlayerLevelState();
    }

    TwoLevelGame(const TwoLevelGame&) = delete;
    TwoLevelGame& operator=(const TwoLevelGame&) = delete;

    // Whether the level file was written.
    bool IsReady() const { return m_Ready; }

    // Switches to the second level; what it logged. The switch destroys every run-time object
    // of the process: all but the game managers and those `exposed` picks are shielded from it
    // with the keep mark, which they lose again afterwards.
    std::string Switch(const std::function<bool(Object&)>& exposed)
    {
        std::vector<SInt32> shielded;
        std::vector<Object*> live;
        Object::FindAllDerivedObjectPointers(ClassID_EditorExtension, &live);
        for (Object* object : live)
        {
            if (exposed(*object) || object->IsDerivedFrom(ClassID_GameManager) ||
                (object->GetHideFlags() & Object::kDontUnloadHideFlag) != 0)
                continue;
            object->Object::SetHideFlags(object->GetHideFlags() | Object::kDontUnloadHideFlag);
            shielded.push_back(object->GetInstanceID());
        }
        std::string log;
        PlayerLoadLevelByIndex(1);
        {
            LogCapture capture;
            PlayerExecutePendingLevelLoad();
            log = capture.Text();
        }
        for (SInt32 id : shielded)
            if (Object* object = InstanceIDToObject(id))
                object->Object::SetHideFlags(object->GetHideFlags() & ~Object::kDontUnloadHideFlag);
        return log;
    }

private:
    TempFolder m_Folder;
    std::string m_DataFolder;
    std::vector<SInt32> m_ManagersBefore;
    std::vector<SInt32> m_Saved;
    PersistentManager* m_Persistent = nullptr;
    bool m_Ready = false;
};
