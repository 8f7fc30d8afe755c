// Character controllers: a kinematic capsule moved by collide-and-slide. A move runs three
// passes, as a walker does: up (the upward part of the motion, plus the step offset when the
// capsule also moves sideways), sideways (sliding along whatever it meets, which counts as a
// wall), and down (the downward part plus the step taken up, landing on the ground). A
// landing too steep for the slope limit undoes the step: the move is made again without it,
// and the capsule slides down steep ground.
#include <algorithm>
#include <cmath>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
// Creates capsule character controllers, moves them through a scene and reports what they touched.
// The manager pairs each controller with a kinematic actor and owns the controller until its
// release. A move reads the stored centre, runs it through Slide once per pass, then writes the
// result back and places the actor there. Slide records contacts in a shared touch list, which the
// move reads first to judge the landing and then, with the capsule in place, to call the hit
// callback. A controller detached from its scene ignores moves but must still be released through
// the manager.
class KitControllerManager;

namespace
{
// The gap the capsule keeps, beyond its skin, from what it stops against.
const float kContactGap = 0.002f;
// Motion shorter than this counts as none: it ends the slide loop, and keeps a purely vertical
// move from taking a step.
const float kSmallestMotion = 1e-6f;
// Bounds the work in a corner, where each slide can run into the other wall; motion left after the
// last round is dropped.
const int kMaxSlideIterations = 8;
} // namespace

static bool FinitePosition(const NxExtendedVec3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Holds the capsule's centre as its own state, which the actor follows. The scene and actor
// pointers are borrowed and become null on Detach.
class KitController final : public NxCapsuleController
{
public:
    KitController(KitControllerManager& manager, KitScene& scene, KitActor& actor, const NxCapsuleControllerDesc& desc)
        : m_Manager(manager), m_Scene(&scene), m_Actor(&actor), m_Position(desc.position),
          m_Filtered(desc.position), m_Radius(desc.radius), m_Height(desc.height), m_SlopeLimit(desc.slopeLimit),
          m_SkinWidth(desc.skinWidth), m_StepOffset(desc.stepOffset), m_Callback(desc.callback)
    {
        userData = desc.userData;
        RebuildSweepShape();
        scene.AddController(this);
    }
    ~KitController() override { delete m_SweepShape; }

    void move(const Vector3f& disp, UInt32 activeGroups, float minDist, UInt32& collisionFlags, float sharpness,
              const void* groupsMask) override;
    // Teleports without a sweep, so no touch is reported. The filtered position stays behind until
    // the manager's next updateControllers.
    bool setPosition(const NxExtendedVec3& position) override
    {
        if (!FinitePosition(position))
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxController::setPosition: not a finite position");
            return false;
        }
        m_Position = position;
        PlaceActor();
        return true;
    }
    NxExtendedVec3 getPosition() const override { return m_Position; }
    NxExtendedVec3 getFilteredPosition() const override { return m_Filtered; }
    NxActor* getActor() const override { return m_Actor; }
    void setStepOffset(float offset) override
    {
        if (!FiniteNonNegative(offset))
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxController::setStepOffset: must be finite, not negative");
            return;
        }
        m_StepOffset = offset;
    }
    void setCollision(bool enabled) override
    {
        m_Collision = enabled;
        if (m_Actor == nullptr)
            return;
        if (enabled)
            m_Actor->clearActorFlag(NX_AF_DISABLE_COLLISION);
        else
            m_Actor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    }
    bool getCollision() const override { return m_Collision; }
    void reportSceneChanged() override {}
    bool pushShape(NxShape& shape, const Vector3f& point, const Vector3f& dir, float speed) override;

    bool setRadius(float radius) override
    {
        if (!FinitePositive(radius))
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxCapsuleController::setRadius: must be finite and positive");
            return false;
        }
        m_Radius = radius;
        Resize();
        return true;
    }
    float getRadius() const override { return m_Radius; }
    bool setHeight(float height) override
    {
        if (!FinitePositive(height))
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxCapsuleController::setHeight: must be finite and positive");
            return false;
        }
        m_Height = height;
        Resize();
        return true;
    }
    float getHeight() const override { return m_Height; }

    // ---- Inside the kit ----
    KitScene* Scene() const { return m_Scene; }
    // Drops the borrowed pointers and releases nothing. Afterwards move returns early and
    // releaseController skips the scene.
    void Detach()
    {
        m_Scene = nullptr;
        m_Actor = nullptr;
    }
    void Filter() { m_Filtered = m_Position; }

