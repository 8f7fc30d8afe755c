// Handlers of Projector and Skybox.
#include <string>

#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLayers/Skybox.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

// ---- Projector ----

namespace
{
// Handlers dereference the result without a null check, so they rely on ResolveWrapperAs to raise
// for a null or destroyed wrapper instead of returning null.
Projector* SelfProjector(MonoObject* self)
{
    return ResolveWrapperAs<Projector>(self);
}
} // namespace

float Projector_get_nearClipPlane(MonoObject* self)
{
    return SelfProjector(self)->GetNearClipPlane();
}

void Projector_set_nearClipPlane(MonoObject* self, float value)
{
    SelfProjector(self)->SetNearClipPlane(value);
}

float Projector_get_farClipPlane(MonoObject* self)
{
    return SelfProjector(self)->GetFarClipPlane();
}

void Projector_set_farClipPlane(MonoObject* self, float value)
{
    SelfProjector(self)->SetFarClipPlane(value);
}

float Projector_get_fieldOfView(MonoObject* self)
{
    return SelfProjector(self)->GetFieldOfView();
}

void Projector_set_fieldOfView(MonoObject* self, float value)
{
    SelfProjector(self)->SetFieldOfView(value);
}

float Projector_get_aspectRatio(MonoObject* self)
{
    return SelfProjector(self)->GetAspectRatio();
}

void Projector_set_aspectRatio(MonoObject* self, float value)
{
    SelfProjector(self)->SetAspectRatio(value);
}

ScriptingBool Projector_get_orthographic(MonoObject* self)
{
    return SelfProjector(self)->GetOrthographic() ? 1 : 0;
}

// Any nonzero value counts as true, so 2 turns orthographic on just as 1 does, and the getter then
// answers exactly 1 or 0.
void Projector_set_orthographic(MonoObject* self, ScriptingBool value)
{
    SelfProjector(self)->SetOrthographic(value != 0);
}

float Projector_get_orthographicSize(MonoObject* self)
{
    return SelfProjector(self)->GetOrthographicSize();
}

void Projector_set_orthographicSize(MonoObject* self, float value)
{
    SelfProjector(self)->SetOrthographicSize(value);
}

// The engine keeps the layer mask unsigned while scripts see a signed int. The cast keeps the
// bits, so a mask of 0xFFFFFFFF reads as -1.
int Projector_get_ignoreLayers(MonoObject* self)
{
    return static_cast<int>(SelfProjector(self)->GetIgnoreLayers());
}

// The reverse cast: -1 from a script becomes 0xFFFFFFFF, all 32 layer bits set, so a mask survives
// a round trip unchanged.
void Projector_set_ignoreLayers(MonoObject* self, int value)
{
    SelfProjector(self)->SetIgnoreLayers(static_cast<UInt32>(value));
}

MonoObject* Projector_get_material(MonoObject* self)
{
    Zorva::Material* material = SelfProjector(self)->GetMaterial();
    // A projector without a material answers null, and ObjectToManaged is reached only with a real
    // object.
    return material != nullptr ? ObjectToManaged(material) : nullptr;
}

void Projector_set_material(MonoObject* self, MonoObject* value)
{
    // Self is resolved first, so a bad projector raises before the value is looked at.
    Projector* projector = SelfProjector(self);
    // The value is optional: null, or an object that is not a Material, reaches SetMaterial as
    // null and takes the place of the previous material.
    projector->SetMaterial(dynamic_object_cast<Zorva::Material>(ResolveManagedWrapperOrNull(value)));
}

// ---- Skybox ----

MonoObject* Skybox_get_material(MonoObject* self)
{
    Zorva::Material* material = ResolveWrapperAs<Skybox>(self)->GetMaterial();
    return material != nullptr ? ObjectToManaged(material) : nullptr;
}

void Skybox_set_material(MonoObject* self, MonoObject* value)
{
    // Same order and same null handling as Projector_set_material.
    Skybox* skybox = ResolveWrapperAs<Skybox>(self);
    skybox->SetMaterial(dynamic_object_cast<Zorva::Material>(ResolveManagedWrapperOrNull(value)));
}
