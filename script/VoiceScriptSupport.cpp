#include "script/VoiceScriptSupport.h"

#include "engine/Log.h"
#include "voice/Data.h"
#include "voice/DataFile.h"

Data* FileService_getDataFromFile(engine::FileService* self, const char* path) {
  // Recordings from the host are '/'-rooted files; any other name is game
  // content, which lives in the content store once it is switched on, so it
  // takes the content read like every other script-named file.
  if (!path || path[0] == '/' || !self) return getDataFromFile(path);
  Data* data = new Data();
  unsigned long size = 0;
  unsigned char* bytes = self->getFileData1(path, "rb", &size, true);  // GL thread: the first scratch path
  if (bytes) {
    data->fastSet(bytes, size);
  } else {
    engine::Log("LL_ERROR: getDataFromFile: cannot read %s", path);
  }
  return data;
}

bool FileService_writeDataToFile(engine::FileService* self, Data* data, const char* path) {
  return writeDataToFile(data, path);
}
