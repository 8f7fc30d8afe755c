/*
 * Turns a view ID into readable text and into a packed form of 16 or 32 bits, and reads that form
 * back. Write picks the shortest form that holds both the ID and the level prefix; Read tells the
 * forms apart by their leading bits, so the two must agree on every field width.
 */
#include "Runtime/Network/NetworkViewID.h"

#include <cstdio>

#include "External/NetworkKit/BitStream.h"

namespace
{
// The largest value each field width holds: 10 bits give 1023, 4 give 15, 14 give 16383, 15 give
// 32767 and 29 give 536870911. A changed width needs its limit changed with it.
constexpr UInt32 kShortSceneIDMax = 1023;
constexpr UInt32 kShortScenePrefixMax = 15;
constexpr UInt32 kShortAllocatedIDMax = 16383;
constexpr UInt32 kLongSceneIDMax = 16383;
constexpr UInt32 kLongScenePrefixMax = 32767;
constexpr UInt32 kLongAllocatedIDMax = 536870911;
} // namespace

std::string NetworkViewID::ToString() const
{
    char text[128];
    if (m_Type == kSceneID)
        snprintf(text, sizeof(text), "SceneID: %d Level Prefix: %d", (int)m_ID, (int)m_LevelPrefix);
    else
        snprintf(text, sizeof(text), "AllocatedID: %d", (int)m_ID);
    return text;
}

// Prefix bits, then the fields:
//   0 0, prefix (4), ID (10)    scene ID, short form
//   0 1, ID (14)                allocated ID, short form
//   1 0 0, prefix (15), ID (14) scene ID, long form
//   1 0 1, ID (29)              allocated ID, long form
//   1 1 ...                     the 64-bit form, never written
void NetworkViewID::Write(BitStream& stream) const
{
    if (m_Type == kSceneID)
    {
        if (m_ID <= kShortSceneIDMax && m_LevelPrefix <= kShortScenePrefixMax)
        {
            stream.WriteUInt(0, 2);
            stream.WriteUInt(m_LevelPrefix, 4);
            stream.WriteUInt(m_ID, 10);
        }
        else if (m_ID <= kLongSceneIDMax && m_LevelPrefix <= kLongScenePrefixMax)
        {
            // 4 in three bits is 1 0 0. Scene ID 1024 with prefix 0 lands here, since it needs an
            // eleventh bit.
            stream.WriteUInt(4, 3);
            stream.WriteUInt(m_LevelPrefix, 15);
            stream.WriteUInt(m_ID, 14);
        }
    }
    else if (m_Type == kAllocatedID)
    {
        if (m_ID <= kShortAllocatedIDMax)
        {
            stream.WriteUInt(1, 2);
            stream.WriteUInt(m_ID, 14);
        }
        else if (m_ID <= kLongAllocatedIDMax)
        {
            stream.WriteUInt(5, 3);
            stream.WriteUInt(m_ID, 29);
        }
    }
}

bool NetworkViewID::Read(BitStream& stream)
{
    *this = NetworkViewID();
    // 16 bits is the shortest form, so forms 0 and 1 need no further length check.
    if (stream.GetNumberOfUnreadBits() < 16)
        return false;
    const UInt32 start = stream.GetReadOffset();
    UInt32 form = 0;
    stream.ReadUInt(form, 2);
    UInt32 prefix = 0, id = 0, type;
    switch (form)
    {
    case 0:
        stream.ReadUInt(prefix, 4);
        stream.ReadUInt(id, 10);
        type = kSceneID;
        break;
    case 1:
        stream.ReadUInt(id, 14);
        type = kAllocatedID;
        break;
    case 2:
    {
        UInt32 allocated = 0;
        // Two bits are read by now; both long forms need 30 more, 1 + 15 + 14 or 1 + 29.
        if (stream.GetNumberOfUnreadBits() < 30)
        {
            stream.SetReadOffset(start);
            return false;
        }
        stream.ReadUInt(allocated, 1);
        if (allocated == 0)
        {
            stream.ReadUInt(prefix, 15);
            stream.ReadUInt(id, 14);
            type = kSceneID;
        }
        else
        {
            stream.ReadUInt(id, 29);
            type = kAllocatedID;
        }
        break;
    }
    default:
        stream.SetReadOffset(start);
        return false;
    }
    // Set only once a whole form was read, so a failing path leaves the ID unassigned.
    m_LevelPrefix = prefix;
    m_ID = id;
    m_Type = type;
    return true;
}
