/*
 * Checks the image decoder, the pixel format converters and PNG saving against pixels known in
 * advance. Files made by a Python script and by ffmpeg are written once per suite into a scratch
 * folder, and the fixture's tests load them from there as byte vectors. PVR files and some small
 * TGA and signature samples are built in memory instead, so that single header fields can be set
 * wrong on purpose. Many checks reuse one Image for several loads, which also tests that a new
 * load replaces the old state and that a failed one leaves no data behind.
 */
#include "engine/Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ServicesTestSupport.h"
#include "engine/ImageCodecs.h"
#include "engine/PixelFormat.h"

using engine::Image;
using engine::PixelFormat;

namespace {

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// Owns the scratch folder through static members, because the files are costly to make and are
// shared by the suite's tests. A test that writes there, as the PNG saving test does, must use
// names that no other test reads.
class ImageTest : public ::testing::Test {
 protected:
  // Runs before the first test of the suite. A failed tool is recorded in s_toolsOk instead of
  // asserted here, and the && chain skips the remaining tools after the first failure.
  static void SetUpTestSuite() {
    s_folder = new testsupport::ScratchFolder();
    const std::string& dir = s_folder->path();
    s_toolsOk = testsupport::RunTool({"python3", std::string(GAMECORE_TEST_DATA) + "/engine/make_test_pngs.py", dir});
    // ffmpeg writes the JPEG and a second PNG, as another encoder.
    s_toolsOk = s_toolsOk &&
                testsupport::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "color=c=0x3366CC:s=16x8", "-frames:v", "1", "-y", dir + "/blue.jpg"}) &&
                testsupport::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "color=c=0x3366CC:s=16x8", "-frames:v", "1", "-pix_fmt", "rgb24", "-y",
                                      dir + "/blue.png"}) &&
                testsupport::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "testsrc=s=64x64", "-frames:v", "1", "-y", dir + "/pattern.jpg"});
    // TGA in its stored forms, and ffmpeg's own decode of the same picture as the reference.
    const std::vector<std::vector<std::string>> tgas = {
        {"bgra", "1", "rle32.tga"}, {"bgra", "0", "raw32.tga"}, {"bgr24", "0", "raw24.tga"}, {"gray", "0", "grey.tga"}};
    // Each row gives ffmpeg's pixel format, its run-length switch and the file name, so the same
    // 32x16 test picture is stored compressed, uncompressed, without alpha and as grey.
    for (const auto& t : tgas)
      s_toolsOk = s_toolsOk && testsupport::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                     "testsrc=s=32x16", "-frames:v", "1", "-pix_fmt", t[0], "-rle", t[1],
                                                     "-y", dir + "/" + t[2]});
    // Raw video output has no header, so a reference is just its pixels: 32 * 16 * 4 = 2048 bytes
    // for RGBA and 512 for grey. The grey reference is decoded from grey.tga itself, which keeps
    // ffmpeg's colour-to-grey rounding out of the comparison.
    s_toolsOk = s_toolsOk && testsupport::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                   "testsrc=s=32x16", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                                   "rgba", "-y", dir + "/reference.rgba"}) &&
                testsupport::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", dir + "/grey.tga", "-f",
                                      "rawvideo", "-pix_fmt", "gray", "-y", dir + "/reference.gray"});
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to read files
  // that were not made.
  void SetUp() override { ASSERT_TRUE(s_toolsOk) << "fixture tools (python3, ffmpeg) failed"; }

  // Reads from the scratch folder at the time of the call, so it also returns files that a test
  // has saved there itself.
  static std::vector<unsigned char> Fixture(const std::string& name) {
    return Bytes(testsupport::ReadFile(*s_folder / name));
  }
  // Copies the whole buffer by its reported length, so comparing the result checks the size as
  // well as the bytes.
  static std::vector<unsigned char> Pixels(const Image& image) {
    return std::vector<unsigned char>(image.getData(), image.getData() + image.getDataLen());
  }

  static testsupport::ScratchFolder* s_folder;
  static bool s_toolsOk;
};