private:
    enum Pass
    {
        kUpPass,
        kSidePass,
        kDownPass
    };
    // One contacted shape, kept until the sweeps are over. The normal goes into the hit report,
    // while surface serves the slope test.
    struct Touch
    {
        NxShape* shape;
        btVector3 point;
        btVector3 normal;
        // The surface under the contact (a step's top where the capsule meets its edge).
        btVector3 surface;
        Pass pass;
    };

    // The skin is added to the radius alone: Bullet's capsule height is the distance between the
    // cap centres, so a larger radius pads the ends as well as the sides.
    void RebuildSweepShape()
    {
        delete m_SweepShape;
        m_SweepShape = new btCapsuleShape(m_Radius + m_SkinWidth, m_Height);
    }
    // The centre stays put, so raising the height from 1 to 2 puts the feet 0.5 lower. The actor's
    // capsule gets the bare radius, without the skin.
    void Resize()
    {
        RebuildSweepShape();
        if (m_Actor != nullptr && m_Actor->getNbShapes() > 0)
            if (NxCapsuleShape* capsule = m_Actor->getShapes()[0]->isCapsule())
                capsule->setDimensions(m_Radius, m_Height);
    }
    void PlaceActor()
    {
        if (m_Actor != nullptr)
            m_Actor->setGlobalPosition(Vector3f((float)m_Position.x, (float)m_Position.y, (float)m_Position.z));
    }
    // Moves p by motion, sliding along what it meets; the flag of the pass for any touch.
    UInt32 Slide(btVector3& p, btVector3 motion, Pass pass, UInt32 groups);
    void Note(const NxSweepQueryHit& hit, const btVector3& surface, Pass pass);
    btVector3 SurfaceNormal(const btVector3& center, const NxSweepQueryHit& hit, UInt32 groups) const;
    // The controller whose actor carries the shape, if any.
    KitController* ControllerOf(const NxShape& shape) const;

    KitControllerManager& m_Manager;
    KitScene* m_Scene;
    KitActor* m_Actor;
    NxExtendedVec3 m_Position;
    NxExtendedVec3 m_Filtered;
    float m_Radius;
    float m_Height;
    // Smallest y of a surface normal that counts as ground, so a cosine: 0.707 allows slopes up to
    // about 45 degrees.
    float m_SlopeLimit;
    float m_SkinWidth;
    float m_StepOffset;
    NxUserControllerHitReport* m_Callback;
    bool m_Collision = true;
    btCapsuleShape* m_SweepShape = nullptr;
    // The shapes touched by the move under way, each once.
    std::vector<Touch> m_Touches;
};

class KitControllerManager final : public NxControllerManager
{
public:
    ~KitControllerManager() override { purgeControllers(); }
    NxController* createController(NxScene* scene, const NxControllerDesc& desc) override;
    void releaseController(NxController& controller) override;
    UInt32 getNbControllers() const override { return (UInt32)m_Controllers.size(); }
    void purgeControllers() override
    {
        // Each release erases its entry from the list, which is what ends this loop.
        while (!m_Controllers.empty())
            releaseController(*m_Controllers.back());
    }
    void updateControllers() override
    {
        for (KitController* controller : m_Controllers)
            controller->Filter();
    }
    const std::vector<KitController*>& Controllers() const { return m_Controllers; }

private:
    std::vector<KitController*> m_Controllers;
};

KitController* KitController::ControllerOf(const NxShape& shape) const
{
    const NxActor* actor = &shape.getActor();
    for (KitController* controller : m_Manager.Controllers())
        if (controller->m_Actor == actor)
            return controller;
    return nullptr;
}

// Keeps entries in order of first contact. A shape met as a wall and later landed on becomes a
// down-pass touch, which the landing test in move depends on.
void KitController::Note(const NxSweepQueryHit& hit, const btVector3& surface, Pass pass)
{
    for (Touch& touch : m_Touches)
        if (touch.shape == hit.hitShape)
        {
            // The landing is what the down pass found last.
            if (pass == kDownPass)
                touch = Touch{hit.hitShape, ToBt(hit.point), ToBt(hit.normal), surface, pass};
            return;
        }
    m_Touches.push_back(Touch{hit.hitShape, ToBt(hit.point), ToBt(hit.normal), surface, pass});
}

