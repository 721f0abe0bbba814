// Routes the server connection's script calls ("OnNetAsyncConnected",
// "OnNetDisconnect", "OnNetRecv") through the shared script host's one call
// mechanism, so that "__G__TRACKBACK__" and the call depth apply to them.
// Process-wide; GL thread only.
#pragma once

class NetManager;
struct lua_State;

// Makes every NetManager created from now on call scripts through
// ScriptHost::Shared() (looked up per event, so a host that is purged and
// created again is followed; events while there is none are dropped). The
// network package calls this when it opens, before any script can reach
// NetManager; calling it again changes nothing.
void UseScriptHostForNetEvents();

// Script "DeleteMe" (glue of the network package; the manager is at stack
// index 1): destroys the manager and empties the one script value tolua keeps
// for it, so that later calls through old references raise "invalid 'self'"
// and the next sharedNetManager gets a fresh value.
void NetManager_DeleteMe(NetManager* self, lua_State* L);
