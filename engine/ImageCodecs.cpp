/*
 * Decodes PNG, JPEG and TGA from memory into tightly packed 8-bit rows, top row first, and writes
 * such rows as PNG. The public functions check arguments, reset the output and log failures, while
 * the helpers DecodePngRows, DecodeJpegRows and WritePngRows contain the library calls and their
 * setjmp. Error callbacks jump back into those helpers, which release what they hold and return
 * false. On success the caller owns the new[] buffer in DecodedPixels.
 */
#include "engine/ImageCodecs.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "engine/Log.h"

// Both libraries report errors by longjmp. Every function below that calls
// setjmp holds only plain data (no object with a destructor), and whatever it
// allocates is reachable from a volatile pointer that the error path frees.

namespace engine {
namespace {

// Limits both sides before multiplying, and then the area, so the buffer sizes computed from
// accepted dimensions stay bounded.
bool DimensionsAcceptable(unsigned long width, unsigned long height) {
  return width > 0 && height > 0 && width <= static_cast<unsigned long>(kMaxImageSide) &&
         height <= static_cast<unsigned long>(kMaxImageSide) &&
         static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= kMaxImagePixels;
}

// ---- PNG ----

struct PngSource {
  // The bytes are borrowed and must outlive the decode. The position never passes the length,
  // which the read callback relies on when it subtracts. The message is kept here because it has
  // to survive the jump out of libpng.
  const unsigned char* data;
  std::size_t length;
  std::size_t position;
  char message[200];
};

void PngReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below runs only when enough bytes are left.
  if (source->length - source->position < count) png_error(png, "data ends early");
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

void PngOnError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  if (source) std::snprintf(source->message, sizeof source->message, "%s", message);
  // libpng does not allow an error handler to return, so control goes back to the setjmp in
  // DecodePngRows.
  png_longjmp(png, 1);
}

// Warnings are dropped; libpng's default handler would print them to stderr.
void PngOnWarning(png_structp, png_const_charp) {}

// Reads the header, sets up conversions until a row has exactly the chosen channels at 8 bits,
// then reads all rows into one buffer. The output is filled in only at the end, so a jump at any
// earlier point leaves it unchanged.
bool DecodePngRows(PngSource* source, int wantedChannels, DecodedPixels* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, PngOnError, PngOnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // volatile because these change after setjmp; an ordinary local would have an indeterminate
  // value after the jump, and the cleanup would free the wrong address or none.
  unsigned char* volatile pixels = nullptr;
  png_bytep* volatile rows = nullptr;
  // The first test keeps setjmp from being armed without an info struct. All later png_error calls
  // land here, where deleting a pointer that is still null does nothing.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    delete[] pixels;
    delete[] rows;
    return false;
  }
  png_set_read_fn(png, source, PngReadFromMemory);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  if (!DimensionsAcceptable(width, height)) png_error(png, "image too large");
  int colorType = png_get_color_type(png, info);
  int bitDepth = png_get_bit_depth(png, info);
  // A tRNS chunk gives transparency to palette, grey or RGB images that have no alpha channel of
  // their own, so it counts as alpha.
  bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparency;
  bool isGrey = (colorType & PNG_COLOR_MASK_COLOR) == 0;

