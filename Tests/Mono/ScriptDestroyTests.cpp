// Scripts that destroy what runs them, from the callbacks a game object's scripts hear: the
// engine never touches what they destroyed, logs an exception thrown afterwards against what
// is left of its context, hands a script that added, cloned or activated something a
// destroyed object (null) where its own callback undid the work, and keeps nothing of what
// went in its managers' lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Export/ScriptRenderHooks.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptRenderCalls.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

class Collider;

namespace
{
// Each log entry with its context's instance ID, read through the pointer as a console that
// shows the object would: a context that is already gone is a read of freed memory.
struct ContextEntry
{
    std::string message;
    SInt32 contextID;
};

std::vector<ContextEntry>& ContextEntries()
{
    static std::vector<ContextEntry> entries;
    return entries;
}

void RecordWithContext(const std::string& message, int, const char*, int, int, Object* context, int)
{
    ContextEntries().push_back({message, context != nullptr ? context->GetInstanceID() : 0});
}

class ContextRecorder
{
public:
    ContextRecorder()
    {
        ContextEntries().clear();
        SetLogEntryListener(&RecordWithContext);
    }
    ~ContextRecorder() { SetLogEntryListener(nullptr); }
    ContextRecorder(const ContextRecorder&) = delete;
    ContextRecorder& operator=(const ContextRecorder&) = delete;

    // The context of the first entry that contains the text; -1 when none does.
    SInt32 ContextOf(const std::string& text) const
    {
        for (const ContextEntry& entry : ContextEntries())
            if (entry.message.find(text) != std::string::npos)
                return entry.contextID;
        return -1;
    }

private:
    LogCapture m_Quiet;
};

class ScriptDestroyWorld : public monotest::ScriptWorldTest
{
public:
    using ScriptWorldTest::AddScriptBehaviour;
    using ScriptWorldTest::Frame;
    using ScriptWorldTest::MakeGameObject;

protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        StartWorld("Managed/BehaviourScripts.dll", monotest::kBehaviourScriptsIdentifier);
        for (const char* name : {"Doomed", "NeedsDoomed", "DoomSibling", "DoomWitness", "DoomedAsset"})
            Script(name);
        Journal();
    }

    // Doom's static method of that name; its text result, or "<threw>".
    std::string Doom(const char* method, std::initializer_list<void*> arguments)
    {
        MonoClass* doom = mono_class_from_name(m_Manager->GetAssemblyImage(2), "", "Doom");
        MonoMethod* found = doom != nullptr ? mono_class_get_method_from_name(doom, method, (int)arguments.size())
                                            : nullptr;
        if (found == nullptr)
            return "<no method>";
        std::vector<void*> values(arguments);
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(found, nullptr, values.data(), &exception);
        if (exception != nullptr)
            return "<threw>";
        return result != nullptr ? ManagedStringToString(reinterpret_cast<MonoString*>(result)) : std::string();
    }

public:
    void Arm(const std::string& spec) { Doom("Arm", {StringToManaged(spec)}); }

    std::string Add(GameObject& go, const char* className)
    {
        return Doom("Add", {ObjectToManaged(&go), StringToManaged(className)});
    }

    std::string SetActive(GameObject& go, bool active)
    {
        MonoBoolean value = active ? 1 : 0;
        return Doom("SetActive", {ObjectToManaged(&go), &value});
    }

    std::string Send(GameObject& go, const char* how) { return Doom("Send", {ObjectToManaged(&go), StringToManaged(how)}); }

    std::string Clone(GameObject& original) { return Doom("Clone", {ObjectToManaged(&original)}); }

    std::string MakeAsset() { return Doom("MakeAsset", {}); }

    // Destroys the game object ("gameObject") or its first component of the class.
    std::string Kill(GameObject& go, const char* what, bool immediate)
    {
        MonoBoolean now = immediate ? 1 : 0;
        return Doom("Kill", {ObjectToManaged(&go), StringToManaged(what), &now});
    }

    bool Alive(SInt32 id) { return InstanceIDToObject(id) != nullptr; }

