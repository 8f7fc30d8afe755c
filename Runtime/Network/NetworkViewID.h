#pragma once
// The identity of a network view on every machine of a networked game, with its packed
// form in bit streams.
#include <string>

#include "Runtime/Serialize/SerializationMacros.h"
#include "Runtime/Utilities/BasicTypes.h"

class BitStream;

// Also a managed value type of the same name: three unsigned 32-bit fields in this order.
// Only the ID and the type are serialized.
struct NetworkViewID
{
    DECLARE_SERIALIZE(NetworkViewID)

    enum
    {
        kAllocatedID = 0, // handed out at run time by the view-ID allocator
        kSceneID = 1,     // saved in a scene
    };

    // The level a scene view belongs to; 0 for allocated IDs.
    UInt32 m_LevelPrefix = 0;
    // 0 is never handed out: {0, 0, 0} is the unassigned view ID.
    UInt32 m_ID = 0;
    UInt32 m_Type = kAllocatedID;

    static NetworkViewID Unassigned() { return NetworkViewID(); }

    void SetSceneID(UInt32 id)
    {
        m_Type = kSceneID;
        m_LevelPrefix = 0;
        m_ID = id;
    }
    void SetAllocatedID(UInt32 id)
    {
        m_Type = kAllocatedID;
        m_LevelPrefix = 0;
        m_ID = id;
    }
    void SetLevelPrefix(UInt32 prefix) { m_LevelPrefix = prefix; }
    bool IsSceneID() const { return m_Type == kSceneID; }
    bool IsUnassigned() const { return m_ID == 0 && m_LevelPrefix == 0 && m_Type == 0; }

    // "SceneID: %d Level Prefix: %d" or "AllocatedID: %d".
    std::string ToString() const;

    // The packed form: 16 bits for small IDs, 32 for larger ones; an ID too large for every
    // form writes nothing.
    void Write(BitStream& stream) const;
    // Clears the ID, then reads a packed form. False, with the stream's read cursor where it
    // was, when the stream holds no whole packed ID or holds the 64-bit form, which no peer
    // writes: reading past it would leave the rest of the message out of step.
    bool Read(BitStream& stream);

    bool operator==(const NetworkViewID& other) const
    {
        return m_LevelPrefix == other.m_LevelPrefix && m_ID == other.m_ID && m_Type == other.m_Type;
    }
    bool operator!=(const NetworkViewID& other) const { return !(*this == other); }
    // For sorted containers: by ID, then level prefix, then type.
    bool operator<(const NetworkViewID& other) const
    {
        if (m_ID != other.m_ID)
            return m_ID < other.m_ID;
        if (m_LevelPrefix != other.m_LevelPrefix)
            return m_LevelPrefix < other.m_LevelPrefix;
        return m_Type < other.m_Type;
    }
};
static_assert(sizeof(NetworkViewID) == 12, "the managed NetworkViewID is three 32-bit fields");

template <class TransferFunction> void NetworkViewID::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ID);
    TRANSFER(m_Type);
}
