// Loading script fields: 1,000 behaviours of a script with 20 fields (ints, floats, bools,
// strings, vectors, a quaternion, a colour, a reference) read by field name against their
// stored type tree, as data files are read, against positional reading of the same bytes
// in the same run, in the benchmarks' own bundle.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "bench/BenchScriptWorld.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"

namespace
{
// Measures two ways of filling the same script objects from the same bytes. A world built on first
// use starts the script runtime, fills one source behaviour, saves it once and repeats that record
// for each target, along with a type tree describing it. One path looks fields up through the
// tree, the other reads straight through in order. Both benchmarks must check the world's ready
// flag before reading, and the by-name one also times the positional path itself to report a
// ratio.
constexpr int kBehaviours = 1000;

// The shared input of both benchmarks. When a setup step fails the constructor returns early and
// ready stays false, leaving the lists empty or unusable.
struct World
{
    bool ready = false;
    std::vector<MonoBehaviour*> targets;
    std::vector<UInt8> bytes; // every behaviour's record, one after the other
    // Byte offset of each target's record in bytes, in the order of targets.
    std::vector<SInt32> starts;
    TypeTree tree;

    World()
    {
        ComposeTestPlayer(TestServices());
        Object::RegisterAllClasses();
        MonoBehaviour::InitializeClass();
        RegisterSafeBinaryReadConversions();
        MonoManager* manager = StartBenchScripts("Managed/FieldScripts.dll", "Assembly - Fields");
        if (manager == nullptr)
            return;

        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), "TwentyFields", "Assembly - Fields", false);
        script->OnAfterLoad(0);
        // Without the script's class there are no fields to fill or save, so setup stops with
        // ready still false.
        if (script->GetClass() == nullptr)
            return;
        GameObject* go = new GameObject();
        go->AddComponentInternal(new Transform());
        // A live object for the reference field t0, so that the saved record holds a real
        // reference instead of null.
        MonoObject* transform = ObjectToManaged(go->QueryComponent<Transform>());

        MonoBehaviour* source = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
        source->SetScript(script->GetInstanceID());
        MonoClass* klass = source->GetClass();
        // Gives the numbers distinct values: i0 to i4 become 0, 7, 14, 21, 28 and f0 to f4 become
        // 0, 0.5, 1, 1.5, 2.
        for (int i = 0; i < 5; i++)
        {
            SInt32 n = i * 7;
            float f = i * 0.5f;
            mono_field_set_value(source->GetInstance(),
                                 mono_class_get_field_from_name(klass, ("i" + std::to_string(i)).c_str()), &n);
            mono_field_set_value(source->GetInstance(),
                                 mono_class_get_field_from_name(klass, ("f" + std::to_string(i)).c_str()), &f);
        }
        // Mono takes a reference-type value as the object itself, whereas the numbers above are
        // passed by address.
        mono_field_set_value(source->GetInstance(), mono_class_get_field_from_name(klass, "s0"),
                             StringToManaged("a short text"));
        mono_field_set_value(source->GetInstance(), mono_class_get_field_from_name(klass, "t0"), transform);
        // Tree and bytes come from the same source object with the same flags, so the tree
        // describes the layout of the record saved next.
        BuildClassTypeTree(*source, tree, 0);
        std::vector<UInt8> one;
        SaveObjectToBytes(*source, one, 0);
        for (int i = 0; i < kBehaviours; i++)
        {
            // The offset is taken before the record is appended: with a 100-byte record the starts
            // are 0, 100, 200 and so on.
            starts.push_back((SInt32)bytes.size());
            bytes.insert(bytes.end(), one.begin(), one.end());
            MonoBehaviour* target =
                static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
            // Targets share the source's script, so their fields match the record in names and
            // order, which the positional read relies on.
            target->SetScript(script->GetInstanceID());
            targets.push_back(target);
        }
        ready = true;
    }

    // Sets up a fresh reader for each target, placed at that record's own start, so the setup cost
    // is part of the time per behaviour.
    void ReadByName()
    {
        MemoryReadCursor cursor(bytes);
        // The records are copies of one another, so the division is exact and gives the length of
        // one.
        const SInt32 size = (SInt32)(bytes.size() / kBehaviours);
        for (int i = 0; i < kBehaviours; i++)
        {
            SafeBinaryRead transfer;
            transfer.Initialize(tree, cursor, starts[(size_t)i], size, 0);
            targets[(size_t)i]->TransferFields(transfer);
        }
    }

    void ReadPositionally()
    {
        MemoryReadCursor cursor(bytes);
        // One reader runs through all records without seeking. Each target must therefore consume
        // exactly its own record, or the following ones would read from the wrong place.
        BinaryReadTransfer transfer(cursor, 0);
        for (MonoBehaviour* target : targets)
            target->TransferFields(transfer);
    }
};

World& Get()
{
    static World world;
    return world;
}

// For example, an iteration of 2 ms gives 0.002 / (1000 * 1e-6) = 2 microseconds per behaviour.
void SetPerBehaviour(benchmark::State& state)
{
    // Elapsed time / (behaviours * 1e-6): microseconds per behaviour.
    state.counters["us_per_behaviour"] = benchmark::Counter(
        kBehaviours * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScriptFieldsReadByName(benchmark::State& state)
{
    World& world = Get();
    if (!world.ready)
    {
        state.SkipWithError("script world did not start");
        return;
    }
    // The baseline of the same run: positional reading of the same bytes.
    constexpr int kBaselineRounds = 20;
    // An untimed first pass keeps one-off costs, such as cold caches, out of the baseline average.
    world.ReadPositionally();
    const auto baselineStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kBaselineRounds; i++)
        world.ReadPositionally();
    const double baseline =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - baselineStart).count() / kBaselineRounds;

    // The ratio needs the mean time as a number here, so the loop is also timed by hand beside the
    // library's own clock.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        world.ReadByName();
    const double byName =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / (double)state.iterations();
    SetPerBehaviour(state);
    // A value of 3 means reading by name takes three times as long as reading by position; a
    // baseline of zero reports 0 instead of dividing by it.
    state.counters["ratio_to_positional"] = baseline > 0 ? byName / baseline : 0;
    state.SetLabel("baseline BM_ScriptFieldsReadPositionally");
}
BENCHMARK(BM_ScriptFieldsReadByName)->Unit(benchmark::kMicrosecond);

// Reports the positional path as a row of its own, in the same unit as the by-name row; the ratio
// there uses its own separate measurement.
void BM_ScriptFieldsReadPositionally(benchmark::State& state)
{
    World& world = Get();
    if (!world.ready)
    {
        state.SkipWithError("script world did not start");
        return;
    }
    for (auto _ : state)
        world.ReadPositionally();
    SetPerBehaviour(state);
}
BENCHMARK(BM_ScriptFieldsReadPositionally)->Unit(benchmark::kMicrosecond);
} // namespace
