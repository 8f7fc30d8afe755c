#pragma once
// The physics manager: the world-wide physics settings (gravity, bounce threshold, sleep
// velocities, maximum angular velocity, minimum penetration, solver iterations, the default
// physic material), the physics kit's SDK and its two scenes, the queues of what a step
// reports, and the fixed step itself.
//
// Two scenes exist side by side: the main scene, in which everything is simulated, queried
// and reported, and the inactive scene, never simulated, which parks the actors of rigid
// bodies whose game object is inactive.
//
// When the kit cannot be created the manager is inert: settings are kept and stored, and
// nothing physical happens (no scene exists, GetDynamicsScene answers null).
#include <set>
#include <vector>

#include "External/PhysicsKit/NxPhysicsTypes.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Dynamics/PhysicsReports.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Collider;
class PhysicMaterial;
class Rigidbody;

class PhysicsManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(PhysicsManager, GlobalGameManager, 55)
    DECLARE_OBJECT_SERIALIZE()
public:
    PhysicsManager();
    ~PhysicsManager() override;

    // The SDK, cooking and both scenes (class initialisation); the SDK and scenes released
    // (class clean-up).
    static void InitializeClass();
    static void CleanupClass();
    // The same start-up for an SDK of the given version; false (and "Couldn't load physics"
    // in the log) when the kit refuses it, and the physics world stays away.
    static bool CreatePhysicsWorld(UInt32 sdkVersion);

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;

    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    // The five settings that live in the kit's SDK parameters.
    float GetBounceThreshold() const;
    void SetBounceThreshold(float threshold);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float velocity);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float velocity);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);
    float GetMinPenetrationForPenalty() const;
    void SetMinPenetrationForPenalty(float penetration);
    // Kept within 1..100; given to rigid-body actors created afterwards.
    int GetSolverIterationCount() const { return m_SolverIterationCount; }
    void SetSolverIterationCount(int count);

    // Whether shapes of two layers (0..31) pass through each other. Layer 3 ignores itself
    // from the start; the table outlives a rebuilt scene.
    void IgnoreLayerCollision(int layer1, int layer2, bool ignore);
    bool GetIgnoreLayerCollision(int layer1, int layer2) const;

    SInt32 GetDefaultMaterialInstanceID() const { return m_DefaultMaterial.GetInstanceID(); }
    void SetDefaultMaterialInstanceID(SInt32 instanceID);
    // Material 0 of the main scene from the default material (0.6 / 0.6 / 0 without one).
    void ApplyDefaultMaterial();
    // Every physic material made while this manager stands registers itself here, by
    // instance ID; the manager is marked changed when the material is new to it. Nothing takes
    // a material out again, so the set also names materials that are gone.
    void RegisterMaterial(const PhysicMaterial& material);
    const std::set<SInt32>& GetRegisteredMaterials() const { return m_Materials; }
    // At a level switch after the old scene objects are gone: a main scene that holds
    // nothing any more is made anew (the inactive scene stays).
    void RecreateSceneIfEmpty();

    // The frame's physics, in the player step's order: before the first fixed step of a
    // frame, interpolated bodies go back to their simulated pose (without change messages);
    // each fixed step saves the poses interpolation starts from, simulates the main scene
    // by the fixed delta time and writes the simulated poses back to the transforms, parents
    // before children; once per frame after the fixed steps, bodies that ask for it are
    // shown interpolated or extrapolated to the frame's time.
    void ResetInterpolatedTransforms();
    void FixedUpdate();
    void Update();

    // Rigid bodies in the main scene, by transform depth (63 and deeper share the last list);
    // the most recently added first within a depth.
    enum
    {
        kDepthListCount = 64
    };
    void AddToDepthList(int depth, IntrusiveListNode& node);
    // Interpolation records, the most recently added first.
    void AddInterpolationRecord(IntrusiveListNode& node) { m_InterpolationList.PushFront(node); }
    // "OnTransformChanged" for the rigid bodies and colliders, switched off while the
    // manager writes poses to transforms (the poses come from them already).
    void SetTransformMessagesEnabled(bool enabled);

    // Queries of the main scene as the last step left it, static and moving shapes alike,
    // of the shapes whose layer is in the mask. The ray's direction is of unit length; a
    // distance above the largest float (infinity) counts as the largest float.
    bool RaycastTest(const Ray& ray, float distance, UInt32 layerMask) const;
    // The closest hit; false, and the hit as it was, when there is none.
    bool Raycast(const Ray& ray, float distance, RaycastHit& hit, UInt32 layerMask) const;
    // One hit per shape the ray meets, in the kit's order (not by distance). The list is
    // reused: the next call overwrites it.
    const std::vector<RaycastHit>& RaycastAll(const Ray& ray, float distance, UInt32 layerMask);
    bool CheckSphere(const Vector3f& center, float radius, UInt32 layerMask) const;
    bool CheckCapsule(const Vector3f& start, const Vector3f& end, float radius, UInt32 layerMask) const;
    // The colliders whose shapes overlap the sphere (not just their bounds); reused like
    // RaycastAll's list.
    const std::vector<Collider*>& OverlapSphere(const Vector3f& center, float radius, UInt32 layerMask);
    // Whether the current shapes of two colliders pass through each other; a shape built
    // anew collides again. Both colliders need a shape (an error is logged otherwise).
    void IgnoreCollision(Collider& collider1, Collider& collider2, bool ignore);

    // The queues from what the main scene's last step reported (the fixed step does this
    // right after the step).
    void ReadStepEvents();
    PhysicsReportQueues& GetReportQueues() { return m_Queues; }
    // Every non-abstract collider class and Rigidbody: whose transform-change handling the
    // fixed step switches off while it writes poses back.
    const std::vector<SInt32>& GetSuspendedClasses() const { return m_SuspendedClasses; }

