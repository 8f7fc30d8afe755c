// Handlers of SkinnedMeshRenderer.
// The engine classes behind them are not in this player yet: each call
// still resolves its `this` as every handler does, then reports that the facility is
// missing and answers a default.
#include <string>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void ReportMissing(const char* call)
{
    ReportLogEntryString(std::string(call) + " is not available in this player yet (skinned meshes)", 0,
                         "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
}
} // namespace

// ---- SkinnedMeshRenderer ----

int SkinnedMeshRenderer_get_quality(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.SkinnedMeshRenderer::get_quality");
    return 0;
}

void SkinnedMeshRenderer_set_quality(MonoObject* self, int value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.SkinnedMeshRenderer::set_quality");
}

MonoObject* SkinnedMeshRenderer_get_sharedMesh(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.SkinnedMeshRenderer::get_sharedMesh");
    return nullptr;
}

void SkinnedMeshRenderer_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.SkinnedMeshRenderer::set_sharedMesh");
}

MonoArray* SkinnedMeshRenderer_get_bones(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.SkinnedMeshRenderer::get_bones");
    return nullptr;
}

void SkinnedMeshRenderer_set_bones(MonoObject* self, MonoArray* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.SkinnedMeshRenderer::set_bones");
}

MonoArray* SkinnedMeshRenderer_get_bindposes(MonoObject* self)
{
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.SkinnedMeshRenderer::get_bindposes");
    return nullptr;
}

void SkinnedMeshRenderer_set_bindposes(MonoObject* self, MonoArray* value)
{
    (void)value;
    ResolveManagedWrapper(self);
    ReportMissing("ZorvaEngine.SkinnedMeshRenderer::set_bindposes");
}