    static std::vector<SInt32> GameObjectIDs()
    {
        std::vector<SInt32> ids;
        Object::FindAllDerivedObjects(ClassID_GameObject, &ids);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Every game object a row made (clones too), so that no armed script of one row acts in
    // the next.
    static void DestroyGameObjectsSince(const std::vector<SInt32>& before)
    {
        for (SInt32 id : GameObjectIDs())
            if (!std::binary_search(before.begin(), before.end(), id))
                UnpersistAndDeleteObject(InstanceIDToObject(id));
    }
};

// How a row reaches the callback that acts.
enum class Reach
{
    kFrame,
    kSendMessage,
    kInvoke,
    kCoroutine,
    kTriggerMessage,
    kRenderObject,
    kGUI,
    kAddComponent,
};

struct ThrowRow
{
    const char* spec;
    Reach reach;
    // Whether the behaviour is still there when the exception is logged.
    bool contextKept;
};

// A script throws after it destroyed itself or its game object, in each kind of call the
// engine logs a script's exception for: the entry names no context (the behaviour is gone),
// and the frame goes on. Where nothing was destroyed the entry names the behaviour.
TEST_F(ScriptDestroyWorld, AnExceptionAfterTheScriptDestroyedItselfIsLoggedWithoutItsContext)
{
    const ThrowRow rows[] = {
        {"Update none throw", Reach::kFrame, true},
        {"Update self throw", Reach::kFrame, false},
        {"Update gameObject throw", Reach::kFrame, false},
        {"Start self throw", Reach::kFrame, false},
        {"Hit gameObject throw", Reach::kSendMessage, false},
        {"Hit self throw", Reach::kInvoke, false},
        {"Run self throw", Reach::kCoroutine, false},
        {"OnTriggerEnter gameObject throw", Reach::kTriggerMessage, false},
        {"OnRenderObject self throw", Reach::kRenderObject, false},
        {"OnGUI gameObject throw", Reach::kGUI, false},
        {"Awake gameObject throw", Reach::kAddComponent, false},
        {"OnEnable self throw", Reach::kAddComponent, false},
        {".ctor self throw", Reach::kAddComponent, false},
    };
    for (const ThrowRow& row : rows)
    {
        SCOPED_TRACE(row.spec);
        const std::vector<SInt32> before = GameObjectIDs();
        const std::string callback = std::string(row.spec).substr(0, std::string(row.spec).find(' '));
        GameObject* go = MakeGameObject("Doomed");
        SInt32 behaviourID = 0;
        MonoBehaviour* doomed = nullptr;
        if (row.reach != Reach::kAddComponent)
        {
            doomed = AddScriptBehaviour(*go, "Doomed");
            behaviourID = doomed->GetInstanceID();
        }
        Journal();
        ContextRecorder recorder;
        Arm(row.spec);
        switch (row.reach)
        {
        case Reach::kFrame: Frame(); break;
        case Reach::kSendMessage: EXPECT_EQ(Send(*go, "SendMessage"), "called gone"); break;
        case Reach::kInvoke:
            doomed->InvokeDelayed("Hit", 0.0f, 0.0f);
            Frame();
            break;
        case Reach::kCoroutine: doomed->StartCoroutine("Run", nullptr); break;
        case Reach::kTriggerMessage:
            go->SendMessageToComponents(kTriggerEnter, MessagePayload::FromPointer<Collider>(nullptr));
            break;
        case Reach::kRenderObject: CallScriptRenderObject(*doomed, 2000); break;
        case Reach::kGUI: doomed->DoGUI(InputEvent(InputEvent::kLayout), true); break;
        case Reach::kAddComponent: EXPECT_EQ(Add(*go, "Doomed").substr(0, 4), "null"); break;
        }
        EXPECT_EQ(Journal().substr(0, callback.size()), callback) << "the callback ran";
        EXPECT_EQ(recorder.ContextOf("thrown after " + callback), row.contextKept ? behaviourID : 0);
        EXPECT_EQ(behaviourID != 0 && Alive(behaviourID), row.contextKept);
        Frame();
        DestroyGameObjectsSince(before);
    }
}

struct UndoneRow
{
    const char* name;
    // Makes what the row needs beside the game object, before the row is armed.
    std::function<void(ScriptDestroyWorld&, GameObject&)> setup;
    const char* spec;
    // The script's call (or the engine's); what the script saw.
    std::function<std::string(ScriptDestroyWorld&, GameObject&)> act;
    const char* seen;
    const char* journal;
};

// Adds, clones, activations, messages and destructions whose own callbacks (constructors
// among them) destroy the game object, the new component, the clone's root, the original or a
// sibling: the script that made the call sees null for what is gone, every other component
// present is still reached once, and the engine touches nothing that was destroyed.
TEST_F(ScriptDestroyWorld, ACallbackThatDestroysWhatItsCallerMadeLeavesTheCallerANullObject)
{
    using W = ScriptDestroyWorld;
    const auto nothing = [](W&, GameObject&) {};
    const auto with = [](std::vector<const char*> classNames) {
        return [classNames](W& w, GameObject& go) {
            for (const char* name : classNames)
                w.AddScriptBehaviour(go, name);
        };
    };
    const auto add = [](const char* className) {
        return [className](W& w, GameObject& go) { return w.Add(go, className); };
    };
    const auto send = [](const char* how) { return [how](W& w, GameObject& go) { return w.Send(go, how); }; };
    const auto setActive = [](bool active) {
        return [active](W& w, GameObject& go) { return w.SetActive(go, active); };
    };
    const auto clone = [](W& w, GameObject& go) { return w.Clone(go); };
    const auto kill = [](const char* what) { return [what](W& w, GameObject& go) { return w.Kill(go, what, true); }; };
    // Destroy, then the frame whose delayed calls carry it out.
    const auto killLater = [](const char* what) {
        return [what](W& w, GameObject& go) {
            const SInt32 id = go.GetInstanceID();
            w.Kill(go, what, false);
            w.Frame();
            return std::string(w.Alive(id) ? "kept" : "gone");
        };
    };
    const UndoneRow rows[] = {
        {"AddComponent whose Awake destroys it", nothing, "Awake self", add("Doomed"), "null kept", "Awake"},
        {"AddComponent whose Awake destroys the game object", nothing, "Awake gameObject", add("Doomed"), "null gone",
         "Awake"},
        {"AddComponent whose OnEnable destroys it", nothing, "OnEnable self", add("Doomed"), "null kept", "OnEnable"},
        {"AddComponent whose OnEnable destroys the game object", nothing, "OnEnable gameObject", add("Doomed"),
         "null gone", "OnEnable"},
        {"AddComponent whose requirement's Awake destroys the game object", nothing, "Awake gameObject",
         add("NeedsDoomed"), "null gone", "Awake"},
        {"AddComponent whose requirement's Awake destroys the requirement", nothing, "Awake self", add("NeedsDoomed"),
         "added kept", "Awake NeedsDoomed Awake"},
        {"a script attached by the engine whose Awake destroys the game object", nothing, "Awake gameObject",
         [](W& w, GameObject& go) {
             const SInt32 id = go.GetInstanceID();
             w.AddScriptBehaviour(go, "Doomed");
             return std::string(w.Alive(id) ? "kept" : "gone");
         },
         "gone", "Awake"},
        {"Instantiate whose clone's Awake destroys the clone", with({"Doomed"}), "Awake gameObject", clone, "null",
         "Awake"},
        {"Instantiate whose clone's OnEnable destroys itself", with({"Doomed"}), "OnEnable self", clone, "cloned",
         "OnEnable"},
        {"Instantiate whose clone's child destroys the clone's root in Awake",
         [](W& w, GameObject& go) {
             GameObject* child = w.MakeGameObject("Child");
             child->QueryComponent<Transform>()->SetParent(go.QueryComponent<Transform>());
             w.AddScriptBehaviour(*child, "Doomed");
         },
         "Awake root", clone, "null", "Awake"},
        {"activation whose OnEnable destroys the game object",
         [](W& w, GameObject& go) {
             w.AddScriptBehaviour(go, "Doomed");
             w.AddScriptBehaviour(go, "DoomWitness");
             w.SetActive(go, false);
         },
         "OnEnable gameObject", setActive(true), "gone", "OnEnable"},
        {"activation whose OnEnable destroys an earlier sibling",
         [](W& w, GameObject& go) {
             for (const char* name : {"DoomSibling", "Doomed", "DoomWitness"})
                 w.AddScriptBehaviour(go, name);
             w.SetActive(go, false);
         },
         "OnEnable sibling", setActive(true), "active",
         "sibling OnEnable OnEnable sibling OnDisable witness OnEnable"},
        // The witness, which the deactivation had not reached, is deactivated as the game
        // object goes.
        {"deactivation whose OnDisable destroys the game object", with({"Doomed", "DoomWitness"}),
         "OnDisable gameObject", setActive(false), "gone", "OnDisable witness OnDisable"},
        {"SendMessage whose receiver destroys the game object", with({"Doomed", "DoomWitness"}), "Hit gameObject",
         send("SendMessage"), "called gone", "Hit witness OnDisable"},
        {"SendMessage whose receiver destroys itself", with({"Doomed", "DoomWitness"}), "Hit self",
         send("SendMessage"), "called kept", "Hit witness Hit"},
        {"BroadcastMessage whose receiver destroys the game object", with({"Doomed"}), "Hit gameObject",
         send("BroadcastMessage"), "called gone", "Hit"},
        {"SendMessageUpwards whose receiver destroys the game object", with({"Doomed"}), "Hit gameObject",
         send("SendMessageUpwards"), "called gone", "Hit"},
        {"AddComponent whose constructor destroys it", nothing, ".ctor self", add("Doomed"), "null kept", ".ctor"},
        {"AddComponent whose constructor destroys the game object", nothing, ".ctor gameObject", add("Doomed"),
         "null gone", ".ctor"},
        {"Instantiate whose clone's constructor destroys itself", with({"Doomed"}), ".ctor self", clone, "cloned",
         ".ctor"},
        // While the clone is read its references still name the original's objects.
        {"Instantiate whose clone's constructor destroys the game object it names", with({"Doomed"}),
         ".ctor gameObject", clone, "null original gone", ".ctor"},
        {"CreateInstance whose constructor destroys the asset", nothing, ".ctor self",
         [](W& w, GameObject&) { return w.MakeAsset(); }, "null", ".ctor"},
        {"DestroyImmediate of a behaviour whose OnDisable destroys the game object", with({"Doomed", "DoomWitness"}),
         "OnDisable gameObject", kill("Doomed"), "gone", "OnDisable witness OnDisable"},
        {"DestroyImmediate of a behaviour whose OnDisable destroys it", with({"Doomed", "DoomWitness"}),
         "OnDisable self", kill("Doomed"), "kept", "OnDisable"},
        {"Destroy of a behaviour whose OnDisable destroys the game object", with({"Doomed", "DoomWitness"}),
         "OnDisable gameObject", killLater("Doomed"), "gone", "OnDisable witness OnDisable"},
        {"DestroyImmediate of the game object whose OnDisable destroys it", with({"Doomed", "DoomWitness"}),
         "OnDisable gameObject", kill("gameObject"), "gone", "witness OnDisable OnDisable"},
        {"DestroyImmediate of the game object whose OnDisable destroys the behaviour",
         with({"Doomed", "DoomWitness"}), "OnDisable self", kill("gameObject"), "gone",
         "witness OnDisable OnDisable"},
        {"DestroyImmediate of the game object whose OnDisable destroys an earlier sibling",
         with({"DoomSibling", "Doomed", "DoomWitness"}), "OnDisable sibling", kill("gameObject"), "gone",
         "witness OnDisable OnDisable"},
        {"DestroyImmediate of the game object whose OnDestroy destroys it", with({"Doomed", "DoomWitness"}),
         "OnDestroy home", kill("gameObject"), "gone", "witness OnDisable OnDestroy"},
        {"Destroy of the game object whose OnDisable destroys it", with({"Doomed", "DoomWitness"}),
         "OnDisable gameObject", killLater("gameObject"), "gone", "witness OnDisable OnDisable"},
        {"Destroy of the game object whose OnDestroy destroys it", with({"Doomed", "DoomWitness"}), "OnDestroy home",
         killLater("gameObject"), "gone", "witness OnDisable OnDestroy"},
    };
    for (const UndoneRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::vector<SInt32> before = GameObjectIDs();
        GameObject* go = MakeGameObject("Target");
        row.setup(*this, *go);
        Journal();
        Arm(row.spec);
        LogCapture capture;
        EXPECT_EQ(row.act(*this, *go), row.seen);
        EXPECT_EQ(Journal(), row.journal);
        EXPECT_FALSE(capture.Contains("Exception")) << capture.Text();
        Arm("none");
        Frame();
        DestroyGameObjectsSince(before);
    }
}
struct LeftRow
{
    const char* name;
    // Makes the game object's components, before the row is armed.
    std::function<void(ScriptDestroyWorld&, GameObject&)> setup;
    const char* spec;
    std::function<void(ScriptDestroyWorld&, GameObject&)> act;
};

// Behaviours that a script destroys while they join their managers (in Awake or OnEnable), and
// components that a deactivation had not reached when a script destroyed their game object:
// none is left behind in the update managers, the draw queues or the light list, however
// often a game does it.
TEST_F(ScriptDestroyWorld, WhatAScriptDestroysBeforeItJoinsOrLeavesItsManagersLeavesNothingBehind)
{
    RenderManager* render = new RenderManager();
    SetManagerByIndex(ManagerTable::kRenderManager, render);
    RenderSettings* settings = new RenderSettings();
    SetManagerByIndex(ManagerTable::kRenderSettings, settings);
    InstallSeam<ScriptRenderRegistry>() = GetCameraScriptRenderRegistry();

    using W = ScriptDestroyWorld;
    const auto doomed = [](W& w, GameObject& go) { w.Add(go, "Doomed"); };
    const LeftRow rows[] = {
        {"activation whose OnEnable destroys it",
         [](W& w, GameObject& go) {
             w.Add(go, "Doomed");
             w.SetActive(go, false);
         },
         "OnEnable self", [](W& w, GameObject& go) { w.SetActive(go, true); }},
        {"enabling whose OnEnable destroys the game object",
         [](W& w, GameObject& go) {
             w.Add(go, "Doomed");
             go.QueryComponent<MonoBehaviour>()->SetEnabled(false);
         },
         "OnEnable gameObject", [](W&, GameObject& go) { go.QueryComponent<MonoBehaviour>()->SetEnabled(true); }},
        {"Instantiate whose clone's OnEnable destroys it", doomed, "OnEnable self",
         [](W& w, GameObject& go) { w.Clone(go); }},
        {"deactivation whose OnDisable destroys the game object before a second behaviour and a light",
         [](W& w, GameObject& go) {
             w.Add(go, "Doomed");
             w.Add(go, "Doomed");
             Light* light = static_cast<Light*>(Object::CreateInstanceOfClass(ClassID_Light));
             light->ResetToDefaults();
             go.AddComponentInternal(light);
         },
         "OnDisable gameObject", [](W& w, GameObject& go) { w.SetActive(go, false); }},
    };
    const size_t members = m_Update->GetMembers().size();
    const size_t renderables = render->GetRenderables().size();
    for (const LeftRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < 200; round++)
        {
            const std::vector<SInt32> before = GameObjectIDs();
            GameObject* go = MakeGameObject("Target");
            row.setup(*this, *go);
            Arm(row.spec);
            row.act(*this, *go);
            Arm("none");
            Frame();
            DestroyGameObjectsSince(before);
        }
        Frame();
        EXPECT_EQ(m_Update->GetMembers().size(), members);
        EXPECT_EQ(render->GetRenderables().size(), renderables);
        EXPECT_EQ(settings->GetLights().size(), 0u);
        Journal();
    }

    InstallSeam<ScriptRenderRegistry>() = GetDefaultScriptRenderRegistry();
    SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
    UnpersistAndDeleteObject(settings);
    SetManagerByIndex(ManagerTable::kRenderManager, nullptr);
    UnpersistAndDeleteObject(render);
}
} // namespace
