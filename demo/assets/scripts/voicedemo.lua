-- The demo's voice message: loads the recorded sample, encodes it to AMR in
-- place, writes the AMR file to the writable folder and, with a connection,
-- sends it to the demo server in a "b" field.
--
--   local voicedemo = require("voicedemo")
--   voicedemo.Run({ netdemo = netdemo })   -- output = "/path/file.amr" to choose the file
--
-- Returns a table: pcmBytes, amrBytes, path (nil when nothing was written),
-- sent ("sent", "queued" or false); nil when the sample cannot be read.

local voicedemo = {}

local SAMPLE = "media/voice_sample.pcm"
local OUTPUT_NAME = "voice_sample.amr"

local function say(text)
  Log("voicedemo: " .. text)
end

local function outputPath(fs, options)
  if options.output then return options.output end
  if fs.getWritablePath then return fs:getWritablePath() .. OUTPUT_NAME end
  return nil
end

function voicedemo.Run(options)
  options = options or {}
  local fs = FileService:sharedFileService()
  local voice = fs:getDataFromFile(options.sample or SAMPLE)
  if voice:isNull() then
    say("cannot read " .. (options.sample or SAMPLE))
    return nil
  end
  local result = { pcmBytes = voice:getSize(), sent = false }
  voice:pcmToAmrEndode()
  result.amrBytes = voice:getSize()
  say("encoded " .. result.pcmBytes .. " bytes of speech into " .. result.amrBytes .. " bytes of AMR")

  local path = outputPath(fs, options)
  if not path then
    say("no writable folder, the AMR file is not written")
  elseif voice:writeAmrToFile(path) then
    result.path = path
    say("wrote " .. path)
  else
    say("could not write " .. path)
  end

  if options.netdemo then
    result.sent = options.netdemo.SendVoice(voice)
  end
  voicedemo.last = voice
  return result
end

return voicedemo
