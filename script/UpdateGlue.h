// Hand-written script calls of the update module (tables in or out, several
// results), included only by the generated update package, which registers
// them on the VersionManager and ResService classes. GL thread only. A bad
// argument becomes a script error here and nowhere else.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "content/HttpCallback.h"
#include "content/HttpClient.h"
#include "content/VersionManager.h"
#include "engine/Log.h"
#include "resource/ResService.h"
#include "script/ScriptHost.h"
#include "script/toluafix.h"

namespace update_glue {

// The manager as scripts use it: the script host is its caller.
inline VersionManager* Manager() {
  VersionManager* manager = VersionManager::sharedManager();
  manager->SetScriptCaller(ScriptHost::Shared());
  return manager;
}

// String pairs of the table at index, in table order, until the first pair
// that is not two strings or max pairs.
inline std::vector<std::pair<std::string, std::string>> StringPairs(lua_State* L, int index, std::size_t max) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!lua_istable(L, index)) return pairs;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    // lua_isstring would accept numbers, and converting a key breaks lua_next.
    const bool strings = lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING;
    if (!strings || pairs.size() >= max) {
      lua_pop(L, 2);
      break;
    }
    std::size_t keyLength = 0, valueLength = 0;
    const char* key = lua_tolstring(L, -2, &keyLength);
    const char* value = lua_tolstring(L, -1, &valueLength);
    pairs.emplace_back(std::string(key, keyLength), std::string(value, valueLength));
    lua_pop(L, 1);
  }
  return pairs;
}

inline void Copy(char* field, std::size_t bytes, const std::string& text) {
  const std::size_t n = std::min(text.size(), bytes - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Replaces the generated accessor: the manager's reports go to this script host.
inline int SharedManager(lua_State* L) {
  tolua_pushusertype(L, Manager(), "VersionManager");
  return 1;
}

inline int GetDiffPatchArray(lua_State* L) {
  const std::vector<int> sizes = Manager()->GetDiffPatchArray();
  lua_createtable(L, static_cast<int>(sizes.size()), 0);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    lua_pushinteger(L, sizes[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

inline int GetLevelDiffPack(lua_State* L) {
  std::vector<std::pair<int, int>> packs;
  const int level = Manager()->GetLevelDiffPack(packs);
  lua_pushinteger(L, level);
  lua_createtable(L, static_cast<int>(packs.size() * 2), 0);
  int slot = 0;
  for (const auto& pack : packs) {
    lua_pushinteger(L, pack.first);
    lua_rawseti(L, -2, ++slot);
    lua_pushinteger(L, pack.second);
    lua_rawseti(L, -2, ++slot);
  }
  return 2;
}

inline int GetExtendPack(lua_State* L) {
  std::vector<std::pair<std::string, int>> packs;
  Manager()->GetExtendPack(packs);
  lua_createtable(L, static_cast<int>(packs.size() * 2), 0);
  int slot = 0;
  for (const auto& pack : packs) {
    lua_pushstring(L, pack.first.c_str());
    lua_rawseti(L, -2, ++slot);
    lua_pushinteger(L, pack.second);
    lua_rawseti(L, -2, ++slot);
  }
  return 1;
}

// Called as a method or on the class: the first argument is skipped.
inline int SubmitLog(lua_State* L) {
  const char* url = luaL_checkstring(L, 2);
  luaL_checktype(L, 3, LUA_TTABLE);
  Manager()->SubmitLog(url, StringPairs(L, 3, static_cast<std::size_t>(-1)));
  return 0;
}

// (url, post, query fields, post fields, handler, priority, timeout)
inline int AsyncHttpRequest(lua_State* L) {
  std::size_t urlLength = 0;
  const char* url = luaL_checklstring(L, 2, &urlLength);
  const bool post = lua_toboolean(L, 3) != 0;
  if (urlLength == 0 || !lua_isfunction(L, 6)) return 0;
  std::unique_ptr<HttpRequestInfo> info(new HttpRequestInfo());
  Copy(info->url, sizeof info->url, std::string(url, urlLength));
  info->post = post;
  for (const auto& field : StringPairs(L, 4, HttpRequestInfo::kMaxQueryFields)) {
    Copy(info->queryFieldNames[info->queryFieldCount], HttpRequestInfo::kTextBytes, field.first);
    Copy(info->queryFieldValues[info->queryFieldCount], HttpRequestInfo::kTextBytes, field.second);
    ++info->queryFieldCount;
  }
  for (const auto& field : StringPairs(L, 5, HttpRequestInfo::kMaxPostFields)) {
    Copy(info->postFieldNames[info->postFieldCount], HttpRequestInfo::kTextBytes, field.first);
    Copy(info->postFieldValues[info->postFieldCount], HttpRequestInfo::kPostValueBytes, field.second);
    ++info->postFieldCount;
  }
  const lua_Number priority = luaL_optnumber(L, 7, 0);
  info->priority = static_cast<uint8_t>(priority < 0 ? 0 : priority > 255 ? 255 : priority);
  const lua_Number timeout = luaL_optnumber(L, 8, -1);
  info->timeout = timeout < 0 ? -1 : timeout > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeout);
  const int handler = toluafix_ref_function(L, 6, 0);
  ResService::sharedResService()->AsyncHttpRequest(*info, new HttpCallback(ScriptHost::Shared(), handler), false);
  return 0;
}

inline int PostHttpTask(lua_State* L) {
  const char* url = luaL_checkstring(L, 2);
  std::map<std::string, std::string> fields;
  for (const auto& field : StringPairs(L, 3, static_cast<std::size_t>(-1))) fields.insert(field);
  if (!fields.empty()) ResService::sharedResService()->PostHttpTask(url, fields);
  return 0;
}

inline void AddToClass(lua_State* L, const char* className, const luaL_Reg* functions) {
  luaL_getmetatable(L, className);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    engine::Log("LL_ERROR: update glue: no script class %s", className);
    return;
  }
  for (; functions->name; ++functions) {
    lua_pushstring(L, functions->name);
    lua_pushcfunction(L, functions->func);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

}  // namespace update_glue

static void tolua_update_RegisterGlue(lua_State* L) {
  static const luaL_Reg kManager[] = {{"sharedManager", update_glue::SharedManager},
                                      {"GetDiffPatchArray", update_glue::GetDiffPatchArray},
                                      {"GetLevelDiffPack", update_glue::GetLevelDiffPack},
                                      {"GetExtendPack", update_glue::GetExtendPack},
                                      {"SubmitLog", update_glue::SubmitLog},
                                      {nullptr, nullptr}};
  static const luaL_Reg kService[] = {{"AsyncHttpRequest", update_glue::AsyncHttpRequest},
                                      {"PostHttpTask", update_glue::PostHttpTask},
                                      {nullptr, nullptr}};
  update_glue::AddToClass(L, "VersionManager", kManager);
  update_glue::AddToClass(L, "ResService", kService);
}
