/*
 * Drives the message adapter from Lua scripts and checks the outcome from C++, comparing raw body
 * bytes, read and write positions, and exact log text. On the sending side a script calls
 * WriteBegin, which sets the type and starts an empty body, then appends fields that the C++ side
 * reads back from the send buffer. On the receiving side the test installs bytes with SetRecvMsg
 * and a script unpacks them with ReadFMT, which moves a shared read index. The adapter is reached
 * through static calls, so both buffers' state outlives a single script and must be set up again
 * before each check.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "NetTestSupport.h"
#include "net/NetManager.h"
#include "net/UserMsgAdapter.h"

using namespace nettest;

namespace {

// Gives a test its own Lua state and log capture, plus storage for the message being read. The
// adapter's own state is not part of the fixture, so tests start with WriteBegin or Deliver
// instead of relying on what an earlier test left.
class UserMsgAdapterTest : public ::testing::Test {
 protected:
  // Members are destroyed after this body runs, so the adapter lets go of the pointer while m_recv
  // still owns the bytes.
  ~UserMsgAdapterTest() override { UserMsgAdapter::SetRecvMsg(nullptr, 0, 0); }

  // Copies the bytes from the buffer start up to the send index, so the result stays valid when a
  // later WriteBegin starts over.
  Bytes Body() const {
    const unsigned char* start = UserMsgAdapter::GetSendBuffer();
    return Bytes(start, start + UserMsgAdapter::GetSendIndex());
  }
  // Makes bytes the message being delivered (kept alive by the fixture).
  void Deliver(const Bytes& bytes, uint16_t type = 77) {
    // The copy must come first: the pointer handed over on the next step points into m_recv, and
    // assigning to m_recv afterwards could move or overwrite those bytes.
    m_recv = bytes;
    UserMsgAdapter::SetRecvMsg(m_recv.data(), type, uint32_t(m_recv.size()));
  }

  LuaState lua;
  LogCapture log;
  Bytes m_recv;
};

}  // namespace

// Catches a wrong byte order, length prefix or sign handling in the example body.
TEST_F(UserMsgAdapterTest, WritesTheExampleBody) {
  lua.MustRun(R"(
    assert(UserMsgAdapter.WriteBegin(0x1234) == true)
    ok = UserMsgAdapter.WriteFMT("hIs", -2, 7, "ab")
  )");
  // WriteFMT answers with a boolean, so the string lookup yields its placeholder; the script below
  // then checks that the value is true.
  EXPECT_EQ(lua.GlobalString("ok"), "<not a string>");
  lua.MustRun("assert(ok == true)");
  // Big-endian fields in format order: -2 as FF FE, 7 as four bytes, then the string's 16-bit
  // length 00 02 followed by "ab" without a terminating zero.
  EXPECT_EQ(Body(), Bytes({0xFF, 0xFE, 0x00, 0x00, 0x00, 0x07, 0x00, 0x02, 0x61, 0x62}));
  EXPECT_EQ(UserMsgAdapter::GetSendType(), 0x1234);
}

// Catches number conversions that wrap, round or misbehave out of range
// (each letter and each single-field writer).
TEST_F(UserMsgAdapterTest, NumberFieldsSaturateAndCut) {
  // The expected bytes fit a clamp to the 32-bit range followed by a cut to the field's width. For
  // "h", 70000 is 0x11170 and keeps 0x1170, while -3e10 clamps to 0x80000000, whose low 16 bits
  // are zero. Unsigned fields clamp negatives to 0, fractions are dropped towards zero, and NaN
  // (0/0) gives 0.
  struct Case {
    const char* letter;
    const char* writer;
    const char* value;
    Bytes bytes;
  } cases[] = {
      {"C", "WriteUChar", "-5", {0x00}},
      {"C", "WriteUChar", "300", {0x2C}},
      {"c", "WriteChar", "255.9", {0xFF}},
      {"c", "WriteChar", "0/0", {0x00}},
      {"h", "WriteShort", "-2", {0xFF, 0xFE}},
      {"h", "WriteShort", "70000", {0x11, 0x70}},
      {"h", "WriteShort", "-3e10", {0x00, 0x00}},
      {"H", "WriteUShort", "-1", {0x00, 0x00}},
      {"H", "WriteUShort", "65537", {0x00, 0x01}},
      {"i", "WriteInt", "3e10", {0x7F, 0xFF, 0xFF, 0xFF}},
      {"i", "WriteInt", "-3e10", {0x80, 0x00, 0x00, 0x00}},
      {"i", "WriteInt", "-7.9", {0xFF, 0xFF, 0xFF, 0xF9}},
      {"I", "WriteUInt", "4294967296", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"I", "WriteUInt", "3.9", {0x00, 0x00, 0x00, 0x03}},
      {"f", "WriteFloat", "1.5", {0x3F, 0xC0, 0x00, 0x00}},
      {"f", "WriteFloat", "-2", {0xC0, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // WriteBegin empties the body on every pass, so the comparison sees just this field and not
    // those of earlier cases.
    lua.MustRun(std::string("UserMsgAdapter.WriteBegin(1) assert(UserMsgAdapter.WriteFMT('") + c.letter +
                "', " + c.value + "))");
    EXPECT_EQ(Body(), c.bytes) << c.letter << " " << c.value;
    lua.MustRun(std::string("UserMsgAdapter.WriteBegin(1) assert(UserMsgAdapter.") + c.writer + "(" + c.value +
                "))");
    EXPECT_EQ(Body(), c.bytes) << c.writer << " " << c.value;
  }
  EXPECT_TRUE(log.Lines().empty());
}

// Catches a letter whose reader does not undo its writer (all letters, with a blob).
TEST_F(UserMsgAdapterTest, EveryLetterRoundTripsFromLua) {
  // The raw literal leaves the backslashes for Lua to interpret, so "h\0llo" is five bytes with a
  // zero inside and proves that strings go by length. "f" is left out because its reader does not
  // mirror its writer.
  lua.MustRun(R"(
    UserMsgAdapter.WriteBegin(9)
    assert(UserMsgAdapter.WriteFMT("cChHiIsbsb", 200, 7, -32768, 65535, -123456789, 4000000000,
                                   "h\0llo", MakeData("\1\2\3\4\5"), "", MakeData("")))
  )");
  // Body() returns a copy, so the message being read does not depend on the send buffer.
  Deliver(Body());
  lua.MustRun(R"(
    local c, C, h, H, i, I, s, b, e, z = UserMsgAdapter.ReadFMT("cChHiIsbsb")
    assert(c == 200 and C == 7 and h == -32768 and H == 65535, "numbers")
    assert(i == -123456789 and I == 4000000000, "ints")
    assert(s == "h\0llo", "string")
    assert(DataBytes(b) == "\1\2\3\4\5", "blob")
    assert(e == "" and z == nil, "empty string and empty blob")
    assert(select('#', UserMsgAdapter.ReadFMT("")) == 0)
  )");
  // Ending exactly at the message size shows that the readers consumed as many bytes as the
  // writers produced.
  EXPECT_EQ(UserMsgAdapter::GetRecvIndex(), m_recv.size());
  EXPECT_TRUE(log.Lines().empty());
}

// Catches "f" read as IEEE bits, and short reads that move or invent data.
TEST_F(UserMsgAdapterTest, ReadsFloatsAsIntegersAndShortFieldsAsZero) {
  Deliver({0x00, 0x00, 0x00, 0x03});
  lua.MustRun("assert(UserMsgAdapter.ReadFMT('f') == 3)");
  Deliver({0xFF, 0xFE, 0x00, 0x02, 0x61, 0x62});
  lua.MustRun("local h, s = UserMsgAdapter.ReadFMT('hs') assert(h == -2 and s == 'ab')");

  // "I" needs four bytes and finds two, so it gives 0 and leaves the index at 0; "H" then reads
  // those same two bytes as 0x0102.
  Deliver({0x01, 0x02}, 42);
  lua.MustRun("local v, w = UserMsgAdapter.ReadFMT('IH') assert(v == 0 and w == 0x0102)");
  EXPECT_EQ(log.Count("LL_ERROR: UserMsgAdapter::READNUM unsigned int length error:msg_type[42] msg_len[2] msg_index[0]"), 1);
  EXPECT_EQ(log.Lines().size(), 1u);
}

// Catches lying string and blob lengths that read past the message, and the
// exact log lines scripts' authors search for.
TEST_F(UserMsgAdapterTest, LyingLengthsGiveEmptyValuesAndLogLines) {
  // A length prefix that can be read is consumed even when the data after it is too short, hence
  // index 2 in the first row; a lone byte cannot hold a prefix and leaves the index at 0. In the
  // "bC" row the three-byte blob gives nil without a log line but is still stepped over, so "C"
  // finds 9.
  struct Case {
    Bytes body;
    const char* format;
    const char* check;  // Lua expression over the results r1, r2
    const char* line;   // expected log line, or "" for none
    uint32_t index;     // read position afterwards
  } cases[] = {
      {{0x00, 0x05, 'a', 'b'}, "s", "r1 == ''",
       "LL_ERROR: UserMsgAdapter::ReadStrN length error:msg_type[5] msg_len[4] msg_index[2] str_len[5]", 2},
      {{0x00}, "s", "r1 == ''", "LL_ERROR: UserMsgAdapter::ReadStr no enough string length!", 0},
      {{0x00, 0x00, 0x00, 0x01, 'x'}, "ss", "r1 == '' and r2 == 'x'", "", 5},
      {{0x00, 0x09, 1, 2, 3}, "b", "r1 == nil",
       "LL_ERROR: UserMsgAdapter::ReadAvatar length error:msg_type[5] msg_len[5] msg_index[2] str_len[9]", 2},
      {{0x07}, "b", "r1 == nil", "LL_ERROR: UserMsgAdapter::ReadAvatar no enough length!", 0},
      {{0x00, 0x03, 1, 2, 3, 0x09}, "bC", "r1 == nil and r2 == 9", "", 6},
      {{0x01, 0x02}, "Cx", "r1 == 1 and r2 == nil", "LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = Cx", 1},
  };
  for (const Case& c : cases) {
    log.Clear();
    Deliver(c.body, 5);
    lua.MustRun(std::string("local r1, r2 = UserMsgAdapter.ReadFMT('") + c.format + "') assert(" + c.check +
                ", 'results')");
    EXPECT_EQ(UserMsgAdapter::GetRecvIndex(), c.index) << c.format;
    if (*c.line) {
      EXPECT_EQ(log.Count(c.line), 1) << c.format;
      EXPECT_EQ(log.Lines().size(), 1u) << c.format;
    } else {
      EXPECT_TRUE(log.Lines().empty()) << c.format;
    }
  }
  // A number is refused as a format although Lua readily converts numbers to strings. The last
  // case's message is still installed, which is why the line reports type 5.
  log.Clear();
  lua.MustRun("assert(select('#', UserMsgAdapter.ReadFMT(5)) == 0)");
  EXPECT_EQ(log.Count("LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[5]"), 1);
}

// Catches wrong argument handling in WriteFMT: missing, extra, wrong-typed or
// unknown-letter values, and a string that does not fit.
TEST_F(UserMsgAdapterTest, WriteFormatErrors) {
  // Fields written before an error stay in the body: 'ii' with one value fails but keeps the first
  // four bytes. A non-Data value for "b" writes nothing and still succeeds. An overlong string
  // makes WriteStr return false, whereas WriteFMT logs it and returns true.
  struct Case {
    const char* call;
    bool result;
    Bytes body;
    const char* line;
  } cases[] = {
      {"UserMsgAdapter.WriteFMT('ii', 1)", false, {0, 0, 0, 1},
       "LL_ERROR: UserMsgAdapter::WriteFMT format[ii] param type error, last string is not 0:msg_type[3] msg_index[4]"},
      {"UserMsgAdapter.WriteFMT('i', 1, 2)", true, {0, 0, 0, 1}, ""},
      {"UserMsgAdapter.WriteFMT('Ch', 1, 'x')", false, {1},
       "LL_ERROR: UserMsgAdapter::WRITENUM short param type error, is not number:msg_type[3] msg_index[1]"},
      {"UserMsgAdapter.WriteFMT('Cq', 1, 2)", false, {1},
       "LL_ERROR: UserMsgAdapter::WriteFMT format[Cq] param type error:msg_type[3] msg_index[1]"},
      {"UserMsgAdapter.WriteFMT(7, 1)", false, {}, "LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[3] msg_index[0]"},
      {"UserMsgAdapter.WriteFMT('bC', 'not data', 4)", true, {4}, ""},
      {"UserMsgAdapter.WriteFMT('Cs', 1, string.rep('x', 65536))", true, {1},
       "LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[3] msg_index[1] str_len[65536]"},
      {"UserMsgAdapter.WriteStr(nil)", false, {}, "LL_ERROR: UserMsgAdapter::WriteStr error:param is not string"},
      {"UserMsgAdapter.WriteStr(string.rep('x', 65536))", false, {},
       "LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[3] msg_index[0] str_len[65536]"},
      {"UserMsgAdapter.WriteInt({})", false, {},
       "LL_ERROR: UserMsgAdapter::WRITENUM int param type error, is not number:msg_type[3] msg_index[0]"},
  };
  for (const Case& c : cases) {
    log.Clear();
    // The result goes into a global because a local would vanish with this chunk before the next
    // one checks it.
    lua.MustRun(std::string("UserMsgAdapter.WriteBegin(3) result = ") + c.call);
    lua.MustRun(std::string("assert(result == ") + (c.result ? "true" : "false") + ")");
    EXPECT_EQ(Body(), c.body) << c.call;
    if (*c.line) {
      EXPECT_EQ(log.Count(c.line), 1) << c.call;
      EXPECT_EQ(log.Lines().size(), 1u) << c.call;
    } else {
      EXPECT_TRUE(log.Lines().empty()) << c.call;
    }
  }
  log.Clear();
  lua.MustRun("UserMsgAdapter.WriteBegin(5) UserMsgAdapter.WriteInt(1) assert(UserMsgAdapter.WriteBegin('x') == false)");
  EXPECT_EQ(log.Count("LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number"), 1);
  // A refused WriteBegin leaves the open message alone: type 5 and the four bytes of the integer
  // are still there.
  EXPECT_EQ(UserMsgAdapter::GetSendType(), 5);
  EXPECT_EQ(Body().size(), 4u);
}

// Catches an off-by-one in the send buffer's space checks at its very end.
TEST_F(UserMsgAdapterTest, SpaceChecksAtTheEndOfTheSendBuffer) {
  // Two strings leave the index at 131068: one int fits, the next does not.
  lua.MustRun(R"(
    UserMsgAdapter.WriteBegin(6)
    assert(UserMsgAdapter.WriteStr(string.rep('a', 65535)))
    assert(UserMsgAdapter.WriteStr(string.rep('b', 65529)))
  )");
  // Each string costs two bytes of length prefix: 65537 + 65531 = 131068, four short of the end.
  ASSERT_EQ(UserMsgAdapter::GetSendIndex(), 131068u);
  // "abc" needs 2 + 3 = 5 bytes and is refused without moving the index, so the four-byte integer
  // still fits and fills the buffer exactly.
  lua.MustRun(R"(
    assert(UserMsgAdapter.WriteStr('abc') == false)
    assert(UserMsgAdapter.WriteFMT('i', 1) == true)
    assert(UserMsgAdapter.WriteUChar(1) == false)
  )");
  EXPECT_EQ(UserMsgAdapter::GetSendIndex(), kSendBufferBytes);
  EXPECT_EQ(log.Count("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[6] msg_index[131068] str_len[3]"), 1);
  EXPECT_EQ(log.Count("LL_ERROR: UserMsgAdapter::WRITENUM unsigned char length error:msg_type[6] msg_index[131072]"), 1);
}

// Catches Send framing a body the 16-bit header cannot express, and Send
// reporting success with no connection.
TEST_F(UserMsgAdapterTest, SendRefusesOverlongBodiesAndNoConnection) {
  // A body of 65531 bytes passes the length check and fails later, for lack of a connection; one
  // more byte is stopped by the length check itself. The order of the log lines below tells these
  // two failures apart.
  lua.MustRun(R"(
    UserMsgAdapter.WriteBegin(2)
    UserMsgAdapter.WriteStr(string.rep('x', 65529))  -- 65531 bytes
    assert(UserMsgAdapter.Send(0) == false)
    UserMsgAdapter.WriteUChar(1)                      -- 65532 bytes
    assert(UserMsgAdapter.Send(0) == false)
    assert(UserMsgAdapter.Send('x') == false)
  )");
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail.");
  EXPECT_NE(lines[1].find("LL_ERROR: UserMsgAdapter::Send error:body length[65532]"), std::string::npos);
  EXPECT_EQ(lines[2], "LL_ERROR: UserMsgAdapter::Send error:param is not number");
  NetManager::getInstance()->DeleteMe();
}

// Catches a blob read in a state without the Data class pushing nothing, which
// would shift every later result (and leak the copy).
TEST(UserMsgAdapterNoData, BlobWithoutTheDataClassIsNil) {
  LogCapture log;
  // A bare state is used instead of the fixture's, so that just the adapter module is registered
  // and Data is absent.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  UserMsgAdapter::RegisterModule(L);
  // A four-byte blob followed by 0x2A, which is 42. If the blob pushed no value, 42 would land in
  // b and c would be nil.
  const Bytes body = {0x00, 0x04, 1, 2, 3, 4, 0x2A};
  UserMsgAdapter::SetRecvMsg(body.data(), 1, uint32_t(body.size()));
  ASSERT_EQ(luaL_dostring(L, "local b, c = UserMsgAdapter.ReadFMT('bC') assert(b == nil and c == 42)"), 0)
      << lua_tostring(L, -1);
  EXPECT_EQ(log.Count("LL_ERROR: UserMsgAdapter::ReadAvatar the script class Data is not registered"), 1);
  // No fixture destructor runs for this test, so the pointer to the local body is cleared here
  // before body goes out of scope.
  UserMsgAdapter::SetRecvMsg(nullptr, 0, 0);
  lua_close(L);
}