private:
    float GetKitParameter(NxParameter parameter) const;
    void SetKitParameter(NxParameter parameter, float value);
    void ApplyLayerCollisionMatrix();
    // After a step: the queued reports as messages to the game objects concerned (triggers,
    // then contacts, then joint breaks, each in arrival order), and the queues emptied.
    void DispatchReports();

    Vector3f m_Gravity;
    PPtr<Object> m_DefaultMaterial;
    PhysicMaterial* m_CachedDefaultMaterial = nullptr;
    std::set<SInt32> m_Materials;
    SInt32 m_SolverIterationCount;
    PhysicsReportQueues m_Queues;
    std::vector<SInt32> m_SuspendedClasses;
    // Bit j of entry i: layers i and j pass through each other.
    UInt32 m_IgnoredLayers[32];
    // The kit parameters while there is no kit.
    float m_InertParameters[NX_PARAMS_NUM_VALUES];
    IntrusiveList m_DepthLists[kDepthListCount];
    IntrusiveList m_InterpolationList;
    // The bodies a pass writes to, gathered before it sends change messages: a receiver may
    // take a body out of its list or destroy it. Kept between passes so that a step does not
    // allocate.
    struct PassEntry
    {
        Rigidbody* body;
        SInt32 instanceID;
    };
    std::vector<PassEntry> m_PassBodies;
    UInt32 m_PassDestructionEpoch = 0;
    void GatherPassBodies(const IntrusiveList* lists, int count);
    // The bodies the last step left awake, from the kit's list, where no body is nested in
    // another (the order of depth then does not matter); false where it cannot be used.
    bool GatherAwakeBodies();
    Rigidbody* PassBody(size_t index) const;
    // Which suspended classes had their handler switched off.
    std::vector<char> m_SuspendedHandlers;
    bool m_HandlersSuspended = false;
    int m_TransformMessagesSuspended = 0;
    friend class TransformMessageSuspension;
    std::vector<RaycastHit> m_RaycastAllHits;
    std::vector<Collider*> m_OverlapColliders;
};

PhysicsManager* GetPhysicsManager();
// The kit's SDK and scenes; null before start-up, after clean-up, or when the kit could not
// be created.
NxPhysicsSDK* GetDynamicsSDK();
NxScene* GetDynamicsScene();
NxScene* GetInactiveDynamicsScene();
// Makes the main scene (and the inactive scene once per process) with the engine's set-up.
void CreatePhysicsScene();

// The error every physics operation reports for a position, rotation, velocity, force or
// torque that is not a finite number (the operation then does nothing).
void ReportNonFiniteParameter(const char* sourceFile, int line);

// The player loop's and the loader's physics entries, each a no-op without a manager: the
// pose write-back before the first fixed step, the fixed step, the interpolation of the
// frame, and the loader's calls.
void PhysicsResetInterpolatedTransforms();
void PhysicsFixedUpdate();
void PhysicsUpdate();
void PhysicsManagerAfterLoad();
void RecreatePhysicsSceneIfEmpty();
// The lens flares' question whether anything is in the way, and the particles' question what
// is hit first, through the physics manager.
bool PhysicsSceneRaycastTest(const Ray& ray, float distance, UInt32 layerMask);
bool PhysicsSceneRaycast(const Ray& ray, float distance, UInt32 layerMask, PhysicsQueryHit& hit);
