/*
 * Expands the same list twice, once into declarations and once into vector entries, so the two
 * cannot drift apart; the Java bridge is appended by hand.
 */
#include "app/ScriptBindings.h"

#include "app/jni/JavaBridge.h"

// One GAMECORE_BINDING(name) per generated package, in opening order.
#define GAMECORE_BINDING(name) int tolua_##name##_open(lua_State* tolua_S);
#include "script_bindings_list.inc"
#undef GAMECORE_BINDING

std::vector<lua_CFunction> GameScriptBindings() {
  return {
#define GAMECORE_BINDING(name) tolua_##name##_open,
#include "script_bindings_list.inc"
#undef GAMECORE_BINDING
      OpenJavaBridge,
  };
}

void ReleaseUiSingletons() {}
