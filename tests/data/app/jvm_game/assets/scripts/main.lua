-- The JVM host test's game: reports what the native side tells it.
local frames = 0

function Start()
  local app = GameApplication:sharedApplication()
  Log(string.format("jvm start total=%d avail=%d net=%d device=%s", app:getTotalMemory(),
      app:getAvailMemory(), app:getNetworkType(), tostring(app:getDeviceID())))
  app:jumpToURL("game://store")
  local text = JavaBridge.callStaticMethod("com/gamecore/test/TestHost", "describe",
      "(ILjava/lang/String;ZD)Ljava/lang/String;", 21, "bridge", true, 0.5)
  local _, threw = JavaBridge.callStaticMethod("com/gamecore/test/TestHost", "fail", "()I")
  local _, missing = JavaBridge.callStaticMethod("com/gamecore/test/TestHost", "absent", "()V")
  Log(string.format("jvm bridge %s / %s / %s", tostring(text), tostring(threw), tostring(missing)))
end

function Update(now, dt)
  frames = frames + 1
  Log("jvm update " .. frames)
end

function Deactive() Log("jvm deactive") end
function BeforeActive() Log("jvm beforeactive") end
function OnNetworkChange(kind) Log("jvm network " .. kind) end
