#include "net/NetManager.h"

#include <cmath>

#include "net/ILuaNetCallback.h"
#include "net/INetScriptHost.h"

namespace {

INetScriptHost* g_scriptHost = nullptr;
NetManager* g_instance = nullptr;

uint32_t ToUnsigned(double value, uint32_t ceiling) {
  if (!(value > 0)) return 0;  // negative and NaN
  if (value >= double(ceiling)) return ceiling;
  return uint32_t(value);
}

}  // namespace

void NetManager::SetScriptHost(INetScriptHost* host) { g_scriptHost = host; }

NetManager* NetManager::getInstance() {
  if (!g_instance) g_instance = new NetManager(g_scriptHost);
  return g_instance;
}

NetManager::NetManager(INetScriptHost* host)
    : m_network(std::unique_ptr<INetCallback>(new ILuaNetCallback(host))) {}

int NetManager::connect(const char* host, uint16_t port, uint32_t timeoutMs) {
  return m_network.connect(host, port, timeoutMs);
}

int NetManager::sendPacket(uint16_t msgType, const unsigned char* body, uint32_t length) {
  return m_network.sendPacket(msgType, body, length);
}

void NetManager::disconnect() { m_network.manualDisconnect(); }

void NetManager::update() {
  m_network.update();
  if (m_deleteRequested && !m_network.IsUpdating()) delete this;
}

int NetManager::ConnectAsyn(const char* host, double port, double timeoutMs) {
  // The port is used as 16 bits, as a C cast of the script number would.
  const uint16_t port16 = uint16_t(ToUnsigned(std::fmod(port, 65536.0), 65535));
  return connect(host, port16, ToUnsigned(timeoutMs, UINT32_MAX));
}

void NetManager::DeleteMe() {
  if (g_instance == this) g_instance = nullptr;
  // A callback's script may release the manager whose update is calling it.
  if (m_network.IsUpdating()) {
    m_deleteRequested = true;
    return;
  }
  delete this;
}
