#include "Runtime/BaseClasses/ClassPlaceholders.h"

#include <string>
#include <utility>

#include "Runtime/BaseClasses/BaseObject.h"

// Every class of the engine exists in the registry from the start, so that class IDs,
// the derivation table, message tables and the manager table see the whole tree.
// A class that has no implementation yet is registered from this table with no
// factory; a class that declares itself from its own source file takes precedence.
namespace
{
// Rows are sorted by class ID, not by derivation, so a base may come after its children:
// GameObject (1) names base 18, which stands further down. EditorExtension names base 0, the root
// that has no row here. A row's position is also its template index and its slot in the type name
// cache.
const PlaceholderClass kClasses[] = {
    {1, 18, "GameObject", false},
    {2, 18, "Component", false},
    {3, 9, "LevelGameManager", true},
    {4, 2, "Transform", false},
    {5, 6, "TimeManager", false},
    {6, 9, "GlobalGameManager", true},
    {7, 34, "BehaviourManager", false},
    {8, 2, "Behaviour", true},
    {9, 18, "GameManager", true},
    {11, 6, "AudioManager", false},
    {12, 2, "ParticleAnimator", false},
    {13, 6, "InputManager", false},
    {15, 88, "EllipsoidParticleEmitter", false},
    {16, 2, "Filter", true},
    {17, 2, "Pipeline", false},
    {18, 0, "EditorExtension", false},
    {20, 8, "Camera", false},
    {21, 130, "Material", false},
    {23, 25, "MeshRenderer", false},
    {25, 2, "Renderer", true},
    {26, 25, "ParticleRenderer", false},
    {27, 130, "Texture", true},
    {28, 27, "Texture2D", false},
    {29, 3, "Scene", false},
    {30, 6, "RenderManager", false},
    {31, 3, "PipelineManager", false},
    {33, 2, "MeshFilter", false},
    {34, 3, "BaseBehaviourManager", true},
    {35, 34, "LateBehaviourManager", false},
    {43, 130, "Mesh", false},
    {45, 67, "Skybox", false},
    {46, 34, "FixedBehaviourManager", false},
    {47, 6, "QualitySettings", false},
    {48, 49, "Shader", false},
    {49, 130, "TextAsset", false},
    {52, 6, "NotificationManager", false},
    {54, 2, "Rigidbody", false},
    {55, 6, "PhysicsManager", false},
    {56, 2, "Collider", true},
    {57, 2, "Joint", true},
    {59, 57, "HingeJoint", false},
    {63, 34, "UpdateManager", false},
    {64, 56, "MeshCollider", false},
    {65, 56, "BoxCollider", false},
    {67, 8, "RenderLayer", true},
    {71, 6, "AnimationManager", false},
    {74, 130, "AnimationClip", false},
    {75, 8, "ConstantForce", false},
    {76, 2, "WorldParticleCollider", false},
    {78, 6, "TagManager", false},
    {81, 8, "AudioListener", false},
    {82, 8, "AudioSource", false},
    {83, 130, "AudioClip", false},
    {84, 27, "RenderTexture", false},
    {87, 88, "MeshParticleEmitter", false},
    {88, 2, "ParticleEmitter", true},
    {89, 28, "Cubemap", false},
    {92, 67, "GUILayer", false},
    {93, 28, "TextureRect", false},
    {94, 6, "ScriptMapper", false},
    {96, 25, "TrailRenderer", false},
    {98, 6, "DelayedCallManager", false},
    {102, 2, "TextMesh", false},
    {104, 3, "RenderSettings", false},
    {108, 8, "Light", false},
    {109, 49, "CGProgram", false},
    {110, 130, "BaseAnimationTrack", true},
    {111, 8, "Animation", false},
    {114, 8, "MonoBehaviour", false},
    {115, 49, "MonoScript", false},
    {116, 6, "MonoManager", false},
    {117, 28, "Texture3D", false},
    {118, 110, "NewAnimationTrack", false},
    {119, 8, "Projector", false},
    {120, 25, "LineRenderer", false},
    {121, 130, "Flare", false},
    {122, 8, "Halo", false},
    {123, 8, "LensFlare", false},
    {124, 67, "FlareLayer", false},
    {125, 67, "HaloLayer", false},
    {127, 3, "HaloManager", false},
    {128, 130, "Font", false},
    {129, 6, "PlayerSettings", false},
    {130, 18, "NamedObject", true},
    {131, 133, "GUITexture", false},
    {132, 133, "GUIText", false},
    {133, 8, "GUIElement", true},
    {134, 130, "PhysicMaterial", false},
    {135, 56, "SphereCollider", false},
    {136, 56, "CapsuleCollider", false},
    {137, 25, "SkinnedMeshRenderer", false},
    {138, 57, "FixedJoint", false},
    {140, 56, "RaycastCollider", false},
    {141, 6, "BuildSettings", false},
    {142, 130, "ResourceFile", false},
    {143, 56, "CharacterController", false},
    {144, 57, "CharacterJoint", false},
    {145, 57, "SpringJoint", false},
    {146, 56, "WheelCollider", false},
    {147, 6, "ResourceManager", false},
    {148, 8, "NetworkView", false},
    {149, 6, "NetworkManager", false},
    {152, 27, "MovieTexture", false},
    {153, 57, "ConfigurableJoint", false},
    {154, 56, "TerrainCollider", false},
    {155, 6, "MasterServerInterface", false},
    {156, 130, "TerrainData", false},
};

constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// Builds each name on first request and keeps it in a function-local static array, which exists
// from the first call on, whatever the order of static initialisers. For "Camera" the result is
// "P6Camera": the letter, the length of the name, then the name. The index must be below
// kClassCount, as it is not checked.
const char* PlaceholderTypeName(size_t index)
{
    // The same scheme as the compiler's name of a pointer to a global class.
    static std::string names[kClassCount];
    // An empty string marks a name not yet built. Each element is written once and the array never
    // moves, so pointers returned earlier stay valid.
    if (names[index].empty())
    {
        const std::string name = kClasses[index].name;
        names[index] = "P" + std::to_string(name.size()) + name;
    }
    return names[index].c_str();
}

// The registry's callback takes no arguments, so the row number is carried as a template parameter
// and each row gets a function of its own.
template <size_t I> void RegisterPlaceholder()
{
    const PlaceholderClass& c = kClasses[I];
    // The base is requested before the class itself because table order does not guarantee it: row
    // 0 needs class 18, whose row comes later.
    Object::RegisterBaseClassIfNeeded(c.baseClassID);
    // A row has no C++ type of its own here, so the size passed is that of Object.
    Object::DefineClassType(c.classID, c.baseClassID, c.name, PlaceholderTypeName(I), (int)sizeof(Object), nullptr,
                            c.isAbstract);
}

// The fold over the comma operator visits the rows from first to last and calls isDeclared once
// for each. A declared class yields void(), which does nothing but give both arms of the
// conditional the same type.
template <size_t... I> void DeclareAll(std::index_sequence<I...>, bool (*isDeclared)(int))
{
    ((isDeclared(kClasses[I].classID) ? void()
                                      : DeclareClassCallbacks(kClasses[I].classID, &RegisterPlaceholder<I>, nullptr,
                                                              nullptr)),
     ...);
}
} // namespace

// The caller gets a pointer to static storage, which it must not free, and the number of rows
// through count.
const PlaceholderClass* GetEngineClassTable(size_t& count)
{
    count = kClassCount;
    return kClasses;
}

// The predicate is called without a null check, so it must be a valid function. Its answer is
// taken at the time of this call, so classes with their own source should have declared themselves
// before it.
void DeclarePlaceholderClasses(bool (*isDeclared)(int classID))
{
    DeclareAll(std::make_index_sequence<kClassCount>(), isDeclared);
}
