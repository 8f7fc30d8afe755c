#pragma once
// The interfaces through which the kit calls its user: memory, the output stream for errors,
// the trigger, contact and joint-break reports of a simulation step, query reports and the
// byte stream of cooked meshes. Reports are called only inside NxScene::fetchResults (or
// inside the query that takes them), on the thread that called it.
#include <cstddef>

#include "External/PhysicsKit/NxPhysicsTypes.h"

// Memory for the kit and the simulation under it, for as long as an SDK exists.
class NxUserAllocator
{
public:
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;

protected:
    virtual ~NxUserAllocator() = default;
};

class NxUserOutputStream
{
public:
    // An operation the kit refused or could not complete, with the kit's source position.
    virtual void reportError(NxErrorCode code, const char* message, const char* file, int line) = 0;
    // A broken internal expectation; the answer says whether to go on.
    virtual NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;

protected:
    virtual ~NxUserOutputStream() = default;
};

// Bytes of cooked meshes. Reads past the end leave the value as the stream's implementation
// decides; the kit checks what it reads.
class NxStream
{
public:
    virtual ~NxStream() = default;
    virtual UInt8 readByte() const = 0;
    virtual UInt16 readWord() const = 0;
    virtual UInt32 readDword() const = 0;
    virtual float readFloat() const = 0;
    virtual double readDouble() const = 0;
    virtual void readBuffer(void* buffer, UInt32 size) const = 0;

    virtual NxStream& storeByte(UInt8 b) = 0;
    virtual NxStream& storeWord(UInt16 w) = 0;
    virtual NxStream& storeDword(UInt32 d) = 0;
    virtual NxStream& storeFloat(float f) = 0;
    virtual NxStream& storeDouble(double f) = 0;
    virtual NxStream& storeBuffer(const void* buffer, UInt32 size) = 0;
};

// ---- Trigger report ----
class NxUserTriggerReport
{
public:
    // status is one of NX_TRIGGER_ON_ENTER, NX_TRIGGER_ON_LEAVE, NX_TRIGGER_ON_STAY.
    virtual void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) = 0;

protected:
    virtual ~NxUserTriggerReport() = default;
};

// ---- Contact report ----
// The contact points of a pair of actors, grouped by the pair of shapes that touch and, within
// a shape pair, by patches of points that share a normal. The normal points from the second
// actor's shape towards the first's.
struct NxContactStreamPoint
{
    Vector3f point;
    float separation;  // negative when the shapes overlap
    float normalForce; // of the last step
};

struct NxContactStreamPatch
{
    Vector3f normal;
    UInt32 firstPoint;
    UInt32 pointCount;
};

struct NxContactStreamShapePair
{
    NxShape* shapes[2];
    UInt32 firstPatch;
    UInt32 patchCount;
};

struct NxContactStream
{
    const NxContactStreamShapePair* pairs = nullptr;
    UInt32 pairCount = 0;
    const NxContactStreamPatch* patches = nullptr;
    const NxContactStreamPoint* points = nullptr;
};

// Walks a contact stream: goNextPair, then goNextPatch within it, then goNextPoint within
// the patch; each answers false when there is no further entry.
class NxContactStreamIterator
{
public:
    explicit NxContactStreamIterator(const NxContactStream& stream) : m_Stream(stream) {}

    bool goNextPair()
    {
        m_Pair = m_Pair == kNone ? 0 : m_Pair + 1;
        m_Patch = kNone;
        m_Point = kNone;
        return m_Pair < m_Stream.pairCount;
    }
    NxShape* getShape(UInt32 index) const { return m_Stream.pairs[m_Pair].shapes[index & 1]; }
    UInt32 getNumPatches() const { return m_Stream.pairs[m_Pair].patchCount; }
    bool goNextPatch()
    {
        const NxContactStreamShapePair& pair = m_Stream.pairs[m_Pair];
        m_Patch = m_Patch == kNone ? pair.firstPatch : m_Patch + 1;
        m_Point = kNone;
        return m_Patch < pair.firstPatch + pair.patchCount;
    }
    const Vector3f& getPatchNormal() const { return m_Stream.patches[m_Patch].normal; }
    UInt32 getNumPoints() const { return m_Stream.patches[m_Patch].pointCount; }
    bool goNextPoint()
    {
        const NxContactStreamPatch& patch = m_Stream.patches[m_Patch];
        m_Point = m_Point == kNone ? patch.firstPoint : m_Point + 1;
        return m_Point < patch.firstPoint + patch.pointCount;
    }
    const Vector3f& getPoint() const { return m_Stream.points[m_Point].point; }
    float getSeparation() const { return m_Stream.points[m_Point].separation; }
    float getPointNormalForce() const { return m_Stream.points[m_Point].normalForce; }

private:
    static constexpr UInt32 kNone = 0xFFFFFFFFu;
    NxContactStream m_Stream;
    UInt32 m_Pair = kNone;
    UInt32 m_Patch = kNone;
    UInt32 m_Point = kNone;
};

struct NxContactPair
{
    NxActor* actors[2] = {nullptr, nullptr};
    NxContactStream stream;
    // Summed over the pair's contacts in the last step; the force on the first actor.
    Vector3f sumNormalForce = Vector3f::zero;
    Vector3f sumFrictionForce = Vector3f::zero;
};

class NxUserContactReport
{
public:
    // events: NX_NOTIFY_ON_START_TOUCH, NX_NOTIFY_ON_END_TOUCH and NX_NOTIFY_ON_TOUCH bits.
    virtual void onContactNotify(NxContactPair& pair, UInt32 events) = 0;

protected:
    virtual ~NxUserContactReport() = default;
};

// ---- Joint breaks, waking and sleeping ----
class NxUserNotify
{
public:
    // A joint broke under breakingImpulse (the force or torque it exceeded). Answering true
    // lets the kit release the joint at once; the joint must not be used afterwards.
    virtual bool onJointBreak(float breakingImpulse, NxJoint& brokenJoint) = 0;
    virtual void onWake(NxActor** actors, UInt32 count) = 0;
    virtual void onSleep(NxActor** actors, UInt32 count) = 0;

protected:
    virtual ~NxUserNotify() = default;
};

// ---- Queries ----
class NxUserRaycastReport
{
public:
    // Answer true to go on with further hits.
    virtual bool onHit(const NxRaycastHit& hit) = 0;

protected:
    virtual ~NxUserRaycastReport() = default;
};

template <class T> class NxUserEntityReport
{
public:
    // A batch of results; answer true to go on.
    virtual bool onEvent(UInt32 count, T* entities) = 0;

protected:
    virtual ~NxUserEntityReport() = default;
};