// When the round bottom rests on the edge of a step, the sweep's normal leans and would pass for a
// steep slope. The ray finds the flat top instead, with a normal y of 1. It runs from 0.05 above
// the contact to 0.05 below; if it meets nothing, the sweep's normal stands.
btVector3 KitController::SurfaceNormal(const btVector3& center, const NxSweepQueryHit& hit, UInt32 groups) const
{
    // A short ray down just beyond the contact, away from the capsule's axis.
    const btVector3 point = ToBt(hit.point);
    btVector3 outward = point - center;
    outward.setY(0.0f);
    if (!outward.fuzzyZero())
        outward.normalize();
    const btVector3 from = point + outward * 0.01f + btVector3(0.0f, 0.05f, 0.0f);
    NxRaycastHit ray;
    if (RaySolidClosest(*m_Scene, from, from - btVector3(0.0f, 0.1f, 0.0f), groups, m_Actor, ray))
        return ToBt(ray.worldNormal);
    return ToBt(hit.normal);
}

// Each round sweeps the remaining motion, advances to just short of the contact and turns the rest
// along the surface. p is changed in place, and the caller clears m_Touches beforehand.
UInt32 KitController::Slide(btVector3& p, btVector3 motion, Pass pass, UInt32 groups)
{
    UInt32 flags = 0;
    for (int i = 0; i < kMaxSlideIterations && motion.length() > kSmallestMotion; i++)
    {
        NxSweepQueryHit hit;
        const btTransform from(btQuaternion::getIdentity(), p);
        if (!SweepSolidClosest(*m_Scene, *m_SweepShape, from, motion, groups, m_Actor, hit))
        {
            p += motion;
            break;
        }
        const btVector3 surface = pass == kDownPass ? SurfaceNormal(p, hit, groups) : ToBt(hit.normal);
        Note(hit, surface, pass);
        flags |= pass == kUpPass ? NXCC_COLLISION_UP : pass == kSidePass ? NXCC_COLLISION_SIDES : NXCC_COLLISION_DOWN;
        const float length = motion.length();
        const btVector3 direction = motion / length;
        btVector3 normal = ToBt(hit.normal);
        // Stop short of the contact by the gap, measured across the surface.
        const float facing = std::max(-direction.dot(normal), 0.05f);
        // A slanted approach has to stop earlier to keep the same gap: at facing 0.5 it holds back
        // 0.004, not 0.002. The floor of 0.05 on facing caps this at 0.04 for grazing contacts,
        // and the outer max keeps a very near contact from moving the capsule backwards.
        const float travelled = std::max(0.0f, hit.t * length - kContactGap / facing);
        p += direction * travelled;
        btVector3 rest = direction * (length - travelled);

        if (pass == kSidePass)
        {
            // Sideways, everything is a wall: steps and slopes are climbed by the step up.
            normal.setY(0.0f);
        }
        else if (pass == kDownPass)
        {
            // Ground the capsule can stand on ends the fall; steeper ground lets it slide.
            if (surface.y() >= m_SlopeLimit)
                break;
        }
        else
            break;
        // In the side pass a floor or ceiling normal has lost its only component by now, so there
        // is no wall to slide along.
        if (normal.fuzzyZero())
            break;
        normal.normalize();
        // Only the part heading into the surface is removed. A rest of (1, 0, 0) against the
        // normal (-0.707, 0, 0.707) has into = -0.707 and becomes (0.5, 0, 0.5).
        const float into = rest.dot(normal);
        if (into < 0.0f)
            rest -= normal * into;
        motion = rest;
    }
    return flags;
}

