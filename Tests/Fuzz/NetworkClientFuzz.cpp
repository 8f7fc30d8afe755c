// Feeds arbitrary packets to a client's message loop, as its server, another peer and
// strangers would send them (NetworkFuzzWorld.h): the initialisation, state updates, remote
// calls, instantiation, destruction, view-ID batches, disconnections.
#include "Tests/Fuzz/NetworkFuzzWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    netfuzz::World::Get().Run(netfuzz::kClientRole, data, size);
    return 0;
}
