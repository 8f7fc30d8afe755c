// Handlers of ZorvaEngine.LineRenderer. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt.
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

// Hands the script calls of a line renderer to the native component. Each handler resolves the
// wrapper anew, makes a single call and keeps no state; widths, colours, vertex count and
// positions pass through unchanged.
void LineRenderer_SetWidth(MonoObject* self, float start, float end)
{
    ResolveWrapperAs<LineRenderer>(self)->SetWidth(start, end);
}

void LineRenderer_SetColors(MonoObject* self, ColorRGBA start, ColorRGBA end)
{
    ResolveWrapperAs<LineRenderer>(self)->SetColors(start, end);
}

void LineRenderer_SetVertexCount(MonoObject* self, int count)
{
    ResolveWrapperAs<LineRenderer>(self)->SetVertexCount(count);
}

void LineRenderer_SetPosition(MonoObject* self, int index, Vector3f position)
{
    ResolveWrapperAs<LineRenderer>(self)->SetPosition(index, position);
}

ScriptingBool LineRenderer_get_useWorldSpace(MonoObject* self)
{
    return ResolveWrapperAs<LineRenderer>(self)->GetUseWorldSpace() ? 1 : 0;
}

void LineRenderer_set_useWorldSpace(MonoObject* self, ScriptingBool value)
{
    // Any nonzero value counts as true, while the getter returns exactly 0 or 1.
    ResolveWrapperAs<LineRenderer>(self)->SetUseWorldSpace(value != 0);
}
