#pragma once
// The root of every engine object: class registry, instance IDs, the live-object map
// and the two reference forms (PPtr and LazyObjectRef).
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

// Hide flags of an object the engine makes for its own use at run time: hidden and never saved.
constexpr int kHideAndDontSave = 13;

class Object;

// Transfer functors (defined by the serialization code). Every class has one transfer
// entry per functor.
class ProxyTransfer;
class SafeBinaryRead;
class BinaryWriteTransfer;
class SwappedBinaryReadTransfer;
class BinaryReadTransfer;
class PPtrRemapTransfer;

typedef Object* (*ClassFactory)();
typedef void (*ClassCallback)();

struct ClassTypeInfo
{
    ClassTypeInfo* base;
    ClassFactory factory;
    SInt32 classID;
    std::string className;
    const char* typeName;
    SInt32 size;
    bool isAbstract;
};

struct ClassCallbacks
{
    ClassCallback registerCallback;
    ClassCallback initializeCallback;
    ClassCallback cleanupCallback;
};

// Stores a class's callbacks from a static initialiser.
void DeclareClassCallbacks(int classID, ClassCallback registerCallback, ClassCallback initializeCallback,
                           ClassCallback cleanupCallback);

// Calls into the persistent manager, which the composition root installs. Until then every call
// answers "no such object in any file".
#define ZORVA_OBJECT_PERSISTENCE_HOOKS(ENTRY)                                             \
    ENTRY(Object*, loadObjectByInstanceID, (SInt32 instanceID))                           \
    ENTRY(bool, canLoadObject, (SInt32 instanceID))                                       \
    ENTRY(void, detachObjectFromFile, (SInt32 instanceID, int mode))                      \
    ENTRY(void, fileRefToInstanceID, (SInt32 fileID, SInt32 pathID, SInt32& instanceID))  \
    ENTRY(bool, instanceIDToFileRef, (SInt32 instanceID, SInt32& fileID, SInt32& pathID))

struct ObjectPersistenceHooks
{
    ZORVA_OBJECT_PERSISTENCE_HOOKS(ZORVA_SEAM_FIELD)
};
const ObjectPersistenceHooks& GetObjectPersistenceHooks();
ObjectPersistenceHooks GetDefaultObjectPersistenceHooks();
ZORVA_SEAM_DECLARE(ObjectPersistenceHooks)

class Object
{
public:
    enum
    {
        kClassID = 0
    };
    static int GetClassIDStatic() { return 0; }
    static const char* GetClassStringStatic() { return "Object"; }
    static const char* GetPPtrTypeString() { return "PPtr<Object>"; }

    Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    virtual void OnAfterLoad(int mode);
    virtual void ValidateAfterLoad();
    virtual void ResetToDefaults();
    virtual const std::string& GetName() const;
    virtual void SetName(const std::string& name);
    virtual void ResetAfterDataCopy();
    virtual int GetClassID() const { return 0; }
    virtual void SetHideFlags(int flags);
    virtual bool NeedsInstanceTypeTree() const;
    virtual void TransferFields(ProxyTransfer& transfer);
    virtual void TransferFields(SafeBinaryRead& transfer);
    virtual void TransferFields(BinaryWriteTransfer& transfer);
    virtual void TransferFields(SwappedBinaryReadTransfer& transfer);
    virtual void TransferFields(BinaryReadTransfer& transfer);
    virtual void TransferFields(PPtrRemapTransfer& transfer);

    // Object has no serialized fields; derived bodies start with Super::Transfer.
    template <class TransferFunction> void Transfer(TransferFunction&) {}

    SInt32 GetInstanceID() const { return m_InstanceID; }

    enum
    {
        kDirtyBits = 0x3,
        kLoadedDirtyBit = 0x2,
        kPersistentBit = 0x4,
        kHideFlagsShift = 3,
        kHideFlagsMask = 0x78,
        kDontUnloadHideFlag = 4,
        // Set by UnpersistAndDeleteObject for the rest of the object's life: the scripts its
        // destruction runs (OnDisable, OnDestroy) may ask to destroy it again, which does nothing.
        kBeingDeletedBit = 0x80,
    };
    void SetDirty() { m_Flags |= kDirtyBits; }
    bool IsDirty() const { return (m_Flags & kDirtyBits) != 0; }
    void ClearLoadedDirtyBit() { m_Flags &= (UInt8)~kLoadedDirtyBit; }
    void SetLoadedDirtyBit() { m_Flags |= kLoadedDirtyBit; }
    bool IsPersistent() const { return (m_Flags & kPersistentBit) != 0; }
    void SetPersistent(bool persistent)
    {
        m_Flags = persistent ? (UInt8)(m_Flags | kPersistentBit) : (UInt8)(m_Flags & ~kPersistentBit);
    }
    int GetHideFlags() const { return (m_Flags & kHideFlagsMask) >> kHideFlagsShift; }
    UInt8 GetFlagsByte() const { return m_Flags; }

