// Handlers of ZorvaEngine.SkinnedMeshRenderer. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt. The renderer keeps its bones and bind poses the same length;
// reads still never go past the bind poses it holds.
#include <vector>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Script calls on a skinned mesh renderer land here: a handler turns the managed wrapper into the
// native renderer, then reads or writes its quality, mesh, bones or bind poses. Bones cross as
// instance IDs in both directions, while bind poses cross as blocks of whole matrices. The array
// setters take a null array as an empty one. The class lookups behind the returned arrays give
// null while there is no MonoManager.
SkinnedMeshRenderer* SkinnedMeshOf(MonoObject* self)
{
    return ResolveWrapperAs<SkinnedMeshRenderer>(self);
}

MonoClass* ClassOrNull(MonoClass* CommonClassCache::*member)
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetCommonClasses().*member : nullptr;
}

MonoClass* TransformClass()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetClassForClassID(ClassID_Transform) : nullptr;
}
} // namespace

int SkinnedMeshRenderer_get_quality(MonoObject* self)
{
    return SkinnedMeshOf(self)->GetQuality();
}

void SkinnedMeshRenderer_set_quality(MonoObject* self, int value)
{
    SkinnedMeshOf(self)->SetQuality(value);
}

MonoObject* SkinnedMeshRenderer_get_sharedMesh(MonoObject* self)
{
    Mesh* mesh = SkinnedMeshOf(self)->GetSharedMesh();
    return mesh != nullptr ? ObjectToManaged(mesh) : nullptr;
}

void SkinnedMeshRenderer_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    SkinnedMeshRenderer* renderer = SkinnedMeshOf(self);
    renderer->SetSharedMesh(dynamic_object_cast<Mesh>(ResolveManagedWrapperOrNull(value)));
}

MonoArray* SkinnedMeshRenderer_get_bones(MonoObject* self)
{
    SkinnedMeshRenderer* renderer = SkinnedMeshOf(self);
    std::vector<SInt32> ids;
    ids.reserve(renderer->GetBones().size());
    for (const PPtr<Transform>& bone : renderer->GetBones())
        ids.push_back(bone.GetInstanceID());
    return CreateObjectArrayFromInstanceIDs(TransformClass(), ids);
}

void SkinnedMeshRenderer_set_bones(MonoObject* self, MonoArray* value)
{
    SkinnedMeshRenderer* renderer = SkinnedMeshOf(self);
    const int count = GetManagedArrayLengthOrZero(value);
    std::vector<PPtr<Transform>> bones((size_t)count);
    // A null element becomes instance ID 0 in its own slot, so the bones after it keep their
    // index.
    for (int i = 0; i < count; i++)
        bones[(size_t)i].SetInstanceID(GetWrapperInstanceIDOrZero(GetObjectArrayWrapper(value, i)));
    renderer->SetBones(bones);
}

MonoArray* SkinnedMeshRenderer_get_bindPoses(MonoObject* self)
{
    SkinnedMeshRenderer* renderer = SkinnedMeshOf(self);
    // One matrix per bone; data loaded with fewer bind poses reads the identity for the rest.
    const std::vector<Matrix4x4f>& poses = renderer->GetBindPoses();
    const size_t count = renderer->GetBones().size();
    MonoClass* klass = ClassOrNull(&CommonClassCache::matrix4x4);
    // With 4 bones and 5 poses the first 4 are copied straight from the renderer's list. A count
    // of 0 passes null instead of a pointer into the vector.
    if (poses.size() >= count)
        return CreateValueArray(klass, count != 0 ? poses.data() : nullptr, count, sizeof(Matrix4x4f));
    std::vector<Matrix4x4f> padded(poses);
    // Reached only with fewer poses than bones, so the resize can only grow the copy: 4 bones and
    // 3 poses give the 3 stored matrices and one identity. The renderer's own list is not touched.
    padded.resize(count, Matrix4x4f::identity);
    return CreateValueArray(klass, padded.data(), count, sizeof(Matrix4x4f));
}

void SkinnedMeshRenderer_set_bindPoses(MonoObject* self, MonoArray* value)
{
    SkinnedMeshRenderer* renderer = SkinnedMeshOf(self);
    const int count = GetManagedArrayLengthOrZero(value);
    // The elements are asked for only when there are some; otherwise the renderer gets null with a
    // count of 0.
    const Matrix4x4f* poses =
        count > 0 ? static_cast<const Matrix4x4f*>(GetValueArrayElements(value, sizeof(Matrix4x4f))) : nullptr;
    renderer->SetBindPoses(poses, count);
}