testsupport::ScratchFolder* ImageTest::s_folder = nullptr;
bool ImageTest::s_toolsOk = false;

// Catches wrong channel handling in the PNG paths: alpha dropped, palettes and
// transparency not expanded, low bit depths or 16-bit samples mangled.
TEST_F(ImageTest, DecodesPngVariantsToTheirPixels) {
  struct Case {
    const char* file;
    int width, height;
    PixelFormat format;
    std::vector<unsigned char> pixels;
  };
  // Expected bytes are rows without padding, top row first. The grey1.png row is eight pixels
  // alternating 0 and 255, each repeated for red, green and blue, giving 24 bytes; in rgb16.png
  // each 16-bit sample ends up as one byte, giving 6.
  const Case cases[] = {
      {"rgba.png", 3, 2, PixelFormat::RGBA8888,
       {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}},
      {"palette.png", 2, 2, PixelFormat::RGBA8888,
       {255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 0}},
      {"grey1.png", 8, 1, PixelFormat::RGB888, {0,   0,   0,   255, 255, 255, 0,   0,   0,   255, 255, 255,
                                                0,   0,   0,   255, 255, 255, 0,   0,   0,   255, 255, 255}},
      {"rgb16.png", 2, 1, PixelFormat::RGB888, {0x12, 0x56, 0x9A, 0xFF, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<unsigned char> data = Fixture(c.file);
    Image image;
    ASSERT_TRUE(image.initWithImageData(data.data(), data.size()));
    EXPECT_EQ(image.getWidth(), c.width);
    EXPECT_EQ(image.getHeight(), c.height);
    EXPECT_EQ(image.getPixelFormat(), c.format);
    // RGBA8888 is the one format with alpha in this table, so the expected flag can be derived
    // from the format.
    EXPECT_EQ(image.hasAlpha(), c.format == PixelFormat::RGBA8888);
    EXPECT_EQ(image.getFileType(), Image::Format::PNG);
    EXPECT_EQ(Pixels(image), c.pixels);
  }
}

// Catches a JPEG decoded with the wrong colour order or size (lossy, so near).
TEST_F(ImageTest, DecodesJpegAndPngFromAnotherEncoder) {
  for (const char* file : {"blue.jpg", "blue.png"}) {
    SCOPED_TRACE(file);
    std::vector<unsigned char> data = Fixture(file);
    Image image;
    ASSERT_TRUE(image.initWithImageData(data.data(), data.size()));
    EXPECT_EQ(image.getWidth(), 16);
    EXPECT_EQ(image.getHeight(), 8);
    ASSERT_EQ(image.getPixelFormat(), PixelFormat::RGB888);
    // Takes a pixel from the middle, row 4 and column 7, at byte (4 * 16 + 7) * 3 = 213. This
    // relies on rows of exactly 16 * 3 bytes with no padding.
    const unsigned char* p = image.getData() + (4 * 16 + 7) * 3;
    EXPECT_NEAR(p[0], 0x33, 6);
    EXPECT_NEAR(p[1], 0x66, 6);
    EXPECT_NEAR(p[2], 0xCC, 6);
  }
}

// Catches damaged data being accepted (a partly grey JPEG, a PNG missing rows)
// or read past its end; ASan watches the reads.
TEST_F(ImageTest, TruncatedOrDamagedDataFails) {
  for (const char* file : {"pattern.jpg", "blue.jpg", "blue.png", "rgba.png"}) {
    std::vector<unsigned char> data = Fixture(file);
    // The cuts fall in different places. A PNG ends with a 12-byte end chunk, so dropping 13 bytes
    // also damages the chunk before it, while keeping 9 leaves one byte after the 8-byte
    // signature.
    for (std::size_t keep : {data.size() / 2, data.size() * 4 / 5, data.size() - 13, std::size_t(9)}) {
      SCOPED_TRACE(std::string(file) + " cut to " + std::to_string(keep));
      // The kept bytes go into a buffer of their own that ends at the cut. Passing a shorter
      // length over the full file would let an overread land in valid memory, where ASan cannot
      // see it.
      std::vector<unsigned char> cut(data.begin(), data.begin() + static_cast<long>(keep));
      Image image;
      EXPECT_FALSE(image.initWithImageData(cut.data(), cut.size()));
      EXPECT_EQ(image.getData(), nullptr);
      EXPECT_EQ(image.getWidth(), 0);
    }
  }
  std::vector<unsigned char> flipped = Fixture("rgba.png");
  // The PNG signature takes 8 bytes and the header chunk 25, then the next chunk's length and type
  // take 8 more. Its data therefore starts at byte 41, and byte 45 is the fifth byte of it.
  flipped[45] ^= 0x20;  // inside the image data: its CRC no longer matches
  Image image;
  EXPECT_FALSE(image.initWithImageData(flipped.data(), flipped.size()));
  std::vector<unsigned char> huge = Fixture("huge.png");
  EXPECT_FALSE(image.initWithImageData(huge.data(), huge.size()));
  const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Ten bytes match no signature and are also fewer than the 18 bytes of a TGA header.
  EXPECT_FALSE(image.initWithImageData(junk, sizeof junk));
  EXPECT_FALSE(image.initWithImageData(nullptr, 0));
}

// Catches reads past the end or through damaged lengths in any decoder: ASan
// stops the test on the first bad access. Deterministic mutations of real files.
TEST_F(ImageTest, MutatedFilesNeverReadOutOfBounds) {
  std::vector<std::vector<unsigned char>> seeds = {Fixture("pattern.jpg"), Fixture("rgba.png"), Fixture("palette.png"),
                                                   Fixture("rle32.tga"), Fixture("raw24.tga")};
  // A minimal PVR of 52 header bytes and 64 zero payload bytes, with the length field also saying
  // 64, so the seed is consistent before it is mutated. The words are copied in host order, so
  // 0x21525650 becomes the bytes "PVR!" on a little-endian machine.
  std::vector<unsigned char> pvr(52 + 64, 0);
  const uint32_t header[13] = {52, 8, 8, 0, 0x19, 64, 4, 0, 0, 0, 1, 0x21525650, 1};
  std::memcpy(pvr.data(), header, sizeof header);
  seeds.push_back(pvr);
  // The fixed start value makes a failure repeatable. The unsigned arithmetic wraps modulo 2^32 by
  // design.
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  int decoded = 0;
  for (const auto& seed : seeds) {
    for (int round = 0; round < 300; ++round) {
      std::vector<unsigned char> bytes = seed;
      int edits = 1 + static_cast<int>(next() % 4);
      // The new byte comes from the top of the state, because the low bits of such a generator
      // repeat after short periods.
      for (int e = 0; e < edits; ++e) bytes[next() % bytes.size()] = static_cast<unsigned char>(next() >> 24);
      // About one round in three changes the length to between 8 and size + 7. For the 116-byte
      // PVR that is 8 to 123, so a file can also grow by a few zero bytes.
      if (next() % 3 == 0) bytes.resize(8 + next() % bytes.size());
      Image image;
      // Rejecting a mutated file is a correct result; only accepted pictures have their levels and
      // length checked.
      if (image.initWithImageData(bytes.data(), bytes.size())) {
        ++decoded;
        // Every level the image hands to GL lies inside its own buffer.
        for (int level = 0; level < image.getNumberOfMipmaps(); ++level) {
          const Image::MipmapLevel& mip = image.getMipmap(level);
          EXPECT_GE(mip.address, image.getData());
          EXPECT_LE(mip.address + mip.length, image.getData() + image.getDataLen());
        }
        // The buffer may be larger than the base level because smaller mipmap levels can follow
        // it, hence at least and not equal.
        EXPECT_GE(image.getDataLen(), engine::PixelDataLength(image.getPixelFormat(), image.getWidth(), image.getHeight()));
      }
    }
  }
  EXPECT_GT(decoded, 0);  // some mutations leave a valid picture
}

// Catches format codes that differ from the stored numbering, and the JPEG XR
// test not coming before little-endian TIFF.
TEST(ImageFormatTest, DetectsFormatFromBytes) {
  // The PVR and TGA samples are zero apart from the marks set below, so detection has nothing else
  // to go by. Version 3 of PVR has its mark at byte 0, version 2 at byte 44.
  std::vector<unsigned char> pvr3(60, 0), pvr2(60, 0), tga(40, 0), tgaHeader(30, 0);
  std::memcpy(pvr3.data(), "PVR\x03", 4);
  std::memcpy(pvr2.data() + 44, "PVR!", 4);
  // The footer mark is 17 characters and one zero, 18 bytes, and has to be the last thing in the
  // file.
  std::memcpy(tga.data() + tga.size() - 18, "TRUEVISION-XFILE.\0", 18);
  // A TGA without a footer, known by its header alone: type 2, width 4, height 4 and 32 bits per
  // pixel. The 30 bytes could not hold the 64 bytes of pixels, so detection must not depend on
  // them.
  tgaHeader[2] = 2, tgaHeader[12] = 4, tgaHeader[14] = 4, tgaHeader[16] = 32;
  struct Case {
    std::vector<unsigned char> bytes;
    Image::Format expected;
  };
  // "II*" with a zero is expected as JXR although little-endian TIFF starts with the same bytes,
  // while the big-endian form stays TIFF. The bare three-byte JPEG prefix is too short and must
  // give UNKNOWN.
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}, Image::Format::JPG},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, Image::Format::PNG},
      {{'I', 'I', '*', 0, 8, 0, 0, 0}, Image::Format::JXR},
      {{'M', 'M', 0, '*', 0, 0, 0, 8}, Image::Format::TIFF},
      {pvr3, Image::Format::PVR},
      {pvr2, Image::Format::PVR},
      {tga, Image::Format::TGA},
      {tgaHeader, Image::Format::TGA},
      {{0xFF, 0xD8, 0xFF}, Image::Format::UNKNOWN},
      {{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, Image::Format::UNKNOWN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Image::DetectFormat(c.bytes.data(), c.bytes.size()), c.expected) << int(c.expected);
  // Pins the enum's numbers, so inserting or reordering formats ahead of these two shows up here.
  EXPECT_EQ(static_cast<int>(Image::Format::UNKNOWN), 8);
  EXPECT_EQ(static_cast<int>(Image::Format::PVR), 5);
}

