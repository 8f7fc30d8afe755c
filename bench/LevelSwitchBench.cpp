// A level switch over 100k objects (50k game objects with a transform each): destroying the
// scene, collecting unreferenced assets and reading the level file, in ms per switch.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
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

void BM_LevelSwitch100kObjects(benchmark::State& state)
{
    SetLogOutputSink(Quiet);
    InitializeEngine();
    const std::string folder = PrepareGame(50000);
    PathNamePersistentManager* persistent = new PathNamePersistentManager(folder, 0, 2);
    PreloadGlobalManagers("mainData");
    InitializeEngineGraphics(true);
    PlayerLoadGlobalManagers("mainData");
    std::set<SInt32> ids;
    LoadSceneDataFile("level0", ids, true);
    for (auto _ : state)
    {
        DestroyCurrentScene();
        std::set<SInt32> loaded;
        LoadSceneDataFile("level0", loaded, true);
    }
    state.counters["objects"] = (double)Object::FindAllDerivedObjects(ClassID_Component, nullptr) * 2;
    DestroyAllObjects();
    delete persistent;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LevelSwitch100kObjects)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
