/*
 * Turns the library names used by native calls in scripts into files of a plug-in folder.
 * InstallNativePluginLookup lists the folder's bundles, asks FindNativePluginPath for the file
 * behind each name and registers the pair with Mono. The lookup answers in its return value alone,
 * so the installer has to tell a real path from an empty string or the unchanged name.
 */
#include "Runtime/Mono/NativePlugins.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <vector>

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"

namespace
{
const char kBundleExtension[] = ".bundle";

bool IsPlainFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a plain file counts as one.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsAcceptablePluginName(const std::string& name)
{
    // ".." is refused anywhere in the name, so "a..b" fails too.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}
} // namespace

std::string FindNativePluginPath(const std::string& pluginFolder, const std::string& name)
{
    if (!IsAcceptablePluginName(name))
    {
        ErrorString("Refusing native plug-in \"" + name + "\": plug-in names may not contain a path");
        return std::string();
    }
    const std::string bundle = JoinPath(pluginFolder, name + kBundleExtension);
    if (IsPlainFile(bundle))
        return bundle;
    if (IsFolder(bundle))
    {
        const std::string executable = JoinPath(bundle, "Contents/MacOS/" + name);
        if (IsPlainFile(executable))
            return executable;
    }
    return name;
}

int InstallNativePluginLookup(const std::string& pluginFolder)
{
    // The folder is recorded before it is read, so one that could not be opened is not tried
    // again.
    static std::set<std::string> installedFolders;
    if (pluginFolder.empty() || !installedFolders.insert(pluginFolder).second)
        return 0;

    std::vector<std::string> names;
    if (DIR* dir = opendir(pluginFolder.c_str()))
    {
        // sizeof counts the terminating zero: 8 - 1 = 7.
        const size_t extensionLength = sizeof(kBundleExtension) - 1;
        while (dirent* entry = readdir(dir))
        {
            const std::string file = entry->d_name;
            // The strict comparison skips a file called just ".bundle", whose name would be empty.
            // For "Foo.bundle" the size is 10, the comparison starts at 3 and "Foo" is kept.
            if (file.size() > extensionLength &&
                file.compare(file.size() - extensionLength, extensionLength, kBundleExtension) == 0)
                names.push_back(file.substr(0, file.size() - extensionLength));
        }
        closedir(dir);
    }

    int mapped = 0;
    for (const std::string& name : names)
    {
        const std::string path = FindNativePluginPath(pluginFolder, name);
        // An unchanged name means no file was found, for example a bundle folder without its
        // executable.
        if (path.empty() || path == name)
            continue;
        // Library-wide mapping: a script's native call names the library, the runtime
        // opens the plug-in file instead of searching the system.
        mono_dllmap_insert(nullptr, name.c_str(), nullptr, path.c_str(), nullptr);
        mapped++;
    }
    return mapped;
}

std::string GetPluginFolderForResourcesFolder(const std::string& resourcesFolder)
{
    std::string contents = resourcesFolder;
    // With a trailing slash left on, the last path component would be empty instead of
    // "Resources". The size test keeps a lone "/".
    while (contents.size() > 1 && contents.back() == '/')
        contents.pop_back();
    contents = GetParentFolder(contents);
    return JoinPath(contents, "Plugins");
}
