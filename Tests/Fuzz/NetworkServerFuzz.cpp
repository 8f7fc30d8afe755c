// Feeds arbitrary packets to a server's message loop, as its players and strangers would
// send them (NetworkFuzzWorld.h): state updates, remote calls and their relay and buffer,
// instantiation, destruction, view-ID batches, removal of buffered calls.
#include "Tests/Fuzz/NetworkFuzzWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    netfuzz::World::Get().Run(netfuzz::kServerRole, data, size);
    return 0;
}
