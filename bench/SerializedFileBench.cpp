// Loading objects from a data file image: 100k small objects whose stored tree equals the
// class tree (positional reads), against memcpy of the same object bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
constexpr int kObjects = 100000;

const std::vector<UInt8>& Image()
{
    static std::vector<UInt8> image = [] {
        Object::RegisterAllClasses();
        std::vector<TimeManager*> managers;
        DataFileWriter writer;
        for (int i = 0; i < kObjects; i++)
        {
            managers.push_back(new TimeManager());
            managers.back()->SetStoredSettings(0.02f, (float)i);
            writer.AddObject(*managers.back(), i + 1);
        }
        std::vector<UInt8> bytes = writer.Write();
        for (TimeManager* manager : managers)
            UnpersistAndDeleteObject(manager);
        return bytes;
    }();
    return image;
}

void BM_LoadSmallObjects(benchmark::State& state)
{
    state.SetLabel("baseline BM_MemcpyObjectBytes");
    const std::vector<UInt8>& image = Image();
    std::vector<Object*> loaded(kObjects);
    for (auto _ : state)
    {
        SerializedFile file;
        file.OpenMemory("bench", image.data(), (SInt32)image.size(), 0);
        for (int i = 0; i < kObjects; i++)
        {
            bool removed, byName;
            const TypeTree* tree;
            loaded[(size_t)i] = file.LoadObjectData(i + 1, 2 * (i + 1), removed, tree, byName);
        }
        state.PauseTiming();
        for (Object* object : loaded)
            UnpersistAndDeleteObject(object);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_LoadSmallObjects)->Unit(benchmark::kMillisecond);

// Baseline: copying the same 8 bytes per object out of the image.
void BM_MemcpyObjectBytes(benchmark::State& state)
{
    const std::vector<UInt8>& image = Image();
    std::vector<UInt8> out(8);
    for (auto _ : state)
    {
        for (int i = 0; i < kObjects; i++)
        {
            std::memcpy(out.data(), image.data() + 12 + (size_t)i * 8, 8);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_MemcpyObjectBytes)->Unit(benchmark::kMillisecond);
} // namespace
