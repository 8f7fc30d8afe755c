/*
 * Checks the agreement between the managed engine assembly and the native code from three sides:
 * which internal calls exist, how value types lie in memory, and which function a call resolves
 * to. The call counts come from the assembly's own metadata and from the native limit table, which
 * are compared with each other; a list written out by hand then pins the table for the finished
 * classes. Three of the tests load the engine assembly and run MONO_MAIN_RUN_ONLY before touching
 * Mono. The one that checks full call counts reads only the native table and needs no assembly.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Tests/Export/ManagedLayoutSupport.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// The engine assembly declares exactly the calls of the table, class by class, and no
// class has more calls than it may.
TEST(BindingFrame, EngineAssemblyDeclaresTheTableAndStaysWithinTheClassLimits)
{
    MONO_MAIN_RUN_ONLY();
    MonoAssembly* engine = LoadAssemblyFromFile(nullptr, 0, GetEngineAssemblyPath());
    // Fatal, since everything after it works on the image of this assembly and would be handed a
    // null pointer.
    ASSERT_NE(engine, nullptr);
    MonoImage* image = mono_assembly_get_image(engine);
    // Keyed by the bare class name, as the limit table is. Two classes of the same name in
    // different namespaces would be added together, which is one reason the namespace is checked
    // for every method below.
    std::map<std::string, int> declared;
    for (MonoMethod* method : monotest::InternalCallMethods(image))
    {
        MonoClass* klass = mono_method_get_class(method);
        // Not fatal, so one run reports every method declared in a wrong namespace, each by name.
        EXPECT_STREQ(mono_class_get_namespace(klass), "ZorvaEngine") << mono_method_get_name(method);
        // A call with a fast path is one call of the table declared as two: its "__Fast"
        // half is not counted again.
        const std::string name = mono_method_get_name(method);
        // The suffix is six characters long. The size test comes first because a shorter name
        // would make size() - 6 wrap around to a huge position, and compare would throw. For
        // "get_position__Fast", 18 characters, the comparison starts at 12 and matches, so the
        // method is skipped. A method named just "__Fast" has no other half and is counted.
        if (name.size() > 6 && name.compare(name.size() - 6, 6, "__Fast") == 0)
            continue;
        declared[mono_class_get_name(klass)]++;
    }

    // Summed by class rather than stored, so a class whose calls are spread over several rows
    // still gives one total to set against the assembly's. A row with a null file ends the table.
    std::map<std::string, int> table;
    for (const InternalCallClassLimit* row = GetInternalCallClassLimits(); row->file != nullptr; row++)
    {
        // The limit holds for each row on its own, not for the class total: a class with two rows
        // has to stay within both.
        EXPECT_LE(row->declared, row->most) << row->className;
        table[row->className] += row->declared;
    }
    // Map equality compares the keys as well as the counts, so a class known to only one side
    // fails even if every shared count agrees. A table row with zero calls fails too when the
    // assembly declares none for that class, because it creates an entry here that the other map
    // lacks.
    EXPECT_EQ(declared, table);
    // Two empty maps would also be equal, so this makes sure that something was counted. It has to
    // follow the comparison, because operator[] would insert a missing "Transform" with a count of
    // zero.
    EXPECT_GT(table["Transform"], 0);
}

// The classes of the object, behaviour, application, input, math and graphics calls are complete: each
// has exactly the calls the script API gives it, and its limit is that count.
TEST(BindingFrame, CompletedClassesHaveTheirFullCallCounts)
{
    // These numbers are kept by hand and do not follow the table. Adding a call to one of these
    // classes means changing three numbers together: the declared count, the limit and the entry
    // here.
    const std::map<std::string, int> expected = {{"Object", 15},
                                                 {"GameObject", 38},
                                                 {"Component", 26},
                                                 {"Behaviour", 2},
                                                 {"Transform", 29},
                                                 {"MonoBehaviour", 10},
                                                 {"Coroutine", 1},
                                                 {"ScriptableObject", 3},
                                                 {"RefCounted", 1},
                                                 {"LayerMask", 2},
                                                 {"Application", 26},
                                                 {"Debug", 4},
                                                 {"PlayerPrefs", 6},
                                                 {"SystemInfo", 12},
                                                 {"Input", 16},
                                                 {"Time", 13},
                                                 {"Random", 9},
                                                 {"Vector3", 4},
                                                 {"Quaternion", 10},
                                                 {"Matrix4x4", 7},
                                                 {"Bounds", 3},
                                                 {"Mathf", 2},
                                                 // Animation: components, states, clips and curves.
                                                 {"Animation", 28},
                                                 {"AnimationState", 23},
                                                 {"AnimationClip", 7},
                                                 {"AnimationCurve", 8},
                                                 // Graphics: cameras, lights and settings; textures; GUI elements;
                                                 // meshes and renderers; materials, shaders and text.
                                                 {"Camera", 55},
                                                 {"Light", 25},
                                                 {"Projector", 16},
                                                 {"LensFlare", 6},
                                                 {"Skybox", 2},
                                                 {"RenderSettings", 14},
                                                 {"QualitySettings", 12},
                                                 {"Screen", 11},
                                                 {"GL", 24},
                                                 {"Graphics", 4},
                                                 {"GeometryUtility", 2},
                                                 {"Texture", 14},
                                                 {"Texture2D", 15},
                                                 {"Cubemap", 5},
                                                 {"RenderTexture", 24},
                                                 {"MovieTexture", 8},
                                                 {"GUIElement", 2},
                                                 {"GUITexture", 6},
                                                 {"GUIText", 16},
                                                 {"GUILayer", 1},
                                                 {"Mesh", 30},
                                                 {"MeshFilter", 4},
                                                 {"Renderer", 16},
                                                 {"SkinnedMeshRenderer", 8},
                                                 {"LineRenderer", 6},
                                                 {"Material", 23},
                                                 {"Shader", 17},
                                                 {"Font", 3},
                                                 {"TextMesh", 4},
                                                 // Physics: the world, bodies, colliders and materials (Physics
                                                 // has two calls for layer pairs beyond the script API's 23).
                                                 {"Physics", 25},
                                                 {"Rigidbody", 56},
                                                 {"Collider", 10},
                                                 {"BoxCollider", 4},
                                                 {"SphereCollider", 4},
                                                 {"MeshCollider", 6},
                                                 {"CapsuleCollider", 8},
                                                 {"RaycastCollider", 4},
                                                 {"RaycastHit", 1},
                                                 {"PhysicMaterial", 17}};
    // Not const, because the lookups below use operator[], which may insert.
    std::map<std::string, int> declared, most;
    for (const InternalCallClassLimit* row = GetInternalCallClassLimits(); row->file != nullptr; row++)
    {
        // Both numbers are summed over the rows of a class in the same way, so a class split
        // between files is compared by its totals.
        declared[row->className] += row->declared;
        most[row->className] += row->most;
    }
    // Walks the expected list, not the table, so a class that the table has and the list lacks is
    // not checked here and does not fail.
    for (const auto& [className, count] : expected)
    {
        // A class missing from the table reads as zero and shows up as an ordinary mismatch under
        // its name.
        EXPECT_EQ(declared[className], count) << className;
        // Stricter than the limit check in the test above, as no room to grow is allowed: Camera
        // with 55 calls and a limit of 56 would pass there and fail here.
        EXPECT_EQ(most[className], count) << className;
    }
}

// Every registrar was handed over before the runtime started, so the engine assembly's
// calls resolve to the generated handlers.
// Values cross the boundary as plain memory: each managed value type has the size of its
// native twin, and its fields sit at the native offsets.
TEST(BindingFrame, ManagedValueTypesMatchTheNativeLayouts)
{
    MONO_MAIN_RUN_ONLY();
    MonoAssembly* engine = LoadAssemblyFromFile(nullptr, 0, GetEngineAssemblyPath());
    ASSERT_NE(engine, nullptr);
    MonoImage* image = mono_assembly_get_image(engine);
    // Each case gives the managed type's name, the native size, and pairs of managed field name
    // and native offset. The size counts as much as the offsets: if it differed, every element
    // after the first in an array shared by both sides would be misplaced. Larger types list only
    // telling fields. In Matrix4x4, m23 is row 2, column 3, so it sits at 3 * 4 + 2 = 14, and a
    // row-major managed type would be caught because its m10 would sit at 4 instead of 1.
    const std::vector<layouttest::ValueLayout> cases = {
        {"Vector2", sizeof(Vector2f), {{"x", offsetof(Vector2f, x)}, {"y", offsetof(Vector2f, y)}}},
        {"Vector3",
         sizeof(Vector3f),
         {{"x", offsetof(Vector3f, x)}, {"y", offsetof(Vector3f, y)}, {"z", offsetof(Vector3f, z)}}},
        {"Quaternion",
         sizeof(Quaternionf),
         {{"x", offsetof(Quaternionf, x)},
          {"y", offsetof(Quaternionf, y)},
          {"z", offsetof(Quaternionf, z)},
          {"w", offsetof(Quaternionf, w)}}},
        {"Color",
         sizeof(ColorRGBA),
         {{"r", offsetof(ColorRGBA, r)},
          {"g", offsetof(ColorRGBA, g)},
          {"b", offsetof(ColorRGBA, b)},
          {"a", offsetof(ColorRGBA, a)}}},
        {"Rect",
         sizeof(Rectf),
         {{"x", offsetof(Rectf, x)},
          {"y", offsetof(Rectf, y)},
          {"width", offsetof(Rectf, width)},
          {"height", offsetof(Rectf, height)}}},
        // Column-major on both sides: element (row r, column c) at m_Data[c * 4 + r].
        {"Matrix4x4",
         sizeof(Matrix4x4f),
         {{"m00", offsetof(Matrix4x4f, m_Data[0])},
          {"m10", offsetof(Matrix4x4f, m_Data[1])},
          {"m30", offsetof(Matrix4x4f, m_Data[3])},
          {"m01", offsetof(Matrix4x4f, m_Data[4])},
          {"m23", offsetof(Matrix4x4f, m_Data[14])},
          {"m33", offsetof(Matrix4x4f, m_Data[15])}}},
        {"Bounds", sizeof(AABB), {{"center", offsetof(AABB, m_Center)}, {"extents", offsetof(AABB, m_Extent)}}},
        {"Ray", sizeof(Ray), {{"origin", offsetof(Ray, m_Origin)}, {"direction", offsetof(Ray, m_Direction)}}},
        {"Plane", sizeof(Plane), {{"normal", offsetof(Plane, normal)}, {"distance", offsetof(Plane, distance)}}},
        {"Resolution",
         sizeof(ScriptResolution),
         {{"width", offsetof(ScriptResolution, width)},
          {"height", offsetof(ScriptResolution, height)},
          {"refreshRate", offsetof(ScriptResolution, refreshRate)}}},
        {"BoneWeight",
         sizeof(BoneInfluence),
         {{"weight0", offsetof(BoneInfluence, weight[0])},
          {"weight3", offsetof(BoneInfluence, weight[3])},
          {"boneIndex0", offsetof(BoneInfluence, boneIndex[0])},
          {"boneIndex3", offsetof(BoneInfluence, boneIndex[3])}}},
        {"Keyframe",
         sizeof(ScriptKeyframe),
         {{"m_Time", offsetof(ScriptKeyframe, time)},
          {"m_Value", offsetof(ScriptKeyframe, value)},
          {"m_InTangent", offsetof(ScriptKeyframe, inSlope)},
          {"m_OutTangent", offsetof(ScriptKeyframe, outSlope)}}},
        // The collider reference stands where the engine keeps the collider's address.
        {"RaycastHit",
         sizeof(ScriptRaycastHit),
         {{"m_Point", offsetof(ScriptRaycastHit, point)},
          {"m_Normal", offsetof(ScriptRaycastHit, normal)},
          {"m_FaceID", offsetof(ScriptRaycastHit, faceID)},
          {"m_Distance", offsetof(ScriptRaycastHit, distance)},
          {"m_UV", offsetof(ScriptRaycastHit, barycentricCoordinate)},
          {"m_Collider", offsetof(ScriptRaycastHit, collider)}}},
        {"ContactPoint",
         sizeof(ScriptContactPoint),
         {{"m_Point", offsetof(ScriptContactPoint, point)},
          {"m_Normal", offsetof(ScriptContactPoint, normal)},
          {"m_ThisCollider", offsetof(ScriptContactPoint, thisCollider)},
          {"m_OtherCollider", offsetof(ScriptContactPoint, otherCollider)}}},
        // Mesh tangents: x, y, z of the tangent, then its handedness.
        {"Vector4", 4 * sizeof(float), {{"x", 0}, {"w", 3 * sizeof(float)}}},
    };
    // Nearly all expected numbers come from sizeof and offsetof, so they move with the native
    // types, and it is the managed declaration that must follow. Vector4 is the exception: its
    // numbers are built from the size of a float, which puts w at 12 of 16 bytes with a four-byte
    // float.
    layouttest::ExpectManagedLayouts(image, cases);
}

// Follows one call from its managed declaration to its native function without running it, so no
// Transform object is needed. Mono finds internal calls by their full name, so a handler
// registered under a slightly different namespace, class or method name would not be found.
TEST(BindingFrame, GeneratedNamesResolveToHandlers)
{
    MONO_MAIN_RUN_ONLY();
    MonoAssembly* engine = LoadAssemblyFromFile(nullptr, 0, GetEngineAssemblyPath());
    ASSERT_NE(engine, nullptr);
    // The namespace is a separate argument and not a prefix of the class name. The result is
    // checked before use because a class that is not found comes back as null.
    MonoClass* transform = mono_class_from_name(mono_assembly_get_image(engine), "ZorvaEngine", "Transform");
    ASSERT_NE(transform, nullptr);
    // The last argument is the parameter count, and zero picks the plain getter. The method found
    // has to be the internal call itself, since a managed wrapper of this name would have no
    // native function to look up.
    MonoMethod* getter = mono_class_get_method_from_name(transform, "get_rotation", 0);
    ASSERT_NE(getter, nullptr);
    // Comparing with the handler's own address proves more than a non-null result would: a name
    // registered to the wrong handler fails as well. The cast is needed because Mono returns the
    // function as an untyped pointer.
    EXPECT_EQ(mono_lookup_internal_call(getter), reinterpret_cast<void*>(&Transform_get_rotation));
}
} // namespace
