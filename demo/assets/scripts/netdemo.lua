-- The demo's talk with the demo game server: connect, log in, chat, and hand
-- every reply to a callback that the title scene shows on screen.
--
--   local netdemo = require("netdemo")
--   netdemo.Start({ name = "Ayla", onReply = function(text) label:setString(text) end })
--   -- then once per frame, from Update:
--   netdemo.Update()
--
-- The server's address, first found wins: the options host and port; the
-- globals DEMO_SERVER_HOST and DEMO_SERVER_PORT; a file holding the port
-- (the demo server's --port-file) named by the option portFile or the global
-- DEMO_SERVER_PORT_FILE. The host defaults to 127.0.0.1.
--
-- This module owns the global callbacks OnNetAsyncConnected, OnNetRecv and
-- OnNetDisconnect.

local netdemo = {}

-- Message types of the demo server (tools/demo-server/README.md).
local LOGIN, LOGIN_ACK = 1, 2
local CHAT, CHAT_MSG = 3, 4
local PING, PONG = 7, 8
local VOICE, VOICE_MSG = 9, 10
local ERROR = 99

local CLIENT_VERSION = 3
local CONNECT_TIMEOUT_MS = 3000

local state = {
  net = nil,
  options = {},
  connected = false,
  loggedIn = false,
  playerId = 0,
  pendingVoice = nil,
  replies = {},
}

local function say(text)
  Log("netdemo: " .. text)
end

local function reply(text)
  state.replies[#state.replies + 1] = text
  if state.options.onReply then state.options.onReply(text) end
end

local function send(msgType, format, ...)
  if not state.connected then return false end
  if not UserMsgAdapter.WriteBegin(msgType) then return false end
  if not UserMsgAdapter.WriteFMT(format, ...) then return false end
  return UserMsgAdapter.Send(0)
end

local function readPortFile(path)
  if not path then return nil end
  local file = io.open(path, "r")
  if not file then return nil end
  local port = file:read("*n")
  file:close()
  return port
end

local function resolveAddress(options)
  local host = options.host or DEMO_SERVER_HOST or "127.0.0.1"
  local port = tonumber(options.port or DEMO_SERVER_PORT)
  if not port then port = readPortFile(options.portFile or DEMO_SERVER_PORT_FILE) end
  return host, port
end

local function sendVoiceNow(data)
  if send(VOICE, "Cb", 1, data) then
    say("sent a voice message of " .. data:getSize() .. " bytes")
    return true
  end
  say("could not send the voice message")
  return false
end

function OnNetAsyncConnected(succeeded)
  if not succeeded then
    say("cannot reach the demo server, playing offline")
    reply("offline")
    return
  end
  state.connected = true
  say("connected, logging in as " .. state.options.name)
  reply("connected")
  send(LOGIN, "sI", state.options.name, CLIENT_VERSION)
end

function OnNetDisconnect()
  say("connection closed")
  state.connected = false
  state.loggedIn = false
  reply("disconnected")
end

function OnNetRecv(msgType)
  if msgType == LOGIN_ACK then
    local result, playerId, text = UserMsgAdapter.ReadFMT("CIs")
    if result ~= 0 then
      say("login refused: " .. text)
      reply("login refused: " .. text)
      return
    end
    state.loggedIn = true
    state.playerId = playerId
    say("logged in as player " .. playerId)
    reply(text)
    send(CHAT, "Cs", 1, state.options.greeting)
    if state.pendingVoice then
      local voice = state.pendingVoice
      state.pendingVoice = nil
      sendVoiceNow(voice)
    end
  elseif msgType == CHAT_MSG then
    local channel, from, name, text = UserMsgAdapter.ReadFMT("CIss")
    say("chat on channel " .. channel .. " from " .. name)
    reply(name .. ": " .. text)
  elseif msgType == VOICE_MSG then
    local channel, from, name, voice = UserMsgAdapter.ReadFMT("CIsb")
    local size = voice and voice:getSize() or 0
    say("voice message from " .. name .. ", " .. size .. " bytes")
    reply(name .. " sent a voice message (" .. size .. " bytes)")
    if voice and state.options.onVoice then state.options.onVoice(voice, name) end
  elseif msgType == PONG then
    local stamp = UserMsgAdapter.ReadFMT("I")
    say("pong " .. stamp)
  elseif msgType == ERROR then
    local about, text = UserMsgAdapter.ReadFMT("Hs")
    say("server error about message " .. about .. ": " .. text)
    reply("server: " .. text)
  else
    say("ignored message type " .. msgType)
  end
end

-- Connects; false (and a log line) when there is no address or the attempt
-- cannot start. options: host, port, portFile, name, greeting, onReply(text),
-- onVoice(data, senderName).
function netdemo.Start(options)
  options = options or {}
  options.name = options.name or "Ayla"
  options.greeting = options.greeting or "hello village"
  state.options = options
  state.replies = {}
  local host, port = resolveAddress(options)
  if not port then
    say("no demo server address given, playing offline")
    reply("offline")
    return false
  end
  state.net = NetManager:sharedNetManager()
  say("connecting to " .. host .. ":" .. port)
  if state.net:ConnectAsyn(host, port, CONNECT_TIMEOUT_MS) ~= 1 then
    say("the connect attempt was refused")
    reply("offline")
    return false
  end
  return true
end

-- Once per frame: delivers what the connection received.
function netdemo.Update()
  if state.net then state.net:Update() end
end

function netdemo.Chat(text)
  if not state.loggedIn then return false end
  return send(CHAT, "Cs", 1, text)
end

function netdemo.Ping(stamp)
  return send(PING, "I", stamp or 0)
end

-- Sends a Data in a "b" field; before the login it waits for it. Returns
-- "sent", "queued" or false.
function netdemo.SendVoice(data)
  if state.loggedIn then return sendVoiceNow(data) and "sent" end
  if state.net then
    state.pendingVoice = data
    say("voice message waits for the login")
    return "queued"
  end
  return false
end

function netdemo.IsConnected() return state.connected end
function netdemo.IsLoggedIn() return state.loggedIn end
function netdemo.Replies() return state.replies end

function netdemo.Stop()
  if state.net then state.net:Disconnect(0) end
  state.connected = false
  state.loggedIn = false
end

return netdemo
