// The file service's calls that take or give a Data: whole files as script
// byte buffers. Free functions because the engine knows nothing of Data.
// Same threads as the file service's reads and writes.
#pragma once

class Data;

// The whole file (a '/'-rooted path from the file system, any other from the
// application package) as a new Data owned by the caller. Never null: the
// Data is empty (isNull) when the file cannot be read.
Data* getDataFromFile(const char* path);

// Writes the bytes of data to the '/'-rooted path. False for a missing or
// null buffer, or when the file cannot be written.
bool writeDataToFile(const Data* data, const char* path);
