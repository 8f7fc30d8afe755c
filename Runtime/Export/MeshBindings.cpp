// Handlers of ZorvaEngine.Mesh, MeshFilter and Renderer. Declarations and registration are
// generated from Runtime/Export/InternalCalls.txt. Channel reads copy straight out of the
// mesh's arrays, bounded by the array read, never by the vertex count alone.
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Filters/GameObjectBounds.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

using Zorva::Material;

namespace
{
// Connects script calls on meshes, mesh filters and renderers to the native objects behind their
// managed wrappers. A handler resolves its wrapper through Self, Filter or Rend, then forwards the
// arguments or copies native data into a new managed array. Mesh getters share ChannelArray and
// IntArray for that copy, while mesh setters pass on the managed array's own elements and length.
// Materials travel as instance IDs, with 0 for an empty entry. Reading the shared material
// properties leaves the renderer as it is, but reading material or materials can put new instances
// into it.
const char* const kGraphicsFile = "Runtime/Export/Generated/Graphics";

ScriptingBool ToScriptingBool(bool value)
{
    return value ? 1 : 0;
}

// Lets a getter pass on a missing object as a script null, so ObjectToManaged is not called with a
// null pointer.
MonoObject* WrapOrNull(Object* object)
{
    return object != nullptr ? ObjectToManaged(object) : nullptr;
}

// Callers dereference the result at once, so they count on ResolveWrapperAs not returning null to
// them. Filter and Rend below are used in the same way.
Mesh* Self(MonoObject* self)
{
    return ResolveWrapperAs<Mesh>(self);
}

// Null while there is no MonoManager. Most channel getters then return a null array, which differs
// from the empty array they give for an empty channel.
const CommonClassCache* Classes()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}

// A channel as a managed array: empty when the channel is, never longer than the channel.
template <class T>
MonoArray* ChannelArray(MonoClass* klass, const std::vector<T>& channel, size_t elementSize, size_t offset = 0)
{
    // An empty vector may have a null data(), so the offset is not applied to it; the script gets
    // an array of length 0.
    if (channel.empty())
        return CreateValueArray(klass, nullptr, 0, elementSize);
    // Copies elementSize bytes from each T and steps by sizeof(T), so one member can be lifted out
    // of an array of structs. The cast to char makes offset count in bytes: with offset 12, size
    // 16 and a 28-byte T, element 2 is read from bytes 68 to 83.
    return CreateValueArray(klass, reinterpret_cast<const char*>(channel.data()) + offset, channel.size(), elementSize,
                            sizeof(T));
}

// Points into the managed array itself and makes no copy, so T has to match the layout of the
// array's elements. Setters that treat null as empty also pass a null array through here, together
// with a length of 0.
template <class T> const T* Elements(MonoArray* array)
{
    return static_cast<const T*>(GetValueArrayElements(array, sizeof(T)));
}

// Unlike the channel getters, this still asks for an array when there is no class cache, passing a
// null class.
MonoArray* IntArray(const std::vector<SInt32>& values)
{
    const CommonClassCache* c = Classes();
    return CreateValueArray(c != nullptr ? c->systemInt32 : nullptr, values.empty() ? nullptr : values.data(),
                            values.size(), sizeof(SInt32));
}
} // namespace

// ---- Mesh ----

int Mesh_get_vertexCount(MonoObject* self)
{
    return Self(self)->GetVertexCount();
}
int Mesh_get_subMeshCount(MonoObject* self)
{
    return Self(self)->GetSubMeshCount();
}

// A script's count is refused when negative (it would read as an enormous unsigned size) or
// beyond any mesh's use, rather than sized into a sub-mesh table the process cannot hold.
void Mesh_set_subMeshCount(MonoObject* self, int value)
{
    const int kMostSubMeshes = 65536;
    // Resolved ahead of the range checks, so the wrapper is looked up even when the count is then
    // refused.
    Mesh* mesh = Self(self);
    if (value < 0)
    {
        ReportLogEntry("Mesh.subMeshCount can not be negative", 0, kGraphicsFile, __LINE__, kLogError);
        return;
    }
    // The limit itself is accepted: 65536 goes through, while 65537 is logged and leaves the mesh
    // with its old count.
    if (value > kMostSubMeshes)
    {
        ReportLogEntry("Mesh.subMeshCount is out of range", 0, kGraphicsFile, __LINE__, kLogError);
        return;
    }
    mesh->SetSubMeshCount(value);
}