// Returns the two bytes as they lie in memory for a 16-bit value, so expected data matches packed
// pixels whatever the host byte order. On a little-endian machine 0xF804 gives 0x04, 0xF8.
std::vector<unsigned char> Word(unsigned w) {
  uint16_t v = static_cast<uint16_t>(w);
  unsigned char b[2];
  std::memcpy(b, &v, 2);
  return {b[0], b[1]};
}

std::vector<unsigned char> cat2(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Catches wrong bit packing or channel order in the conversions, and lossy
// expansion that does not map full values back to 255.
TEST(PixelFormatTest, ConvertsBetweenFormats) {
  const unsigned char rgba[] = {255, 128, 0, 64, 255, 255, 255, 255};
  struct Case {
    PixelFormat to;
    std::vector<unsigned char> expected;
    // Differs from the input where the format loses information, since dropped bits and channels
    // cannot be restored.
    std::vector<unsigned char> backToRgba;
  };
  auto cat = [](std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // For RGBA4444 the first pixel keeps the top four bits, 15, 8, 0 and 4, packed as 0xF804; going
  // back multiplies by 17, so 8 becomes 136 and 4 becomes 68. In RGB565 green 128 becomes 32 and
  // returns as 128 | 2 = 130; in RGB5A1 it becomes 16 and returns as 128 | 4 = 132, and alpha 64
  // falls to 0. A8 comes back with white colour, and I8 comes back opaque.
  const Case cases[] = {
      {PixelFormat::RGB888, {255, 128, 0, 255, 255, 255}, {255, 128, 0, 255, 255, 255, 255, 255}},
      {PixelFormat::RGBA4444, cat(Word(0xF804), Word(0xFFFF)), {255, 136, 0, 68, 255, 255, 255, 255}},
      {PixelFormat::RGB565, cat(Word(0xFC00), Word(0xFFFF)), {255, 130, 0, 255, 255, 255, 255, 255}},
      {PixelFormat::RGB5A1, cat(Word(0xFC00), Word(0xFFFF)), {255, 132, 0, 0, 255, 255, 255, 255}},
      {PixelFormat::A8, {64, 255}, {255, 255, 255, 64, 255, 255, 255, 255}},
      {PixelFormat::I8, {151, 255}, {151, 151, 151, 255, 255, 255, 255, 255}},
      {PixelFormat::AI88, {151, 64, 255, 255}, {151, 151, 151, 64, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::PixelFormatName(c.to));
    std::size_t length = 0;
    unsigned char* out = engine::ConvertPixels(rgba, PixelFormat::RGBA8888, c.to, 2, 1, &length);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(out, out + length), c.expected);
    // This call overwrites length, so the check of the first result has to come before it. The
    // first buffer is also its input and must live until it returns; the caller then frees both
    // with delete[].
    unsigned char* back = engine::ConvertPixels(out, c.to, PixelFormat::RGBA8888, 2, 1, &length);
    EXPECT_EQ(std::vector<unsigned char>(back, back + length), c.backToRgba);
    delete[] out;
    delete[] back;
  }
  // Grey from RGB without alpha; compressed formats are refused.
  const unsigned char rgb[] = {0, 0, 255};
  std::size_t length = 0;
  unsigned char* grey = engine::ConvertPixels(rgb, PixelFormat::RGB888, PixelFormat::A8, 1, 1, &length);
  ASSERT_NE(grey, nullptr);
  // With no alpha to copy, A8 receives the grey level, and full blue counts for only 28 of 255.
  // From RGBA the same target took the alpha values 64 and 255 instead.
  EXPECT_EQ(grey[0], 28);
  delete[] grey;
  EXPECT_EQ(engine::ConvertPixels(rgba, PixelFormat::PVRTC4, PixelFormat::RGBA8888, 2, 1, &length), nullptr);
}

// Builds a version 2 file: thirteen 32-bit words, then the payload. Height is stored before width,
// and the level count leaves out the base level. The claimed length is a separate argument so that
// a test can make it disagree with the payload.
std::vector<unsigned char> Pvr2(uint32_t type, uint32_t w, uint32_t h, uint32_t extraLevels,
                                const std::vector<unsigned char>& payload, uint32_t claimedLength) {
  uint32_t words[13] = {52, h, w, extraLevels, type, claimedLength, 0, 0, 0, 0, 0, 0x21525650, 1};
  std::vector<unsigned char> file(52);
  std::memcpy(file.data(), words, 52);
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

// Builds a version 3 file: 8 bytes of head, the 64-bit pixel format at byte 8, nine words from
// byte 16, then metadata and payload. Here the level count includes the base level, and the
// metadata size sits at byte 48.
std::vector<unsigned char> Pvr3(uint64_t pixelFormat, uint32_t w, uint32_t h, uint32_t levels, uint32_t metadata,
                                const std::vector<unsigned char>& payload) {
  // The 0xEE filler stays in the metadata area, so a parser that fails to skip it shows 0xEE where
  // the first payload byte belongs.
  std::vector<unsigned char> file(52 + metadata, 0xEE);
  uint32_t head[2] = {0x03525650, 0x02};
  std::memcpy(file.data(), head, 8);
  std::memcpy(file.data() + 8, &pixelFormat, 8);
  uint32_t rest[9] = {0, 0, h, w, 1, 1, 1, levels, metadata};
  std::memcpy(file.data() + 16, rest, 36);
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

// Catches PVR payloads cut at the wrong place, mipmap levels sized wrongly,
// metadata not skipped, BGRA left unswapped, and truncated files accepted.
TEST(PvrTest, ParsesBothHeaderVersions) {
  // v2 BGRA8888 4x2 with one extra level (2x1): 32 + 8 bytes.
  std::vector<unsigned char> payload;
  // Ten pixels cover 4 * 2 + 2 * 1. The fourth byte holds the pixel's index, so a level's first
  // pixel tells where it was cut: the second level must start at pixel 8.
  for (int i = 0; i < 10; ++i) payload.insert(payload.end(), {1, 2, 3, static_cast<unsigned char>(i)});
  std::vector<unsigned char> v2 = Pvr2(0x1A, 4, 2, 1, payload, 40);
  Image image;
  ASSERT_TRUE(image.initWithImageData(v2.data(), v2.size()));
  EXPECT_EQ(image.getPixelFormat(), PixelFormat::RGBA8888);
  EXPECT_EQ(image.getNumberOfMipmaps(), 2);
  EXPECT_EQ(image.getMipmap(1).width, 2);
  EXPECT_EQ(image.getMipmap(1).height, 1);
  EXPECT_EQ(image.getMipmap(1).length, 8u);
  EXPECT_EQ(image.getData()[0], 3);  // blue and red swapped into RGBA
  EXPECT_EQ(image.getMipmap(1).address[3], 8);

  // v3 PVRTC 4bpp RGBA 8x8, two levels (32 + 32 bytes: levels below 8x8 keep
  // the minimum size), after 5 bytes of metadata.
  std::vector<unsigned char> blocks(64);
  // Each byte holds its own offset, so the second level must begin with the value 32.
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<unsigned char>(i);
  std::vector<unsigned char> v3 = Pvr3(3, 8, 8, 2, 5, blocks);
  ASSERT_TRUE(image.initWithImageData(v3.data(), v3.size()));
  EXPECT_EQ(image.getPixelFormat(), PixelFormat::PVRTC4A);
  EXPECT_TRUE(image.isCompressed());
  EXPECT_TRUE(image.hasAlpha());
  EXPECT_TRUE(image.isPremultipliedAlpha());
  EXPECT_EQ(image.getDataLen(), 64u);
  EXPECT_EQ(image.getData()[0], 0);
  EXPECT_EQ(image.getMipmap(1).address[0], 32);
  // Compressed blocks are not rows of pixels, so saving them as PNG must be refused.
  EXPECT_FALSE(image.saveToPNG(std::string(GAMECORE_BINARY_DIR) + "/never.png"));

  // v3 generic RGB565: channel letters and bit counts.
  uint64_t rgb565 = uint64_t('r') | uint64_t('g') << 8 | uint64_t('b') << 16 | uint64_t(5) << 32 |
                    uint64_t(6) << 40 | uint64_t(5) << 48;
  // The low four bytes of the format hold the channel letters and the high four their bit counts,
  // here 5, 6 and 5. A 2x2 picture at 16 bits per pixel needs exactly the 8 bytes given.
  std::vector<unsigned char> plain = Pvr3(rgb565, 2, 2, 1, 0, std::vector<unsigned char>(8, 0x11));
  ASSERT_TRUE(image.initWithImageData(plain.data(), plain.size()));
  EXPECT_EQ(image.getPixelFormat(), PixelFormat::RGB565);

  // Truncated payloads, a length field past the end, metadata past the end.
  std::vector<unsigned char> shortV3(v3.begin(), v3.end() - 1);
  // The header claims 4000 bytes while 40 follow it.
  std::vector<unsigned char> lyingV2 = Pvr2(0x1A, 4, 2, 0, payload, 4000);
  // The claimed length is right here, but three extra levels are asked for. At four bytes per
  // pixel, 4x2, 2x1, 1x1 and 1x1 would need 48 bytes, and there are 40.
  std::vector<unsigned char> shortLevels = Pvr2(0x12, 4, 2, 3, payload, 40);
  std::vector<unsigned char> badMeta = Pvr3(3, 8, 8, 1, 5, blocks);
  uint32_t hugeMeta = 0xFFFFFFF0;
  // Overwrites the metadata size. Added to the 52-byte header in 32-bit arithmetic, this value
  // wraps to 36, which looks like a valid offset, so the bounds check must not overflow.
  std::memcpy(badMeta.data() + 48, &hugeMeta, 4);
  // The image still holds the RGB565 picture when the first bad file is loaded, so a null buffer
  // shows that a failed load drops the earlier one.
  for (const auto* bad : {&shortV3, &lyingV2, &shortLevels, &badMeta}) {
    EXPECT_FALSE(image.initWithImageData(bad->data(), bad->size()));
    EXPECT_EQ(image.getData(), nullptr);
  }
}

// Catches screenshots written with the wrong row order or channel layout;
// ffmpeg reads the file back as the judge.
TEST_F(ImageTest, SavedPngReadsBackInAnotherDecoder) {
  // The two rows differ, so a vertical flip is noticed. The low and zero alpha values sit beside
  // nonzero colour, so multiplying by alpha on the way out would change the bytes.
  const unsigned char pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 6};
  Image image;
  ASSERT_TRUE(image.initWithRawData(pixels, 2, 2, PixelFormat::RGBA8888));
  std::string png = *s_folder / "saved.png", raw = *s_folder / "saved.rgba";
  ASSERT_TRUE(image.saveToPNG(png));
  ASSERT_TRUE(testsupport::RunTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", png, "-f", "rawvideo",
                                    "-pix_fmt", "rgba", "-y", raw}));
  EXPECT_EQ(testsupport::ReadFile(raw), std::string(reinterpret_cast<const char*>(pixels), sizeof pixels));

  // Without alpha, from a 16-bit format.
  ASSERT_TRUE(image.convertTo(PixelFormat::RGB565));
  EXPECT_EQ(image.getBitsPerComponent(), 5);
  // Writes over the first file, which ffmpeg has already read by now, so the Fixture call below
  // gets the version without alpha.
  ASSERT_TRUE(image.saveToPNG(png, false));
  Image back;
  std::vector<unsigned char> data = Fixture("saved.png");
  ASSERT_TRUE(back.initWithImageData(data.data(), data.size()));
  EXPECT_EQ(back.getPixelFormat(), PixelFormat::RGB888);
  // Red survives the 5-bit step exactly, since 255 becomes 31 and expands back to 255.
  EXPECT_EQ(std::vector<unsigned char>(back.getData(), back.getData() + 3), (std::vector<unsigned char>{255, 0, 0}));
  EXPECT_FALSE(image.saveToPNG("/nonexistent-folder/x.png"));
}

// Catches TGA rows left upside down, BGR left unswapped, run-length packets
// misread, and short data accepted.
TEST_F(ImageTest, DecodesTgaFromAnotherEncoder) {
  const std::string reference = testsupport::ReadFile(*s_folder / "reference.rgba");
  const std::string greyReference = testsupport::ReadFile(*s_folder / "reference.gray");
  // These sizes guard the indexing in the loops below, so they have to be fatal.
  ASSERT_EQ(reference.size(), 32u * 16u * 4u);
  ASSERT_EQ(greyReference.size(), 32u * 16u);
  for (const char* file : {"rle32.tga", "raw32.tga", "raw24.tga", "grey.tga"}) {
    SCOPED_TRACE(file);
    std::vector<unsigned char> data = Fixture(file);
    Image image;
    ASSERT_TRUE(image.initWithImageData(data.data(), data.size()));
    EXPECT_EQ(image.getFileType(), Image::Format::TGA);
    ASSERT_EQ(image.getWidth(), 32);
    ASSERT_EQ(image.getHeight(), 16);
    const bool grey = std::string(file) == "grey.tga";
    const std::string& want = grey ? greyReference : reference;
    // The grey file may come back with three equal channels per pixel, so the stride follows the
    // decoded format and not the file.
    const int channels = image.getPixelFormat() == PixelFormat::RGBA8888 ? 4 : 3;
    // Counts differences so that a wrong decode gives one failure per file, not up to 32 * 16 * 3
    // = 1536.
    int mismatches = 0;
    for (int i = 0; i < 32 * 16; ++i)
      for (int c = 0; c < 3; ++c) {
        // A grey picture compares all three channels with the same reference byte. Alpha is left
        // out of the comparison.
        auto expected = static_cast<unsigned char>(grey ? want[i] : want[i * 4 + c]);
        if (image.getData()[i * channels + c] != expected) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0);
  }
  // Bottom-up rows: a 1x2 picture stored as (blue, then red) shows red on top.
  const unsigned char bottomUp[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 24, 0, 255, 0, 0, 0, 0, 255};
  Image image;
  // The header is 18 bytes and each row one 3-byte BGR pixel, 24 in total. The descriptor byte is
  // 0, which puts the first stored row at the bottom.
  ASSERT_TRUE(image.initWithImageData(bottomUp, sizeof bottomUp));
  EXPECT_EQ(Pixels(image), (std::vector<unsigned char>{255, 0, 0, 0, 0, 255}));
  EXPECT_FALSE(image.initWithImageData(bottomUp, sizeof bottomUp - 1));
  std::vector<unsigned char> rle = Fixture("rle32.tga");
  rle.resize(rle.size() / 2);
  EXPECT_FALSE(image.initWithImageData(rle.data(), rle.size()));
}

// Catches a requested format being ignored after decoding.
TEST_F(ImageTest, DecodesIntoARequestedFormat) {
  std::vector<unsigned char> data = Fixture("rgba.png");
  Image image;
  ASSERT_TRUE(image.initWithImageData(data.data(), data.size(), PixelFormat::RGBA4444));
  EXPECT_EQ(image.getPixelFormat(), PixelFormat::RGBA4444);
  // 3 * 2 pixels at two bytes each.
  EXPECT_EQ(image.getDataLen(), 12u);
  EXPECT_EQ(image.getBitsPerComponent(), 4);
  // Decoded pixels cannot be turned into a compressed format, so the whole load fails and the 12
  // bytes from the previous load are dropped too.
  EXPECT_FALSE(image.initWithImageData(data.data(), data.size(), PixelFormat::ETC1));
  EXPECT_EQ(image.getData(), nullptr);
}

}  // namespace