void KitController::move(const Vector3f& disp, UInt32 activeGroups, float minDist, UInt32& collisionFlags, float,
                         const void*)
{
    // Cleared before any check, so a move that is refused or too short reports no collision.
    collisionFlags = 0;
    if (!KIT_FINITE(disp, "NxController::move") || !KIT_FINITE(minDist, "NxController::move"))
        return;
    const float length = Magnitude(disp);
    if (m_Scene == nullptr || length < minDist)
        return;

    btVector3 p((float)m_Position.x, (float)m_Position.y, (float)m_Position.z);
    if (!m_Collision)
    {
        p += ToBt(disp);
        m_Position = NxExtendedVec3(p.x(), p.y(), p.z());
        PlaceActor();
        return;
    }

    m_Touches.clear();
    const btVector3 side(disp.x, 0.0f, disp.z);
    // Up and down come from the same disp.y, so at most one of them is above zero.
    const float up = std::max(disp.y, 0.0f);
    const float down = std::max(-disp.y, 0.0f);
    const bool stepping = side.length() > kSmallestMotion && m_StepOffset > 0.0f;
    const btVector3 start = p;

    // Up, with the step offset when moving sideways; only as far as the ceiling allows.
    float step = stepping ? m_StepOffset : 0.0f;
    UInt32 flags = 0;
    if (up + step > 0.0f)
    {
        const float before = p.y();
        flags |= Slide(p, btVector3(0.0f, up + step, 0.0f), kUpPass, activeGroups);
        // Only the height gained beyond up is given back later. With an offset of 0.3 under a
        // ceiling that allows 0.1, step becomes 0.1; otherwise the down pass could carry the
        // capsule 0.2 below its start.
        step = std::min(step, std::max(0.0f, p.y() - before - up));
    }
    flags |= Slide(p, side, kSidePass, activeGroups);
    if (down + step > 0.0f)
    {
        UInt32 downFlags = Slide(p, btVector3(0.0f, -(down + step), 0.0f), kDownPass, activeGroups);
        // Landed, after stepping up, on ground too steep to stand on or higher than a step:
        // take the move again without the step.
        const float feet = start.y() - (0.5f * m_Height + m_Radius + m_SkinWidth);
        // With height 1, radius 0.4 and skin 0.1 the feet are 1.0 below the centre, and at an
        // offset of 0.3 a contact more than 0.3 above them refuses the step. The height test is
        // needed because the round bottom can touch an edge higher than its own lowest point.
        bool refused = false;
        for (const Touch& touch : m_Touches)
            if (touch.pass == kDownPass)
                refused = refused || touch.surface.y() < m_SlopeLimit || touch.point.y() > feet + up + m_StepOffset;
        if (stepping && refused && step > 0.0f)
        {
            // Position, touches and flags all go back, or contacts met only at the raised height
            // would still be reported.
            p = start;
            m_Touches.clear();
            flags = 0;
            if (up > 0.0f)
                flags |= Slide(p, btVector3(0.0f, up, 0.0f), kUpPass, activeGroups);
            flags |= Slide(p, side, kSidePass, activeGroups);
            downFlags = down > 0.0f ? Slide(p, btVector3(0.0f, -down, 0.0f), kDownPass, activeGroups) : 0u;
        }
        flags |= downFlags;
    }

    m_Position = NxExtendedVec3(p.x(), p.y(), p.z());
    PlaceActor();
    collisionFlags = flags;

    if (m_Callback == nullptr)
        return;
    // Each touched shape once, now that the capsule is at rest. The touches are copied: a
    // report may move this controller again.
    const std::vector<Touch> touches = m_Touches;
    const Vector3f direction = length > 0.0f ? disp / length : Vector3f::zero;
    for (const Touch& touch : touches)
    {
        // Another controller gets its own kind of report and is not pushed from here.
        if (KitController* other = ControllerOf(*touch.shape))
        {
            NxControllersHit hit;
            hit.controller = this;
            hit.other = other;
            m_Callback->onControllerHit(hit);
            continue;
        }
        NxControllerShapeHit hit;
        hit.controller = this;
        hit.shape = touch.shape;
        hit.worldPos = NxExtendedVec3(touch.point.x(), touch.point.y(), touch.point.z());
        hit.worldNormal = FromBt(touch.normal);
        hit.dir = direction;
        hit.length = length;
        // The push asks for the speed of this move: 0.05 covered in a step of 0.02 gives 2.5. The
        // scene is tested again because a report may have detached the controller.
        if (m_Callback->onShapeHit(hit) == NX_ACTION_PUSH && m_Scene != nullptr)
            pushShape(*touch.shape, FromBt(touch.point), direction, length / m_Scene->StepLength());
    }
}

