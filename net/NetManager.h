// The process-wide owner of the one server connection and its face towards
// scripts. Created on first use, lives for the process unless a script calls
// DeleteMe. GL thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "net/Network.h"

class INetScriptHost;

class NetManager {
 public:
  // The script calls go to host, borrowed; set it before the first getInstance
  // (the script host does so when it opens the network module). A manager
  // created without a host drops every event.
  static void SetScriptHost(INetScriptHost* host);

  // Creates the singleton on first call, with a new ILuaNetCallback.
  static NetManager* getInstance();
  static NetManager* sharedNetManager() { return getInstance(); }

  // 1 when a connect attempt started, 0 when refused (see Network::connect).
  int connect(const char* host, uint16_t port, uint32_t timeoutMs);
  // 1 when queued, 0 when not connected or the body cannot be framed.
  int sendPacket(uint16_t msgType, const unsigned char* body, uint32_t length);
  void disconnect();
  void update();
  void setFramePacket(int mode) {}

  Network& GetNetwork() { return m_network; }

  // Script-facing forms. Script numbers are converted here, saturating, so
  // that any value a script passes is defined.
  int ConnectAsyn(const char* host, double port, double timeoutMs);
  void Disconnect(double ignored) { disconnect(); }
  void Update() { update(); }
  void SetFramePacket(double mode) {}
  void Start() {}
  void Stop() {}
  void GetPeerName(double ignored) {}
  // Destroys the singleton; the next getInstance makes a fresh one. Called
  // from a script callback, the destruction waits for update to return.
  void DeleteMe();

 private:
  explicit NetManager(INetScriptHost* host);
  ~NetManager() = default;

  Network m_network;
  bool m_deleteRequested = false;
};
