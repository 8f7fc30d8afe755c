/*
 * Keeps the class registry and gives objects their identity, from construction to destruction.
 * Static initialisers store callbacks by class ID; RegisterAllClasses runs the register callbacks,
 * then flattens the base links into a bit table that answers derivation tests.
 * CreateInstanceOfClass goes through a class's factory, and the Object constructor takes an
 * instance ID and enters the object in the live-object map. References resolve through that map
 * first and through the persistence hooks second. Derivation tests, and so the typed searches and
 * casts built on them, fail until RegisterAllClasses has run.
 */
#include "Runtime/BaseClasses/BaseObject.h"

#include <map>
#include <typeinfo>

#include "Runtime/BaseClasses/ClassPlaceholders.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
// Static initialisers run in no fixed order, so the callback table is created on
// first use and never depends on being constructed first.
std::vector<ClassCallbacks>*& CallbackTable()
{
    static std::vector<ClassCallbacks>* table = nullptr;
    return table;
}

// Base pointers and the results of FindClassTypeInfo point into the classes map. They stay valid
// as classes are added because map nodes do not move; a vector here would break them.
struct Registry
{
    std::map<int, ClassTypeInfo> classes;
    std::map<std::string, int> byName;
    std::map<std::string, int> byTypeName;
};

Registry& GetRegistry()
{
    // Never deleted, so class lookups still work while static destructors run.
    static Registry* registry = new Registry();
    return *registry;
}

// Runtime IDs count down by two from here. The pending ID passes a chosen ID from
// CreateInstanceOfClass to the Object constructor, since factories take no arguments; 0 means none
// is waiting.
SInt32 gLowestRuntimeInstanceID = 0;
SInt32 gPendingInstanceID = 0;

void NoFileRef(SInt32, SInt32, SInt32& instanceID)
{
    instanceID = 0;
}
bool NoInstanceRef(SInt32, SInt32& fileID, SInt32& pathID)
{
    fileID = 0;
    pathID = 0;
    return false;
}
} // namespace

int Object::s_ClassCount = 0;
std::vector<UInt32> Object::s_DerivationTable;

ObjectPersistenceHooks GetDefaultObjectPersistenceHooks()
{
    ObjectPersistenceHooks table;
    ZORVA_OBJECT_PERSISTENCE_HOOKS(ZORVA_SEAM_NOTHING)
    table.fileRefToInstanceID = &NoFileRef;
    table.instanceIDToFileRef = &NoInstanceRef;
    return table;
}

ZORVA_SEAM_STORAGE(ObjectPersistenceHooks)

const std::string& EmptyString()
{
    static const std::string* empty = new std::string();
    return *empty;
}

void DeclareClassCallbacks(int classID, ClassCallback registerCallback, ClassCallback initializeCallback,
                           ClassCallback cleanupCallback)
{
    if (classID < 0)
        return;
    // A reference to the pointer, so that the table created below is stored in the static and not
    // in a local copy.
    std::vector<ClassCallbacks>*& table = CallbackTable();
    if (table == nullptr)
        table = new std::vector<ClassCallbacks>();
    // The class ID is the index, so gaps are filled with empty entries: declaring ID 5 first gives
    // six entries, 0 to 4 empty. The reference below is taken after this because resizing may move
    // the entries.
    if ((size_t)classID >= table->size())
        table->resize((size_t)classID + 1, ClassCallbacks{nullptr, nullptr, nullptr});
    ClassCallbacks& entry = (*table)[(size_t)classID];
    if (entry.registerCallback != nullptr || entry.initializeCallback != nullptr || entry.cleanupCallback != nullptr)
        ReportLogEntryString(
            FormatToString("ClassID: %d is already registered. ClassID's have to be unique", classID), 0,
            "Runtime/BaseClasses/BaseObject", 537, kLogFatal);
    entry.registerCallback = registerCallback;
    entry.initializeCallback = initializeCallback;
    entry.cleanupCallback = cleanupCallback;
}

// ---------------------------------------------------------------------------
// Object

