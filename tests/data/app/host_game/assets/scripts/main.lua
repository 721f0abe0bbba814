-- The desktop host test's game: a red screen, one script error on the second
-- frame, a tap reported, and the game ends itself on the fifth frame.
local frames = 0

function Start()
  local scene = Scene:create()
  local size = Director:getInstance():getWinSize()
  scene:addChild(LayerColor:create(Color4B(255, 0, 0, 255), size.width, size.height))
  scene:addChild(ScriptTouchLayer:create(function(phase, x, y)
    Log(string.format("host game touch %s %.0f %.0f", phase, x, y))
    return true
  end, 0, true))
  Director:getInstance():runWithScene(scene)
end

function Update(now, dt)
  frames = frames + 1
  if frames == 2 then error("deliberate failure") end
  if frames == 5 then Director:getInstance():endToLua() end
end

function Deactive() Log("host game deactive") end
function BeforeActive() Log("host game before active") end