    bool IsDerivedFrom(int classID) const { return IsDerivedFromClassID(GetClassID(), classID); }
    template <class T> bool IsDerivedFrom() const { return IsDerivedFromClassID(GetClassID(), T::kClassID); }

    // Registry.
    static void DefineClassType(int classID, int baseClassID, const std::string& className, const char* typeName,
                                int size, ClassFactory factory, bool isAbstract);
    static void RegisterClass();
    // Registers a base class through its declared register callback when it is not registered yet.
    static void RegisterBaseClassIfNeeded(int baseClassID);
    static void RegisterAllClasses();
    static void InitializeAllClasses();
    static void CleanupAllClasses();
    static ClassTypeInfo* FindClassTypeInfo(int classID);
    static int FindBaseClassID(int classID);
    static const std::string& LookupClassName(int classID);
    const std::string& GetOwnClassName() const { return LookupClassName(GetClassID()); }
    static int LookupClassIDByName(const char* name);
    static int LookupClassIDByNameString(const std::string& name);
    static int LookupClassIDByTypeName(const char* typeName);
    static bool IsDerivedFromClassID(int derivedClassID, int baseClassID)
    {
        const unsigned count = (unsigned)s_ClassCount;
        if ((unsigned)derivedClassID >= count || (unsigned)baseClassID >= count)
            return false;
        const size_t bit = (size_t)baseClassID + (size_t)derivedClassID * count;
        return (s_DerivationTable[bit >> 5] >> (bit & 31)) & 1u;
    }
    static void FindDerivedClassIDs(int classID, std::vector<SInt32>& result, bool onlyNonAbstract);
    static int GetClassCount() { return s_ClassCount; }
    static Object* CreateInstanceOfClass(int classID, SInt32 instanceID = 0);

    static int FindAllDerivedObjects(int classID, std::vector<SInt32>* result);
    static int FindAllDerivedObjectPointers(int classID, std::vector<Object*>* result);

private:
    SInt32 m_InstanceID;
    UInt8 m_Flags;

    friend void UnpersistAndDeleteObject(Object* object);

    static int s_ClassCount;
    static std::vector<UInt32> s_DerivationTable;
};

const std::string& EmptyString();

// Counts every change that can decide whether a behaviour takes its per-frame call (objects
// destroyed, game objects activated or deactivated, components moved, behaviours enabled,
// bound or started). Whoever keeps that decision per member keeps it only while this stands.
// Read inline: the checks of a script's calls into the engine read them on every call.
extern UInt32 gSceneStateEpoch;
extern UInt32 gObjectDestructionEpoch;
inline void NoteSceneStateChanged()
{
    gSceneStateEpoch++;
}
inline UInt32 GetSceneStateEpoch()
{
    return gSceneStateEpoch;
}
// Where the count lives, for a walk in managed code that reads it there between its calls.
const UInt32* GetSceneStateEpochAddress();
// Changes with every object destroyed; never 0. A pointer confirmed live in one epoch is
// live for as long as the epoch holds.
inline UInt32 GetObjectDestructionEpoch()
{
    return gObjectDestructionEpoch;
}

inline Object* InstanceIDToObject(SInt32 instanceID)
{
    return GetInstanceIDMap().Find(instanceID);
}

// Whether an object that was live before a call that may run scripts still is after it: a
// script may destroy anything, its caller's own object included. Looked up by instance ID
// (never handed out again), not read through the pointer; nothing destroyed meanwhile answers
// at once.
class ObjectWatch
{
public:
    explicit ObjectWatch(const Object& object);
    bool IsLive() const;
    // The object while it lives, else null.
    Object* Get() const { return IsLive() ? const_cast<Object*>(m_Object) : nullptr; }

private:
    const Object* m_Object;
    SInt32 m_InstanceID;
    UInt32 m_Epoch;
};

