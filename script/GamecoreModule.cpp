// The "gamecore" table: native helpers that have no class of their own.
#include <openssl/evp.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/ScriptModules.h"

namespace {

// The 32-digit lower-case hex MD5 of a text; "" for anything that is not a string.
int GamecoreMd5(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    lua_pushliteral(L, "");
    return 1;
  }
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(text, length, digest, &digestLength, EVP_md5(), nullptr) != 1) {
    lua_pushliteral(L, "");
    return 1;
  }
  static const char kHex[] = "0123456789abcdef";
  char hex[2 * EVP_MAX_MD_SIZE];
  for (unsigned int i = 0; i < digestLength; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  lua_pushlstring(L, hex, 2 * digestLength);
  return 1;
}

const luaL_Reg kGamecoreFunctions[] = {{"md5", GamecoreMd5}, {nullptr, nullptr}};

}  // namespace

int OpenGamecoreModule(lua_State* L) {
  luaL_register(L, "gamecore", kGamecoreFunctions);
  lua_pop(L, 1);
  return 0;
}
