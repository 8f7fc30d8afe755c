/*
 * Both branches end in the same two writes, so a reference takes eight bytes whether translated or
 * not.
 */
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryWrite.h"

void BinaryWriteTransfer::TransferPPtrInstanceID(SInt32& instanceID)
{
    SInt32 first = instanceID;
    SInt32 second = 0;
    if (m_Flags & kReadWriteFromSerializedFile)
    {
        first = 0;
        InstanceIDToFileAndPathID(instanceID, first, second);
    }
    TransferBasicData(first);
    TransferBasicData(second);
}
