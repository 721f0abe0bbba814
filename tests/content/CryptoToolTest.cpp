#include "content/CryptoTool.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/ContentKey.h"
#include "content/PathTool.h"
#include "TestSupport.h"

namespace {

using content_test::PythonPeer;
using content_test::Quote;
using content_test::RunCommand;

// A wrong table generator or hash step: the format's published file-key hashes.
TEST(CryptoTool, MatchesPublishedMpqValues) {
  EXPECT_EQ(CryptoTool::GetCryptTable()[0], 0x55C636E2u);
  EXPECT_EQ(CryptoTool::HashString(3, "(hash table)"), 0xC3AF3770u);
  EXPECT_EQ(CryptoTool::HashString(3, "(block table)"), 0xEC83B3A3u);
}

// The empty text must leave the first accumulator at its seed for every type.
TEST(CryptoTool, EmptyTextHashesToSeed) {
  const PathHashInfo info = PathTool::GetPathHashInfo("");
  EXPECT_EQ(info.hash0, 0x7FED7FEDu);
  EXPECT_EQ(info.hash1, 0x7FED7FEDu);
  EXPECT_EQ(info.hash2, 0x7FED7FEDu);
  EXPECT_EQ(hashString("", 0), 0x7FED7FEDu);
}

// Case folding in the wrong direction, a fold that touches non-letters, or a
// separator rewritten before hashing.
TEST(CryptoTool, CaseAndSeparatorRules) {
  EXPECT_EQ(PathTool::GetPathHashInfo("abc"), PathTool::GetPathHashInfo("ABC"));
  const PathHashInfo abc = PathTool::GetPathHashInfo("abc");
  EXPECT_NE(abc.hash0, abc.hash1);
  EXPECT_NE(abc.hash1, abc.hash2);
  EXPECT_NE(abc.hash0, abc.hash2);

  EXPECT_EQ(hashString("abc", 0), hashString("ABC", 0));
  EXPECT_NE(hashString("abc", 0), CryptoTool::HashString(0, "abc"));
  EXPECT_EQ(hashString("12/34.5_-", 1), CryptoTool::HashString(1, "12/34.5_-"));
  EXPECT_NE(PathTool::GetPathHashInfo("ui/icon/a.png"), PathTool::GetPathHashInfo("ui\\icon\\a.png"));
  EXPECT_NE(PathTool::GetPathHashInfo("ui/a.png"), PathTool::GetPathHashInfo("./ui/a.png"));
}

// The single-pass triple must equal three separate hashes, including for
// bytes above 0x7F (taken unsigned, never folded).
TEST(CryptoTool, PathTripleEqualsThreeHashes) {
  for (const char* path : {"scripts/main.lua", "UI/Login/BG.png", "wmap/\xe5\x9c\xb0\xe5\x9b\xbe.map", "x", "\xff\x80"}) {
    const PathHashInfo info = PathTool::GetPathHashInfo(path);
    EXPECT_EQ(info.hash0, CryptoTool::HashString(0, path)) << path;
    EXPECT_EQ(info.hash1, CryptoTool::HashString(1, path)) << path;
    EXPECT_EQ(info.hash2, CryptoTool::HashString(2, path)) << path;
  }
}

// Any disagreement with an independent implementation of the hash, the
// name hash and the cipher (signedness of bytes, word order, key schedule).
TEST(CryptoTool, AgreesWithIndependentPeer) {
  const std::vector<std::string> texts = {"scripts/main.lua", "Effect/fire/Big Fire.xml", "m\xc3\xa9" "dia/a"};
  std::string args;
  for (const auto& t : texts) args += " " + Quote(t);
  int status = 0;
  std::istringstream hashes(RunCommand(PythonPeer() + " hash" + args, &status));
  ASSERT_EQ(status, 0);
  std::istringstream names(RunCommand(PythonPeer() + " namehash" + args, &status));
  ASSERT_EQ(status, 0);
  for (const auto& t : texts) {
    const PathHashInfo info = PathTool::GetPathHashInfo(t.c_str());
    char expected[40];
    std::snprintf(expected, sizeof expected, "%08x %08x %08x", info.hash0, info.hash1, info.hash2);
    std::string line;
    std::getline(hashes, line);
    EXPECT_EQ(line, expected) << t;
    std::getline(names, line);
    std::snprintf(expected, sizeof expected, "%08x", hashString(t.c_str(), 0));
    EXPECT_EQ(line, expected) << t;
  }

  std::vector<unsigned char> data(1031);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
  std::string hex;
  for (unsigned char c : data) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  const unsigned key = GetContentKey();
  std::string peer = RunCommand(PythonPeer() + " encipher " + std::to_string(key) + " " + hex, &status);
  ASSERT_EQ(status, 0);
  CryptoTool::EncryptDataAsWow(data.data(), static_cast<unsigned>(data.size()), key);
  std::string mine;
  for (unsigned char c : data) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    mine += two;
  }
  EXPECT_EQ(peer, mine + "\n");
}

// The tail bytes must be left in clear and short buffers untouched, in both
// directions; a round trip must restore every byte.
TEST(CryptoTool, CipherTailAndRoundTrip) {
  const unsigned key = 0x12345678;
  for (unsigned size : {0u, 1u, 2u, 3u, 7u, 8u, 4097u}) {
    std::vector<unsigned char> plain(size);
    for (unsigned i = 0; i < size; ++i) plain[i] = static_cast<unsigned char>(i + 1);
    for (bool encrypt : {true, false}) {
      std::vector<unsigned char> data = plain;
      if (encrypt) CryptoTool::EncryptDataAsWow(data.data(), size, key);
      else CryptoTool::DecryptDataAsWow(data.data(), size, key);
      const unsigned whole = size & ~3u;
      EXPECT_TRUE(std::equal(data.begin() + whole, data.end(), plain.begin() + whole)) << size;
      if (whole) {
        EXPECT_NE(std::memcmp(data.data(), plain.data(), whole), 0) << size;
      }
    }
    std::vector<unsigned char> data = plain;
    CryptoTool::EncryptDataAsWow(data.data(), size, key);
    CryptoTool::DecryptDataAsWow(data.data(), size, key);
    EXPECT_EQ(data, plain) << size;
  }
}

// Key not used, or a wrong key silently "working": different keys must give
// different bytes, and deciphering with the wrong key must not restore them.
TEST(CryptoTool, KeyMatters) {
  std::vector<unsigned char> plain(64, 0x5A);
  std::vector<unsigned char> a = plain, b = plain;
  CryptoTool::EncryptDataAsWow(a.data(), 64, 1);
  CryptoTool::EncryptDataAsWow(b.data(), 64, 2);
  EXPECT_NE(a, b);
  CryptoTool::DecryptDataAsWow(a.data(), 64, 2);
  EXPECT_NE(a, plain);
}

// Piecewise deciphering must carry its state across pieces, including into a
// separate destination with a clear tail.
TEST(CryptoTool, DecipherStreamInPieces) {
  std::vector<unsigned char> plain(1003);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> sealed = plain;
  CryptoTool::EncryptDataAsWow(sealed.data(), 1003, GetContentKey());
  std::vector<unsigned char> out(1003);
  WowDecipherStream stream(GetContentKey());
  stream.Process(sealed.data(), out.data(), 400);
  stream.Process(sealed.data() + 400, out.data() + 400, 4);
  stream.Process(sealed.data() + 404, out.data() + 404, 599);
  EXPECT_EQ(out, plain);
}

}  // namespace
