/*
 * Connects animation curves to fields inside managed script instances. Binding first finds the
 * script's component, then pins its instance so that a raw field address can be turned into an
 * offset. The binding that results carries a weak handle and outlives the pin. Each later write
 * resolves the handle again, and the handle must be released at the end.
 */
#include "Runtime/Animation/AnimationScriptFields.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoRuntime.h"

Component* FindScriptComponent(const GameObject& gameObject, const Object* script)
{
    if (script == nullptr)
        return nullptr;
    const SInt32 scriptID = script->GetInstanceID();
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (!Object::IsDerivedFromClassID(gameObject.GetComponentClassIDAtIndex(i), MonoBehaviour::kClassID))
            continue;
        MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(gameObject.GetComponentAtIndex(i));
        if (behaviour != nullptr && behaviour->GetScriptInstanceID() == scriptID)
            return behaviour;
    }
    return nullptr;
}

PinnedScriptInstance::PinnedScriptInstance(Object& behaviour) : m_PinHandle(0), m_Address(nullptr), m_Size(0)
{
    MonoBehaviour* script = dynamic_object_cast<MonoBehaviour>(&behaviour);
    if (script == nullptr || !IsMonoRuntimeStarted())
        return;
    MonoObject* instance = script->GetInstance();
    if (instance == nullptr)
        return;
    // The second argument asks for a pinned handle, so m_Address stays correct until the
    // destructor frees it.
    m_PinHandle = mono_gchandle_new(instance, true);
    m_Address = reinterpret_cast<char*>(mono_gchandle_get_target(m_PinHandle));
    m_Size = m_Address != nullptr ? mono_object_get_size(reinterpret_cast<MonoObject*>(m_Address)) : 0;
}

PinnedScriptInstance::~PinnedScriptInstance()
{
    if (m_PinHandle != 0)
        mono_gchandle_free(m_PinHandle);
}

bool PinnedScriptInstance::BindField(const void* fieldAddress, size_t fieldSize, ScriptFieldBinding& binding) const
{
    const char* field = static_cast<const char*>(fieldAddress);
    // The field must lie wholly between the object header and the end of the instance. With a
    // 16-byte header and a size of 32, a 4-byte field at offset 28 is accepted and one at 30 is
    // refused.
    if (m_Address == nullptr || field < m_Address + sizeof(MonoObject) || field + fieldSize > m_Address + m_Size)
        return false;
    binding.instanceHandle = mono_gchandle_new_weakref(reinterpret_cast<MonoObject*>(m_Address), false);
    binding.offset = (SInt32)(field - m_Address);
    return binding.instanceHandle != 0;
}

void* ResolveScriptField(const ScriptFieldBinding& binding)
{
    if (binding.instanceHandle == 0 || !IsMonoRuntimeStarted())
        return nullptr;
    char* instance = reinterpret_cast<char*>(mono_gchandle_get_target(binding.instanceHandle));
    return instance != nullptr ? instance + binding.offset : nullptr;
}

void ReleaseScriptField(ScriptFieldBinding& binding)
{
    if (binding.instanceHandle != 0 && IsMonoRuntimeStarted())
        mono_gchandle_free(binding.instanceHandle);
    // Cleared even when the runtime is gone, so a second release does nothing and a later resolve
    // returns null.
    binding.instanceHandle = 0;
}