  // The requests below only register conversions; libpng applies them while reading rows. Together
  // they bring every source to 8 bits per channel, with palette entries and tRNS already expanded.
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png), isGrey = false;
  if (isGrey && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTransparency) png_set_tRNS_to_alpha(png);

  // A 4-bit grey picture without transparency and with 0 wanted gets 3 channels, so a row 100
  // pixels wide is expanded from 50 to 300 bytes.
  int channels = wantedChannels != 0 ? wantedChannels : (hasAlpha ? 4 : 3);
  if (channels == 1) {
    // The 1 asks for silent conversion of coloured pixels, and the two negative weights select
    // libpng's default ones.
    if (!isGrey) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    if (hasAlpha) png_set_strip_alpha(png);
  } else {
    if (isGrey) png_set_gray_to_rgb(png);
    // Adds an opaque alpha byte after each colour when four channels are wanted from a source
    // without transparency.
    if (channels == 4 && !hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (channels == 3 && hasAlpha) png_set_strip_alpha(png);
  }
  png_set_interlace_handling(png);
  // Must follow all conversion requests, because the row size read next reflects them only after
  // this call.
  png_read_update_info(png, info);
  std::size_t rowBytes = png_get_rowbytes(png, info);
  // The buffer and row pointers assume this exact size, so any other layout ends the decode before
  // memory is allocated.
  if (rowBytes != static_cast<std::size_t>(width) * static_cast<std::size_t>(channels))
    png_error(png, "unexpected row layout");

  pixels = new (std::nothrow) unsigned char[rowBytes * height];
  rows = new (std::nothrow) png_bytep[height];
  if (!pixels || !rows) png_error(png, "out of memory");
  // png_read_image needs every row address at once, since an interlaced picture revisits its rows
  // in several passes.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + y * rowBytes;
  png_read_image(png, rows);
  // Reads on to the end of the file, so data cut off after the pixels still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // Only the row table is freed here; the pixels pass to the caller.
  delete[] rows;

  out->pixels = pixels;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->channels = channels;
  out->sourceHasAlpha = hasAlpha;
  return true;
}

struct PngSink {
  char message[200];
};

void PngSinkOnError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink) std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

// Allocates nothing besides the libpng structs, so the error path has just those to destroy. The
// file stays open in both outcomes, because WritePng closes it.
bool WritePngRows(FILE* file, PngSink* sink, const unsigned char* pixels, int width, int height, int channels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, PngSinkOnError, PngOnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<std::size_t>(y) * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- JPEG ----

struct JpegErrorManager {
  // Has to be the first member: libjpeg keeps a pointer to it, and the callbacks cast that pointer
  // back to the whole struct.
  jpeg_error_mgr base;
  jmp_buf jump;
  bool endedEarly;
};

void JpegOnError(j_common_ptr decoder) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(decoder->err);
  // libjpeg expects error_exit not to return; its default version ends the process.
  longjmp(manager->jump, 1);
}

void JpegOnMessage(j_common_ptr decoder, int level) {
  // A stream cut short is only a warning to libjpeg, which then fills the rest
  // with grey; the caller wants to know.
  auto* manager = reinterpret_cast<JpegErrorManager*>(decoder->err);
  // Warnings arrive with a negative level. Only a flag is set, as libjpeg expects this callback to
  // return; the row loop in DecodeJpegRows acts on it.
  if (level < 0 && decoder->err->msg_code == JWRN_JPEG_EOF) manager->endedEarly = true;
}

bool DecodeJpegRows(const unsigned char* data, std::size_t length, int channels, DecodedPixels* out,
                    char* message, std::size_t messageSize) {
  jpeg_decompress_struct decoder;
  JpegErrorManager errors;
  unsigned char* volatile pixels = nullptr;
  // The error manager must be in place before jpeg_create_decompress, which can already report
  // errors.
  decoder.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegOnError;
  errors.base.emit_message = JpegOnMessage;
  errors.endedEarly = false;
  // Reached again through JpegOnError. format_message is not told a size, so the message buffer
  // must hold JMSG_LENGTH_MAX bytes, as the one in DecodeJpeg does.
  if (setjmp(errors.jump)) {
    (*decoder.err->format_message)(reinterpret_cast<j_common_ptr>(&decoder), message);
    jpeg_destroy_decompress(&decoder);
    delete[] pixels;
    return false;
  }
  jpeg_create_decompress(&decoder);
  jpeg_mem_src(&decoder, data, static_cast<unsigned long>(length));
  jpeg_read_header(&decoder, TRUE);
  // Failures found by this function itself do not jump, so each such exit destroys the decoder on
  // its own.
  if (!DimensionsAcceptable(decoder.image_width, decoder.image_height)) {
    std::snprintf(message, messageSize, "image too large");
    jpeg_destroy_decompress(&decoder);
    return false;
  }
  // Takes effect only between reading the header and starting the decompression.
  decoder.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&decoder);
  if (decoder.output_components != channels) {
    std::snprintf(message, messageSize, "unexpected component count %d", decoder.output_components);
    jpeg_destroy_decompress(&decoder);
    return false;
  }
  std::size_t rowBytes = static_cast<std::size_t>(decoder.output_width) * static_cast<std::size_t>(channels);
  pixels = new (std::nothrow) unsigned char[rowBytes * decoder.output_height];
  if (!pixels) {
    std::snprintf(message, messageSize, "out of memory");
    jpeg_destroy_decompress(&decoder);
    return false;
  }
  // Each call advances output_scanline by the row it delivered. Stopping at the flag avoids
  // filling a large picture with rows that will be thrown away.
  while (decoder.output_scanline < decoder.output_height && !errors.endedEarly) {
    JSAMPROW row = pixels + static_cast<std::size_t>(decoder.output_scanline) * rowBytes;
    jpeg_read_scanlines(&decoder, &row, 1);
  }
  if (errors.endedEarly) {
    std::snprintf(message, messageSize, "data ends early");
    // jpeg_destroy_decompress may be called in the middle of a picture, whereas
    // jpeg_finish_decompress would report an error with rows still unread.
    jpeg_destroy_decompress(&decoder);
    delete[] pixels;
    return false;
  }
  jpeg_finish_decompress(&decoder);
  out->pixels = pixels;
  out->width = static_cast<int>(decoder.output_width);
  out->height = static_cast<int>(decoder.output_height);
  out->channels = channels;
  out->sourceHasAlpha = false;
  jpeg_destroy_decompress(&decoder);
  return true;
}

}  // namespace