// Returns false for an actor that is not moving in the kit's sense or for input that is not
// finite. An actor already fast enough gives true without an impulse, so repeated pushes do not
// keep speeding it up.
bool KitController::pushShape(NxShape& shape, const Vector3f& point, const Vector3f& dir, float speed)
{
    KitActor& actor = KitActor::From(shape.getActor());
    if (!actor.IsMoving() || !KIT_FINITE(point, "NxController::pushShape") || !KIT_FINITE(dir, "NxController::pushShape") ||
        !KIT_FINITE(speed, "NxController::pushShape"))
        return false;
    const float along = actor.getPointVelocity(point).x * dir.x + actor.getPointVelocity(point).y * dir.y +
                        actor.getPointVelocity(point).z * dir.z;
    const float missing = speed - along;
    if (!(missing > 0.0f))
        return true;
    // At speed 3, an actor of mass 10 already doing 1 along dir lacks 2 and gets an impulse of 20.
    // This holds for a dir of unit length, which is what move passes.
    actor.addForceAtPos(dir * (missing * actor.getMass()), point, NX_IMPULSE, true);
    return true;
}

// The actor is made first, so a failure there leaves no controller behind.
NxController* KitControllerManager::createController(NxScene* scene, const NxControllerDesc& desc)
{
    if (scene == nullptr || desc.getType() != NX_CONTROLLER_CAPSULE || !desc.isValid())
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxControllerManager::createController: controller descriptor invalid");
        return nullptr;
    }
    const NxCapsuleControllerDesc& capsule = static_cast<const NxCapsuleControllerDesc&>(desc);
    NxBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    body.flags |= NX_BF_KINEMATIC;
    NxCapsuleShapeDesc shape;
    shape.radius = capsule.radius;
    shape.height = capsule.height;
    NxActorDesc actorDesc;
    actorDesc.body = &body;
    actorDesc.shapes.push_back(&shape);
    actorDesc.globalPose.t =
        Vector3f((float)capsule.position.x, (float)capsule.position.y, (float)capsule.position.z);
    NxActor* actor = scene->createActor(actorDesc);
    if (actor == nullptr)
        return nullptr;
    KitController* controller = new KitController(*this, KitScene::From(*scene), KitActor::From(*actor), capsule);
    m_Controllers.push_back(controller);
    return controller;
}

// The address is looked up before the controller is used. Deletion comes last, since the steps
// before it still read the controller's scene and actor.
void KitControllerManager::releaseController(NxController& nxController)
{
    KitController& controller = static_cast<KitController&>(nxController);
    auto it = std::find(m_Controllers.begin(), m_Controllers.end(), &controller);
    if (it == m_Controllers.end())
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxControllerManager::releaseController: not a controller of this manager");
        return;
    }
    m_Controllers.erase(it);
    if (KitScene* scene = controller.Scene())
    {
        scene->RemoveController(&controller);
        if (NxActor* actor = controller.getActor())
            scene->releaseActor(*actor);
    }
    delete &controller;
}

// The controller stays in its manager's list. It leaves the scene first, because Detach clears the
// pointer that Scene returns.
void DetachController(KitController& controller)
{
    if (KitScene* scene = controller.Scene())
        scene->RemoveController(&controller);
    controller.Detach();
}

void KitScene::RemoveController(KitController* controller)
{
    m_Controllers.erase(std::remove(m_Controllers.begin(), m_Controllers.end(), controller), m_Controllers.end());
}
} // namespace physkit

// Only Y may be up, because move splits its motion into x/z and y, and the slope test reads the
// normal's y.
bool NxControllerDesc::isValid() const
{
    return physkit::FinitePosition(position) && upDirection == NX_Y && std::isfinite(slopeLimit) &&
           physkit::FiniteNonNegative(skinWidth) && physkit::FiniteNonNegative(stepOffset);
}

// A height of 0 passes and leaves a sphere; the radius must be above zero.
bool NxCapsuleControllerDesc::isValid() const
{
    return physkit::FinitePositive(radius) && physkit::FiniteNonNegative(height) && NxControllerDesc::isValid();
}

NxControllerManager* NxCreateControllerManager(NxUserAllocator*)
{
    return new physkit::KitControllerManager();
}

// The destructor releases the controllers still held, so their scenes must still exist or have
// detached them by then.
void NxReleaseControllerManager(NxControllerManager* manager)
{
    delete static_cast<physkit::KitControllerManager*>(manager);
}
