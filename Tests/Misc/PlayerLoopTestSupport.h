#pragma once
// A small world for the player-module tests: a data folder with its persistent manager, the
// global managers the frame step uses, a storable behaviour that records its calls, and a
// frame clock the test moves by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Misc/Behaviour.h"
#include "Tests/Common/TestClock.h"

enum
{
    ClassID_PlayerLoopTestBehaviour = 1060,
};

// Everything the test behaviours and hooks did, in order ("label:Update",
// "label:OnLevelWasLoaded:2", ...).
std::vector<std::string>& PlayerTestEvents();

// Joins the Update, FixedUpdate and LateUpdate passes and records each call and each player
// message it receives. Stored with its label, so that a loaded scene's behaviours can be told
// apart.
class PlayerLoopTestBehaviour : public Behaviour
{
    DECLARE_OBJECT_CLASS(PlayerLoopTestBehaviour, Behaviour, ClassID_PlayerLoopTestBehaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    std::string m_Label;
    // Called from Update and from the player messages, when set.
    static void (*s_OnUpdate)(PlayerLoopTestBehaviour& self);
    static void (*s_OnApplicationQuit)(PlayerLoopTestBehaviour& self);
};

// Per test: a fresh data folder, persistent manager, time, input, delayed-call, build and
// player settings managers, the update managers of a level, and default service tables. The
// time manager reads m_Clock, which the test moves with TestClock::Advance.
// The engine's class and message tables are set up once per process.
class PlayerWorldTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A test behaviour on a new active game object of that name (a run-time object).
    PlayerLoopTestBehaviour* MakeBehaviour(const std::string& label);
    // The one live game object of that name, null when there is none.
    static GameObject* FindGameObject(const std::string& name);
    // Creates the four update managers of a level in their table slots.
    static void MakeLevelManagers();

    TestClock m_Clock;
    std::string m_Folder;
};
