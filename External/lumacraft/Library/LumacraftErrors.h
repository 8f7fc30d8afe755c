#pragma once
// The one list every error of the shader library passes through. Each error is logged at
// once; the list remembers that an error happened since the last reset, which is how a parse
// that the grammar accepted can still fail (a bad channel binding, a scanner error after a
// complete shader).
#include <cstddef>
#include <set>
#include <string>

class LumacraftErrors
{
public:
    struct Entry
    {
        std::string message;
        int line = 0;
        int flags = 0;

        bool operator<(const Entry& other) const
        {
            if (line != other.line)
                return line < other.line;
            return message < other.message;
        }
    };

    // Shader text comes from scripts and downloads: the distinct entries kept are capped so a
    // stream of generated texts cannot grow the set without end. Entries past the cap are
    // still logged and still set the flag.
    static constexpr size_t kMaxStoredErrors = 1000;

    // Logs "Lumacraft error: " + message, stores the entry when it is new, sets the flag.
    static void AddError(const std::string& message, int line, int flags);
    static void ResetErrorFlag();
    static bool HasErrors();

    static const std::set<Entry>& GetErrors();
    // Tests only: forget the stored entries.
    static void ClearStoredErrors();
};
