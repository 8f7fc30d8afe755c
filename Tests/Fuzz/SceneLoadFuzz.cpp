// Feeds arbitrary bytes to scene loading as a level file: the persistent manager reads the
// whole file, resolves references between its objects (lazily, nested, across classes),
// detaches the scene, collects unreferenced assets, then the scene is destroyed.
#include <cstddef>
#include <cstdint>
#include <set>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void Quiet(const char*, size_t)
{
}

bool Initialize()
{
    SetLogOutputSink(Quiet);
    InitializeEngine();
    InitializeEngineGraphics(true);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialized = Initialize();
    (void)initialized;
    if (size > 0x7FFFFFFF)
        return 0;
    PathNamePersistentManager* persistent = new PathNamePersistentManager("/nonexistent-zorva-fuzz", 0, 2);
    if (persistent->OpenStreamFromMemory("level0", data, (SInt32)size))
    {
        std::set<SInt32> ids;
        LoadSceneDataFile("level0", ids, true);
        DestroyCurrentScene();
    }
    DestroyAllObjects();
    delete persistent;
    return 0;
}