AABB Mesh_get_bounds(MonoObject* self)
{
    return Self(self)->GetBounds();
}
void Mesh_set_bounds(MonoObject* self, AABB value)
{
    Self(self)->SetBounds(value);
}
void Mesh_Internal_Create(MonoObject* mono)
{
    // The wrapper has no native object yet, so this handler binds one instead of going through
    // Self.
    BindWrapperToObject(mono, new Mesh());
}
void Mesh_Clear(MonoObject* self)
{
    Self(self)->Clear();
}

MonoArray* Mesh_get_vertices(MonoObject* self)
{
    Mesh* mesh = Self(self);
    const CommonClassCache* c = Classes();
    return c != nullptr ? ChannelArray(c->vector3, mesh->GetVertices(), sizeof(Vector3f)) : nullptr;
}

void Mesh_set_vertices(MonoObject* self, MonoArray* value)
{
    // A null array raises here and in Mesh_set_tangents, whereas the normals, uv, uv2, colors,
    // boneWeights and triangles setters take null as an array of length 0.
    if (value == nullptr)
        RaiseNullExceptionWithMessage("");
    Self(self)->SetVertices(Elements<Vector3f>(value), GetManagedArrayLength(value));
}

MonoArray* Mesh_get_normals(MonoObject* self)
{
    Mesh* mesh = Self(self);
    const CommonClassCache* c = Classes();
    // Normals are read from the start of each tangent-space element, so the normal has to stay its
    // first member. The stride skips the tangent data stored after it.
    return c != nullptr ? ChannelArray(c->vector3, mesh->GetTangentSpace(), sizeof(Vector3f)) : nullptr;
}

void Mesh_set_normals(MonoObject* self, MonoArray* value)
{
    Self(self)->SetNormals(Elements<Vector3f>(value), GetManagedArrayLengthOrZero(value));
}

MonoArray* Mesh_get_tangents(MonoObject* self)
{
    Mesh* mesh = Self(self);
    const CommonClassCache* c = Classes();
    // The tangent is four floats lying directly behind the normal in the same element, hence the
    // offset of one Vector3f. Reordering or padding that struct would break this getter without a
    // compile error.
    return c != nullptr ? ChannelArray(c->vector4, mesh->GetTangentSpace(), 4 * sizeof(float), sizeof(Vector3f))
                        : nullptr;
}

void Mesh_set_tangents(MonoObject* self, MonoArray* value)
{
    if (value == nullptr)
        RaiseNullExceptionWithMessage("");
    // The pointer is typed as float, but the count passed is the array's own length and not a
    // number of floats.
    Self(self)->SetTangents(Elements<float>(value), GetManagedArrayLength(value));
}

MonoArray* Mesh_get_uv(MonoObject* self)
{
    Mesh* mesh = Self(self);
    const CommonClassCache* c = Classes();
    return c != nullptr ? ChannelArray(c->vector2, mesh->GetUV(), sizeof(Vector2f)) : nullptr;
}

void Mesh_set_uv(MonoObject* self, MonoArray* value)
{
    Self(self)->SetUV(Elements<Vector2f>(value), GetManagedArrayLengthOrZero(value));
}

MonoArray* Mesh_get_uv2(MonoObject* self)
{
    Mesh* mesh = Self(self);
    const CommonClassCache* c = Classes();
    return c != nullptr ? ChannelArray(c->vector2, mesh->GetUV1(), sizeof(Vector2f)) : nullptr;
}

void Mesh_set_uv2(MonoObject* self, MonoArray* value)
{
    Self(self)->SetUV1(Elements<Vector2f>(value), GetManagedArrayLengthOrZero(value));
}

