/*
 * Moves whole files between the file service and Data buffers, one function for each direction.
 */
#include "voice/DataFile.h"

#include "engine/FileService.h"
#include "engine/Log.h"
#include "voice/Data.h"

Data* getDataFromFile(const char* path) {
  Data* data = new Data();
  if (!path || !path[0]) return data;
  unsigned long size = 0;
  // "rb" (two characters) asks for the bytes alone, with no terminator.
  unsigned char* bytes = engine::FileService::sharedFileService()->getFileData(path, "rb", &size);
  if (bytes) {
    // Hands the service's buffer over without a copy; Data frees it from here on.
    data->fastSet(bytes, size);
  } else {
    engine::Log("LL_ERROR: getDataFromFile: cannot read %s", path);
  }
  return data;
}

bool writeDataToFile(const Data* data, const char* path) {
  // A non-null buffer of size 0 passes this test and goes to the service.
  if (!data || data->isNull() || !path) return false;
  return engine::FileService::sharedFileService()->writeBytesToFile(data->getBytes(), data->getSize(), path);
}
