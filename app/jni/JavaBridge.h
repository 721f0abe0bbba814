// Scripts calling static Java methods: the global table "JavaBridge" with
// callStaticMethod(className, methodName, signature, ...). Opened with the
// script state's bindings; GL thread only.
#pragma once

struct lua_State;

// Registers "JavaBridge". Without a Java VM every call answers nil and a reason.
int OpenJavaBridge(lua_State* L);
