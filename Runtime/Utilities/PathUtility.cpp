/*
 * Joins, splits and tests paths purely as text, without normalising them first. The splitting
 * functions search for a slash and return a copy of one side; both extension functions take their
 * cut from ExtensionDot. The two folder tests match a prefix, then check that it ends at a
 * component boundary. Only the backslash conversions change their argument.
 */
#include "Runtime/Utilities/PathUtility.h"

#include "Runtime/Utilities/StringUtility.h"

std::string JoinPath(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;

    // Both strings are non-empty here, which back() and front() require. When both have a slash at
    // the seam one is dropped, so "a/" and "/b" give "a/b".
    const bool aEndsWithSlash = a.back() == '/';
    const bool bStartsWithSlash = b.front() == '/';

    std::string result;
    result.reserve(a.size() + b.size() + 1);
    result += a;
    if (aEndsWithSlash && bStartsWithSlash)
        result.append(b, 1, std::string::npos);
    else if (aEndsWithSlash || bStartsWithSlash)
        result += b;
    else
    {
        result += '/';
        result += b;
    }
    return result;
}

std::string AddFileExtension(const std::string& path, const std::string& extension)
{
    if (extension.empty())
        return path;
    return path + "." + extension;
}

namespace
{
// Position of the "." that starts the extension, or npos when the last component has none.
size_t ExtensionDot(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::string::npos;
    // A dot before the last slash belongs to a folder name: in "a.b/c" the dot is at 1 and the
    // slash at 3, so there is no extension.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > dot)
        return std::string::npos;
    return dot;
}
} // namespace

std::string GetFileExtension(const std::string& path)
{
    const size_t dot = ExtensionDot(path);
    if (dot == std::string::npos)
        return std::string();
    return path.substr(dot + 1);
}

std::string RemoveFileExtension(const std::string& path)
{
    const size_t dot = ExtensionDot(path);
    if (dot == std::string::npos)
        return path;
    return path.substr(0, dot);
}

std::string GetParentFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash);
}

std::string GetLastPathComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return path.substr(slash + 1);
}

std::string GetFileNameOfPath(const std::string& path)
{
    return GetLastPathComponent(path);
}

std::string StripFirstPathComponent(const std::string& path)
{
    const size_t slash = path.find('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(slash + 1);
}

std::string StripLeadingSlash(const std::string& path)
{
    if (path.size() > 1 && path[0] == '/' && path[1] != '/')
        return path.substr(1);
    return path;
}

bool IsPathInsideFolder(const std::string& path, const std::string& folder)
{
    if (path.size() < folder.size())
        return false;
    for (size_t i = 0; i < folder.size(); i++)
    {
        if (ToLowerAscii(path[i]) != ToLowerAscii(folder[i]))
            return false;
    }
    // The size test comes first, so the index is in range. With folder "a", path "ab" fails
    // because path[1] is 'b'. An empty folder accepts every path.
    return path.size() == folder.size() || folder.empty() || path[folder.size()] == '/';
}

bool RelativePathStaysInside(const std::string& path)
{
    // Counts the named components entered so far; empty ones and "." leave it alone. "a/../../b"
    // goes 1, 0, -1 and fails at once, even though the later "b" would bring it back to 0.
    int depth = 0;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const size_t length = end - start;
        if (length == 2 && path.compare(start, 2, "..") == 0)
        {
            if (--depth < 0)
                return false;
        }
        else if (length != 0 && !(length == 1 && path[start] == '.'))
            depth++;
        start = end + 1;
    }
    return true;
}

bool IsPathAtOrBelow(const std::string& path, const std::string& folder)
{
    // compare stops at the path's end, so a path shorter than the folder differs here and the
    // index below stays in range.
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || (!folder.empty() && folder.back() == '/') || path[folder.size()] == '/';
}

bool HasNoDotPrefixedComponent(const std::string& path)
{
    if (path.empty() || path[0] == '.')
        return false;
    // The first component was tested above; the others follow a slash. Stopping one short keeps
    // path[i + 1] inside the string.
    for (size_t i = 0; i + 1 < path.size(); i++)
    {
        if (path[i] == '/' && path[i + 1] == '.')
            return false;
    }
    return true;
}

void ConvertBackslashesToSlashes(char* path)
{
    if (path == nullptr)
        return;
    for (; *path != '\0'; path++)
    {
        if (*path == '\\')
            *path = '/';
    }
}

void ConvertBackslashesToSlashes(std::string& path)
{
    for (char& c : path)
    {
        if (c == '\\')
            c = '/';
    }
}
