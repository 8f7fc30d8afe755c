#pragma once
// What a script pass asks of the script runtime, which sits above the shaders: an object of
// the pass's script class, the material and renderer being drawn handed to it, and calls of
// its methods. The script runtime provides the answers and the player's wiring installs them;
// until then no script object can be made, so a script pass is not supported and draws nothing.
// Main thread only.
#include <string>

#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

class Object;

namespace Lumacraft
{
#define ZORVA_PASS_SCRIPT_CALLS(ENTRY)                                                              \
    /* A hidden object of the named script class: its instance ID, 0 when none can be made (the */  \
    /* script runtime says why). */                                                                 \
    ENTRY(SInt32, createScriptObject, (const std::string& className))                               \
    /* Puts the material and the renderer being drawn (each may be null) into the object's first */ \
    /* two fields; a value of a class its field does not take goes in as null. */                   \
    ENTRY(PassScriptCalls::FieldsResult, setEngineFields, (Object& script, Object* material, Object* renderer))      \
    /* Calls a method of the object without arguments. */                                           \
    ENTRY(PassScriptCalls::CallResult, callMethod, (Object& script, const char* method))

struct PassScriptCalls
{
    enum FieldsResult
    {
        kFieldsSet,
        // The object has no managed instance (its script is gone).
        kNoInstance,
        // The class does not declare a Material field and then a Renderer field before any other.
        kFieldsRefused,
    };
    enum CallResult
    {
        kReturnedTrue,
        // Anything else: false, nothing, another type, an exception.
        kReturnedOther,
        kNoSuchMethod,
    };

    ZORVA_PASS_SCRIPT_CALLS(ZORVA_SEAM_FIELD)
};

const PassScriptCalls& GetPassScriptCalls();
PassScriptCalls GetDefaultPassScriptCalls();
} // namespace Lumacraft
ZORVA_SEAM_DECLARE(Lumacraft::PassScriptCalls)
