#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"

#include "Runtime/Utilities/LogAssert.h"

void ReportTransferCountOutOfBounds(const TransferReadCursor& cursor, SInt32 count)
{
    std::string message = "The file '" + cursor.GetPathName() +
                          "' is corrupted! Remove it and launch zorva again!\n[Stored count " + std::to_string(count) +
                          " does not fit in the remaining bytes]";
    ReportLogEntryString(message, 0, "Runtime/Serialize/TransferFunctions/StreamedBinaryRead", 0, kLogFatal);
}
