// Handlers of ZorvaEngine.Light. Declarations and registration are generated
// from Runtime/Export/InternalCalls.txt.
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Carries the script properties of a light to the native Light and back. The instance handlers
// resolve their wrapper through LightOf and convert flags, masks and object references on the way.
// The pixel light count comes from the quality settings instead, and the light query filters the
// list held by the render settings, so those need no wrapper.
Light* LightOf(MonoObject* self)
{
    return ResolveWrapperAs<Light>(self);
}

} // namespace

int Light_get_type(MonoObject* self)
{
    return LightOf(self)->GetType();
}
void Light_set_type(MonoObject* self, int value)
{
    LightOf(self)->SetType(value);
}
ColorRGBA Light_get_color(MonoObject* self)
{
    return LightOf(self)->GetColor();
}
void Light_set_color(MonoObject* self, ColorRGBA value)
{
    LightOf(self)->SetColor(value);
}
float Light_get_intensity(MonoObject* self)
{
    return LightOf(self)->GetIntensity();
}
void Light_set_intensity(MonoObject* self, float value)
{
    LightOf(self)->SetIntensity(value);
}
int Light_get_shadows(MonoObject* self)
{
    return LightOf(self)->GetShadows().m_Type;
}
void Light_set_shadows(MonoObject* self, int value)
{
    LightOf(self)->SetShadowType(value);
}
ScriptingBool Light_get_attenuate(MonoObject* self)
{
    return LightOf(self)->GetAttenuate() ? 1 : 0;
}
void Light_set_attenuate(MonoObject* self, ScriptingBool value)
{
    LightOf(self)->SetAttenuate(value != 0);
}
float Light_get_range(MonoObject* self)
{
    return LightOf(self)->GetRange();
}

// Not a number counts as no range at all.
void Light_set_range(MonoObject* self, float value)
{
    // A comparison with NaN is false, so the test has to ask for value > 0: NaN and -3 both become
    // 0, while 5 passes unchanged.
    LightOf(self)->SetRange(value > 0.0f ? value : 0.0f);
}

float Light_get_spotAngle(MonoObject* self)
{
    return LightOf(self)->GetSpotAngle();
}
void Light_set_spotAngle(MonoObject* self, float value)
{
    LightOf(self)->SetSpotAngle(value);
}
MonoObject* Light_get_cookie(MonoObject* self)
{
    return WrapOrNull(LightOf(self)->GetCookie());
}

void Light_set_cookie(MonoObject* self, MonoObject* value)
{
    // Null or an object that is not a Texture gives a null cookie, which is passed on.
    Texture* cookie = dynamic_object_cast<Texture>(ResolveManagedWrapperOrNull(value));
    LightOf(self)->SetCookie(cookie);
}

MonoObject* Light_get_flare(MonoObject* self)
{
    // The light holds its flare as an instance ID, so the object is looked up on each read.
    return WrapOrNull(InstanceIDToObject(LightOf(self)->GetFlareInstanceID()));
}

void Light_set_flare(MonoObject* self, MonoObject* value)
{
    Object* flare = ResolveManagedWrapperOrNull(value);
    LightOf(self)->SetFlare(flare);
}

int Light_get_renderMode(MonoObject* self)
{
    return LightOf(self)->GetRenderMode();
}
void Light_set_renderMode(MonoObject* self, int value)
{
    LightOf(self)->SetRenderMode(value);
}
int Light_get_cullingMask(MonoObject* self)
{
    // The bits are kept and only the sign reading changes: a mask of 0xFFFFFFFF reaches the script
    // as -1, and the setter turns -1 back into 0xFFFFFFFF.
    return (int)LightOf(self)->GetCullingMask();
}
void Light_set_cullingMask(MonoObject* self, int value)
{
    LightOf(self)->SetCullingMask((UInt32)value);
}

int Light_get_pixelLightCount()
{
    QualitySettings* settings = GetQualitySettings();
    return settings != nullptr ? settings->GetCurrent().pixelLightCount : 0;
}

void Light_set_pixelLightCount(int value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetPixelLightCount(value);
}

// The registered lights of one type that light the layer, in the collection's
// order.
MonoArray* Light_GetLights(int type, int layer)
{
    MonoManager* manager = GetMonoManagerPtr();
    // The class is the element type of the result, so without it the answer is null rather than an
    // empty array.
    MonoClass* lightClass = manager != nullptr ? manager->GetClassForClassID(Light::kClassID) : nullptr;
    if (lightClass == nullptr)
        return nullptr;
    // The unsigned remainder keeps the shift within 0 to 31, where it is defined: layer 33 selects
    // bit 1 and layer -1 selects bit 31.
    const UInt32 bit = 1u << ((unsigned)layer % 32u);
    // Without render settings the list stays empty and is still passed to the array helper.
    std::vector<SInt32> ids;
    if (RenderSettings* settings = GetRenderSettings())
        for (const auto& entry : settings->GetLights())
            if (entry.first->GetType() == type && (entry.first->GetCullingMask() & bit) != 0)
                ids.push_back(entry.first->GetInstanceID());
    return CreateObjectArrayFromInstanceIDs(lightClass, ids);
}
