/*
 * Keeps reported errors in one process-wide set and, apart from it, a flag that each error raises;
 * resetting the flag leaves the stored entries, and clearing the entries leaves the flag.
 */
#include "External/lumacraft/Library/LumacraftErrors.h"

#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::set<LumacraftErrors::Entry>& Errors()
{
    // Built on first use, so an error raised during static initialization finds it ready.
    static std::set<LumacraftErrors::Entry> errors;
    return errors;
}

bool gErrorFlag = false;
} // namespace

void LumacraftErrors::AddError(const std::string& message, int line, int flags)
{
    std::set<Entry>& errors = Errors();
    if (errors.size() < kMaxStoredErrors)
        errors.insert(Entry{message, line, flags});
    ReportLogEntryString("Lumacraft error: " + message, 0, "External/lumacraft/Library/LumacraftErrors", line,
                         kLogError);
    gErrorFlag = true;
}

void LumacraftErrors::ResetErrorFlag()
{
    gErrorFlag = false;
}

bool LumacraftErrors::HasErrors()
{
    return gErrorFlag;
}

const std::set<LumacraftErrors::Entry>& LumacraftErrors::GetErrors()
{
    return Errors();
}

void LumacraftErrors::ClearStoredErrors()
{
    Errors().clear();
}
