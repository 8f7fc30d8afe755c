#pragma once
// Small serializable classes for the transfer tests: one field of every basic type, and
// a component-like class with a game-object reference left out under transfer flag 2.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializedValueTypes.h"

enum
{
    ClassID_TransferTestObject = 1001,
    ClassID_TransferTestComponent = 1002,
    ClassID_TransferTestBehaviour = 1003,
    ClassID_TransferTestEmpty = 1004,
};

enum TransferTestMode : int
{
    kTestModeA = 1,
    kTestModeB = 7,
};

// A record with its own body, used inside containers.
struct TransferTestRecord
{
    DECLARE_SERIALIZE(TransferTestRecord)
    std::string name;
    float weight = 0.0f;
    bool operator==(const TransferTestRecord& o) const { return name == o.name && weight == o.weight; }
    bool operator<(const TransferTestRecord& o) const { return name < o.name; }
};

class TransferTestObject : public EditorExtension
{
    DECLARE_OBJECT_CLASS(TransferTestObject, EditorExtension, ClassID_TransferTestObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    bool m_Bool = false;
    UInt8 m_BoolAsByte = 0; // a bool stored as "UInt8"
    char m_Char = 0;
    SInt8 m_SInt8 = 0;
    UInt8 m_UInt8 = 0;
    SInt16 m_SInt16 = 0;
    UInt16 m_UInt16 = 0;
    int m_Int = 0;
    SInt32 m_SInt32 = 0;
    UInt32 m_UInt32 = 0;
    unsigned int m_UnsignedInt = 0;
    float m_Float = 0.0f;
    double m_Double = 0.0;
    TransferTestMode m_Mode = kTestModeA;
    std::string m_String;
    std::vector<SInt16> m_Shorts;
    std::vector<std::string> m_Strings;
    std::vector<std::vector<int>> m_Nested;
    std::set<int> m_Set;
    std::map<std::string, std::vector<float>> m_Map;
    std::pair<int, float> m_Pair{0, 0.0f};
    std::vector<TransferTestRecord> m_Records;
    PPtr<EditorExtension> m_Reference;
    std::vector<PPtr<EditorExtension>> m_References;
    Vector2f m_Vector2;
    Vector3f m_Vector3;
    Quaternionf m_Rotation;
    ColorRGBA m_Color;
    ColorRGBA32 m_Color32;
    Rectf m_Rect;
    AABB m_Bounds;
    Matrix4x4f m_Matrix;
    std::vector<Vector3f> m_Points;
    GUID m_Guid;
    BitField m_Mask;
    std::vector<UInt8> m_Blob; // raw block
};

// Stands in for a component: its game object is a hierarchy reference.
class TransferTestComponent : public EditorExtension
{
    DECLARE_OBJECT_CLASS(TransferTestComponent, EditorExtension, ClassID_TransferTestComponent)
    DECLARE_OBJECT_SERIALIZE()
public:
    LazyObjectRef m_GameObject;
};

class TransferTestBehaviour : public TransferTestComponent
{
    DECLARE_OBJECT_CLASS(TransferTestBehaviour, TransferTestComponent, ClassID_TransferTestBehaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    UInt8 m_Enabled = 1;
};

// Serializable, with no fields of its own.
class TransferTestEmpty : public EditorExtension
{
    DECLARE_OBJECT_CLASS(TransferTestEmpty, EditorExtension, ClassID_TransferTestEmpty)
    DECLARE_OBJECT_SERIALIZE()
public:
};
