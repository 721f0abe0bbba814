// Registration of the application's own script classes (TimerQuest and the
// application additions), generated from script/system.pkg. GL thread only.
#pragma once

struct lua_State;

int tolua_system_open(lua_State* tolua_S);
