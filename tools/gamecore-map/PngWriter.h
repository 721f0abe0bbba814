// Minimal RGB PNG writer for the map tool's pictures (zlib for the image data
// and the checksums). Single-threaded tool code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb holds width * height * 3 bytes, rows top to bottom. False when the file
// cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
