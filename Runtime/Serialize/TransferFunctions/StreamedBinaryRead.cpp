#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"

void ReportTransferCountOutOfBounds(TransferReadCursor& cursor, SInt32 count)
{
    cursor.ReportCorruption(("[Stored count " + std::to_string(count) + " does not fit in the remaining bytes]").c_str(),
                            "Runtime/Serialize/TransferFunctions/StreamedBinaryRead");
}
