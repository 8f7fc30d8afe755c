#pragma once
// The world the network message fuzzers run in: a network manager as a server (with two
// players) or as a client (of a server that initialised it), scene views that observe
// transforms and a script, and a prefab that network instantiation may create. An input is a
// series of packets, each as the manager's message loop hands it to its handlers after the
// kit:
//   one byte: who sent it (its value modulo 3: the usual peer, another player, a stranger);
//   two bytes, little-endian: the packet's length (cut to what the input still holds);
//   the packet (its first byte is the message id).
// Every input starts from a fresh world and leaves none of its objects behind.
//
// With ZORVA_MONO_TEST_ROOT naming the test bundles (Tests/MonoTest of a build), the views'
// game objects carry the network test scripts: remote calls unpack their parameters into
// script methods and state reaches a script's OnSerializeNetworkView.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "External/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoComponentHooks.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptBehaviourPass.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"

namespace netfuzz
{
enum Role
{
    kServerRole,
    kClientRole,
};

// The prefab's asset GUID in the manager's table.
inline GUID PrefabGUID()
{
    GUID guid;
    guid.data[0] = 1;
    guid.data[1] = 2;
    guid.data[2] = 3;
    guid.data[3] = 4;
    return guid;
}

// Addresses of the world's peers; none of them is reached (nothing answers there).
inline SystemAddress Address(UInt32 lastByte, UInt16 port)
{
    SystemAddress a;
    a.binaryAddress = 0x0100007Fu & 0x00FFFFFFu; // 127.0.0.x, network order
    a.binaryAddress |= lastByte << 24;
    a.port = port;
    return a;
}
// The server a client connects to: the discard port on this machine, which never answers.
inline const UInt16 kServerPort = 9;
inline SystemAddress ServerAddress()
{
    return Address(1, kServerPort);
}
inline SystemAddress PlayerAddress(int player)
{
    return Address(2, (UInt16)(40000 + player));
}
inline SystemAddress StrangerAddress()
{
    return Address(3, 41000);
}

// The client's view-ID batches and player ID as its server hands them out.
inline const SInt32 kClientPlayerID = 7;
inline BitStream ClientInit()
{
    BitStream s;
    s.WriteUInt8(ID_CLIENT_INIT);
    for (SInt32 v : {1, 0, (int)kClientPlayerID, 50, 2, 3, 4})
        s.WriteInt32(v);
    return s;
}

inline void Quiet(const char*, size_t)
{
}

class World
{
public:
    static World& Get()
    {
        static World world;
        return world;
    }

    void Run(Role role, const uint8_t* data, size_t size)
    {
        Start(role);
        size_t at = 0;
        while (at + 3 <= size)
        {
            const int who = data[at] % 3;
            size_t length = (size_t)data[at + 1] | ((size_t)data[at + 2] << 8);
            at += 3;
            if (length > size - at)
                length = size - at;
            std::vector<UInt8> bytes(data + at, data + at + length);
            at += length;
            Packet packet;
            packet.systemAddress = Sender(role, who);
            packet.length = (UInt32)bytes.size();
            packet.bitSize = packet.length * 8;
            packet.data = bytes.empty() ? nullptr : bytes.data();
            m_Manager->HandlePacket(&packet);
        }
        // Destructions asked for by the packets, then the state a frame would send.
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->Update(DelayedCallManager::kRunDynamicFrameRate);
        m_Manager->Update();
        Finish();
    }

private:
    World()
    {
        SetLogOutputSink(&Quiet);
        Object::RegisterAllClasses();
        const char* root = getenv("ZORVA_MONO_TEST_ROOT");
        if (root != nullptr)
            StartScripts(root);
        if (GetMessageHandler().GetMessageCount() == 0)
            GetMessageHandler().InitializeMessageIdentifiers();
        Object::InitializeAllClasses();
        if (m_Scripts)
            MonoBehaviour::InitializeClass();
        GetMessageHandler().BuildMessageTables();
        SetManagerByIndex(ManagerTable::kTimeManager, new TimeManager());
        SetManagerByIndex(ManagerTable::kDelayedCallManager, new DelayedCallManager());
        SetManagerByIndex(ManagerTable::kBehaviourManager, new BehaviourManager());
        SetManagerByIndex(ManagerTable::kFixedBehaviourManager, new FixedBehaviourManager());
        SetManagerByIndex(ManagerTable::kLateBehaviourManager, new LateBehaviourManager());
        if (m_Scripts)
            LoadScripts();
        m_Manager = static_cast<NetworkManager*>(Object::CreateInstanceOfClass(ClassID_NetworkManager));
        m_Manager->ResetToDefaults();
        SetManagerByIndex(ManagerTable::kNetworkManager, m_Manager);
    }

