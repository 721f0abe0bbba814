-- The demo's content flow: installs the content databases the package ships
-- (first launch), then asks the update server for its version file, downloads
-- and merges each content pack, and reports progress on the way.
--
--   local updatedemo = require("updatedemo")
--   updatedemo.Start({
--     url = "http://127.0.0.1:PORT/",   -- the update server; nil plays without updates
--     onStatus = function(text) end,    -- progress and results, for a label
--     onInstalled = function() end,     -- the content databases are open
--     onUpdated = function(pack) end,   -- every step is merged (pack: the newest version)
--   })

local updatedemo = {}

-- Report codes of the update manager.
local INSTALL, DOWNLOAD, APPLY = -2, 1, 3

local function say(text)
  Log("updatedemo: " .. text)
end

function updatedemo.Start(options)
  local status = options.onStatus or function() end
  local steps, step, remoteVersion = 0, 0, 0

  local function nextStep()
    step = step + 1
    if step > steps then
      say("content is at pack " .. remoteVersion)
      status("content pack " .. remoteVersion)
      if options.onUpdated then options.onUpdated(remoteVersion) end
      return
    end
    if not VersionManager:LoadNextDiffPatch(step) then
      say("step " .. step .. " did not start")
      status("update failed")
    end
  end

  local function checkVersion()
    if not options.url then
      say("no update server given")
      return
    end
    ResService:sharedResService():SetRemoteUrlPath(options.url)
    status("checking for updates")
    VersionManager:GetVersionInfo(function(result, count, localVersion, remote)
      say(string.format("version check: result %d, %d steps, local pack %d, server pack %d", result, count,
          localVersion, remote))
      remoteVersion = remote
      if result == 1 then
        steps, step = count, 0
        nextStep()
      elseif result == 0 then
        status("content is up to date (pack " .. localVersion .. ")")
        if options.onUpdated then options.onUpdated(localVersion) end
      else
        status("update server not reached")
      end
    end, options.url .. "pack_version.xml?game=demo")
  end

  VersionManager:SetUpdateCallBack(function(code, ok, finished, fraction, speed)
    if code == INSTALL then
      if finished then
        say("content databases installed")
        if options.onInstalled then options.onInstalled() end
        checkVersion()
      elseif not ok then
        say("installing the content databases failed")
        status("content could not be installed")
      end
    elseif code == DOWNLOAD then
      if not ok then
        status("download failed")
      elseif not finished then
        status(string.format("downloading pack %d: %d%% at %.0f KB/s", step, fraction * 100, speed))
      end
    elseif code == APPLY then
      if not ok then
        status("merge failed")
      elseif finished then
        say("step " .. step .. " merged")
        nextStep()
      else
        status(string.format("merging pack %d: %d%%", step, fraction * 100))
      end
    end
  end)
  status("installing content")
  VersionManager:InitDB()
end

return updatedemo
