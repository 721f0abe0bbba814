-- The window-mode test's game: a red screen with a blue top-left quarter, a
-- log line for every touch, key, pause and resume, and the game ends itself a
-- few frames after it has seen a whole tap, a back key and a resume.
local frames = 0
local seen = {}
local endAt = nil

local function Saw(what)
  seen[what] = true
  if not endAt and seen["touch ended"] and seen.back and seen.active then endAt = frames + 3 end
end

function Start()
  local scene = Scene:create()
  local size = Director:getInstance():getWinSize()
  scene:addChild(LayerColor:create(Color4B(255, 0, 0, 255), size.width, size.height))
  local corner = LayerColor:create(Color4B(0, 0, 255, 255), size.width / 2, size.height / 2)
  corner:setPosition(0, size.height / 2)
  scene:addChild(corner)
  scene:addChild(ScriptTouchLayer:create(function(phase, x, y)
    Log(string.format("window game touch %s %.0f %.0f", phase, x, y))
    Saw("touch " .. phase)
    return true
  end, 0, true))
  scene:addChild(ScriptKeypadLayer:create(function(key)
    Log("window game key " .. key)
    Saw(key)
  end))
  Director:getInstance():runWithScene(scene)
end

function Update(now, dt)
  frames = frames + 1
  if frames == 10 then Log("window game running") end
  if endAt and frames >= endAt then Director:getInstance():endToLua() end
end

function Deactive()
  Log("window game deactive")
  seen.deactive = true
end

function BeforeActive()
  Log("window game before active")
  if seen.deactive then Saw("active") end
end
