// Trace lines: layout, token rendering by data type, and many writers.
#include <cstring>
#include <map>
#include <thread>

#include "kvzp_tokens.h"
#include "trace_test_util.h"

namespace kvzp_trace_test {
namespace {

class TraceLineTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    ASSERT_EQ(InitWith(dir_.c_str(), "lines.trc"), 0);
  }

  // Everything after the header, times masked.
  std::string Body() {
    // The masking turns the header's real timestamp into "<TS>" so it can be compared with
    // ExpectedHeader(), and it turns every line's timestamp into "<TS>" for the expected strings.
    // Each written line starts with a newline rather than ending with one, so the returned body
    // begins with "\n".
    std::string all = MaskTimes(ReadFile(Path("lines.trc")));
    EXPECT_EQ(all.compare(0, ExpectedHeader().size(), ExpectedHeader()), 0);
    return all.substr(ExpectedHeader().size());
  }

  // The token column of the last line.
  std::string LastTokens() {
    std::string body = Body();
    // If the body has no newline, rfind gives npos, and npos + 1 wraps to 0, so the whole body is
    // taken as the line.
    std::string line = body.substr(body.rfind('\n') + 1);
    std::vector<std::string> cols;
    size_t start = 0;
    // Only the first nine comma-separated columns are split off, up to Tokens at index 8. UserText
    // comes last and may hold commas (as "a, b" does), so splitting the whole line would misplace
    // it. Token values themselves are joined with ':' rather than commas.
    for (int i = 0; i < 9; ++i) {
      size_t comma = line.find(',', start);
      cols.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    return cols[8];
  }

  // One line with a single token: the capture's answer and the token column.
  std::pair<int, std::string> One(const void* value, int16_t type, int32_t id, int32_t length) {
    // Declares exactly one token slot with null user text. The record is ended whatever the
    // capture answers, so a refused capture still writes a line, and its token column comes back
    // empty.
    TraceRecord* rec = nullptr;
    EXPECT_EQ(KVZPTraceStart(0, KVZP_TRC_INFO, 1, 0, 1, "C", "F", nullptr, &rec), 0);
    int rc = KVZPTraceTokenCapture(rec, value, type, id, length);
    EXPECT_EQ(KVZPTraceEnd(rec), 0);
    return {rc, LastTokens()};
  }
};

TEST_F(TraceLineTest, LinesByteForByte) {
  TraceRecord* rec = nullptr;
  // The arguments run row, type, message code, service token, token-slot count, component,
  // function and text. The service token 0x10000001 is written in decimal as 268435457, and the
  // ThID column stays empty.
  ASSERT_EQ(KVZPTraceStart(3, KVZP_TRC_ERROR, 4104, 0x10000001, 2, "KVZPMGR", "Provider_InitI",
                           "Source field not found", &rec),
            0);
  int32_t col = 3;
  // Each token is written as NAME=value followed by a ':' separator, including after the last
  // token.
  EXPECT_EQ(KVZPTraceTokenCapture(rec, &col, KVZP_DT_INTEGER, KVZP_TOKID_COLINDEX, 0), 0);
  EXPECT_EQ(KVZPTraceTokenCapture(rec, "ZIP", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_COLNAME, 0), 0);
  // Only two slots were declared, so this third capture is refused and leaves no trace in the
  // line.
  EXPECT_EQ(KVZPTraceTokenCapture(rec, "X", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_COLNAME, 0), KVZP_TRC_TOKEN_NO_SLOT);
  ASSERT_EQ(KVZPTraceEnd(rec), 0);

  // Null component, function and text give empty columns, while the numbers are still written as
  // 0.
  ASSERT_EQ(KVZPTraceStart(0, KVZP_TRC_INFO_ALWAYS, 0, 0, 0, nullptr, nullptr, nullptr, &rec), 0);
  ASSERT_EQ(KVZPTraceEnd(rec), 0);
  // Negative row, code and service token are written signed. The user text is written unquoted as
  // the final column.
  ASSERT_EQ(KVZPTraceStart(-1, KVZP_TRC_WARNING, -7, -2, 0, "NID_SRVPRV", "Service", "a, b", &rec), 0);
  ASSERT_EQ(KVZPTraceEnd(rec), 0);

  EXPECT_EQ(Body(),
            "\n<TS>,,KVZPMGR,268435457,Provider_InitI,3,E,4104,COLINDEX=3:COLNAME=ZIP:,Source field not found"
            "\n<TS>,,,0,,0,I,0,,"
            "\n<TS>,,NID_SRVPRV,-2,Service,-1,W,-7,,a, b");
}

TEST_F(TraceLineTest, TypeLetters) {
  // Type 4 and type 8 both give "I". Type 3, which combines 1 and 2, and type 0 give an empty
  // MsgType column, so the type is matched as a single value and not as bit flags.
  const std::pair<int16_t, const char*> cases[] = {{1, "E"}, {2, "W"}, {4, "I"}, {8, "I"}, {3, ""}, {0, ""}};
  std::string expected;
  for (const auto& c : cases) {
    TraceRecord* rec = nullptr;
    ASSERT_EQ(KVZPTraceStart(0, c.first, 5, 0, 0, "C", "F", "T", &rec), 0);
    ASSERT_EQ(KVZPTraceEnd(rec), 0);
    expected += std::string("\n<TS>,,C,0,F,0,") + c.second + ",5,,T";
  }
  EXPECT_EQ(Body(), expected);
}

TEST_F(TraceLineTest, TokenCaptureByDataType) {
  // The extremes of each integer width check that signed values are not sign-extended wrongly and
  // unsigned values are not printed negative.
  const int32_t i32neg = -2147483647 - 1, i32zero = 0;
  const uint32_t u32max = 4294967295u;
  const int16_t i16min = -32768;
  const uint16_t u16max = 65535;
  const int8_t i8min = -128;
  const uint8_t u8max = 255;
  // The first two bytes hold the text's count, here 4, so only "abcd" of "abcde" is taken.
  const char varchar[] = {4, 0, 'a', 'b', 'c', 'd', 'e'};
  const char16_t wchar[] = u"wide text";
  // The leading unit, 8, is a byte count, which gives four UTF-16 units: "wvar".
  char16_t wvarchar[8] = {8, u'w', u'v', u'a', u'r', u'x', u'y', 0};
  // The prefixes claim 40, which exceeds the array. These cases pass a smaller positive length so
  // the read stays inside it.
  const char varcharLong[] = {40, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  const char16_t wvarcharLong[] = {40, u'w', u'v', u'a', u'r', u'x', u'y', 0};
  // Nine characters, where the last is a surrogate pair, make ten UTF-16 units, which is why the
  // "wchar whole" case passes 20 bytes.
  const char16_t nonAscii[] = u"Gr\u00F6\u00DFe \u20AC \U0001F600";
  const std::string nonAsciiUtf8 = "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80";
  std::u16string longWide;
  // 300 two-byte characters become 600 UTF-8 bytes, which checks that long wide text is converted
  // without truncation.
  for (int i = 0; i < 300; ++i) longWide += u"\u00E9";
  std::string longUtf8;
  for (int i = 0; i < 300; ++i) longUtf8 += "\xC3\xA9";
  KVZPTS ts = {2016, 10, 14, 16, 24, 22, 0};
  // The slot holds only the date record, so the capture must not read time fields past it. Time
  // renders as zeros.
  unsigned char dateSlot[6];
  KVZPDate date = {2013, 3, 5};
  memcpy(dateSlot, &date, sizeof date);
  const double dbl = 1.5;
  const int64_t i64 = 5;

  struct Case {
    const char* label;
    const void* value;
    int16_t type;
    int32_t id;
    int32_t length;
    // rc is the expected answer of the capture, and tokens is the expected token column of that
    // line.
    int rc;
    std::string tokens;
  } cases[] = {
      {"char", "abcdef", KVZP_DT_CHAR, KVZP_TOKID_SRCDATA, 3, 0, "SRCDATA=abc:"},
      {"char empty", "abc", KVZP_DT_CHAR, KVZP_TOKID_SRCDATA, 0, 0, "SRCDATA=:"},
      {"datetime char", "2013-03-05xx", KVZP_DT_DATETIME_CHAR, KVZP_TOKID_SRCDATA, 10, 0, "SRCDATA=2013-03-05:"},
      {"varchar", varchar, KVZP_DT_VARCHAR, KVZP_TOKID_COLNAME, 0, 0, "COLNAME=abcd:"},
      {"datetime varchar", varchar, KVZP_DT_DATETIME_VARCHAR, KVZP_TOKID_COLNAME, 0, 0, "COLNAME=abcd:"},
      {"varchar sz", "text", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_COLNAME, 0, 0, "COLNAME=text:"},
      {"datetime sz", "05/03/2013", KVZP_DT_DATETIME_SZ, KVZP_TOKID_SRCDATA, 0, 0, "SRCDATA=05/03/2013:"},
      {"wchar", wchar, KVZP_DT_WCHAR, KVZP_TOKID_COLNAME, 8, 0, "COLNAME=wide:"},
      {"wchar odd length", wchar, KVZP_DT_WCHAR, KVZP_TOKID_COLNAME, 9, 0, "COLNAME=wide:"},
      {"datetime wchar", wchar, KVZP_DT_DATETIME_WCHAR, KVZP_TOKID_COLNAME, 18, 0, "COLNAME=wide text:"},
      {"wvarchar", wvarchar, KVZP_DT_WVARCHAR, KVZP_TOKID_COLNAME, 0, 0, "COLNAME=wvar:"},
      {"datetime wvarchar", wvarchar, KVZP_DT_DATETIME_WVARCHAR, KVZP_TOKID_COLNAME, 0, 0, "COLNAME=wvar:"},
      {"wvarchar sz", u"wsz", KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_PATH, 0, 0, "PATH=wsz:"},
      {"datetime wsz", u"2013", KVZP_DT_DATETIME_WSZ, KVZP_TOKID_YEAR, 0, 0, "YEAR=2013:"},
      {"wvarchar sz empty", u"", KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_PATH, 0, 0, "PATH=:"},
      {"non-ascii as utf-8", nonAscii, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0, 0, "COLNAME=" + nonAsciiUtf8 + ":"},
      {"non-ascii wchar whole", nonAscii, KVZP_DT_WCHAR, KVZP_TOKID_COLNAME, 20, 0, "COLNAME=" + nonAsciiUtf8 + ":"},
      {"long non-ascii whole", longWide.c_str(), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SRCDATA, 0, 0,
       "SRCDATA=" + longUtf8 + ":"},
      {"integer negative", &i32neg, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0, 0, "ROW_COUNT=-2147483648:"},
      {"integer zero", &i32zero, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0, 0, "ROW_COUNT=0:"},
      {"u integer", &u32max, KVZP_DT_U_INTEGER, KVZP_TOKID_BUFFER_SIZE, 0, 0, "BUFFER_SIZE=4294967295:"},
      {"smallint", &i16min, KVZP_DT_SMALLINT, KVZP_TOKID_PARMKEY, 0, 0, "PARMKEY=-32768:"},
      {"usmallint", &u16max, KVZP_DT_USMALLINT, KVZP_TOKID_PARMKEY, 0, 0, "PARMKEY=65535:"},
      {"tinyint", &i8min, KVZP_DT_TINYINT, KVZP_TOKID_FLAG, 0, 0, "FLAG=-128:"},
      {"utinyint", &u8max, KVZP_DT_UTINYINT, KVZP_TOKID_FLAG, 0, 0, "FLAG=255:"},
      {"timestamp", &ts, KVZP_DT_ODBC_TIMESTAMP, KVZP_TOKID_TIMESTAMP, 0, 0, "TIMESTAMP=14/10/2016 16:24:22:000000:"},
      {"date record only", dateSlot, KVZP_DT_ODBC_DATE, KVZP_TOKID_TIMESTAMP, 0, 0, "TIMESTAMP=05/03/2013 00:00:00:000000:"},
      {"id 80", "x", KVZP_DT_VARCHAR_SZ, 80, 0, 0, "CODEPAGE=x:"},
      {"null text", nullptr, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0, 0, "COLNAME=<NULL>:"},
      {"null char", nullptr, KVZP_DT_CHAR, KVZP_TOKID_COLNAME, 5, 0, "COLNAME=<NULL>:"},
      {"null integer", nullptr, KVZP_DT_INTEGER, KVZP_TOKID_COLINDEX, 0, -1, ""},
      {"null timestamp", nullptr, KVZP_DT_ODBC_TIMESTAMP, KVZP_TOKID_TIMESTAMP, 0, -1, ""},
      {"double", &dbl, KVZP_DT_DOUBLE, KVZP_TOKID_SRCDATA, 0, 3, ""},
      {"long long", &i64, KVZP_DT_LONG_LONG, KVZP_TOKID_SRCDATA, 0, 3, ""},
      {"time", &ts, KVZP_DT_ODBC_TIME, KVZP_TOKID_SRCDATA, 0, 3, ""},
      {"unknown type", "x", 99, KVZP_TOKID_SRCDATA, 0, 3, ""},
      {"id 81", "x", KVZP_DT_VARCHAR_SZ, 81, 0, 1, ""},
      {"id 0", "x", KVZP_DT_VARCHAR_SZ, 0, 0, 1, ""},
      {"id negative", "x", KVZP_DT_VARCHAR_SZ, -3, 0, 1, ""},
      // A failed conversion keeps the token's name.
      {"negative char length", "abc", KVZP_DT_CHAR, KVZP_TOKID_SRCDATA, -1, -1, "SRCDATA=:"},
      {"negative wchar length", wchar, KVZP_DT_WCHAR, KVZP_TOKID_SRCDATA, -2, -1, "SRCDATA=:"},
      // Secrets never reach the file.
      {"seed", "s3cr3t", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SEED, 0, 0, "SEED=<HIDDEN>:"},
      {"seed wide", u"s3cr3t", KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SEED, 0, 0, "SEED=<HIDDEN>:"},
      {"env value", "12345", KVZP_DT_CHAR, KVZP_TOKID_ENV_VALUE, 5, 0, "ENV_VALUE=<HIDDEN>:"},
      // A positive length (a cell's byte count) bounds a terminated or
      // prefixed text.
      {"datetime sz bounded", "2023-13-45NEIGHBOUR", KVZP_DT_DATETIME_SZ, KVZP_TOKID_SRCDATA, 10, 0,
       "SRCDATA=2023-13-45:"},
      {"varchar sz terminated within", "ab\0cd", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDATA, 5, 0, "SRCDATA=ab:"},
      {"varchar prefix beyond the length", varcharLong, KVZP_DT_VARCHAR, KVZP_TOKID_SRCDATA, 6, 0, "SRCDATA=abcd:"},
      {"varchar length short of the prefix", varchar, KVZP_DT_DATETIME_VARCHAR, KVZP_TOKID_SRCDATA, 1, 0,
       "SRCDATA=:"},
      {"datetime wsz bounded", u"2013NEIGHBOUR", KVZP_DT_DATETIME_WSZ, KVZP_TOKID_YEAR, 8, 0, "YEAR=2013:"},
      {"wvarchar prefix beyond the length", wvarcharLong, KVZP_DT_WVARCHAR, KVZP_TOKID_SRCDATA, 6, 0, "SRCDATA=wv:"},
      // A value never breaks its line.
      {"line breaks", "a\nb\rc", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDATA, 0, 0, "SRCDATA=a b c:"},
      {"zero bytes", "a\0b", KVZP_DT_CHAR, KVZP_TOKID_SRCDATA, 3, 0, "SRCDATA=a b:"},
  };
  // Each case writes its own line, and the label is streamed so a failure names its case.
  for (const auto& c : cases) {
    auto got = One(c.value, c.type, c.id, c.length);
    EXPECT_EQ(got.first, c.rc) << c.label;
    EXPECT_EQ(got.second, c.tokens) << c.label;
  }
  // The hidden values must not appear anywhere in the file, not just in the token column.
  EXPECT_EQ(Body().find("s3cr3t"), std::string::npos);
  EXPECT_EQ(Body().find("12345"), std::string::npos);
}

// 0xD800 is a high surrogate followed by 'b' rather than a low surrogate. Conversion fails with
// -1, but the token is still written as a name with an empty value.
TEST_F(TraceLineTest, BrokenUtf16KeepsTheTokenName) {
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  auto got = One(lone, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0);
  EXPECT_EQ(got.first, -1);
  EXPECT_EQ(got.second, "COLNAME=:");
}

TEST_F(TraceLineTest, SlotsAndRecordChecks) {
  TraceRecord* rec = nullptr;
  // Declared with no tokens: one slot exists but takes none.
  ASSERT_EQ(KVZPTraceStart(0, 1, 1, 0, 0, "C", "F", "T", &rec), 0);
  EXPECT_EQ(KVZPTraceTokenCapture(rec, "x", KVZP_DT_VARCHAR_SZ, 4, 0), KVZP_TRC_TOKEN_NO_SLOT);
  ASSERT_EQ(KVZPTraceEnd(rec), 0);
  // A negative count counts as none.
  ASSERT_EQ(KVZPTraceStart(0, 1, 1, 0, -3, "C", "F", "T", &rec), 0);
  EXPECT_EQ(KVZPTraceTokenCapture(rec, "x", KVZP_DT_VARCHAR_SZ, 4, 0), KVZP_TRC_TOKEN_NO_SLOT);
  ASSERT_EQ(KVZPTraceEnd(rec), 0);
  // Refused captures leave the slot free.
  ASSERT_EQ(KVZPTraceStart(0, 1, 1, 0, 1, "C", "F", "T", &rec), 0);
  double d = 1;
  EXPECT_EQ(KVZPTraceTokenCapture(rec, &d, KVZP_DT_DOUBLE, 4, 0), KVZP_TRC_TOKEN_BAD_TYPE);
  EXPECT_EQ(KVZPTraceTokenCapture(rec, nullptr, KVZP_DT_INTEGER, 4, 0), -1);
  EXPECT_EQ(KVZPTraceTokenCapture(rec, "ok", KVZP_DT_VARCHAR_SZ, 4, 0), 0);
  ASSERT_EQ(KVZPTraceEnd(rec), 0);
  EXPECT_EQ(LastTokens(), "COLNAME=ok:");
  // Unfilled declared slots write nothing.
  ASSERT_EQ(KVZPTraceStart(0, 1, 1, 0, 3, "C", "F", "T", &rec), 0);
  EXPECT_EQ(KVZPTraceTokenCapture(rec, "one", KVZP_DT_VARCHAR_SZ, 4, 0), 0);
  ASSERT_EQ(KVZPTraceEnd(rec), 0);
  EXPECT_EQ(LastTokens(), "COLNAME=one:");

  // A null output pointer or a null record is refused with -1, while ending a null record answers
  // 0.
  EXPECT_EQ(KVZPTraceStart(0, 1, 1, 0, 0, "C", "F", "T", nullptr), -1);
  EXPECT_EQ(KVZPTraceTokenCapture(nullptr, "x", KVZP_DT_VARCHAR_SZ, 4, 0), -1);
  EXPECT_EQ(KVZPTraceEnd(nullptr), 0);
}

TEST_F(TraceLineTest, EndWithoutAStartedTraceAnswersACode) {
  // The trace is ended before the record exists. Starting and capturing still succeed, but the
  // line has nowhere to go, and the trace does not come back on by itself.
  ASSERT_EQ(KVZPTraceTerm(), 0);
  TraceRecord* rec = nullptr;
  ASSERT_EQ(KVZPTraceStart(0, 1, 1, 0, 1, "C", "F", "T", &rec), 0);
  EXPECT_EQ(KVZPTraceTokenCapture(rec, "x", KVZP_DT_VARCHAR_SZ, 4, 0), 0);
  EXPECT_EQ(KVZPTraceEnd(rec), -1);  // the record is freed all the same
  EXPECT_EQ(KVZPIsTraceInitialized(), 0);
}

// Each line is over 600 bytes long, and 3200 are written concurrently, so any write split between
// threads would show up as a malformed line.
TEST_F(TraceLineTest, LinesOfEightThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  const std::string filler(300, 'v');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &filler] {
      std::string comp = "T" + std::to_string(t);
      for (int i = 1; i <= kLines; ++i) {
        TraceRecord* rec = nullptr;
        // The thread number is put into the component name and the service token, and the loop
        // counter into the row, so every line can be attributed and ordered.
        if (KVZPTraceStart(i, KVZP_TRC_INFO, 8, t, 2, comp.c_str(), "Fn", filler.c_str(), &rec) != 0) return;
        KVZPTraceTokenCapture(rec, &i, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0);
        KVZPTraceTokenCapture(rec, filler.c_str(), KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDATA, 0);
        KVZPTraceEnd(rec);
      }
    });
  }
  for (auto& th : threads) th.join();

  std::string all = ReadFile(Path("lines.trc"));
  // A real timestamp such as "05/Mar/2013 14:02:07" is 20 bytes long, against the 4 of "<TS>". The
  // byte right after the header is the newline that opens the first line.
  size_t headerSize = ExpectedHeader().size() - 4 + 20;  // "<TS>" stands for 20 bytes
  ASSERT_GT(all.size(), headerSize);
  ASSERT_EQ(all[headerSize], '\n');
  std::map<int, int> lastRow;
  int count = 0;
  size_t pos = headerSize + 1;
  // The <= lets the final line, which has no trailing newline, be read. A trailing newline would
  // yield an empty line and fail the size check.
  while (pos <= all.size()) {
    size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    std::string l = all.substr(pos, end - pos);
    ASSERT_GT(l.size(), 30u) << "line " << count;
    ASSERT_TRUE(std::regex_match(l.substr(0, 20), TimestampPattern())) << "line " << count;
    // The timestamp takes 20 bytes, ",," takes 2 and 'T' sits at index 22, so the digit is at 23.
    // This holds only while thread numbers stay single-digit.
    int t = l[23] - '0';
    size_t rowAt = l.find("Fn,");
    ASSERT_NE(rowAt, std::string::npos) << "line " << count;
    int row = atoi(l.c_str() + rowAt + 3);
    // The whole rest of the line is rebuilt from its thread and row and compared, so a partial or
    // mixed line cannot pass.
    std::string expected = ",,T" + std::to_string(t) + "," + std::to_string(t) + ",Fn," + std::to_string(row) +
                           ",I,8,ROW_COUNT=" + std::to_string(row) + ":SRCDATA=" + filler + ":," + filler;
    ASSERT_EQ(l.substr(20), expected) << "line " << count;
    // lastRow starts at 0 for each thread, so each thread's rows must run 1, 2, 3 … with no gap or
    // reordering.
    EXPECT_EQ(row, lastRow[t] + 1) << "thread " << t;  // each thread's lines in order
    lastRow[t] = row;
    ++count;
    pos = end + 1;
  }
  // The total confirms that no line was lost or merged.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace kvzp_trace_test
