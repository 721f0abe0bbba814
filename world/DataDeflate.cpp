/*
 * Runs zlib over one caller buffer into another in a single pass, with the stream state living
 * only inside each call. Both functions end that state on success and failure alike once its init
 * has worked.
 */
#include "world/DataDeflate.h"

#include <zlib.h>

namespace DataDeflate {

int Deflate(char* dst, unsigned dstCap, char* src, unsigned srcLen) {
  z_stream zs{};
  if (deflateInit(&zs, Z_BEST_SPEED) != Z_OK) {
    return -1;
  }
  zs.next_in = reinterpret_cast<Bytef*>(src);
  zs.avail_in = srcLen;
  zs.next_out = reinterpret_cast<Bytef*>(dst);
  zs.avail_out = dstCap;
  int result = -1;
  // The first call must take all input; the second returns Z_STREAM_END only if the remaining
  // output and trailer also fit in dst.
  if (deflate(&zs, Z_NO_FLUSH) == Z_OK && zs.avail_in == 0 &&
      deflate(&zs, Z_FINISH) == Z_STREAM_END) {
    result = static_cast<int>(dstCap - zs.avail_out);
  }
  deflateEnd(&zs);
  return result;
}

int Inflate(char* src, unsigned srcLen, char* dst, unsigned dstCap) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    return -1;
  }
  zs.next_in = reinterpret_cast<Bytef*>(src);
  zs.avail_in = srcLen;
  zs.next_out = reinterpret_cast<Bytef*>(dst);
  zs.avail_out = dstCap;
  int rc = Z_OK;
  // Ends on Z_STREAM_END or an error; a truncated src or full dst gives Z_BUF_ERROR once no
  // progress is possible.
  while (rc == Z_OK) {
    rc = inflate(&zs, Z_NO_FLUSH);
  }
  // The stored length is exact: a stream that ends short would hand the caller
  // bytes that were never written.
  const bool ok = rc == Z_STREAM_END && zs.avail_out == 0;
  inflateEnd(&zs);
  return ok ? static_cast<int>(dstCap) : -1;
}

}  // namespace DataDeflate
