#pragma once
// What curve binding asks of the script runtime. A script's fields live in its managed
// instance, which the collector moves at will: a bound field is held as a weak handle of the
// instance plus the field's offset inside it, and its address is found anew for each write.
// The handle does not keep the instance alive; once the instance is gone the field resolves
// to nothing and is not written.
#include <cstddef>

#include "Runtime/Utilities/BasicTypes.h"

class Component;
class GameObject;
class Object;

struct ScriptFieldBinding
{
    UInt32 instanceHandle = 0; // 0: no script field
    SInt32 offset = 0;
};

// The first script behaviour of the game object that runs the script; null for a null script.
Component* FindScriptComponent(const GameObject& gameObject, const Object* script);

// Holds a script behaviour's managed instance in place while it lives, so that the field
// addresses a type tree built from the instance records stay those of the instance.
class PinnedScriptInstance
{
public:
    explicit PinnedScriptInstance(Object& behaviour);
    ~PinnedScriptInstance();
    PinnedScriptInstance(const PinnedScriptInstance&) = delete;
    PinnedScriptInstance& operator=(const PinnedScriptInstance&) = delete;

    bool HasInstance() const { return m_Address != nullptr; }
    // The field of the given size at that address inside the instance; false when the
    // address does not lie inside it.
    bool BindField(const void* fieldAddress, size_t fieldSize, ScriptFieldBinding& binding) const;

private:
    UInt32 m_PinHandle;
    char* m_Address;
    size_t m_Size;
};

// The field's current address; null without a binding or once the instance is gone.
void* ResolveScriptField(const ScriptFieldBinding& binding);
// Gives the handle up (nothing after the script runtime has shut down).
void ReleaseScriptField(ScriptFieldBinding& binding);