Object::Object()
{
    // Consumed at once, before derived constructors run, so objects they create in turn get IDs of
    // their own.
    if (gPendingInstanceID != 0)
    {
        m_InstanceID = gPendingInstanceID;
        gPendingInstanceID = 0;
    }
    else
    {
        // The first IDs are -2 and -4. They must stay even, because LazyObjectRef uses bit 0 of
        // its word as a tag.
        gLowestRuntimeInstanceID -= 2;
        m_InstanceID = gLowestRuntimeInstanceID;
    }
    // The object can be found by ID from here on, though derived constructors have not run yet.
    GetInstanceIDMap().Insert(m_InstanceID, this);
    m_Flags = kDirtyBits;
}

UInt32 gSceneStateEpoch = 1;
UInt32 gObjectDestructionEpoch = 1;

const UInt32* GetSceneStateEpochAddress()
{
    return &gSceneStateEpoch;
}

Object::~Object()
{
    NoteSceneStateChanged();
    // Counted again even after UnpersistAndDeleteObject has done so: the object was still in the
    // map during derived destructors, and a pointer confirmed then must not pass as live later. On
    // overflow 0 is skipped.
    if (++gObjectDestructionEpoch == 0)
        gObjectDestructionEpoch = 1;
    GetInstanceIDMap().Erase(m_InstanceID);
    m_InstanceID = 0;
}

void Object::OnAfterLoad(int)
{
}
void Object::ValidateAfterLoad()
{
}
void Object::ResetToDefaults()
{
}
const std::string& Object::GetName() const
{
    return EmptyString();
}
void Object::SetName(const std::string&)
{
}
void Object::ResetAfterDataCopy()
{
    m_Flags &= (UInt8)~kHideFlagsMask;
}
void Object::SetHideFlags(int flags)
{
    // The mask keeps larger values from spilling into kBeingDeletedBit. Flags of 13 are stored as
    // 0x68, and the dirty and persistent bits are kept.
    m_Flags = (UInt8)((m_Flags & ~kHideFlagsMask) | ((flags & 0xF) << kHideFlagsShift));
}
bool Object::NeedsInstanceTypeTree() const
{
    return false;
}
void Object::TransferFields(ProxyTransfer&)
{
}
void Object::TransferFields(SafeBinaryRead&)
{
}
void Object::TransferFields(BinaryWriteTransfer&)
{
}
void Object::TransferFields(SwappedBinaryReadTransfer&)
{
}
void Object::TransferFields(BinaryReadTransfer&)
{
}
void Object::TransferFields(PPtrRemapTransfer&)
{
}

// ---------------------------------------------------------------------------
// Registry

void Object::DefineClassType(int classID, int baseClassID, const std::string& className, const char* typeName,
                             int size, ClassFactory factory, bool isAbstract)
{
    Registry& r = GetRegistry();
    // The first definition stands. A base may be registered early by a derived class and then
    // again by the loop in RegisterAllClasses, so a repeat must do nothing.
    if (r.classes.count(classID) != 0)
        return;
    // The base has to be registered already: if it is not found, the link stays null and the class
    // loses its ancestors in derivation tests. Looking it up before the insertion also keeps a
    // class from becoming its own base.
    auto baseIt = r.classes.find(baseClassID);
    ClassTypeInfo& info = r.classes[classID];
    info.base = baseIt != r.classes.end() ? &baseIt->second : nullptr;
    info.factory = factory;
    info.classID = classID;
    info.className = className;
    info.typeName = typeName;
    info.size = size;
    info.isAbstract = isAbstract;
    r.byName[className] = classID;
    r.byTypeName[typeName != nullptr ? typeName : ""] = classID;
}

void Object::RegisterClass()
{
    // The root has no factory, so CreateInstanceOfClass returns null for it. Its type name is that
    // of the pointer type, which a lookup by type name must match.
    DefineClassType(0, -1, "Object", typeid(Object*).name(), sizeof(Object), nullptr, true);
}

void Object::RegisterBaseClassIfNeeded(int baseClassID)
{
    if (baseClassID < 0 || FindClassTypeInfo(baseClassID) != nullptr)
        return;
    if (baseClassID == 0)
    {
        RegisterClass();
        return;
    }
    std::vector<ClassCallbacks>* table = CallbackTable();
    // The callback may call back here for its own base, so a chain registers from the root down. A
    // base without a callback is passed over silently.
    if (table != nullptr && (size_t)baseClassID < table->size() && (*table)[(size_t)baseClassID].registerCallback)
        (*table)[(size_t)baseClassID].registerCallback();
}

