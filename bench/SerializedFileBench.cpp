// Loading objects from a data file image: 100k small objects whose stored tree equals the
// class tree (positional reads), against making the same objects with new from the same bytes.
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
    state.SetLabel("baseline BM_NewObjectsFromBytes");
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

// Baseline: the same objects made the plain way, each constructed with new and given its two
// stored floats read from the image, no file table, type tree or instance-ID remapping.
void BM_NewObjectsFromBytes(benchmark::State& state)
{
    const std::vector<UInt8>& image = Image();
    std::vector<TimeManager*> made(kObjects);
    for (auto _ : state)
    {
        for (int i = 0; i < kObjects; i++)
        {
            float stored[2];
            std::memcpy(stored, image.data() + 12 + (size_t)i * 8, sizeof stored);
            made[(size_t)i] = new TimeManager();
            made[(size_t)i]->SetStoredSettings(stored[0], stored[1]);
        }
        benchmark::DoNotOptimize(made.data());
        state.PauseTiming();
        for (TimeManager* object : made)
            UnpersistAndDeleteObject(object);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_NewObjectsFromBytes)->Unit(benchmark::kMillisecond);
} // namespace
