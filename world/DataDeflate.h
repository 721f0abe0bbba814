// One-shot zlib compression of whole buffers (zlib wrapper, fastest level).
// Plain functions, any thread; buffers are the caller's.
#pragma once

namespace DataDeflate {

// Compresses srcLen bytes of src into dst (capacity dstCap). Returns the
// compressed length, or -1 when anything fails, including a dst too small.
int Deflate(char* dst, unsigned dstCap, char* src, unsigned srcLen);

// Inflates one zlib stream from src into dst. dstCap is the exact uncompressed
// length stored beside the data; returns it, or -1 when the stream is broken,
// ends early, or holds more than dstCap bytes.
int Inflate(char* src, unsigned srcLen, char* dst, unsigned dstCap);

}  // namespace DataDeflate
