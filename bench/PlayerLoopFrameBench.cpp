// Frames per second of the player's frame step in batch mode (the "fps" counter), each against
// a bare loop doing the same work without the frame step, measured in the same run:
// - an empty scene: the step's fixed order of stages and services, against direct calls of
//   the engine managers it runs (time, input, delayed-call passes, the four update passes);
// - 10k native behaviours, each on a game object of its own: the step, against a loop over
//   the behaviours' pointers making their FixedUpdate, Update and LateUpdate calls.
// The clock advances one fixed step per frame, so every frame runs exactly one fixed step.
#include <benchmark/benchmark.h>

#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Utilities/RealtimeClock.h"

namespace
{
constexpr int kBehaviours = 10000;
constexpr double kFrameTime = 0.02;

class EmptyBehaviour : public Behaviour
{
public:
    void Update() override { benchmark::ClobberMemory(); }
    void FixedUpdate() override { benchmark::ClobberMemory(); }
    void LateUpdate() override { benchmark::ClobberMemory(); }
    void RegisterWithManagers() override
    {
        Behaviour::RegisterWithManagers();
        GetFixedBehaviourManager()->QueueAddBehaviour(GetInstanceID());
        GetLateBehaviourManager()->QueueAddBehaviour(GetInstanceID());
    }
    void UnregisterFromManagers() override
    {
        Behaviour::UnregisterFromManagers();
        GetFixedBehaviourManager()->QueueRemoveBehaviour(GetInstanceID());
        GetLateBehaviourManager()->QueueRemoveBehaviour(GetInstanceID());
    }
};

double gClock = 0.0;
double BenchClock()
{
    return gClock;
}

// The managers a batch-mode frame uses, with a clock the benchmark moves.
struct World
{
    World()
    {
        static bool registered = false;
        if (!registered)
        {
            Object::RegisterAllClasses();
            registered = true;
        }
        gClock = 0.0;
        TestServices services;
        services.clock = &BenchClock;
        ComposeTestPlayer(services);
        Add(new TimeManager(), ManagerTable::kTimeManager);
        InputManager* input = new InputManager();
        input->ResetToDefaults();
        Add(input, ManagerTable::kInputManager);
        Add(new DelayedCallManager(), ManagerTable::kDelayedCallManager);
        Add(new BehaviourManager(), ManagerTable::kBehaviourManager);
        Add(new FixedBehaviourManager(), ManagerTable::kFixedBehaviourManager);
        Add(new LateBehaviourManager(), ManagerTable::kLateBehaviourManager);
        Add(new UpdateManager(), ManagerTable::kUpdateManager);
        GetTimeManager()->ResetClocks();
    }
    ~World()
    {
        for (SInt32 id : gameObjects)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        for (SInt32 id : managers)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        ResetPlayerComposition();
    }
    void Add(GameManager* manager, int slot)
    {
        SetManagerByIndex(slot, manager);
        managers.push_back(manager->GetInstanceID());
    }
    std::vector<EmptyBehaviour*> MakeBehaviours()
    {
        std::vector<EmptyBehaviour*> made;
        for (int i = 0; i < kBehaviours; i++)
        {
            GameObject* go = new GameObject();
            gameObjects.push_back(go->GetInstanceID());
            made.push_back(new EmptyBehaviour());
            go->AddComponentInternal(made.back());
        }
        return made;
    }
    // Two frames from the clock reset, so that measured frames take the real clock.
    void WarmUp()
    {
        for (int i = 0; i < 2; i++)
            Frame();
    }
    static void Frame()
    {
        gClock += kFrameTime;
        PlayerStepFrame(true);
    }

    std::vector<SInt32> managers;
    std::vector<SInt32> gameObjects;
};

void SetFrameCounter(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_BareEmptyFrame(benchmark::State& state)
{
    World world;
    world.WarmUp();
    for (auto _ : state)
    {
        gClock += kFrameTime;
        TimeManager& time = *GetTimeManager();
        time.Update();
        GetInputManager()->UpdateAxes();
        GetDelayedCallManager()->Update(DelayedCallManager::kRunStartupFrame);
        while (time.AdvanceFixedStep())
        {
            GetFixedBehaviourManager()->Update();
            GetDelayedCallManager()->Update(DelayedCallManager::kRunFixedFrameRate);
        }
        GetBehaviourManager()->Update();
        GetDelayedCallManager()->Update(DelayedCallManager::kRunDynamicFrameRate);
        GetLateBehaviourManager()->Update();
        GetDelayedCallManager()->Update(DelayedCallManager::kRunDynamicFrameRate);
        GetUpdateManager()->Update();
        GetInputManager()->ResetPerFrameState();
    }
    SetFrameCounter(state);
}
BENCHMARK(BM_BareEmptyFrame);

void BM_EmptySceneFrame(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareEmptyFrame");
    World world;
    world.WarmUp();
    for (auto _ : state)
        World::Frame();
    SetFrameCounter(state);
}
BENCHMARK(BM_EmptySceneFrame);

void BM_BareBehaviourCalls(benchmark::State& state)
{
    World world;
    std::vector<EmptyBehaviour*> behaviours = world.MakeBehaviours();
    world.WarmUp();
    for (auto _ : state)
    {
        for (Behaviour* b : behaviours)
            if (b->IsRegistered())
                b->FixedUpdate();
        for (Behaviour* b : behaviours)
            if (b->IsRegistered())
                b->Update();
        for (Behaviour* b : behaviours)
            if (b->IsRegistered())
                b->LateUpdate();
    }
    SetFrameCounter(state);
}
BENCHMARK(BM_BareBehaviourCalls);

void BM_TenThousandBehavioursFrame(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareBehaviourCalls");
    World world;
    world.MakeBehaviours();
    world.WarmUp();
    if (GetBehaviourManager()->GetMembers().size() != (size_t)kBehaviours ||
        GetFixedBehaviourManager()->GetMembers().size() != (size_t)kBehaviours)
        state.SkipWithError("behaviours did not join the update passes");
    for (auto _ : state)
        World::Frame();
    SetFrameCounter(state);
}
BENCHMARK(BM_TenThousandBehavioursFrame);
} // namespace
