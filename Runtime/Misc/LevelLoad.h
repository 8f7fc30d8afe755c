#pragma once
// Level requests and the level switch. A request only records the level; the switch runs at
// the start of the next frame step, before any script update of that frame. Objects marked
// to survive level loads (and everything they own) outlive the switch; the rest of the old
// scene is destroyed.
#include <set>
#include <string>

#include "Runtime/Utilities/BasicTypes.h"

class Object;

// Requests are checked against the data file of the level: a level that was not built is
// reported and leaves any pending request as it was. A later request replaces an earlier
// one of the same frame.
void PlayerLoadLevelByIndex(int level);
void PlayerLoadLevelByName(const std::string& name);

int PlayerGetLoadedLevel();
// The loaded level's scene name; empty when the index names no level.
std::string PlayerGetLoadedLevelName();
int PlayerGetLevelCount();
// Every level of the build is present at once: 1 for a level of the build settings (by index
// or by scene name), 0 for anything else.
float PlayerGetStreamProgressForLevel(int index);
float PlayerGetStreamProgressForLevel(const std::string& name);
bool PlayerIsLevelLoadPending();

// Objects that survive every level switch. A null object inserts 0, which is skipped.
void MarkDontDestroyOnLoad(Object* object);
// Assets scripts made at run time (materials, shaders, download results) survive as well.
void MarkRuntimeCreatedObject(Object* object);
const std::set<SInt32>& GetDontDestroyOnLoadSet();

// Once per frame from the frame step: runs the pending switch, if any.
void PlayerExecutePendingLevelLoad();

// Back to the start-up state: no request, level 0 loaded, nothing kept.
void ResetPlayerLevelState();
