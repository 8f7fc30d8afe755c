// Handlers of ZorvaEngine.RenderSettings: the current level's fog, ambient
// light, halo and flare strengths and sky box. Without a level's settings the
// getters answer defaults and the setters do nothing. Declarations and
// registration are generated from Runtime/Export/InternalCalls.txt.
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
} // namespace

ScriptingBool RenderSettings_get_fog()
{
    RenderSettings* s = GetRenderSettings();
    // The null test and the flag form one condition, since && binds tighter than the conditional
    // operator; missing settings therefore answer 0, the same as fog turned off.
    return s != nullptr && s->GetUseFog() ? 1 : 0;
}

void RenderSettings_set_fog(ScriptingBool value)
{
    // The settings are fetched again in each handler and no pointer is kept between calls, so a
    // call acts on whatever settings are current at that moment.
    if (RenderSettings* s = GetRenderSettings())
        s->SetUseFog(value != 0);
}

ColorRGBA RenderSettings_get_fogColor()
{
    RenderSettings* s = GetRenderSettings();
    // The fallback has alpha 0 too, so it is transparent black, not opaque black. A script cannot
    // tell it from a colour really set to four zeros.
    return s != nullptr ? s->GetFogColor() : ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
}

void RenderSettings_set_fogColor(ColorRGBA value)
{
    if (RenderSettings* s = GetRenderSettings())
        s->SetFogColor(value);
}

float RenderSettings_get_fogDensity()
{
    RenderSettings* s = GetRenderSettings();
    return s != nullptr ? s->GetFogDensity() : 0.0f;
}

void RenderSettings_set_fogDensity(float value)
{
    if (RenderSettings* s = GetRenderSettings())
        s->SetFogDensity(value);
}

ColorRGBA RenderSettings_get_ambientLight()
{
    RenderSettings* s = GetRenderSettings();
    return s != nullptr ? s->GetAmbientLight() : ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
}

void RenderSettings_set_ambientLight(ColorRGBA value)
{
    if (RenderSettings* s = GetRenderSettings())
        s->SetAmbientLight(value);
}

float RenderSettings_get_haloStrength()
{
    RenderSettings* s = GetRenderSettings();
    return s != nullptr ? s->GetHaloStrength() : 0.0f;
}

void RenderSettings_set_haloStrength(float value)
{
    if (RenderSettings* s = GetRenderSettings())
        s->SetHaloStrength(value);
}

float RenderSettings_get_flareStrength()
{
    RenderSettings* s = GetRenderSettings();
    return s != nullptr ? s->GetFlareStrength() : 0.0f;
}

void RenderSettings_set_flareStrength(float value)
{
    if (RenderSettings* s = GetRenderSettings())
        s->SetFlareStrength(value);
}

MonoObject* RenderSettings_get_skybox()
{
    RenderSettings* s = GetRenderSettings();
    // The settings hold the sky box as an instance ID, so it takes two steps to answer: ID to
    // object, then object to wrapper. An ID that leads to no object comes back as null.
    return s != nullptr ? WrapOrNull(InstanceIDToObject(s->GetSkyboxMaterialInstanceID())) : nullptr;
}

void RenderSettings_set_skybox(MonoObject* value)
{
    // Null is a valid value here and is passed on to clear the sky box. The object goes on as a
    // plain Object, so this file needs no Material type.
    Object* material = ResolveManagedWrapperOrNull(value);
    if (RenderSettings* s = GetRenderSettings())
        s->SetSkyboxMaterial(material);
}