// Accepts 0, 1, 3 or 4 wanted channels, with 0 leaving the choice to the file. The output is reset
// first and again after a failure, so its pixel pointer is never left over from an earlier decode.
bool DecodePng(const unsigned char* data, std::size_t length, int wantedChannels, DecodedPixels* out) {
  *out = DecodedPixels();
  if (!data || length < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  if (wantedChannels != 0 && wantedChannels != 1 && wantedChannels != 3 && wantedChannels != 4) return false;
  // Starts at position 0 although the signature was just checked, because libpng reads those eight
  // bytes again itself.
  PngSource source{data, length, 0, {0}};
  if (DecodePngRows(&source, wantedChannels, out)) return true;
  Log("Image: PNG decode failed: %s", source.message[0] ? source.message : "unknown error");
  *out = DecodedPixels();
  return false;
}

bool DecodeJpeg(const unsigned char* data, std::size_t length, int wantedChannels, DecodedPixels* out) {
  *out = DecodedPixels();
  // Zero means RGB here. Four is refused, since JPEG carries no alpha.
  if (wantedChannels == 0) wantedChannels = 3;
  if (!data || length < 2 || (wantedChannels != 1 && wantedChannels != 3)) return false;
  char message[JMSG_LENGTH_MAX] = {0};
  if (DecodeJpegRows(data, length, wantedChannels, out, message, sizeof message)) return true;
  Log("Image: JPEG decode failed: %s", message[0] ? message : "unknown error");
  *out = DecodedPixels();
  return false;
}

bool DecodeTga(const unsigned char* data, std::size_t length, DecodedPixels* out) {
  *out = DecodedPixels();
  constexpr std::size_t kHeaderBytes = 18;
  if (!data || length < kHeaderBytes) return false;
  const unsigned idLength = data[0], colorMapType = data[1], imageType = data[2];
  // Entry sizes are rounded up to whole bytes: 256 entries of 15 bits take (15 + 7) / 8 = 2 bytes
  // each, so 512 bytes are skipped.
  const unsigned mapLength = data[5] | data[6] << 8, mapEntryBits = data[7];
  const int width = data[12] | data[13] << 8, height = data[14] | data[15] << 8;
  const unsigned depth = data[16], descriptor = data[17];
  const bool grey = imageType == 3 || imageType == 11;
  const bool rle = imageType == 10 || imageType == 11;
  if ((imageType != 2 && imageType != 3 && imageType != 10 && imageType != 11) || colorMapType > 1 ||
      !DimensionsAcceptable(static_cast<unsigned long>(width), static_cast<unsigned long>(height)) ||
      (grey ? depth != 8 : (depth != 16 && depth != 24 && depth != 32))) {
    Log("Image: unsupported TGA (type %u, %u bits)", imageType, depth);
    return false;
  }
  // A colour map may precede true-colour pixels; it is skipped, not used.
  std::size_t position = kHeaderBytes + idLength + (colorMapType ? mapLength * ((mapEntryBits + 7) / 8) : 0);
  const std::size_t pixelBytes = depth / 8;
  // 16-bit pixels get four channels because their top bit becomes the alpha.
  const int channels = (depth == 32 || depth == 16) ? 4 : 3;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto* pixels = new (std::nothrow) unsigned char[count * static_cast<std::size_t>(channels)];
  if (!pixels) return false;

  // Writes one pixel in RGB or RGBA order from the file's blue-first order. The index must be
  // below count, which the loop ensures by limiting each run.
  auto put = [&](std::size_t index, const unsigned char* p) {
    unsigned char* q = pixels + index * static_cast<std::size_t>(channels);
    if (grey) {
      q[0] = q[1] = q[2] = p[0];
    } else if (depth == 16) {
      unsigned w = p[0] | p[1] << 8;  // A1 R5 G5 B5
      // Scales 0..31 to 0..255 with integer division: the word 0xC210 holds 16 in all three
      // colours and gives 131, 131, 131 with alpha 255.
      q[0] = static_cast<unsigned char>(((w >> 10) & 31) * 255 / 31);
      q[1] = static_cast<unsigned char>(((w >> 5) & 31) * 255 / 31);
      q[2] = static_cast<unsigned char>((w & 31) * 255 / 31);
      q[3] = (w & 0x8000) ? 255 : 0;
    } else {
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
      if (depth == 32) q[3] = p[3];
    }
  };
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < count) {
    // Uncompressed data is treated as a single run over the whole picture, so the loop body then
    // executes once.
    std::size_t run = count - done;
    bool repeat = false;
    if (rle) {
      if (position >= length) {
        ok = false;
        break;
      }
      unsigned packet = data[position++];
      // At 24 bits, packet 0x83 repeats one 3-byte pixel four times, and packet 0x02 is followed
      // by three separate pixels, 9 bytes. A run is at least 1, so the loop always moves forward.
      run = (packet & 0x7F) + 1u;
      repeat = (packet & 0x80) != 0;
      if (run > count - done) run = count - done;  // a run may not spill past the image
    }
    const std::size_t needed = repeat ? pixelBytes : run * pixelBytes;
    // The skipped identification and colour map may already put position past the end; min() then
    // makes the remainder 0 instead of letting it wrap.
    if (needed > length - std::min(position, length)) {
      ok = false;
      break;
    }
    for (std::size_t i = 0; i < run; ++i) put(done + i, data + position + (repeat ? 0 : i * pixelBytes));
    position += needed;
    done += run;
  }
  if (!ok) {
    Log("Image: TGA data ends early");
    delete[] pixels;
    return false;
  }
  // Bit 5 set: rows are stored top first; otherwise bottom first.
  if (!(descriptor & 0x20)) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // Exchanges rows from the outside in. With a height of 5, rows 0 and 4 and rows 1 and 3 change
    // places, and row 2 stays.
    for (int y = 0; y < height / 2; ++y)
      std::swap_ranges(pixels + static_cast<std::size_t>(y) * rowBytes, pixels + static_cast<std::size_t>(y + 1) * rowBytes,
                       pixels + static_cast<std::size_t>(height - 1 - y) * rowBytes);
  }
  out->pixels = pixels;
  out->width = width;
  out->height = height;
  out->channels = channels;
  out->sourceHasAlpha = channels == 4;
  return true;
}

// Expects packed 8-bit RGB or RGBA rows, top row first. An existing file is truncated on opening
// and removed if writing fails, so a failed save leaves neither the old picture nor a partial one.
bool WritePng(const std::string& path, const unsigned char* pixels, int width, int height, int channels) {
  if (!pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    Log("Image: cannot open %s for writing", path.c_str());
    return false;
  }
  PngSink sink{{0}};
  bool written = WritePngRows(file, &sink, pixels, width, height, channels);
  // Closing flushes buffered data and can fail on its own, for instance on a full disk, so its
  // result counts as part of the write.
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    Log("Image: writing %s failed: %s", path.c_str(), sink.message[0] ? sink.message : "write error");
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace engine
