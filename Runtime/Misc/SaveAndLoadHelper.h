#pragma once
// Takes the engine from its registered classes to a running scene and back: the two
// start-up phases, loading the global managers and scenes from the data files, destroying
// the current scene, collecting assets nothing references any more, and shutdown.
#include <set>
#include <string>

#include "Runtime/Utilities/BasicTypes.h"

class Object;

bool InitializeEngine();
// False when the graphics device cannot be created.
bool InitializeEngineGraphics(bool batchMode);

// Both return an empty string on success, else the text the start-up prints.
std::string PreloadGlobalManagers(const std::string& path);
std::string PlayerLoadGlobalManagers(const std::string& path);
std::string CheckGlobalManagerTable();

// Binds the manager table to the file's managers and reads the whole file. True when the
// file cannot be opened.
bool BindManagersAndLoadFile(const std::string& path);
// Reads a scene file and makes its objects run-time objects. False when the file could not
// be opened (the player then goes on with an empty scene).
bool LoadSceneDataFile(const std::string& path, std::set<SInt32>& loadedIDs, bool afterLevelSwitch);
void DestroyCurrentScene();
void DestroyUnreferencedAssets();
void CleanupEngine();
void DestroyAllObjects();

void CollectSceneObjects(std::set<SInt32>& ids);
void CollectLevelManagers(std::set<SInt32>& ids);
void CollectUnusedAssetRoots(std::set<SInt32>& ids);

bool IsEngineInitialized();
bool IsEngineGraphicsInitialized();

// Whether an object is marked to survive level loads (DontDestroyOnLoad).
bool HasKeepMark(const Object& object);
