#pragma once
// The renderer's side of the script render calls: behaviours with OnRenderObject join the
// render manager's draw queues, those with OnRenderImage their camera's image filters.
struct ScriptRenderRegistry;

const ScriptRenderRegistry& GetCameraScriptRenderRegistry();