MonoArray* Mesh_get_colors(MonoObject* self)
{
    Mesh* mesh = Self(self);
    const CommonClassCache* c = Classes();
    if (c == nullptr)
        return nullptr;
    // The mesh keeps colours as ColorRGBA32 while scripts expect floats, so the channel can't be
    // copied directly and is converted into a temporary first. Dividing by 255 maps 255 to 1.0, 51
    // to 0.2 and 0 to 0.0.
    std::vector<ColorRGBA> colors;
    colors.reserve(mesh->GetColors().size());
    for (const ColorRGBA32& b : mesh->GetColors())
        colors.push_back(ColorRGBA(b.r / 255.0f, b.g / 255.0f, b.b / 255.0f, b.a / 255.0f));
    return CreateValueArray(c->color, colors.empty() ? nullptr : colors.data(), colors.size(), sizeof(ColorRGBA));
}

void Mesh_set_colors(MonoObject* self, MonoArray* value)
{
    Self(self)->SetColors(Elements<ColorRGBA>(value), GetManagedArrayLengthOrZero(value));
}

MonoArray* Mesh_get_boneWeights(MonoObject* self)
{
    Mesh* mesh = Self(self);
    // The class is found by name and not through the common class cache. Elements are copied as
    // raw bytes, so BoneInfluence and the managed BoneWeight must keep the same layout.
    return ChannelArray(GetEngineClass("BoneWeight"), mesh->GetBoneWeights(), sizeof(BoneInfluence));
}

void Mesh_set_boneWeights(MonoObject* self, MonoArray* value)
{
    Self(self)->SetBoneWeights(Elements<BoneInfluence>(value), GetManagedArrayLengthOrZero(value));
}

MonoArray* Mesh_get_triangles(MonoObject* self)
{
    Mesh* mesh = Self(self);
    std::vector<SInt32> triangles;
    mesh->GetAllTriangles(triangles);
    return IntArray(triangles);
}

void Mesh_set_triangles(MonoObject* self, MonoArray* value)
{
    Mesh* mesh = Self(self);
    // Cutting the mesh to one sub-mesh comes first, so that index 0 exists and no other sub-mesh
    // keeps old triangles. A null array still does this and then sets an empty list.
    mesh->SetSubMeshCount(1);
    mesh->SetTriangles(Elements<SInt32>(value), GetManagedArrayLengthOrZero(value), 0, false);
}

MonoArray* Mesh_GetTriangles(MonoObject* self, int submesh)
{
    Mesh* mesh = Self(self);
    std::vector<SInt32> triangles;
    // With two sub-meshes, 0 and 1 are read, while -1 and 2 are logged. The script then gets an
    // empty array and no exception.
    if (submesh < 0 || submesh >= mesh->GetSubMeshCount())
        ReportLogEntry("Failed getting triangles. Submesh index is out of bounds.", 0, kGraphicsFile, __LINE__,
                       kLogError);
    else
        mesh->GetSubMeshTriangles(triangles, submesh);
    return IntArray(triangles);
}

ScriptingBool Mesh_SetTriangles(MonoObject* self, MonoArray* triangles, int submesh)
{
    // The index is not tested here as it is in the getter; the mesh's own answer is returned to
    // the script. The last argument tells a plain list (false) from a strip (true), as in
    // Mesh_SetTriangleStrip.
    return ToScriptingBool(
        Self(self)->SetTriangles(Elements<SInt32>(triangles), GetManagedArrayLengthOrZero(triangles), submesh, false));
}

MonoArray* Mesh_GetTriangleStrip(MonoObject* self, int submesh)
{
    Mesh* mesh = Self(self);
    std::vector<SInt32> strip;
    if (submesh < 0 || submesh >= mesh->GetSubMeshCount())
        ReportLogEntry("Failed getting triangles. Submesh index is out of bounds.", 0, kGraphicsFile, __LINE__,
                       kLogError);
    else
        mesh->GetTriangleStrip(strip, submesh);
    return IntArray(strip);
}

ScriptingBool Mesh_SetTriangleStrip(MonoObject* self, MonoArray* triangles, int submesh)
{
    return ToScriptingBool(
        Self(self)->SetTriangles(Elements<SInt32>(triangles), GetManagedArrayLengthOrZero(triangles), submesh, true));
}

void Mesh_RecalculateBounds(MonoObject* self)
{
    Self(self)->RecalculateBounds();
}
void Mesh_RecalculateNormals(MonoObject* self)
{
    Self(self)->RecalculateNormals();
}