void Object::RegisterAllClasses()
{
    // The test tells which class IDs already have a register callback. A negative ID becomes a
    // huge size_t and answers false.
    DeclarePlaceholderClasses([](int classID) {
        std::vector<ClassCallbacks>* t = CallbackTable();
        return t != nullptr && (size_t)classID < t->size() && (*t)[(size_t)classID].registerCallback != nullptr;
    });
    std::vector<ClassCallbacks>* table = CallbackTable();
    // The size is read again at every step: a register callback may declare more.
    for (size_t i = 0; table != nullptr && i < table->size(); i++)
        if ((*table)[i].registerCallback != nullptr)
            (*table)[i].registerCallback();

    Registry& r = GetRegistry();
    // One past the highest ID, not the number of classes: IDs 0, 1 and 4 give 5.
    s_ClassCount = r.classes.empty() ? 0 : r.classes.rbegin()->first + 1;
    const size_t bits = (size_t)s_ClassCount * (size_t)s_ClassCount;
    s_DerivationTable.assign((bits + 31) / 32, 0u);
    for (auto& derived : r.classes)
    {
        if (derived.first < 0)
            continue;
        // The walk starts at the class itself, so a class counts as derived from itself.
        for (const ClassTypeInfo* walk = &derived.second; walk != nullptr; walk = walk->base)
        {
            if (walk->classID < 0 || walk->classID >= s_ClassCount)
                continue;
            // One row of bits per derived class, as IsDerivedFromClassID reads it; both formulas
            // must change together. With 5 IDs, class 4 derived from class 1 sets bit 1 + 4 * 5 =
            // 21.
            size_t bit = (size_t)walk->classID + (size_t)derived.first * (size_t)s_ClassCount;
            s_DerivationTable[bit >> 5] |= 1u << (bit & 31);
        }
    }
}

void Object::InitializeAllClasses()
{
    std::vector<ClassCallbacks>* table = CallbackTable();
    for (size_t i = 0; table != nullptr && i < table->size(); i++)
        if ((*table)[i].initializeCallback != nullptr)
            (*table)[i].initializeCallback();
}

void Object::CleanupAllClasses()
{
    std::vector<ClassCallbacks>*& table = CallbackTable();
    for (size_t i = 0; table != nullptr && i < table->size(); i++)
        if ((*table)[i].cleanupCallback != nullptr)
            (*table)[i].cleanupCallback();
    // Only the callbacks go; the registry and the derivation table stay usable.
    delete table;
    table = nullptr;
}

ClassTypeInfo* Object::FindClassTypeInfo(int classID)
{
    Registry& r = GetRegistry();
    auto it = r.classes.find(classID);
    return it != r.classes.end() ? &it->second : nullptr;
}

int Object::FindBaseClassID(int classID)
{
    ClassTypeInfo* info = FindClassTypeInfo(classID);
    // 0 stands for an unknown class as well as for a class without a base, so the answer alone
    // cannot tell them apart.
    if (info == nullptr || info->base == nullptr)
        return 0;
    return info->base->classID;
}

const std::string& Object::LookupClassName(int classID)
{
    ClassTypeInfo* info = FindClassTypeInfo(classID);
    return info != nullptr ? info->className : EmptyString();
}

int Object::LookupClassIDByName(const char* name)
{
    if (name == nullptr)
        return -1;
    Registry& r = GetRegistry();
    auto it = r.byName.find(name);
    return it != r.byName.end() ? it->second : -1;
}

int Object::LookupClassIDByNameString(const std::string& name)
{
    Registry& r = GetRegistry();
    auto it = r.byName.find(name);
    return it != r.byName.end() ? it->second : -1;
}

int Object::LookupClassIDByTypeName(const char* typeName)
{
    if (typeName == nullptr)
        return -1;
    Registry& r = GetRegistry();
    auto it = r.byTypeName.find(typeName);
    return it != r.byTypeName.end() ? it->second : -1;
}

void Object::FindDerivedClassIDs(int classID, std::vector<SInt32>& result, bool onlyNonAbstract)
{
    // Appends to the result without clearing it, in ascending ID order, and includes the class
    // itself.
    for (auto& entry : GetRegistry().classes)
    {
        if (!IsDerivedFromClassID(entry.first, classID))
            continue;
        if (onlyNonAbstract && entry.second.isAbstract)
            continue;
        result.push_back(entry.first);
    }
}

