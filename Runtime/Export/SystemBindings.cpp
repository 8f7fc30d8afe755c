// Handlers of the BaseClass binding file that sit beside the object and application calls:
// the rest of ZorvaEngine.GameObject (actions and the retired animation calls), script-object
// change marks, reference-counted wrappers, layer names and ZorvaEngine.SystemInfo.
// Declarations and registration are generated from Runtime/Export/InternalCalls.txt.
#include <cstddef>
#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RefCounted.h"

namespace
{

// What a stand-alone player without a graphics device answers; a device that starts later
// installs its own answers here.
const int kGraphicsMemoryWithoutReport = 64;
} // namespace

// ---- GameObject ----

void GameObject_PlayAnimation(MonoObject*, MonoObject*)
{
    ReportLogEntry("gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();", 0, kBaseClassFile,
                   475, kLogError);
}

void GameObject_StopAnimation(MonoObject*)
{
    ReportLogEntry("gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();", 0, kBaseClassFile,
                   487, kLogError);
}

// ---- ScriptableObject ----

void ScriptableObject_SetDirty(MonoObject* self)
{
    ResolveManagedWrapper(self)->SetDirty();
}

// ---- RefCounted ----

// Called by the wrapper's finaliser. The address is cleared first, so a second call (an
// explicit release before the finaliser) gives up nothing twice.
void RefCounted_Internal_ReleaseRefCounted(MonoObject* self)
{
    if (self == nullptr)
        return;
    ManagedPointerWrapper* wrapper = reinterpret_cast<ManagedPointerWrapper*>(self);
    RefCounted* record = static_cast<RefCounted*>(wrapper->pointer);
    wrapper->pointer = nullptr;
    if (record != nullptr)
        record->ReleaseManagedReference();
}

// ---- LayerMask ----

MonoString* LayerMask_LayerToName(int layer)
{
    return StringToManaged(TagManager::LayerIndexToName(layer));
}

int LayerMask_NameToLayer(MonoString* layerName)
{
    return TagManager::LayerNameToIndex(ManagedStringToString(layerName));
}

// ---- SystemInfo ----

MonoString* SystemInfo_get_operatingSystem()
{
    return StringToManaged(GetPlatformServices().machine->GetOperatingSystem());
}

MonoString* SystemInfo_get_processorType()
{
    return StringToManaged(GetPlatformServices().machine->GetProcessorType());
}

int SystemInfo_get_processorCount()
{
    return GetPlatformServices().machine->GetProcessorCount();
}

int SystemInfo_get_systemMemorySize()
{
    return GetPlatformServices().machine->GetSystemMemoryMB();
}

// The device's name, vendor, memory and features come from the capabilities found at
// graphics start-up (none in batch mode without a context: empty names, the memory fallback
// and no feature).
int SystemInfo_get_graphicsMemorySize()
{
    const int megabytes = (int)GetGraphicsCaps().videoMemoryMB;
    return megabytes > 0 ? megabytes : kGraphicsMemoryWithoutReport;
}

MonoString* SystemInfo_get_graphicsDeviceName()
{
    return StringToManaged(GetGraphicsCaps().rendererString);
}

MonoString* SystemInfo_get_graphicsDeviceVendor()
{
    return StringToManaged(GetGraphicsCaps().vendorString);
}

MonoString* SystemInfo_get_graphicsDeviceVersion()
{
    return StringToManaged(GetGraphicsCaps().fullVersionString);
}

ScriptingBool SystemInfo_get_supportsVertexPrograms()
{
    return GetGraphicsCaps().hasVertexPrograms;
}

ScriptingBool SystemInfo_get_supportsRenderTextures()
{
    return RenderTexture::IsEnabled();
}

// Image effects draw the screen into rectangle textures.
ScriptingBool SystemInfo_get_supportsImageEffects()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return RenderTexture::IsEnabled() && caps.hasScreenRenderTextures && caps.hasRectangleTextures;
}

// Shadow maps are depth textures (or rendered into like one) read by fragment programs.
ScriptingBool SystemInfo_get_supportsShadows()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return RenderTexture::IsEnabled() && caps.hasFragmentPrograms && (caps.hasDepthTextures || caps.hasRenderToCubemap);
}
