#pragma once
// A master server's host-list reply as a packet of the given sender, for feeding the
// interface directly. The packet reads from storage, which must outlive it.
#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/LightweightDatabase.h"

inline Packet QueryReplyPacket(const DatabaseTable& table, SystemAddress from, BitStream& storage)
{
    storage.Reset();
    storage.WriteUInt8(ID_DATABASE_QUERY_REPLY);
    WriteDatabaseTable(storage, table);
    Packet packet;
    packet.systemAddress = from;
    packet.length = storage.GetNumberOfBytesUsed();
    packet.bitSize = storage.GetNumberOfBitsUsed();
    packet.data = const_cast<UInt8*>(storage.GetData());
    return packet;
}
