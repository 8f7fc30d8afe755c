// A level switch over 100k objects (50k game objects with a transform each), as the player
// makes it: destroying the scene, then reading the level file (through the persistent
// manager's open stream and its block cache) and collecting unreferenced assets, in ms per
// switch. Every switch is checked to have rebuilt the whole scene.
// Baseline in the same run: the floor of the same work with raw library calls, reading the
// level file's bytes with one fread and making and freeing as many objects of the same sizes
// with new and delete.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
constexpr int kGameObjects = 50000;

void Quiet(const char*, size_t)
{
}

std::string PrepareGame(int gameObjects)
{
    char path[] = "/tmp/zorva-levelbench-XXXXXX";
    std::string folder = mkdtemp(path);
    std::vector<Object*> made;
    DataFileWriter main;
    for (int slot = 0; slot < ManagerTable::kGlobalManagerCount; slot++)
    {
        Object* manager = Object::CreateInstanceOfClass(Object::LookupClassIDByName(GetManagerClassName(slot)), 0);
        manager->ResetToDefaults();
        made.push_back(manager);
        main.AddObject(*manager, slot + 1);
    }
    main.WriteToFile(folder + "/mainData");
    DataFileWriter level;
    for (int i = 0; i < gameObjects; i++)
    {
        GameObject* go = new GameObject();
        Transform* transform = new Transform();
        go->AddComponentInternal(transform);
        made.push_back(go);
        level.AddObject(*go, 2 * i + 1);
        level.AddObject(*transform, 2 * i + 2);
    }
    level.WriteToFile(folder + "/level0");
    for (Object* o : made)
        if (InstanceIDToObject(o->GetInstanceID()) == o && !o->IsDerivedFrom(ClassID_Component))
            UnpersistAndDeleteObject(o);
    return folder;
}

// The loaded scene, counted: game objects that hold their transform.
int CountGameObjectsWithTransform()
{
    std::vector<Object*> gameObjects;
    Object::FindAllDerivedObjectPointers(ClassID_GameObject, &gameObjects);
    int complete = 0;
    for (Object* object : gameObjects)
    {
        GameObject* go = static_cast<GameObject*>(object);
        if (go->GetComponentCount() == 1 && go->QueryComponent<Transform>() != nullptr)
            complete++;
    }
    return complete;
}

void BM_LevelSwitch100kObjects(benchmark::State& state)
{
    state.SetLabel("baseline BM_ReadFileAndAllocateBaseline");
    SetLogOutputSink(Quiet);
    InitializeEngine();
    const std::string folder = PrepareGame(kGameObjects);
    PathNamePersistentManager* persistent = new PathNamePersistentManager(folder, 0, 2);
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    PreloadGlobalManagers("mainData");
    InitializeEngineGraphics(true);
    PlayerLoadGlobalManagers("mainData");
    std::set<SInt32> ids;
    LoadSceneDataFile("level0", ids, true);
    bool rebuilt = CountGameObjectsWithTransform() == kGameObjects;
    for (auto _ : state)
    {
        DestroyCurrentScene();
        std::set<SInt32> loaded;
        LoadSceneDataFile("level0", loaded, true);
        state.PauseTiming();
        rebuilt = rebuilt && CountGameObjectsWithTransform() == kGameObjects &&
                  Object::FindAllDerivedObjects(ClassID_Transform, nullptr) == kGameObjects;
        state.ResumeTiming();
    }
    if (!rebuilt)
        state.SkipWithError("a switch did not rebuild the 50k game objects with their transforms");
    state.counters["objects"] = (double)(2 * kGameObjects);
    DestroyAllObjects();
    delete persistent;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LevelSwitch100kObjects)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadFileAndAllocateBaseline(benchmark::State& state)
{
    SetLogOutputSink(Quiet);
    InitializeEngine();
    const std::string folder = PrepareGame(kGameObjects);
    const std::string path = folder + "/level0";
    const std::uintmax_t size = std::filesystem::file_size(path);
    std::vector<char> bytes(size);
    std::vector<std::unique_ptr<char[]>> objects(2 * kGameObjects);
    for (auto _ : state)
    {
        FILE* file = fopen(path.c_str(), "rb");
        const size_t read = file != nullptr ? fread(bytes.data(), 1, bytes.size(), file) : 0;
        if (file != nullptr)
            fclose(file);
        benchmark::DoNotOptimize(read);
        for (int i = 0; i < kGameObjects; i++)
        {
            objects[2 * i].reset(new char[sizeof(GameObject)]);
            objects[2 * i + 1].reset(new char[sizeof(Transform)]);
        }
        benchmark::ClobberMemory();
        for (auto& object : objects)
            object.reset();
    }
    state.counters["objects"] = (double)(2 * kGameObjects);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReadFileAndAllocateBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
