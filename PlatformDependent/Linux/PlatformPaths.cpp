/*
 * Finds the folder the game runs from and answers path questions from it. The bundle path is
 * worked out from `/proc/self/exe` on first use, or set beforehand by SetApplicationBundlePath,
 * and then kept in file-level state. The container folder, the application name and the plug-in
 * folder are derived from that path on each call, so a changed bundle shows in all of them at
 * once. CreateEmptyFile stands apart and uses none of this state.
 */
#include "PlatformDependent/Linux/PlatformPaths.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Mono/NativePlugins.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"

namespace
{
std::string gBundlePath;
// Kept apart from the path so that even an empty result counts as computed and is not looked up
// again.
bool gBundlePathKnown = false;
std::string gLastPluginPath;

std::string CurrentDirectory()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) : std::string();
}

// Trailing slashes would make the parent of "Game.app/" the bundle itself.
std::string WithoutTrailingSlashes(std::string path)
{
    // Stopping at one character keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

std::string GetExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return std::string();
    return std::string(buffer, (size_t)length);
}

std::string GetBundlePathForExecutable(const std::string& executablePath)
{
    // "/games/X.app/Contents/MacOS/X" gives "/games/X.app", while "/opt/x/player" gives "/opt/x".
    // The ".app" ending itself is not checked.
    const std::string folder = GetParentFolder(executablePath);
    const std::string contents = GetParentFolder(folder);
    if (GetLastPathComponent(folder) == "MacOS" && GetLastPathComponent(contents) == "Contents")
    {
        const std::string bundle = GetParentFolder(contents);
        if (!bundle.empty())
            return bundle;
    }
    return folder;
}

void SetApplicationBundlePath(const std::string& path)
{
    if (path.empty())
    {
        gBundlePath.clear();
        gBundlePathKnown = false;
        return;
    }
    // Resolved now, so a later change of the working directory does not move the bundle.
    std::string absolute = path[0] == '/' ? path : JoinPath(CurrentDirectory(), path);
    gBundlePath = WithoutTrailingSlashes(absolute);
    gBundlePathKnown = true;
}

std::string GetApplicationBundlePath()
{
    if (!gBundlePathKnown)
    {
        gBundlePath = GetBundlePathForExecutable(GetExecutablePath());
        gBundlePathKnown = true;
    }
    return gBundlePath;
}

std::string GetApplicationContainerFolder()
{
    return GetParentFolder(GetApplicationBundlePath());
}

std::string GetApplicationName()
{
    const std::string name = RemoveFileExtension(GetLastPathComponent(GetApplicationBundlePath()));
    if (name.empty() || name == "." || name == "..")
        return "Zorva Player";
    return name;
}

const char* FindNativePlugin(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const std::string plugins = JoinPath(GetApplicationBundlePath(), "Contents/Plugins");
    const std::string found = FindNativePluginPath(plugins, name);
    // Not a plug-in of ours (or a name that would leave the folder): the runtime goes on
    // with its own search for the name as given.
    if (found.empty() || found == name)
        return name;
    // The returned pointer must outlive this call, so the text moves from the local to the global.
    gLastPluginPath = found;
    return gLastPluginPath.c_str();
}

bool CreateEmptyFile(const std::string& path)
{
    const std::string parent = MakeAbsolutePath(GetParentFolder(path));
    const std::string name = GetLastPathComponent(path);
    if (name.size() >= 255)
    {
        ReportAssertion("str.length >= 255", "PlatformDependent/Linux/PlatformPaths.cpp", __LINE__);
        return false;
    }
    struct stat info;
    if (name.empty() || stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const std::string full = JoinPath(parent, name);
    // An existing file is emptied, not refused.
    const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}