void Mesh_Optimize(MonoObject* self)
{
    Self(self)->Optimize();
}

// ---- MeshFilter ----

namespace
{
MeshFilter* Filter(MonoObject* self)
{
    return ResolveWrapperAs<MeshFilter>(self);
}
} // namespace

MonoObject* MeshFilter_get_sharedMesh(MonoObject* self)
{
    // The stored reference is looked up by instance ID on each read, so an ID that no longer leads
    // to an object reads as null.
    return WrapOrNull(InstanceIDToObject(Filter(self)->GetSharedMesh().GetInstanceID()));
}

void MeshFilter_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    // Only the wrapper's ID is taken and the object is not resolved. Null gives 0, which clears
    // the reference.
    const SInt32 id = GetWrapperInstanceIDOrZero(value);
    Filter(self)->SetSharedMesh(PPtr<Mesh>(id, 0));
}

MonoObject* MeshFilter_get_mesh(MonoObject* self)
{
    return WrapOrNull(Filter(self)->GetInstantiatedMesh());
}

void MeshFilter_set_mesh(MonoObject* self, MonoObject* value)
{
    // Here the object is resolved first, so a wrapper without a live object stores 0, where the
    // sharedMesh setter would store the ID it carries.
    Object* mesh = ResolveManagedWrapperOrNull(value);
    Filter(self)->SetSharedMesh(PPtr<Mesh>(mesh != nullptr ? mesh->GetInstanceID() : 0, 0));
}

// ---- Renderer ----

namespace
{
Renderer* Rend(MonoObject* self)
{
    return ResolveWrapperAs<Renderer>(self);
}

MonoClass* MaterialClass()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetClassForClassID(Material::kClassID) : nullptr;
}

void SetFirstMaterial(Renderer& renderer, SInt32 id)
{
    // Makes sure entry 0 exists before it is written and never shrinks the list: a count of 0
    // becomes 1, while a count of 3 stays 3 and entries 1 and 2 keep their materials.
    renderer.SetMaterialCount(renderer.GetMaterialCount() > 1 ? renderer.GetMaterialCount() : 1);
    renderer.SetMaterial(id, 0);
}

void SetMaterialsFromArray(Renderer& renderer, MonoArray* value)
{
    const int n = GetManagedArrayLength(value);
    // The count is set before the entries so that each index written is in range. An empty array
    // leaves the renderer with no materials, and a null element stores ID 0 but keeps its
    // position.
    renderer.SetMaterialCount(n);
    for (int i = 0; i < n; i++)
    {
        Object* material = GetObjectArrayElement(value, i);
        renderer.SetMaterial(material != nullptr ? material->GetInstanceID() : 0, i);
    }
}

MonoArray* MaterialArray(const Renderer& renderer)
{
    std::vector<SInt32> ids;
    for (int i = 0; i < renderer.GetMaterialCount(); i++)
        ids.push_back(renderer.GetMaterialInstanceID(i));
    return CreateObjectArrayFromInstanceIDs(MaterialClass(), ids);
}
} // namespace

ScriptingBool Renderer_get_enabled(MonoObject* self)
{
    return ToScriptingBool(Rend(self)->GetEnabled());
}
void Renderer_set_enabled(MonoObject* self, ScriptingBool value)
{
    Rend(self)->SetEnabled(value != 0);
}
ScriptingBool Renderer_get_castShadows(MonoObject* self)
{
    return ToScriptingBool(Rend(self)->GetCastShadows());
}
void Renderer_set_castShadows(MonoObject* self, ScriptingBool value)
{
    Rend(self)->SetCastShadows(value != 0);
}
ScriptingBool Renderer_get_receiveShadows(MonoObject* self)
{
    return ToScriptingBool(Rend(self)->GetReceiveShadows());
}
void Renderer_set_receiveShadows(MonoObject* self, ScriptingBool value)
{
    Rend(self)->SetReceiveShadows(value != 0);
}

MonoObject* Renderer_get_sharedMaterial(MonoObject* self)
{
    Renderer* renderer = Rend(self);
    // Entry 0 may only be asked for when the list has one.
    if (renderer->GetMaterialCount() == 0)
        return nullptr;
    return WrapOrNull(InstanceIDToObject(renderer->GetMaterialInstanceID(0)));
}

