#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "world/DataDeflate.h"
#include "world/XMemFile.h"

namespace {

// Little-endian bytes of a value, built by hand so the test does not share the
// code under test's idea of the layout.
void PutLE(std::vector<char>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
}

}  // namespace

// Catches a wrong byte order or field width in chained typed reads.
TEST(XMemFileReadOnly, ReadsTypedFieldsLittleEndian) {
  std::vector<char> buf;
  PutLE(buf, 0x11223344u, 4);
  PutLE(buf, static_cast<uint32_t>(-7), 4);
  float f = 2.5f;
  uint32_t fb;
  std::memcpy(&fb, &f, 4);
  PutLE(buf, fb, 4);
  PutLE(buf, 0xBEEF, 2);
  PutLE(buf, 3, 4);
  buf.insert(buf.end(), {'a', 'b', 'c'});

  XMemFileReadOnly in(buf.data(), static_cast<unsigned>(buf.size()));
  unsigned u = 0;
  int i = 0;
  in >> u >> i;
  float rf = 0;
  uint16_t s = 0;
  EXPECT_EQ(in.Read(&rf, 4), 4u);
  EXPECT_EQ(in.Read(&s, 2), 2u);
  std::string str;
  EXPECT_EQ(in.Read(str), 7u);
  EXPECT_EQ(u, 0x11223344u);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(rf, 2.5f);
  EXPECT_EQ(s, 0xBEEF);
  EXPECT_EQ(str, "abc");
  EXPECT_EQ(in.GetCurrentPos(), in.GetFileSize());
}