namespace {

// Catches error diffusion sent to the wrong neighbours, not saturating, or
// applied to the wrong channel widths.
TEST(PixelFormatTest, DitheredReductionDiffusesHalfTheError) {
  // 2x2 RGB of (4, 4, 4): red and blue drop 3 bits (half error (v>>1)&3),
  // green drops 2 (half error (v>>1)&1).
  const unsigned char grey[12] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
  std::size_t length = 0;
  unsigned char* out = engine::ConvertPixelsDithered(grey, PixelFormat::RGB888, PixelFormat::RGB565, 2, 2, &length);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(length, 8u);
  std::vector<unsigned char> expected;
  // 0x0020 has only green at 1, while 0x0821 has all three channels at 1. Green 4 is exactly one
  // 6-bit step, so it leaves no error. Red and blue need 8 for a 5-bit step, so the third pixel
  // must gain 4; one half error is at most 3, so it takes shares from more than one neighbour.
  for (unsigned w : {0x0020u, 0x0020u, 0x0821u, 0x0020u}) {
    auto b = Word(w);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(std::vector<unsigned char>(out, out + length), expected);
  delete[] out;

  // Saturation: 254 plus an error never wraps to a dark value.
  const unsigned char bright[8] = {255, 255, 255, 255, 254, 254, 254, 254};
  // Four bits are dropped here, so by the same rule the first pixel's half error is (255 >> 1) & 7
  // = 7. Without a limit 254 + 7 = 261 would wrap to 5 and pack as 0 instead of 15.
  out = engine::ConvertPixelsDithered(bright, PixelFormat::RGBA8888, PixelFormat::RGBA4444, 2, 1, &length);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (cat2(Word(0xFFFF), Word(0xFFFF))));
  delete[] out;
  // RGBA4444 was accepted from RGBA8888 above, but from a source without alpha the dithering
  // converter returns null.
  EXPECT_EQ(engine::ConvertPixelsDithered(grey, PixelFormat::RGB888, PixelFormat::RGBA4444, 2, 2, &length), nullptr);
}

}  // namespace
