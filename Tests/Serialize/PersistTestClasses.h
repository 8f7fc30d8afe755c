#pragma once
// A small serializable class for the persistence and remapping tests: plain values and one
// reference of each kind (plain, shared 0x02, clearable 0x04, owned 0x40, parent 0x80),
// and hooks that record what happened while it was read and after it was loaded.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"

enum
{
    ClassID_PersistTestNode = 1040,
};

class PersistTestNode;

// A compound value holding a reference: the field's meta flags reach the reference inside.
struct PersistTestLink
{
    DECLARE_SERIALIZE(PersistTestLink)
    PPtr<PersistTestNode> target;
};

class PersistTestNode : public NamedObject
{
    DECLARE_OBJECT_CLASS(PersistTestNode, NamedObject, ClassID_PersistTestNode)
    DECLARE_OBJECT_SERIALIZE()
public:
    SInt32 m_Value = 0;
    std::vector<float> m_Samples;
    PPtr<PersistTestNode> m_Next;
    PPtr<PersistTestNode> m_Shared;
    PPtr<PersistTestNode> m_Clearable;
    std::vector<PPtr<PersistTestNode>> m_Owned;
    LazyObjectRef m_Parent;
    PersistTestLink m_OwnedLink;
    // Serialized: the after-load call dereferences m_Next (a nested load).
    UInt8 m_LoadNextOnAfterLoad = 0;

    void OnAfterLoad(int mode) override;

    struct AfterLoad
    {
        SInt32 instanceID;
        int mode;
        std::vector<SInt32> readingStack;
    };
    struct Read
    {
        SInt32 instanceID;
        std::vector<SInt32> readingStack;
    };
    static std::vector<AfterLoad> s_AfterLoads;
    static std::vector<Read> s_Reads;
    // Objects whose references a remapping transfer visited, in order.
    static std::vector<SInt32> s_RemapVisits;
    // Called while the object is being read, after its fields.
    static void (*s_OnRead)(PersistTestNode& node);
    static void ClearRecords();
};

// A run-time test node with that value and name.
PersistTestNode* NewNode(SInt32 value, const char* name = "");

// Destroys every live test node (persistent ones are detached first).
void DestroyAllPersistTestNodes();