    void StartScripts(const char* root)
    {
        const std::string bundle = JoinPath(root, "TestGame.app");
        SetPlayerDataFolder(JoinPath(bundle, "Contents/Data"));
        if (!InitializeMono(JoinPath(bundle, "Contents/Frameworks/Mono.framework"), JoinPath(bundle, "Contents/Resources")))
            return;
        InstallSeam<ScriptComponentHooks>() = GetScriptRuntimeComponentHooks();
        InstallSeam<BehaviourPassRunner>() = GetScriptBehaviourPassRunner();
        InstallSeam<ScriptMessageServices>().sendTextToScripts = &SendTextToScripts;
        // As the player's composition root wires it: the runtime names RPC methods to the views.
        InstallSeam<ScriptRPCRegistry>().registerRPCName = &NetworkView::RegisterRPCName;
        m_Scripts = true;
    }

    void LoadScripts()
    {
        m_ScriptManager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
        m_ScriptManager->SetAssemblyName(kEngineAssemblyIndex, GetEngineAssemblyPath(), kEngineAssemblyIdentifier);
        m_ScriptManager->SetAssemblyName(2, "Managed/NetworkScripts.dll", kScriptAssembly);
        if (m_ScriptManager->ReloadAssemblies(0x5) != 0)
        {
            m_Scripts = false;
            return;
        }
        SetManagerByIndex(ManagerTable::kMonoManager, m_ScriptManager);
        m_Script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        m_Script->Init(std::string(), "StateCarrier", kScriptAssembly, false);
        m_Script->OnAfterLoad(0);
        m_ScriptManager->GetScripts().insert(MonoScriptRef{m_Script->GetInstanceID()});
    }

    SystemAddress Sender(Role role, int who) const
    {
        if (who == 2)
            return StrangerAddress();
        if (role == kClientRole)
            return who == 0 ? ServerAddress() : PlayerAddress(2);
        return PlayerAddress(who + 1);
    }

    GameObject* Make(const char* name, bool script)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform", "NetworkView"});
        m_Objects.push_back(go->GetInstanceID());
        if (script && m_Scripts)
        {
            MonoBehaviour* behaviour =
                static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
            behaviour->SetScript(m_Script->GetInstanceID());
            go->AddComponentInternal(behaviour);
        }
        return go;
    }

    NetworkView* View(const char* name, int mode, UInt32 id, bool scene, bool observeScript)
    {
        GameObject* go = Make(name, true);
        NetworkView* view = go->QueryComponent<NetworkView>();
        view->SetStateSynchronization(mode);
        Component* observed = go->QueryComponent<Transform>();
        if (observeScript && m_Scripts)
            observed = go->GetComponentAtIndex(go->GetComponentCount() - 1);
        view->SetObserved(observed);
        NetworkViewID viewID;
        if (scene)
            viewID.SetSceneID(id);
        else
            viewID.SetAllocatedID(id);
        view->SetViewID(viewID);
        // Re-registered with the mode just set.
        view->UnregisterFromManagers();
        view->RegisterWithManagers();
        return view;
    }

    void Start(Role role)
    {
        Object::FindAllDerivedObjects(ClassID_GameObject, &m_Before);
        if (role == kServerRole)
        {
            m_Manager->InitializeServer(8, 0);
            for (int player = 1; player <= 2; player++)
            {
                UInt8 id = ID_NEW_INCOMING_CONNECTION;
                Packet packet{PlayerAddress(player), 1, 8, &id};
                m_Manager->HandlePacket(&packet);
            }
        }
        else
        {
            m_Manager->Connect("127.0.0.1", kServerPort, 0, "");
            BitStream init = ClientInit();
            Packet packet{ServerAddress(), init.GetNumberOfBytesUsed(), init.GetNumberOfBitsUsed(),
                          const_cast<UInt8*>(init.GetData())};
            m_Manager->HandlePacket(&packet);
        }
        // Player 1's (or, on a client, this peer's) IDs 50 and 150, the server's 1, a scene ID.
        View("delta", kReliableDeltaCompressed, 50, false, false);
        View("unreliable", kUnreliableStateSynch, 1, true, false);
        View("scripted", kReliableDeltaCompressed, role == kServerRole ? 51 : 150, false, true);
        View("calls", kNoStateSynch, 1, false, false);
        GameObject* prefab = Make("prefab", true);
        NetworkManager::AssetToPrefab prefabs;
        prefabs[PrefabGUID()] = PPtr<GameObject>(prefab);
        m_Manager->SetAssetToPrefab(prefabs);
    }

    void Finish()
    {
        m_Manager->Disconnect(0, true);
        m_Manager->SetAssetToPrefab(NetworkManager::AssetToPrefab());
        std::vector<SInt32> after;
        Object::FindAllDerivedObjects(ClassID_GameObject, &after);
        for (SInt32 id : after)
        {
            bool kept = false;
            for (SInt32 before : m_Before)
                kept = kept || before == id;
            if (!kept)
                if (Object* object = InstanceIDToObject(id))
                    UnpersistAndDeleteObject(object);
        }
        m_Objects.clear();
        m_Before.clear();
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->ClearAll();
    }

    static constexpr const char* kScriptAssembly = "Assembly - Network";
    NetworkManager* m_Manager = nullptr;
    MonoManager* m_ScriptManager = nullptr;
    MonoScript* m_Script = nullptr;
    bool m_Scripts = false;
    std::vector<SInt32> m_Objects;
    std::vector<SInt32> m_Before;
};
} // namespace netfuzz
