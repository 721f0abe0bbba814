-- The demo game: a title scene with sprites, a label and actions, a countdown
-- driven by timed quests, and a log line for every lifecycle call.

local netdemo = require("netdemo")
local voicedemo = require("voicedemo")
local updatedemo = require("updatedemo")

local title = {}
local quests = TimerQuest:new()

local function log(fmt, ...)
  Log(string.format("[demo] " .. fmt, ...))
end

local function addSprite(parent, file, x, y, z)
  local sprite = Sprite:create(file)
  sprite:setPosition(x, y)
  parent:addChild(sprite, z or 0)
  return sprite
end

local function buildTitleScene()
  local director = Director:getInstance()
  local size = director:getWinSize()
  local scene = Scene:create()

  local sky = addSprite(scene, "images/sky.png", size.width / 2, size.height / 2, -10)
  sky:setScaleX(size.width / 256)
  sky:setScaleY(size.height / 160)

  local banner = addSprite(scene, "images/banner.png", size.width / 2, size.height - 80, 5)
  banner:setScale(2)
  banner:runAction(RepeatForever:create(ScriptActions:Sequence(
      ScaleTo:create(1.0, 2.1, 2.0), ScaleTo:create(1.0, 2.0, 2.0))))

  if LabelTTF then
    title.label = LabelTTF:create("gamecore", "", 48)
    title.label:setPosition(size.width / 2, size.height - 80)
    scene:addChild(title.label, 6)
    title.countdown = LabelTTF:create("ready", "", 36)
    title.countdown:setPosition(size.width / 2, size.height / 2 - 120)
    scene:addChild(title.countdown, 6)
    title.reply = LabelTTF:create("", "", 24)
    title.reply:setPosition(size.width / 2, 60)
    scene:addChild(title.reply, 6)
    title.update = LabelTTF:create(title.updateText or "", "", 24)
    title.update:setPosition(size.width / 2, size.height - 160)
    scene:addChild(title.update, 6)
  end

  title.stars = {}
  for i = 1, 8 do
    local star = addSprite(scene, "images/star.png", size.width * i / 9, 120 + 40 * (i % 2), 2)
    star:runAction(RepeatForever:create(RotateBy:create(2.0 + i * 0.25, 360)))
    star:runAction(RepeatForever:create(ScriptActions:Sequence(
        FadeTo:create(0.6 + 0.1 * i, 90), FadeTo:create(0.6 + 0.1 * i, 255))))
    title.stars[i] = star
  end

  title.orb = addSprite(scene, "images/orb.png", size.width / 2, size.height / 2, 3)
  title.orb:setScale(1.5)
  title.center = { x = size.width / 2, y = size.height / 2 }

  local touches = ScriptTouchLayer:create(function(phase, x, y)
    if phase == "began" then
      log("touch at %.0f, %.0f", x, y)
      title.center = { x = x, y = y }
      return true
    end
    return false
  end, 0, true)
  scene:addChild(touches)

  director:runWithScene(scene)
  log("title scene built: %dx%d design, %d stars", size.width, size.height, #title.stars)
end

local function setCountdown(text)
  log("countdown %s", text)
  if title.countdown then title.countdown:setString(text) end
end

local function startCountdown()
  local left = 3
  setCountdown(tostring(left))
  quests:AddRunTimesQuest(function()
    left = left - 1
    if left > 0 then setCountdown(tostring(left)) else setCountdown("go!") end
  end, 1, 3)
  quests:AddDelayQuest(function()
    title.orb:runAction(TintTo:create(0.5, 120, 255, 160))
    log("the orb turns green")
  end, 3.2)
  quests:AddDelayQuest(function()
    log("the demo ends itself")
    Director:getInstance():endToLua()
  end, 6)
end

local function setUpdateStatus(text)
  log("update: %s", text)
  title.updateText = text
  if title.update then title.update:setString(text) end
end

-- Everything the title scene shows comes from the content databases, so it is
-- built once they are installed (the first launch copies them from the package).
local function startGame()
  buildTitleScene()
  startCountdown()
  -- The demo server, when the run names one (DEMO_SERVER_PORT_FILE); offline otherwise.
  netdemo.Start({
    portFile = os.getenv("DEMO_SERVER_PORT_FILE"),
    onReply = function(text)
      log("server: %s", text)
      if title.reply then title.reply:setString(text) end
    end,
  })
  local voice = voicedemo.Run({ netdemo = netdemo })
  if voice then
    log("voice: %d PCM bytes became %d AMR bytes (%s)", voice.pcmBytes or 0, voice.amrBytes or 0,
        tostring(voice.sent))
  end
end

-- What a content pack brought: a script that only the update server has.
local function showUpdatedContent(pack)
  local found, note = pcall(require, "update_note")
  if found and type(note) == "table" then
    setUpdateStatus(string.format("content pack %d: %s", note.pack, note.note))
  else
    setUpdateStatus(string.format("content pack %d", pack))
  end
end

function Start()
  local app = GameApplication:sharedApplication()
  log("start: total memory %d MB, network %d, device %s", app:getTotalMemory(), app:getNetworkType(),
      tostring(app:getDeviceID()))
  updatedemo.Start({
    url = os.getenv("DEMO_UPDATE_URL"),
    onStatus = setUpdateStatus,
    onInstalled = startGame,
    onUpdated = showUpdatedContent,
  })
end

local frames = 0
function Update(now, dt)
  frames = frames + 1
  quests:Update(now, dt)
  netdemo.Update()
  if title.orb then
    local angle = now * 1.5
    title.orb:setPosition(title.center.x + 140 * math.cos(angle), title.center.y + 60 * math.sin(angle))
  end
  if frames % 60 == 0 then log("frame %d at %.2f s", frames, now) end
end

function Deactive()
  log("Deactive: paused at frame %d", frames)
end

function BeforeActive()
  log("BeforeActive: resuming at frame %d", frames)
end

function OnNetworkChange(kind)
  log("network type %d", kind)
end
