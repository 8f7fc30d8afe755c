// Handlers of ZorvaEngine.LensFlare. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt.
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
LensFlare* Self(MonoObject* self)
{
    return ResolveWrapperAs<LensFlare>(self);
}
} // namespace

MonoObject* LensFlare_get_flare(MonoObject* self)
{
    Flare* flare = Self(self)->GetFlare();
    return flare != nullptr ? ObjectToManaged(flare) : nullptr;
}

void LensFlare_set_flare(MonoObject* self, MonoObject* value)
{
    Flare* flare = dynamic_cast<Flare*>(ResolveManagedWrapperOrNull(value));
    Self(self)->SetFlare(flare);
}

float LensFlare_get_brightness(MonoObject* self)
{
    return Self(self)->GetBrightness();
}

void LensFlare_set_brightness(MonoObject* self, float value)
{
    Self(self)->SetBrightness(value);
}

ColorRGBA LensFlare_get_color(MonoObject* self)
{
    return Self(self)->GetColor();
}

void LensFlare_set_color(MonoObject* self, ColorRGBA value)
{
    Self(self)->SetColor(value);
}
