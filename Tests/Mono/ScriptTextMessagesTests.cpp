#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
const char* const kScriptsIdentifier = "Assembly - Behaviours";

// The behaviour scripts in a fresh domain, with the managers a script behaviour joins.
class URLFetchToScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (monotest::TestRoot().empty() || !monotest::ProcessKind().empty())
            GTEST_SKIP() << "runs in the main test process only";
        ASSERT_TRUE(monotest::EnsureMonoStarted());
        static const bool initialized = []
        {
            MonoBehaviour::InitializeClass();
            if (GetMessageHandler().GetMessageCount() == 0)
                GetMessageHandler().InitializeMessageIdentifiers();
            GetMessageHandler().BuildMessageTables();
            return true;
        }();
        (void)initialized;
        m_Manager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
        m_Manager->SetAssemblyName(kEngineAssemblyIndex, GetEngineAssemblyPath(), kEngineAssemblyIdentifier);
        m_Manager->SetAssemblyName(2, "Managed/BehaviourScripts.dll", kScriptsIdentifier);
        {
            LogCapture quiet;
            ASSERT_EQ(m_Manager->ReloadAssemblies(0x5), 0);
        }
        SetManagerByIndex(ManagerTable::kMonoManager, m_Manager);
        SetManagerByIndex(ManagerTable::kTimeManager, new TimeManager());
        SetManagerByIndex(ManagerTable::kDelayedCallManager, new DelayedCallManager());
        SetManagerByIndex(ManagerTable::kBehaviourManager, new BehaviourManager());
        SetManagerByIndex(ManagerTable::kFixedBehaviourManager, new FixedBehaviourManager());
        SetManagerByIndex(ManagerTable::kLateBehaviourManager, new LateBehaviourManager());
        Journal();
    }

    void TearDown() override
    {
        if (m_Manager == nullptr)
            return;
        for (SInt32 id : m_GameObjects)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        for (MonoScript* script : m_Scripts)
            UnpersistAndDeleteObject(script);
        const int slots[] = {ManagerTable::kTimeManager,          ManagerTable::kDelayedCallManager,
                             ManagerTable::kBehaviourManager,     ManagerTable::kFixedBehaviourManager,
                             ManagerTable::kLateBehaviourManager, ManagerTable::kMonoManager};
        for (int slot : slots)
        {
            GameManager* manager = GetManagerByIndex(slot);
            SetManagerByIndex(slot, nullptr);
            UnpersistAndDeleteObject(manager);
        }
    }

    // A game object with a transform and a script behaviour of each class.
    GameObject* Make(const char* name, const std::vector<std::string>& classNames)
    {
        GameObject* go = new GameObject();
        go->SetName(name);
        m_GameObjects.push_back(go->GetInstanceID());
        go->AddComponentInternal(new Transform());
        for (const std::string& className : classNames)
        {
            MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
            script->Init(std::string(), className, kScriptsIdentifier, false);
            script->OnAfterLoad(0);
            m_Scripts.push_back(script);
            m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
            MonoBehaviour* behaviour =
                static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
            behaviour->SetScript(script->GetInstanceID());
            go->AddComponentInternal(behaviour);
        }
        return go;
    }

    std::string Journal()
    {
        MonoClass* journal = mono_class_from_name(m_Manager->GetAssemblyImage(2), "", "Journal");
        MonoMethod* take = journal != nullptr ? mono_class_get_method_from_name(journal, "Take", 0) : nullptr;
        if (take == nullptr)
            return "<no journal>";
        MonoObject* result = mono_runtime_invoke(take, nullptr, nullptr, nullptr);
        return ManagedStringToString(reinterpret_cast<MonoString*>(result));
    }

    MonoManager* m_Manager = nullptr;
    std::vector<SInt32> m_GameObjects;
    std::vector<MonoScript*> m_Scripts;
};

TEST_F(URLFetchToScripts, FetchedTextReachesEveryScriptWithTheMethodAtTheNextDrain)
{
    Make("Listener", {"Hearer", "Mover", "Hearer"});
    Make("Deaf", {"Mover"});

    EventQueue& queue = GetEventQueue();
    queue.PostEvent(new ZorvaURLFetchEvent("/Listener", "Hear", "fetched text"));
    queue.PostEvent(new ZorvaURLFetchEvent("/Deaf", "Hear", "lost"));
    queue.PostEvent(new ZorvaURLFetchEvent("Nobody", "Hear", "lost"));
    EXPECT_EQ(Journal(), "");
    queue.ProcessEvents();
    EXPECT_EQ(Journal(), "Listener hears fetched text Listener hears fetched text");

    ZorvaURLFetchEvent deaf("/Deaf", "Hear", "x");
    EXPECT_FALSE(deaf.Execute());
    ZorvaURLFetchEvent listener("Listener", "Hear", "again");
    EXPECT_TRUE(listener.Execute());
    EXPECT_EQ(Journal(), "Listener hears again Listener hears again");
}
} // namespace
