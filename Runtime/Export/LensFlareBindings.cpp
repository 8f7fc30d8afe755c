// Handlers of ZorvaEngine.LensFlare. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt.
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Connects the script properties of a lens flare to the native component. Each handler turns the
// managed wrapper into a LensFlare through LensFlareOf and makes one getter or setter call on it.
// The flare travels as an object reference, brightness and colour as plain values.
LensFlare* LensFlareOf(MonoObject* self)
{
    return ResolveWrapperAs<LensFlare>(self);
}
} // namespace

MonoObject* LensFlare_get_flare(MonoObject* self)
{
    Flare* flare = LensFlareOf(self)->GetFlare();
    return flare != nullptr ? ObjectToManaged(flare) : nullptr;
}

void LensFlare_set_flare(MonoObject* self, MonoObject* value)
{
    // Null, or an object that is not a Flare, makes the cast yield null, and SetFlare is still
    // called with it.
    Flare* flare = dynamic_cast<Flare*>(ResolveManagedWrapperOrNull(value));
    LensFlareOf(self)->SetFlare(flare);
}

float LensFlare_get_brightness(MonoObject* self)
{
    return LensFlareOf(self)->GetBrightness();
}

void LensFlare_set_brightness(MonoObject* self, float value)
{
    LensFlareOf(self)->SetBrightness(value);
}

ColorRGBA LensFlare_get_color(MonoObject* self)
{
    return LensFlareOf(self)->GetColor();
}

void LensFlare_set_color(MonoObject* self, ColorRGBA value)
{
    LensFlareOf(self)->SetColor(value);
}
