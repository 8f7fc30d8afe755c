/*
 * Moves data between native memory and managed arrays and objects for the graphics handlers. Plain
 * values are copied as raw bytes, while engine objects go through instance IDs and their wrappers.
 * Both array makers return null for a null class, so the result of a failed class lookup can be
 * passed straight to them. Reading an object array goes through one bounds-checked accessor, on
 * which the engine-object variant builds.
 */
#include "Runtime/Export/GraphicsBindingSupport.h"

#include <cstring>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/FastPropertyName.h"

MonoClass* GetEngineClass(const char* name)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoImage* image = manager != nullptr ? manager->GetAssemblyImage(kEngineAssemblyIndex) : nullptr;
    return image != nullptr ? mono_class_from_name(image, "ZorvaEngine", name) : nullptr;
}

MonoArray* CreateValueArray(MonoClass* elementClass, const void* source, size_t count, size_t elementSize,
                            size_t stride)
{
    if (elementClass == nullptr)
        return nullptr;
    // A zero count makes the test after the allocation return the empty array before the null
    // source is read.
    if (source == nullptr)
        count = 0;
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, count);
    if (array == nullptr || count == 0)
        return array;
    char* destination = mono_array_addr_with_size(array, (int)elementSize, 0);
    if (stride == 0 || stride == elementSize)
    {
        std::memcpy(destination, source, count * elementSize);
        return array;
    }
    // With 12-byte elements and a stride of 32, elements 0, 1 and 2 are read at bytes 0, 32 and 64
    // and written at 0, 12 and 24.
    const char* from = static_cast<const char*>(source);
    for (size_t i = 0; i < count; i++)
        std::memcpy(destination + i * elementSize, from + i * stride, elementSize);
    return array;
}

void* GetValueArrayElements(MonoArray* array, size_t elementSize)
{
    return array != nullptr ? mono_array_addr_with_size(array, (int)elementSize, 0) : nullptr;
}

MonoArray* CreateObjectArrayFromInstanceIDs(MonoClass* elementClass, const std::vector<SInt32>& ids)
{
    if (elementClass == nullptr)
        return nullptr;
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, ids.size());
    for (size_t i = 0; i < ids.size(); i++)
    {
        Object* object = InstanceIDToObject(ids[i]);
        // A reference stored in a managed array must go through this macro, which tells the
        // garbage collector of the write.
        mono_array_setref(array, i, object != nullptr ? ObjectToManaged(object) : nullptr);
    }
    return array;
}

MonoObject* GetObjectArrayWrapper(MonoArray* array, int index)
{
    // mono_array_get does no bounds check, so a bad index must be stopped here.
    if (array == nullptr || index < 0 || index >= GetManagedArrayLength(array))
        return nullptr;
    return mono_array_get(array, MonoObject*, index);
}

Object* GetObjectArrayElement(MonoArray* array, int index)
{
    MonoObject* wrapper = GetObjectArrayWrapper(array, index);
    return wrapper != nullptr ? ManagedToObject(wrapper) : nullptr;
}

void BindWrapperToObject(MonoObject* wrapper, Object* object)
{
    if (wrapper == nullptr || object == nullptr)
        return;
    // The three fields are written together, so no ID or address of another object stays beside
    // the new ones.
    ManagedObjectWrapper* fields = reinterpret_cast<ManagedObjectWrapper*>(wrapper);
    fields->instanceID = object->GetInstanceID();
    fields->checkedEpoch = 0;
    fields->cachedPtr = object;
}

FastPropertyName ManagedStringToPropertyName(MonoString* name)
{
    FastPropertyName property;
    property.SetName(ManagedStringToString(name).c_str());
    return property;
}