void Renderer_set_sharedMaterial(MonoObject* self, MonoObject* value)
{
    const SInt32 id = GetWrapperInstanceIDOrZero(value);
    SetFirstMaterial(*Rend(self), id);
}

namespace
{
// The renderer's own instance of entry `index`: the material itself when the renderer owns
// it already, else a copy named " (Instance)" (of the default material for an empty entry),
// which then takes the entry's place.
Material* InstantiateEntry(Renderer& renderer, int index)
{
    // An index past the end, an ID without an object and an object that is not a Material all end
    // up as null, the empty entry case.
    Material* shared = index < renderer.GetMaterialCount()
                           ? dynamic_object_cast<Material>(InstanceIDToObject(renderer.GetMaterialInstanceID(index)))
                           : nullptr;
    Material* instance = Material::GetInstantiatedMaterial(shared, &renderer);
    // Getting the same pointer back means the renderer already owns the material, so there is
    // nothing to store.
    if (instance != nullptr && instance != shared)
    {
        // Room is made before the write. This happens when material is read on a renderer with no
        // materials: index 0 against count 0 grows the list to 1.
        if (index >= renderer.GetMaterialCount())
            renderer.SetMaterialCount(index + 1);
        renderer.SetMaterial(instance->GetInstanceID(), index);
    }
    return instance;
}
} // namespace

MonoObject* Renderer_get_material(MonoObject* self)
{
    // Reading this property can change the renderer, because a shared material in entry 0 is
    // replaced by an instance.
    return WrapOrNull(InstantiateEntry(*Rend(self), 0));
}
void Renderer_set_material(MonoObject* self, MonoObject* value)
{
    Renderer_set_sharedMaterial(self, value);
}
MonoArray* Renderer_get_sharedMaterials(MonoObject* self)
{
    return MaterialArray(*Rend(self));
}

void Renderer_set_sharedMaterials(MonoObject* self, MonoArray* value)
{
    if (value == nullptr)
        RaiseNullExceptionWithMessage("");
    SetMaterialsFromArray(*Rend(self), value);
}

MonoArray* Renderer_get_materials(MonoObject* self)
{
    Renderer* renderer = Rend(self);
    std::vector<SInt32> ids;
    // InstantiateEntry grows the list only for an index at or past the count, so the loop's own
    // calls do not move its bound.
    for (int i = 0; i < renderer->GetMaterialCount(); i++)
    {
        Material* instance = InstantiateEntry(*renderer, i);
        ids.push_back(instance != nullptr ? instance->GetInstanceID() : 0);
    }
    return CreateObjectArrayFromInstanceIDs(MaterialClass(), ids);
}
void Renderer_set_materials(MonoObject* self, MonoArray* value)
{
    Renderer_set_sharedMaterials(self, value);
}

AABB Renderer_get_bounds(MonoObject* self)
{
    Renderer* renderer = Rend(self);
    GameObject* gameObject = renderer->GetGameObject();
    // The box is computed from the game object, not from the renderer alone; without a game object
    // the script gets a default AABB.
    return gameObject != nullptr ? GetGameObjectWorldAABB(*gameObject) : AABB();
}

// Drawn as a camera draws it: renderers carry their scale in their geometry (a mesh renderer
// draws a scaled copy), so the full local-to-world matrix would scale a scaled object twice
// and turn a mirrored one's faces away; the matrix is its position and rotation, with the
// mirror flag for the winding.
void Renderer_Render(MonoObject* self, int material)
{
    Renderer* renderer = Rend(self);
    GfxDevice* device = GetGfxDevice();
    // Leaves before the push, so the push and pop below stay paired. Any new early return after
    // the push would have to pop first.
    if (device == nullptr || renderer->GetGameObject() == nullptr)
        return;
    device->PushModelViewMatrix();
    Matrix4x4f matrix;
    // Fills the matrix and returns the mirror flag in one call; both describe the same transform
    // and go to ApplyObjectTransform together.
    const int mirrored = renderer->GetDrawTransform(matrix);
    ApplyObjectTransform(matrix, mirrored);
    renderer->Render(material);
    device->PopModelViewMatrix();
}
