#include "script/VoiceScriptSupport.h"

#include "voice/DataFile.h"

// The service is a singleton: self only says which class the script called
// through, so the free functions of voice/ do the work.
Data* FileService_getDataFromFile(engine::FileService* self, const char* path) { return getDataFromFile(path); }

bool FileService_writeDataToFile(engine::FileService* self, Data* data, const char* path) {
  return writeDataToFile(data, path);
}
