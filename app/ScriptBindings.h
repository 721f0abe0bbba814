// The binding registrations the script state opens, in their fixed order
// (engine, system, GUI, network, then the rest, then the script-to-Java
// bridge), and the release of the UI
// singletons when the director goes away. GL thread only.
#pragma once

#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

std::vector<lua_CFunction> GameScriptBindings();
void ReleaseUiSingletons();