Object* Object::CreateInstanceOfClass(int classID, SInt32 instanceID)
{
    ClassTypeInfo* info = FindClassTypeInfo(classID);
    if (info == nullptr || info->factory == nullptr)
        return nullptr;
    // Set right before the factory, so that the next Object constructed is the one that takes it.
    // An ID of 0 leaves the choice to the constructor.
    gPendingInstanceID = instanceID;
    Object* object = info->factory();
    // An abstract class's factory constructs nothing; the pending ID must not reach
    // the next object.
    gPendingInstanceID = 0;
    return object;
}

namespace
{
// Every live object of the class or a class derived from it, in ascending ID order; returns how
// many there are.
template <class Visit> int VisitDerivedObjects(int classID, Visit visit)
{
    // A copy of the IDs, each looked up again before its visit, so an object destroyed meanwhile
    // is skipped.
    std::vector<int32_t> ids;
    GetInstanceIDMap().SortedIDs(ids);
    int count = 0;
    for (int32_t id : ids)
    {
        Object* object = InstanceIDToObject(id);
        if (object == nullptr || !Object::IsDerivedFromClassID(object->GetClassID(), classID))
            continue;
        count++;
        visit(id, object);
    }
    return count;
}
} // namespace

int Object::FindAllDerivedObjects(int classID, std::vector<SInt32>* result)
{
    // A null result only counts.
    return VisitDerivedObjects(classID, [result](int32_t id, Object*) {
        if (result != nullptr)
            result->push_back(id);
    });
}

int Object::FindAllDerivedObjectPointers(int classID, std::vector<Object*>* result)
{
    return VisitDerivedObjects(classID, [result](int32_t, Object* object) {
        if (result != nullptr)
            result->push_back(object);
    });
}

// ---------------------------------------------------------------------------
// References and destruction

Object* LoadObjectForInstanceID(SInt32 instanceID)
{
    if (instanceID == 0)
        return nullptr;
    return GetObjectPersistenceHooks().loadObjectByInstanceID(instanceID);
}

bool IsObjectAvailable(SInt32 instanceID)
{
    if (InstanceIDToObject(instanceID) != nullptr)
        return true;
    return GetObjectPersistenceHooks().canLoadObject(instanceID);
}

void FileAndPathIDToInstanceID(SInt32 fileID, SInt32 pathID, SInt32& instanceID)
{
    // Path 0 is the null reference whatever the file, so the hook is not asked.
    if (pathID == 0)
    {
        instanceID = 0;
        return;
    }
    GetObjectPersistenceHooks().fileRefToInstanceID(fileID, pathID, instanceID);
}

bool InstanceIDToFileAndPathID(SInt32 instanceID, SInt32& fileID, SInt32& pathID)
{
    // A null reference can be written as zeros, so this is a success.
    if (instanceID == 0)
    {
        fileID = 0;
        pathID = 0;
        return true;
    }
    return GetObjectPersistenceHooks().instanceIDToFileRef(instanceID, fileID, pathID);
}

void UnpersistAndDeleteObject(Object* object)
{
    if (object == nullptr || (object->m_Flags & Object::kBeingDeletedBit) != 0)
        return;
    object->m_Flags |= Object::kBeingDeletedBit;
    // Wrappers stop trusting their cached pointers before any destructor code runs.
    if (++gObjectDestructionEpoch == 0)
        gObjectDestructionEpoch = 1;
    // Detached while the object is whole and its ID readable; the destructor clears the ID.
    GetObjectPersistenceHooks().detachObjectFromFile(object->GetInstanceID(), 1);
    delete object;
}

Object* LazyObjectRef::ResolveSlow() const
{
    Object* object = nullptr;
    // A word of 1 is the tagged ID 0 and needs no lookup. For -6 the word ends in ...FB; clearing
    // bit 0 gives ...FA, which narrows back to -6.
    if (m_Word != 1)
        object = ResolveInstanceID(static_cast<SInt32>(static_cast<intptr_t>(m_Word & ~static_cast<uintptr_t>(1))));
    // Null is stored too, so a failed load is not tried again and the ID is forgotten. A stored
    // pointer is later returned without a check, so the reference must not be used after its
    // object is destroyed.
    m_Word = reinterpret_cast<uintptr_t>(object);
    return object;
}
