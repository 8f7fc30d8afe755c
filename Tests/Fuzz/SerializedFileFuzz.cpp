// Feeds arbitrary bytes to the serialized-file reader: open, then load every loadable object.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void Quiet(const char*, size_t)
{
}

bool Initialize()
{
    Object::RegisterAllClasses();
    RegisterSafeBinaryReadConversions();
    SetLogOutputSink(Quiet);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process, on the first input; every later input shares the registered classes
    // and the silenced log.
    static bool initialized = Initialize();
    (void)initialized;
    // The size is handed on as an SInt32, which a larger one would not fit.
    if (size > 0x7FFFFFFF)
        return 0;
    SerializedFile file;
    if (!file.OpenMemory("fuzz", data, (SInt32)size, 0))
        return 0;
    std::vector<SInt32> pathIDs;
    file.ListLoadablePathIDs(pathIDs);
    static SInt32 nextInstanceID = 2;
    for (SInt32 pathID : pathIDs)
    {
        // The call needs these, but nothing looks at them afterwards: only the reading itself is
        // exercised.
        bool removed = false, readByName = false;
        const TypeTree* tree = nullptr;
        // Even IDs, counted on across inputs: the first object gets 4, the next 6. Once 0x3FFFFFF0
        // is reached the count restarts at 2, well before an SInt32 could overflow.
        nextInstanceID = nextInstanceID >= 0x3FFFFFF0 ? 2 : nextInstanceID + 2;
        Object* object = file.LoadObjectData(pathID, nextInstanceID, removed, tree, readByName);
        // Deleted before the next load, so objects do not pile up over a long run.
        UnpersistAndDeleteObject(object);
    }
    return 0;
}
