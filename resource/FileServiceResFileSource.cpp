#include "resource/FileServiceResFileSource.h"

#include "engine/FileService.h"

unsigned char* FileServiceResFileSource::ReadResFile(const char* name, unsigned long* size, bool onWorker) {
  // scratchChoice false selects the second scratch path, kept for the worker.
  return engine::FileService::sharedFileService()->getFileData1(name, "rb", size, !onWorker);
}
