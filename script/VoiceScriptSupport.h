// The native side of the file service's script calls that take or give a
// Data (the engine itself knows nothing of Data). Called by the generated
// voice glue only; GL thread only.
#pragma once

#include "engine/FileService.h"

class Data;

// The whole file as a new Data, handed to the script collector by the glue:
// a '/'-rooted path from the file system, any other name as game content
// (the content store in database mode, else the package's resource folder).
// Never null: an unreadable file gives an empty Data (isNull).
Data* FileService_getDataFromFile(engine::FileService* self, const char* path);
// False for a null or empty buffer, or when the file cannot be written.
bool FileService_writeDataToFile(engine::FileService* self, Data* data, const char* path);
