// The modules the script host opens into its state: the extended "bit" table,
// "gamecore", the "snapshot" preload and the global functions of the host.
// Internal to the script folder; GL thread only.
#pragma once

struct lua_State;

// Replaces the functions of the global "bit" table (adding "toint"); raises a
// script error when the number representation fails the self-test.
int OpenExtendedBitLibrary(lua_State* L);
// The "gamecore" table with "md5".
int OpenGamecoreModule(lua_State* L);
// package.preload["snapshot"].
int OpenSnapshotModule(lua_State* L);
