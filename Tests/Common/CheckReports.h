#pragma once
// Reports that fail the running test wherever they are printed: what the engine's own checks
// in debug builds find (a render loop replay that went stale), and an entry that names a C or
// C++ source file by anything but its path from the source root. The tests' standard output
// and every capture of the log pass each printed entry through here; a test that provokes one
// on purpose expects it with EXPECT_NONFATAL_FAILURE.
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

// The source file an entry names ("(Filename: <file> Line: <n>)"), empty when it names none.
inline std::string_view ReportedSourceFile(std::string_view entry)
{
    static constexpr std::string_view kBefore = "Filename: ";
    static constexpr std::string_view kAfter = " Line: ";
    const size_t start = entry.rfind(kBefore);
    if (start == std::string_view::npos)
        return {};
    const size_t end = entry.find(kAfter, start + kBefore.size());
    if (end == std::string_view::npos)
        return {};
    return entry.substr(start + kBefore.size(), end - start - kBefore.size());
}

// A C or C++ source named from outside the source root: a path from the file system's root,
// or one that climbs out of a folder ("../../Runtime/Misc/CaptureScreenshot.cpp", the form
// __FILE__ takes when the build stops mapping it). Scripts' own files (a stack trace's .cs)
// are the game's, named as their compiler was given them.
inline bool NamesSourceOutsideTheRoot(std::string_view file)
{
    static constexpr std::string_view kSources[] = {".cpp", ".h", ".c", ".cc", ".hpp", ".mm"};
    bool source = false;
    for (std::string_view extension : kSources)
        source = source || (file.size() > extension.size() && file.substr(file.size() - extension.size()) == extension);
    if (!source)
        return false;
    return file.front() == '/' || file.substr(0, 2) == "./" || file.substr(0, 3) == "../" ||
           file.find("/../") != std::string_view::npos || file.find("/./") != std::string_view::npos;
}

inline void FailOnCheckReport(const char* text, size_t length)
{
    static constexpr std::string_view kFailing[] = {"Stale render loop replay"};
    const std::string_view entry(text, length);
    for (std::string_view failing : kFailing)
        if (entry.find(failing) != std::string_view::npos)
            ADD_FAILURE() << entry;
    if (NamesSourceOutsideTheRoot(ReportedSourceFile(entry)))
        ADD_FAILURE() << "A report names its source file from outside the source root: " << entry;
}
