#pragma once
// Where the running game lives. The game folder keeps the application-bundle layout:
//   <Game>.app/Contents/Resources               the engine assembly
//   <Game>.app/Contents/Frameworks/Mono.framework the domain loader
//   <Game>.app/Contents/Plugins                 native plug-ins, "<name>.bundle" each
//   <Game>.app/Contents/Data  or  Data beside the bundle   "mainData", "level%d", Managed/
// and the player executable either sits inside it (Contents/MacOS) or is told the bundle
// on its command line.
#include <string>

// The application bundle, computed once (from the executable's place unless the shell set
// it before the first call) and kept for the process.
std::string GetApplicationBundlePath();
// The folder that holds the bundle: the player's working directory.
std::string GetApplicationContainerFolder();
// Sets (or, with "", forgets) the bundle; a relative path is made absolute against the
// current directory. For the shell's command line and for tests.
void SetApplicationBundlePath(const std::string& path);

// The bundle an executable belongs to: "<X>.app" when it lies in "<X>.app/Contents/MacOS",
// else the executable's own folder.
std::string GetBundlePathForExecutable(const std::string& executablePath);
// This process's executable (empty when the system does not say).
std::string GetExecutablePath();

// The application's name: the bundle's folder name without its extension, or
// "Zorva Player" when that leaves nothing usable.
std::string GetApplicationName();

// The library the script runtime should open for a native-call library name: the plug-in
// inside the bundle's Contents/Plugins when there is one, else the name unchanged so the
// runtime's own search goes on. The returned text stays valid until the next lookup.
const char* FindNativePlugin(const char* name);

// Creates an empty file; the parent folder must exist. Names of 255 bytes or more are
// refused with an assertion report.
bool CreateEmptyFile(const std::string& path);
