#pragma once
// Native plug-ins: the libraries that scripts reach through native-call declarations live
// in the application bundle's Contents/Plugins folder, one "<name>.bundle" each.
#include <string>

// The plug-in file for a library name: "<plugins>/<name>.bundle" when that is a plain
// file, else the executable inside that bundle folder ("Contents/MacOS/<name>"). The name
// unchanged when neither exists; empty (with a report) for a name that could leave the
// plug-in folder (a path separator or "..").
std::string FindNativePluginPath(const std::string& pluginFolder, const std::string& name);

// Makes the runtime resolve every plug-in of the folder by its library name. Returns the
// number of plug-ins mapped. Later calls for the same folder do nothing.
int InstallNativePluginLookup(const std::string& pluginFolder);

// "<bundle>/Contents/Plugins" for the bundle whose Contents/Resources folder is given.
std::string GetPluginFolderForResourcesFolder(const std::string& resourcesFolder);
