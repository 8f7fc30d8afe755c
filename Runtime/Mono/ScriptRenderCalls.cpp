#include "Runtime/Mono/ScriptRenderCalls.h"

namespace
{
const ScriptRenderRegistry* gRegistry = nullptr;
}

void SetScriptRenderRegistry(const ScriptRenderRegistry* registry)
{
    gRegistry = registry;
}

const ScriptRenderRegistry* GetScriptRenderRegistry()
{
    return gRegistry;
}