// Catches reads past the end copying beyond the buffer, or a lying string
// length being trusted (ASan sees any overread; the huge length must not be
// allocated or looped over).
TEST(XMemFileReadOnly, ShortReadsStopAtTheEnd) {
  struct Case {
    const char* name;
    std::vector<char> bytes;
    std::string want;
    unsigned consumed;
  };
  std::vector<Case> cases;
  {
    Case c{"zero length", {}, "", 4};
    PutLE(c.bytes, 0, 4);
    c.bytes.push_back('x');
    cases.push_back(c);
  }
  {
    Case c{"length beyond the end", {}, "hi", 6};
    PutLE(c.bytes, 10, 4);
    c.bytes.insert(c.bytes.end(), {'h', 'i'});
    cases.push_back(c);
  }
  {
    Case c{"length near 4 GiB", {}, "xyz", 7};
    PutLE(c.bytes, 0xFFFFFFFFu, 4);
    c.bytes.insert(c.bytes.end(), {'x', 'y', 'z'});
    cases.push_back(c);
  }
  {
    Case c{"truncated length prefix", {}, "", 2};
    c.bytes = {1, 0};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly sized heap copy so ASan flags a single byte of overread.
    std::unique_ptr<char[]> exact(new char[c.bytes.size() + 1]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    XMemFileReadOnly in(exact.get(), static_cast<unsigned>(c.bytes.size()));
    std::string s = "old";
    EXPECT_EQ(in.Read(s), c.consumed);
    EXPECT_EQ(s, c.want);
    if (c.want != "" || c.consumed < 4) {
      EXPECT_EQ(in.GetCurrentPos(), in.GetFileSize());
    }
  }

  // Long strings, whole and cut short, cross the reader's growth steps.
  for (unsigned have : {4096u, 10000u}) {
    for (unsigned claim : {have, have * 3}) {
      std::vector<char> bytes;
      PutLE(bytes, claim, 4);
      for (unsigned i = 0; i < have; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
      XMemFileReadOnly in(bytes.data(), static_cast<unsigned>(bytes.size()));
      std::string s;
      EXPECT_EQ(in.Read(s), have + 4);
      ASSERT_EQ(s.size(), have);
      EXPECT_EQ(s[have - 1], static_cast<char>('a' + (have - 1) % 26));
    }
  }

  char four[4] = {1, 2, 3, 4};
  XMemFileReadOnly in(four, 4);
  EXPECT_FALSE(in.Seek(5));
  EXPECT_EQ(in.GetCurrentPos(), 0u);
  EXPECT_TRUE(in.Seek(4));
  uint32_t v = 0xAAAAAAAAu;
  EXPECT_EQ(in.Read(&v, 4), 0u);
  EXPECT_EQ(v, 0xAAAAAAAAu);  // a short read leaves the field as it was
  in.Seek(2);
  EXPECT_EQ(in.Read(&v, 4), 2u);

  XMemFileReadOnly empty;
  EXPECT_EQ(empty.Read(&v, 4), 0u);
  EXPECT_EQ(empty.GetFileSize(), 0u);
}

// Catches doubling or rounding in growth, size not tracking overwrites, and
// Reset keeping the old size.
TEST(XMemFile, GrowsExactlyAndTracksSize) {
  XMemFile f;
  const char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(f.Write(ten, 10), 10u);
  EXPECT_EQ(f.GetCapacity(), 10u);
  EXPECT_EQ(f.Write(ten, 1), 1u);
  EXPECT_EQ(f.GetCapacity(), 11u);
  EXPECT_EQ(f.GetFileSize(), 11u);

  ASSERT_TRUE(f.Seek(2));
  EXPECT_EQ(f.Write("ab", 2), 2u);
  EXPECT_EQ(f.GetFileSize(), 11u);  // writing in the middle overwrites
  EXPECT_EQ(f.GetData()[2], 'a');

  f.Reset();
  EXPECT_EQ(f.Write(ten, 3), 3u);
  EXPECT_EQ(f.GetFileSize(), 3u);
  EXPECT_EQ(f.GetCapacity(), 11u);
  EXPECT_TRUE(f.SetCapacity(5));  // never shrinks
  EXPECT_EQ(f.GetCapacity(), 11u);

  // A length that would wrap the 32-bit size is refused without writing.
  ASSERT_TRUE(f.SeektoEnd());
  EXPECT_EQ(f.Write(ten, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(f.GetFileSize(), 3u);
}

// Catches the writer and reader disagreeing on the string or value encoding.
TEST(XMemFile, WriteThenReadBack) {
  XMemFile f;
  XWriteStream& w = f;
  w << 42u << -1 << 1.25f;
  EXPECT_EQ(w.Write(std::string("map")), 7u);
  EXPECT_EQ(w.Write(std::string()), 4u);
  EXPECT_EQ(f.GetFileSize(), 12u + 7u + 4u);

  f.SeektoBegin();
  unsigned a = 0;
  int b = 0;
  float c = 0;
  std::string s1, s2 = "junk";
  f >> a >> b >> c;
  f.Read(s1);
  f.Read(s2);
  EXPECT_EQ(a, 42u);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 1.25f);
  EXPECT_EQ(s1, "map");
  EXPECT_EQ(s2, "");
}

// Catches a raw-deflate or wrong-wrapper stream, a too-small destination
// reported as success, and inflate accepting truncated or oversized data.
TEST(DataDeflate, RoundTripAndFailures) {
  std::mt19937 rng(7);
  std::vector<char> src(20000);
  for (size_t i = 0; i < src.size(); ++i) {
    src[i] = static_cast<char>(i % 97 < 50 ? 'a' : rng() & 0xFF);
  }
  std::vector<char> packed(src.size() + 1024);
  const int n = DataDeflate::Deflate(packed.data(), static_cast<unsigned>(packed.size()), src.data(),
                                     static_cast<unsigned>(src.size()));
  ASSERT_GT(n, 0);
  // zlib header: deflate method, 32K window, fastest-level flag.
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x01);

  std::vector<char> out(src.size());
  EXPECT_EQ(DataDeflate::Inflate(packed.data(), n, out.data(), static_cast<unsigned>(out.size())),
            static_cast<int>(src.size()));
  EXPECT_EQ(out, src);

  EXPECT_EQ(DataDeflate::Deflate(packed.data(), 16, src.data(), static_cast<unsigned>(src.size())), -1);
  EXPECT_EQ(DataDeflate::Inflate(packed.data(), n / 2, out.data(), static_cast<unsigned>(out.size())), -1);
  EXPECT_EQ(DataDeflate::Inflate(packed.data(), n, out.data(), 100), -1);
  std::vector<char> bigger(src.size() + 10);
  EXPECT_EQ(DataDeflate::Inflate(packed.data(), n, bigger.data(), static_cast<unsigned>(bigger.size())), -1);
  char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(DataDeflate::Inflate(junk, 8, out.data(), 8), -1);
}

// Catches an inflater that only understands its own deflater: the fixture was
// written by Python's zlib at level 9.
TEST(DataDeflate, InflatesAStreamFromPythonZlib) {
  auto slurp = [](const std::string& path) {
    std::vector<char> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      return bytes;
    }
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return bytes;
  };
  std::vector<char> packed = slurp(std::string(GAMECORE_TEST_DATA) + "/world/python_zlib.bin");
  const std::vector<char> want = slurp(std::string(GAMECORE_TEST_DATA) + "/world/python_zlib.txt");
  ASSERT_FALSE(packed.empty());
  ASSERT_FALSE(want.empty());
  std::vector<char> out(want.size());
  EXPECT_EQ(DataDeflate::Inflate(packed.data(), static_cast<unsigned>(packed.size()), out.data(),
                                 static_cast<unsigned>(out.size())),
            static_cast<int>(want.size()));
  EXPECT_EQ(out, want);
}