inline ObjectWatch::ObjectWatch(const Object& object)
    : m_Object(&object), m_InstanceID(object.GetInstanceID()), m_Epoch(GetObjectDestructionEpoch())
{
}

inline bool ObjectWatch::IsLive() const
{
    return m_Epoch == GetObjectDestructionEpoch() || InstanceIDToObject(m_InstanceID) == m_Object;
}

Object* LoadObjectForInstanceID(SInt32 instanceID);
bool IsObjectAvailable(SInt32 instanceID);
void FileAndPathIDToInstanceID(SInt32 fileID, SInt32 pathID, SInt32& instanceID);
bool InstanceIDToFileAndPathID(SInt32 instanceID, SInt32& fileID, SInt32& pathID);
// The one way objects are destroyed: detach from the data file, then delete.
void UnpersistAndDeleteObject(Object* object);

// Checked downcast: null when the object is not of class T or derived from it.
template <class T> inline T* dynamic_object_cast(Object* object)
{
    if (object != nullptr && Object::IsDerivedFromClassID(object->GetClassID(), T::kClassID))
        return static_cast<T*>(object);
    return nullptr;
}

// Resolves an instance ID, loading the object from its file when it is not in memory.
inline Object* ResolveInstanceID(SInt32 instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    if (object != nullptr)
        return object;
    return LoadObjectForInstanceID(instanceID);
}

// Typed reference held as an instance ID.
template <class T> class PPtr
{
public:
    PPtr() : m_InstanceID(0) {}
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}
    explicit PPtr(SInt32 instanceID, int) : m_InstanceID(instanceID) {}

    SInt32 GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(SInt32 instanceID) { m_InstanceID = instanceID; }
    bool IsNull() const { return Resolve() == nullptr; }

    T* Resolve() const { return dynamic_object_cast<T>(ResolveInstanceID(m_InstanceID)); }
    operator T*() const { return Resolve(); }
    T* operator->() const { return Resolve(); }
    T& operator*() const { return *Resolve(); }

    bool operator==(const PPtr& other) const { return m_InstanceID == other.m_InstanceID; }
    bool operator!=(const PPtr& other) const { return m_InstanceID != other.m_InstanceID; }
    bool operator<(const PPtr& other) const { return m_InstanceID < other.m_InstanceID; }

    static const char* GetTypeString() { return T::GetPPtrTypeString(); }

    // The serialized form lives with the transfer functors.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

private:
    SInt32 m_InstanceID;
};

// One machine word: an Object pointer (bit 0 clear, 0 = none) or an even instance ID
// with bit 0 set, sign-extended so that negative IDs survive on 64-bit machines. The first
// resolution stores the pointer (or null) back into the word.
class LazyObjectRef
{
public:
    LazyObjectRef() : m_Word(0) {}
    explicit LazyObjectRef(Object* object) : m_Word(reinterpret_cast<uintptr_t>(object)) {}

    static LazyObjectRef FromInstanceID(SInt32 instanceID)
    {
        LazyObjectRef ref;
        ref.SetInstanceID(instanceID);
        return ref;
    }

    void SetInstanceID(SInt32 instanceID) { m_Word = static_cast<uintptr_t>(static_cast<intptr_t>(instanceID)) | 1u; }
    void SetObject(Object* object) { m_Word = reinterpret_cast<uintptr_t>(object); }
    LazyObjectRef& operator=(Object* object)
    {
        SetObject(object);
        return *this;
    }

    bool IsResolved() const { return (m_Word & 1u) == 0; }
    uintptr_t GetRawWord() const { return m_Word; }

    SInt32 GetInstanceID() const
    {
        if ((m_Word & 1u) != 0 || m_Word == 0)
            return static_cast<SInt32>(static_cast<intptr_t>(m_Word & ~static_cast<uintptr_t>(1)));
        return reinterpret_cast<Object*>(m_Word)->GetInstanceID();
    }

    Object* Resolve() const
    {
        if ((m_Word & 1u) == 0)
            return reinterpret_cast<Object*>(m_Word);
        return ResolveSlow();
    }
    template <class T> T* ResolveAs() const { return static_cast<T*>(Resolve()); }

private:
    Object* ResolveSlow() const;
    mutable uintptr_t m_Word;
};

static_assert(sizeof(LazyObjectRef) == sizeof(void*), "LazyObjectRef is one word");
