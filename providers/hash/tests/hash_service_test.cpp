// Service of the built HASH provider over row sets of the test kit.
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hash_fixture.h"
#include "kvzp_tokens.h"

using namespace hash_test;

namespace {

using Value = std::optional<std::string>;  // nullopt: NULL

// A nullopt becomes a NULL cell of the given type; a value becomes a CHAR cell only for
// KVZP_DT_CHAR and a VARCHAR_SZ cell for every other type.
Cell Src(const Value& v, int16_t type = KVZP_DT_VARCHAR_SZ) {
  return v ? (type == KVZP_DT_CHAR ? Cell::Char(*v) : Cell::VarcharSz(*v)) : Cell::Null(type);
}

// Sources S1..Sn VARCHAR_SZ(16), then OUT of the given type.
void Columns(Instance& in, size_t sources, int16_t outType = KVZP_DT_INTEGER, int32_t outLength = 0) {
  std::vector<int16_t> indexes;
  for (size_t i = 0; i < sources; ++i) {
    // The name is "S" plus one character counted up from '1', so one to three sources are named
    // S1, S2 and S3.
    std::u16string name = u"S" + std::u16string(1, static_cast<char16_t>(u'1' + i));
    in.svc.Field(Column(name, KVZP_DT_VARCHAR_SZ, 16));
    indexes.push_back(static_cast<int16_t>(i));
  }
  // OUT is added after every source, so its column index equals the number of sources; the tests
  // read the result at that index.
  in.svc.Field(Column(u"OUT", outType, outLength)).W(KVZP_OPR_HASH_DSTFLD, u"OUT");
  in.Sources(indexes);
}

// Parses the cell's text form as a signed 64-bit number; std::stoll throws if the text does not
// start with a number.
int64_t Out(RowSet& rows, size_t row, size_t col) { return std::stoll(rows.Text(row, col)); }

TEST(HashService, KnownAnswers) {
  struct Case {
    std::string value;
    int32_t seed, maximum;
    int64_t expected;
  };
  // Each expected value is the fold of the value, with the seed as the fold's starting state: "A"
  // with seed 0 and maximum 10 gives 65, 65 mod 10 is 5, plus 1 is 6.
  const Case cases[] = {
      {"A", 0, 10, 6},              // 65 mod 10 + 1
      {"AB", 7, 1000, 567},         // (7*5+65)*5+66 = 566
      {"AB", 7, 566, 1},            // 566 mod 566 + 1
      {"A", -1, 2147483647, 61},  // seed 0xFFFFFFFF: 0xFFFFFFFB + 65 wraps to 60
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Instance in;
    Columns(in, 1);
    // The seed operation is set even for seed 0, which starts the fold at 0 just as having no seed
    // does.
    in.svc.Int(KVZP_OPR_HASH_MAXVALUE, c.maximum).Int(KVZP_OPR_HASH_SEED_LITERAL, c.seed);
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    rows.Add({Src(c.value), Cell::Int(0)});
    ASSERT_EQ(0, in.Service(rows));
    EXPECT_EQ(c.expected, Out(rows, 0, 1));
    // A hashed row leaves status 0 on its destination cell.
    EXPECT_EQ(0, rows.Status(0, 1));
  }
}

// How the sources join: every source contributes, NULL as empty, the
// separator after each, one trailing separator dropped.
TEST(HashService, JoinTable) {
  struct Case {
    const char16_t* separator;  // null: none
    std::vector<Value> values;
    std::string joined;
  };
  const Case cases[] = {
      {u"|", {std::nullopt, "A"}, "|A"},
      {nullptr, {"AB", ""}, "AB"},
      {nullptr, {"A", "B"}, "AB"},
      {u";", {"A"}, "A"},
      {u",", {"X", std::nullopt, "Y"}, "X,,Y"},
      {u",", {"X", std::nullopt}, "X,"},
      {u",", {"X,", "Y"}, "X,,Y"},
      {u"\u00e9", {"A", "B"}, "A\xe9" "B"},        // up to U+00FF: one byte
      {u"\u20ac", {"A", "B"}, "A\xe2\x82\xac" "B"},  // above: its UTF-8 bytes
      {nullptr, {"\xc3\xa4", "b"}, "\xc3\xa4" "b"},  // sources join as UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined);
    Instance in;
    // Each case builds as many sources as it has values, so OUT sits at index values.size().
    Columns(in, c.values.size());
    in.svc.Int(KVZP_OPR_HASH_MAXVALUE, 1000000);
    // Without a separator operation the sources join with nothing between them.
    if (c.separator != nullptr) in.svc.W(KVZP_OPR_HASH_SEPARATOR, c.separator);
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    std::vector<Cell> cells;
    for (const Value& v : c.values) cells.push_back(Src(v));
    cells.push_back(Cell::Int(0));
    rows.Add(cells);
    // The same row again after a row whose sources all hold values.
    std::vector<Cell> other;
    // The middle row holds "Q" in every source; repeating the first row after it and comparing
    // rows 0 and 2 shows that no state from one row carries into the next.
    for (size_t i = 0; i < c.values.size(); ++i) other.push_back(Src(std::string("Q")));
    other.push_back(Cell::Int(0));
    rows.Add(other).Add(cells);
    ASSERT_EQ(0, in.Service(rows));
    // The expected value is the fold of the joined text with seed 0 and the maximum of 1000000 set
    // above.
    EXPECT_EQ(Fold(c.joined, 0, 1000000), Out(rows, 0, c.values.size()));
    EXPECT_EQ(Out(rows, 0, c.values.size()), Out(rows, 2, c.values.size()));
  }
}

TEST(HashService, FixedValues) {
  struct Case {
    const char* name;
    std::vector<Value> values;
    std::vector<std::pair<uint16_t, int32_t>> ops;
    int64_t expected;
  };
  // With no operation set, the defaults are -1 for one NULL source, -2 for blank, -3 for empty and
  // -4 for NULL mixed with blank; a configured value, including 0, replaces the default.
  const Case cases[] = {
      {"single NULL", {std::nullopt}, {}, -1},
      {"single NULL configured", {std::nullopt}, {{KVZP_OPR_HASH_SINGLECOL_NULL, 99}}, 99},
      {"single blank", {"   "}, {}, -2},
      {"single empty", {""}, {}, -3},
      {"all NULL", {std::nullopt, std::nullopt}, {{KVZP_OPR_HASH_MULTICOL_NULL, 11}}, 11},
      {"all blank", {" ", "  "}, {}, -2},
      {"all empty", {"", ""}, {{KVZP_OPR_HASH_MULTICOL_ZEROLEN, 13}}, 13},
      {"NULL and blank", {std::nullopt, " "}, {}, -4},
      {"NULL, blank and empty", {std::nullopt, " ", ""}, {{KVZP_OPR_HASH_MULTICOL_MIXED, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    Columns(in, c.values.size());
    for (const auto& op : c.ops) in.svc.Int(op.first, op.second);
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    std::vector<Cell> cells;
    for (const Value& v : c.values) cells.push_back(Src(v));
    // OUT starts at 12345, so a fixed value of 0 shows up as written rather than as left
    // untouched.
    cells.push_back(Cell::Int(12345));
    rows.Add(cells);
    ASSERT_EQ(0, in.Service(rows));
    EXPECT_EQ(c.expected, Out(rows, 0, c.values.size()));
    // A fixed value is a result, not a failure: the destination status stays 0.
    EXPECT_EQ(0, rows.Status(0, c.values.size()));
  }
}

// Fixed values by destination type: text forms, a zero, and values the
// type cannot hold.
TEST(HashService, FixedValuesByDestinationType) {
  struct Case {
    int16_t type;
    int32_t length;
    int32_t value;
    int status;
    std::string text;
  };
  // Every destination starts as eight zero bytes; 70000 is outside the SMALLINT range and -129 is
  // outside the TINYINT range, so those rows fail with 1609.
  const Case cases[] = {
      {KVZP_DT_CHAR, 6, -1, 0, "-1"},
      {KVZP_DT_VARCHAR_SZ, 6, 0, 0, "0"},  // a configured zero is written, not refused with 75
      {KVZP_DT_LONG_LONG, 0, -5, 0, "-5"},
      {KVZP_DT_SMALLINT, 0, -32768, 0, "-32768"},
      {KVZP_DT_SMALLINT, 0, 70000, 1609, ""},  // never its low bytes
      {KVZP_DT_TINYINT, 0, -129, 1609, ""},
      {KVZP_DT_TINYINT, 0, 127, 0, "127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.value);
    Instance in;
    Columns(in, 1, c.type, c.length);
    // The NULL source selects the single-column NULL value, so c.value itself is what lands in
    // OUT; the maximum of 100 plays no part in a fixed value.
    in.svc.Int(KVZP_OPR_HASH_SINGLECOL_NULL, c.value).Int(KVZP_OPR_HASH_MAXVALUE, 100);
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    rows.Add({Src(std::nullopt), Cell::Raw(c.type, std::string(8, '\0'))});
    // One refused row makes Service return -2; otherwise it returns 0.
    EXPECT_EQ(c.status == 0 ? 0 : -2, in.Service(rows));
    EXPECT_EQ(c.status, rows.Status(0, 1));
    if (c.status == 0) {
      std::string out = rows.Text(0, 1);
      // A CHAR destination is blank-padded to its length, so trailing blanks are cut before
      // comparing; an all-blank text cuts to the empty string.
      if (c.type == KVZP_DT_CHAR) out = out.substr(0, out.find_last_not_of(' ') + 1);
      EXPECT_EQ(c.text, out);
    } else {
      // A refused value writes no bytes and marks the row in error.
      EXPECT_EQ(0, rows.At(0, 1).dstBytesWritten);
      EXPECT_TRUE(rows.HasError(0));
    }
  }
}

// Text, case and trim rules of the sources.
TEST(HashService, SourceTexts) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, std::u16string>> text;
    int32_t flags;
    std::string value;
    int64_t expected;  // fold of this text; or a fixed value below 0
    std::string hashed;
  };
  // A negative expected value is the fixed value the text gets after trimming, and 0 means compare
  // against the fold of hashed: "---" with trim "-" leaves nothing and gets -3, while "- -" leaves
  // one blank and gets -2.
  const Case cases[] = {
      {"upper-case flag", {}, KVZP_HASH_FLAG_UPPER, "abC", 0, "ABC"},
      {"trim characters removed", {{KVZP_OPR_HASH_TRIM, u"-."}}, 0, "1-2.3", 0, "123"},
      {"trim upper-cased with the flag", {{KVZP_OPR_HASH_TRIM, u"x"}}, KVZP_HASH_FLAG_UPPER, "axbX", 0, "AB"},
      {"a non-ASCII trim character upper-cased with the flag", {{KVZP_OPR_HASH_TRIM, u"\u00e9"}}, KVZP_HASH_FLAG_UPPER,
       "caf\u00e9", 0, "CAF"},
      // Dotless i and long s upper-case to ASCII I and S: they keep their own
      // form and strip no ASCII letter.
      {"dotless i strips no I", {{KVZP_OPR_HASH_TRIM, u"\u0131"}}, KVZP_HASH_FLAG_UPPER, "iris", 0, "IRIS"},
      {"long s strips no S", {{KVZP_OPR_HASH_TRIM, u"\u017f-"}}, KVZP_HASH_FLAG_UPPER, "s-ails", 0, "SAILS"},
      {"only trim characters: empty", {{KVZP_OPR_HASH_TRIM, u"-"}}, 0, "---", -3, ""},
      {"spaces after trim: blank", {{KVZP_OPR_HASH_TRIM, u"-"}}, 0, "- -", -2, ""},
      {"empty trim set: none", {{KVZP_OPR_HASH_TRIM, u""}}, 0, "a-b", 0, "a-b"},
      {"trim never sets the separator", {{KVZP_OPR_HASH_TRIM, u";"}}, 0, "a;b", 0, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    Columns(in, 1);
    in.svc.Int(KVZP_OPR_HASH_MAXVALUE, 100000).Int(KVZP_OPR_HASH_FLAGS, c.flags);
    for (const auto& t : c.text) in.svc.W(t.first, t.second);
    ASSERT_EQ(0, in.Start());
    // A Start with only a trim set leaves the separator at 0, so "a;b" with trim ";" folds as
    // "ab".
    EXPECT_EQ(0, in.Hash()->separator);
    RowSet rows;
    rows.Add({Src(c.value), Cell::Int(0)});
    ASSERT_EQ(0, in.Service(rows));
    // Every hashed case folds with seed 0 and maximum 100000.
    EXPECT_EQ(c.expected < 0 ? c.expected : Fold(c.hashed, 0, 100000), Out(rows, 0, 1));
  }
}

// A terminated source is read up to its terminator or its byte count,
// whichever comes first, on the ASCII road (at most the column's width, 16)
// and on the general one alike; a value the road cannot take goes the
// general way with the same answer.
TEST(HashService, TerminatedSourcesReadToTheirTerminatorOrTheirCount) {
  // Sixteen 'x' fill the VARCHAR_SZ(16) column exactly, so the full-width cases read to the width
  // both with and without a terminator after it.
  const std::string x16(16, 'x');
  struct Case {
    const char* name;
    int16_t type;
    std::string bytes;  // the cell's allocation (UTF-16 as bytes)
    int32_t count;
    int32_t code;  // 0: hashed as `hashed`
    std::string hashed;
  };
  // Wide sources are UTF-16 bytes, low byte first: "a\0b\0c\0" with count 4 covers "ab"; a count
  // of 4 on "caf\xc3\xa9" ends inside the final two-byte sequence and fails.
  const Case cases[] = {
      {"count with the terminator", KVZP_DT_VARCHAR_SZ, std::string("abc\0", 4), 4, 0, "abc"},
      {"count 0", KVZP_DT_VARCHAR_SZ, std::string("abc\0", 4), 0, 0, "abc"},
      {"count without the terminator", KVZP_DT_VARCHAR_SZ, "abcdef", 3, 0, "abc"},
      {"terminator inside the count", KVZP_DT_VARCHAR_SZ, std::string("ab\0cd", 5), 5, 0, "ab"},
      {"the full width", KVZP_DT_VARCHAR_SZ, x16 + std::string(1, '\0'), 17, 0, x16},
      {"the full width without the terminator", KVZP_DT_VARCHAR_SZ, x16, 16, 0, x16},
      {"the full width, count 0", KVZP_DT_VARCHAR_SZ, x16 + std::string(1, '\0'), 0, 0, x16},
      {"non-ASCII", KVZP_DT_VARCHAR_SZ, std::string("caf\xc3\xa9\0", 6), 6, 0, "caf\xc3\xa9"},
      {"non-ASCII without the terminator", KVZP_DT_VARCHAR_SZ, "caf\xc3\xa9", 5, 0, "caf\xc3\xa9"},
      {"a count cutting a UTF-8 sequence", KVZP_DT_VARCHAR_SZ, "caf\xc3\xa9", 4, HASH_RC_SOURCE_CONVERSION, ""},
      {"ill-formed UTF-8", KVZP_DT_VARCHAR_SZ, std::string("ab\x80\0", 4), 4, HASH_RC_SOURCE_CONVERSION, ""},
      {"wide count with the terminator", KVZP_DT_WVARCHAR_SZ, std::string("a\0b\0\0\0", 6), 6, 0, "ab"},
      {"wide count without the terminator", KVZP_DT_WVARCHAR_SZ, std::string("a\0b\0c\0", 6), 4, 0, "ab"},
      {"wide lone surrogate", KVZP_DT_WVARCHAR_SZ, std::string("a\0\x00\xd8\0\0", 6), 6, HASH_RC_SOURCE_CONVERSION,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    in.svc.Field(Column(u"S1", c.type, 16)).Field(Column(u"OUT", KVZP_DT_INTEGER)).W(KVZP_OPR_HASH_DSTFLD, u"OUT");
    in.svc.Int(KVZP_OPR_HASH_MAXVALUE, 100000);
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    rows.Add({Cell::Raw(c.type, c.bytes), Cell::Int(-1)});
    // srcBytes is set after Add, so the cell keeps its full allocation but reports the case's
    // count; a count of 0 reads up to the terminator.
    rows.At(0, 0).srcBytes = c.count;
    const int rc = in.Service(rows);
    // A failed conversion puts its code on the source cell and writes nothing to OUT, which keeps
    // its -1; the service return code is not checked on this path.
    if (c.code != 0) {
      EXPECT_EQ(c.code, rows.Status(0, 0)) << ::testing::PrintToString(in.Codes());
      EXPECT_EQ(0, rows.At(0, 1).dstBytesWritten);
      continue;
    }
    ASSERT_EQ(0, rc) << ::testing::PrintToString(in.Codes());
    EXPECT_EQ(Fold(c.hashed, 0, 100000), Out(rows, 0, 1));
  }
}

// Sources whose values take their column's full width convert whole.
TEST(HashService, FullWidthSources) {
  struct Case {
    Col column;
    Cell cell;
    std::string text;
  };
  // No maximum is set, so the expected fold uses 2147483647; numeric sources hash by their decimal
  // text, and the INTEGER minimum is written as -2147483647 - 1 because 2147483648 is not an int
  // literal.
  const Case cases[] = {
      {Column(u"S1", KVZP_DT_CHAR, 8), Cell::Char("ABCDEFGH"), "ABCDEFGH"},
      {Column(u"S1", KVZP_DT_WCHAR, 4), Cell::WChar(u"WXYZ"), "WXYZ"},
      {Column(u"S1", KVZP_DT_INTEGER), Cell::Int(-2147483647 - 1), "-2147483648"},
      {Column(u"S1", KVZP_DT_SMALLINT), Cell::SmallInt(-32768), "-32768"},
      {Column(u"S1", KVZP_DT_TINYINT), Cell::TinyInt(-128), "-128"},
      {Column(u"S1", KVZP_DT_LONG_LONG), Cell::LongLong(INT64_MIN), "-9223372036854775808"},
      {Column(u"S1", KVZP_DT_INTEGER), Cell::Int(0), "0"},  // a zero hashes as "0"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Instance in;
    in.svc.Field(c.column).Field(Column(u"OUT", KVZP_DT_INTEGER)).W(KVZP_OPR_HASH_DSTFLD, u"OUT");
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    rows.Add({c.cell, Cell::Int(0)});
    ASSERT_EQ(0, in.Service(rows)) << ::testing::PrintToString(in.Codes());
    EXPECT_EQ(Fold(c.text, 0, 2147483647), Out(rows, 0, 1));
  }
}

TEST(HashService, DestinationForms) {
  struct Case {
    int16_t type;
    int32_t length;
    bool copyToDest;
    std::string text;
  };
  // "A" with maximum 10: 6.
  const Case cases[] = {
      {KVZP_DT_INTEGER, 0, true, "6"},     {KVZP_DT_INTEGER, 0, false, "6"},   {KVZP_DT_LONG_LONG, 0, true, "6"},
      {KVZP_DT_SMALLINT, 0, true, "6"},    {KVZP_DT_TINYINT, 0, false, "6"},   {KVZP_DT_VARCHAR_SZ, 4, true, "6"},
      {KVZP_DT_WVARCHAR_SZ, 4, true, "6"}, {KVZP_DT_DOUBLE, 0, true, "6"},     {KVZP_DT_DECIMAL_PKD, 0, true, "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << (c.copyToDest ? " copy" : " in place"));
    Instance in;
    Columns(in, 1, c.type, c.length);
    in.svc.Int(KVZP_OPR_HASH_MAXVALUE, 10);
    if (c.type == KVZP_DT_DECIMAL_PKD) in.svc.Field(Column(u"X", KVZP_DT_CHAR, 1));
    // The flag given to Start is also given to Text, so the result is read back from wherever it
    // was written in either mode.
    ASSERT_EQ(0, in.Start(c.copyToDest));
    RowSet rows;
    // The packed-decimal destination starts with its own value "12345"; every other destination
    // starts as eight zero bytes.
    Cell out = c.type == KVZP_DT_DECIMAL_PKD ? Cell::DecPkd("12345") : Cell::Raw(c.type, std::string(8, '\0'));
    rows.Add({Src(std::string("A")), out});
    ASSERT_EQ(0, in.Service(rows)) << ::testing::PrintToString(in.Codes());
    std::string text = rows.Text(0, 1, c.copyToDest);
    // Cutting at the first '.' drops the fractional part of the DOUBLE and DECIMAL forms, so every
    // form compares as "6".
    EXPECT_EQ(c.text, text.substr(0, text.find('.')));
  }
}

TEST(HashService, RepeatableAcrossInstancesBatchesAndProcesses) {
  std::vector<std::string> values;
  for (int i = 0; i < 25; ++i) values.push_back("value-" + std::to_string(i * 7919));
  // run hashes every value on one fresh instance, split into RowSets of at most batch rows; each
  // row has S1 set to the value, S2 set to "x", seed 424242 and separator "|".
  auto run = [&](size_t batch) {
    Instance in;
    Columns(in, 2);
    in.svc.Int(KVZP_OPR_HASH_SEED_LITERAL, 424242).W(KVZP_OPR_HASH_SEPARATOR, u"|");
    EXPECT_EQ(0, in.Start());
    std::vector<int64_t> out;
    for (size_t start = 0; start < values.size(); start += batch) {
      RowSet rows;
      for (size_t i = start; i < values.size() && i < start + batch; ++i)
        rows.Add({Src(values[i]), Src(std::string("x")), Cell::Int(0)});
      EXPECT_EQ(0, in.Service(rows));
      for (size_t r = 0; r < rows.Rows(); ++r) out.push_back(Out(rows, r, 2));
    }
    return out;
  };
  // Batches of 25, 1 and 7 (the last batch holding 4) must give one list, so a result depends
  // neither on the batch size nor on the row's position in its batch.
  std::vector<int64_t> whole = run(values.size());
  EXPECT_EQ(whole, run(1));
  EXPECT_EQ(whole, run(7));
  // With the default maximum and the literal seed as the fold's start, row i hashes the value
  // followed by "|x".
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(Fold(values[i] + "|x", 424242, 2147483647), whole[i]);

  // Another process gives the same numbers.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // The child builds its own instance, uses batches of 4 and sends the raw int64 results through
  // the pipe.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::vector<int64_t> mine = run(4);
    ssize_t n = write(fds[1], mine.data(), mine.size() * sizeof(int64_t));
    // _exit ends the child without running the test framework's exit handlers; the exit status
    // tells whether the whole write went through.
    _exit(n == static_cast<ssize_t>(mine.size() * sizeof(int64_t)) ? 0 : 1);
  }
  // The parent closes its write end, so read returns 0 once the child's end closes, even if the
  // child wrote less than expected.
  close(fds[1]);
  std::vector<int64_t> theirs(values.size());
  size_t got = 0;
  // read may return fewer bytes than asked for, so the loop continues from offset got until the
  // vector is full, and stops on end of file or an error.
  while (got < theirs.size() * sizeof(int64_t)) {
    ssize_t n = read(fds[0], reinterpret_cast<char*>(theirs.data()) + got, theirs.size() * sizeof(int64_t) - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(whole, theirs);
}

TEST(HashService, Seeds) {
  {
    // A seed column: each row's own seed.
    Instance in;
    // SEED is column 2, after OUT at column 1.
    in.svc.Field(Column(u"S1", KVZP_DT_VARCHAR_SZ, 8)).Field(Column(u"OUT", KVZP_DT_INTEGER));
    in.svc.Field(Column(u"SEED", KVZP_DT_INTEGER));
    in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT").W(KVZP_OPR_HASH_SEED_FLDNAME, u"SEED").Int(KVZP_OPR_HASH_MAXVALUE, 1000);
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    // The rows carry seeds 7, 0, NULL and -3; seed 7 gives (7*5+65)*5+66 = 566, and 566 mod 1000
    // plus 1 is 567.
    rows.Add({Src(std::string("AB")), Cell::Int(0), Cell::Int(7)})
        .Add({Src(std::string("AB")), Cell::Int(0), Cell::Int(0)})
        .Add({Src(std::string("AB")), Cell::Int(0), Cell::Null(KVZP_DT_INTEGER)})
        .Add({Src(std::string("AB")), Cell::Int(0), Cell::Int(-3)});
    // Two rows fail, so Service returns -2, while the other rows still get their values.
    EXPECT_EQ(-2, in.Service(rows));
    EXPECT_EQ(567, Out(rows, 0, 1));
    EXPECT_EQ(Fold("AB", 0, 1000), Out(rows, 1, 1));  // a zero seed is a seed
    // A NULL seed fails with 6431 and a negative seed fails with 1612, each recorded on the seed
    // cell.
    EXPECT_EQ(6431, rows.Status(2, 2));
    EXPECT_EQ(1612, rows.Status(3, 2));
    std::vector<ErrorRecord> errors = ReadErrors(in.Block());
    ASSERT_EQ(2u, errors.size());
    // Error rows count from 1, so row index 2 is reported as 3; the entry names the seed column
    // and gives its index as text.
    EXPECT_EQ(3, errors[0].row);
    EXPECT_EQ(u"SEED", errors[0].Token(KVZP_TOKID_COLNAME));
    EXPECT_EQ(u"2", errors[0].Token(KVZP_TOKID_COLINDEX));
  }
  {
    // The random seed is drawn for every row, not from the clock.
    Instance in;
    Columns(in, 1);
    in.svc.Int(KVZP_OPR_HASH_SEED_RANDOM, 0);
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    // With one fixed seed, twenty rows of the same value would all fold alike, so more than 15
    // distinct results shows that the seed changes from row to row; every result stays at least 1.
    for (int i = 0; i < 20; ++i) rows.Add({Src(std::string("same")), Cell::Int(0)});
    ASSERT_EQ(0, in.Service(rows));
    std::set<int64_t> seen;
    for (size_t r = 0; r < rows.Rows(); ++r) {
      int64_t v = Out(rows, r, 1);
      EXPECT_GE(v, 1);
      seen.insert(v);
    }
    EXPECT_GT(seen.size(), 15u);
  }
}

TEST(HashService, ErrorLimitAndProcessedRows) {
  Instance in;
  Columns(in, 1);
  in.svc.Int(KVZP_OPR_CTRL_WORD, 2);
  ASSERT_EQ(0, in.Start());
  // The error limit is set on the block after Start and before the first call.
  in.Block()->errorLimit = 2;
  RowSet rows;
  for (int i = 0; i < 10; ++i) {
    Cell out = Cell::Int(0);
    if (i == 1 || i == 4 || i == 7) out.Dst(0);  // no room: these rows fail
    rows.Add({Src(std::string("v") + std::to_string(i)), out});
  }
  DP_ROWSET_DEF* set = rows.Get();
  // A row already marked processed is skipped: its status of 777 and its empty destination stay as
  // they are.
  set->pRowDefine[3].bProcessed = 1;  // left as it is
  rows.At(3, 1).status = 777;
  // Lib().Service is called directly on the block and the set, so the same set can be passed a
  // second time.
  EXPECT_EQ(-2, Lib().Service(KVZP_METHOD_MASK, in.Block(), set));
  // With a limit of 2, the call stops at the second failing row, index 4, and leaves currentRow
  // there; rows 0 to 4 count as processed and rows 5 onward are untouched.
  EXPECT_EQ(4, set->currentRow);
  std::vector<ErrorRecord> errors = ReadErrors(in.Block());
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(2, errors[0].row);
  EXPECT_EQ(5, errors[1].row);
  // The first entry is for index 1, reported as row 2, with 1609 for a destination that has no
  // room.
  EXPECT_EQ(1609, errors[0].code);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(i <= 4, rows.Processed(static_cast<size_t>(i))) << i;
  EXPECT_EQ(777, rows.Status(3, 1));
  EXPECT_EQ(0, rows.At(3, 1).dstBytesWritten);
  EXPECT_EQ(0, rows.At(5, 1).dstBytesWritten);
  EXPECT_TRUE(rows.HasError(1));

  // Passing the rows again leaves the processed ones as they are and goes
  // on with the rest until the next failure (the list already holds two).
  std::string before = rows.Bytes(0, 1);
  // Row 1 was processed by the first call, so a status placed on it afterwards must survive the
  // second call.
  rows.At(1, 1).status = 555;
  EXPECT_EQ(-2, Lib().Service(KVZP_METHOD_MASK, in.Block(), set));
  EXPECT_EQ(before, rows.Bytes(0, 1));
  EXPECT_EQ(555, rows.Status(1, 1));
  EXPECT_EQ(777, rows.Status(3, 1));
  // Row 6 now gets its 4-byte INTEGER; row 7 fails with 1609 and, with two entries already in the
  // list, ends the call before row 8.
  EXPECT_EQ(4, rows.At(6, 1).dstBytesWritten);
  EXPECT_EQ(1609, rows.Status(7, 1));
  EXPECT_FALSE(rows.Processed(8));
  EXPECT_EQ(0, rows.At(9, 1).dstBytesWritten);
}

TEST(HashService, CallChecksAndRowFailures) {
  Instance in;
  Columns(in, 2);
  ASSERT_EQ(0, in.Start());
  // An empty row set, a row with fewer cells than the configured columns, and an unknown method
  // number are each refused as a whole with 6426, 6427 and 6428, and the codes are recorded in
  // that order.
  RowSet empty;
  EXPECT_EQ(6426, in.Service(empty));
  RowSet few;
  few.Add({Src(std::string("a")), Cell::Int(0)});
  EXPECT_EQ(6427, in.Service(few));
  RowSet ok;
  ok.Add({Src(std::string("a")), Src(std::string("b")), Cell::Int(0)});
  EXPECT_EQ(6428, in.Service(ok, 5000));
  EXPECT_EQ((std::vector<int32_t>{6426, 6427, 6428}), in.Codes());
  // All three methods hash alike: "a" and "b" with no separator fold as "ab" under the default
  // maximum.
  for (uint16_t method : {KVZP_METHOD_MASK, KVZP_METHOD_RANDOM, KVZP_METHOD_DEFAULT}) {
    RowSet rows;
    rows.Add({Src(std::string("a")), Src(std::string("b")), Cell::Int(0)});
    EXPECT_EQ(0, in.Service(rows, method));
    EXPECT_EQ(Fold("ab", 0, 2147483647), Out(rows, 0, 2));
  }

  // Row failures: a missing destination cell, a NULL destination, a source
  // that does not convert; the other rows go on.
  RowSet rows;
  rows.Add({Src(std::string("a")), Src(std::string("b")), Cell::Int(0)});
  // Row 1 has no destination cell, row 2 gets bDstNull set after Get, and row 3 puts 40 bytes into
  // the 16-wide S2.
  rows.Add({Src(std::string("a")), Src(std::string("b"))});
  Cell nullDest = Cell::Int(0);
  nullDest.dstBytes = 0;
  rows.Add({Src(std::string("a")), Src(std::string("b")), Cell::Int(0)});
  rows.Add({Src(std::string("a")), Cell::Raw(KVZP_DT_VARCHAR_SZ, std::string(40, 'x')), Cell::Int(0)});
  DP_ROWSET_DEF* set = rows.Get();
  rows.At(2, 2).bDstNull = 1;
  EXPECT_EQ(-2, Lib().Service(KVZP_METHOD_MASK, in.Block(), set));
  std::vector<ErrorRecord> errors = ReadErrors(in.Block());
  // Entries 3 to 5 hold the three row failures, each reported by its row number counted from 1.
  ASSERT_EQ(6u, errors.size());
  EXPECT_EQ(6433, errors[3].code);
  EXPECT_EQ(2, errors[3].row);
  EXPECT_EQ(u"OUT", errors[3].Token(KVZP_TOKID_COLNAME));
  EXPECT_EQ(6440, errors[4].code);
  EXPECT_EQ(6440, rows.Status(2, 2));
  EXPECT_EQ(1609, errors[5].code);  // 40 characters in a 16-character column
  EXPECT_EQ(1609, rows.Status(3, 1));
  EXPECT_EQ(u"S2", errors[5].Token(KVZP_TOKID_COLNAME));
  // Row 0 is hashed as usual, despite the failures in the rows after it.
  EXPECT_EQ(0, rows.Status(0, 2));
  EXPECT_FALSE(rows.HasError(0));
  EXPECT_TRUE(rows.HasError(3));
}

TEST(HashService, DateTimeSources) {
  Instance in;
  // D is a DATETIME_SZ text read with the %DD/%MM/%YYYY format; T is an ODBC date record.
  in.svc.Field(Column(u"D", KVZP_DT_DATETIME_SZ, 10)).Field(Column(u"T", KVZP_DT_ODBC_DATE));
  in.svc.Field(Column(u"OUT", KVZP_DT_INTEGER));
  in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT").W(KVZP_OPR_SRC_DATE_FORMAT, u"%DD/%MM/%YYYY");
  in.Sources({0, 1});
  ASSERT_EQ(0, in.Start());
  RowSet rows;
  rows.Add({Cell::DatetimeSz("24/12/2019"), Cell::Date(2020, 1, 2), Cell::Int(0)});
  rows.Add({Cell::DatetimeSz("    "), Cell::Null(KVZP_DT_ODBC_DATE), Cell::Int(0)});
  rows.Add({Cell::DatetimeSz("31/02/2019"), Cell::Date(2020, 1, 2), Cell::Int(0)});
  EXPECT_EQ(-2, in.Service(rows));
  // Rendered again in the fixed form, limited to the date parts.
  EXPECT_EQ(Fold("2019-12-242020-01-02", 0, 2147483647), Out(rows, 0, 2));
  EXPECT_EQ(-4, Out(rows, 1, 2));  // blank and NULL
  // 31 February is no date: the D cell gets status 55 and the row fails, which is why Service
  // returned -2.
  EXPECT_EQ(55, rows.Status(2, 0));

  // A date text of blanks is blank by its field's own code page (0x40 in
  // EBCDIC): it gets the single-blank value (-2); bytes 0x20 are controls
  // in CP 37, not blanks, and no date.
  struct BlankCase {
    int16_t type;
    uint32_t page;
    std::string bytes;
    bool blank;
  };
  const BlankCase blankCases[] = {
      {KVZP_DT_DATETIME_SZ, 0, "    ", true},          {KVZP_DT_DATETIME_SZ, 1252, "    ", true},
      {KVZP_DT_DATETIME_SZ, 37, "\x40\x40\x40\x40", true}, {KVZP_DT_DATETIME_SZ, 500, "\x40\x40\x40\x40", true},
      {KVZP_DT_DATETIME_SZ, 37, "    ", false},
  };
  for (const BlankCase& c : blankCases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " CP=" << c.page);
    Instance one;
    // The case's code page is passed as the column's last argument, and blankness of the date text
    // is judged by that page.
    one.svc.Field(Column(u"D", c.type, 10, 0, 0, c.page)).Field(Column(u"OUT", KVZP_DT_INTEGER));
    one.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT").W(KVZP_OPR_SRC_DATE_FORMAT, u"%DD/%MM/%YYYY");
    one.Sources({0});
    ASSERT_EQ(0, one.Start());
    RowSet blankRows;
    blankRows.Add({Cell::DatetimeSz(c.bytes), Cell::Int(0)});
    // A blank text is no failure: Service returns 0 and OUT gets -2; a text that is neither blank
    // nor a date fails with a non-zero status on the source.
    EXPECT_EQ(c.blank ? 0 : -2, one.Service(blankRows));
    EXPECT_EQ(c.blank, !blankRows.HasError(0));
    if (c.blank) {
      EXPECT_EQ(-2, Out(blankRows, 0, 1));
    } else {
      EXPECT_NE(0, blankRows.Status(0, 0));
    }
  }

  // Records that are not valid: the date messages name the source and its
  // value; a fraction out of range is a value that does not convert.
  Instance records;
  records.svc.Field(Column(u"D", KVZP_DT_ODBC_DATE)).Field(Column(u"T", KVZP_DT_ODBC_TIME));
  records.svc.Field(Column(u"S", KVZP_DT_ODBC_TIMESTAMP)).Field(Column(u"OUT", KVZP_DT_INTEGER));
  records.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT");
  records.Sources({0, 1, 2});
  ASSERT_EQ(0, records.Start());
  // stamp is 2 January 2020 at midnight; each bad row changes exactly one field.
  KVZPTS stamp{};
  stamp.year = 2020;
  stamp.month = 1;
  stamp.day = 2;
  KVZPTS month13 = stamp, fraction = stamp, nanos = stamp;
  month13.month = 13;
  // 1000000000 is one more than the largest nanosecond fraction, 999999999, and row 4 shows that
  // 999999999 is accepted.
  fraction.fraction = 1000000000;
  nanos.fraction = 999999999;
  RowSet bad;
  bad.Add({Cell::Date(2020, 2, 30), Cell::Time(1, 2, 3), Cell::Timestamp(stamp), Cell::Int(0)});
  bad.Add({Cell::Date(2020, 1, 2), Cell::Time(25, 0, 0), Cell::Timestamp(stamp), Cell::Int(0)});
  bad.Add({Cell::Date(2020, 1, 2), Cell::Time(1, 2, 3), Cell::Timestamp(month13), Cell::Int(0)});
  bad.Add({Cell::Date(2020, 1, 2), Cell::Time(1, 2, 3), Cell::Timestamp(fraction), Cell::Int(0)});
  bad.Add({Cell::Date(2020, 1, 2), Cell::Time(1, 2, 3), Cell::Timestamp(nanos), Cell::Int(0)});
  EXPECT_EQ(-2, records.Service(bad));
  // Each bad part gets its own code on its own cell: 55 for the date, 57 for the time, 56 for the
  // timestamp's month and 6430 for the fraction.
  EXPECT_EQ(55, bad.Status(0, 0));
  EXPECT_EQ(57, bad.Status(1, 1));
  EXPECT_EQ(56, bad.Status(2, 2));
  EXPECT_EQ(6430, bad.Status(3, 2));
  EXPECT_EQ(0, bad.Status(4, 3));
  std::vector<ErrorRecord> errors = ReadErrors(records.Block());
  ASSERT_EQ(4u, errors.size());
  // The value token shows the record as day/month/year and then hours:minutes:seconds:fraction,
  // with zeros for the parts the type lacks, so the time 25:00:00 comes with the date 00/00/0000.
  const char16_t* values[] = {u"30/02/2020 00:00:00:000000", u"00/00/0000 25:00:00:000000",
                              u"02/13/2020 00:00:00:000000"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int32_t>(i) + 1, errors[i].row);
    EXPECT_EQ(u"Source", errors[i].Token(KVZP_TOKID_SRCDST));
    EXPECT_EQ(values[i], errors[i].Token(KVZP_TOKID_TIMESTAMP));
    // The column names D, T and S are taken one character at a time from "DTS".
    EXPECT_EQ(std::u16string(1, u"DTS"[i]), errors[i].Token(KVZP_TOKID_COLNAME));
  }
  EXPECT_EQ(6430, errors[3].code);
  EXPECT_EQ(u"S", errors[3].Token(KVZP_TOKID_COLNAME));
}

}  // namespace

namespace {

// A failed trim: the error entry keeps the source value as its token, the
// trace line (kept in a file) never carries it.
TEST(HashService, TrimFailureTraceLineCarriesNoSourceValue) {
  TraceCapture trace;
  Instance in;
  Columns(in, 1);
  in.svc.Int(KVZP_OPR_HASH_MAXVALUE, 1000).W(KVZP_OPR_HASH_TRIM, u"-");
  ASSERT_EQ(0, in.Start());
  // Set after Start: 4 bytes cannot hold the 11 characters left once '-' is removed, so the trim
  // fails.
  in.Hash()->trimWorkBytes = 4;  // a work buffer too small for the trimmed text
  RowSet rows;
  rows.Add({Src("SECRET-VALUE"), Cell::Int(0)});
  EXPECT_EQ(-2, in.Service(rows));
  std::vector<ErrorRecord> errors = ReadErrors(in.Block());
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(HASH_RC_TRIM, errors[0].code);
  EXPECT_NE(std::u16string::npos, errors[0].Token(KVZP_TOKID_SRCDATA).find(u"SECRET"));
  // Only trace lines tagged HASH_SRVPRV are checked, and there must be at least one of them.
  std::vector<TraceLine> lines = trace.Lines("HASH_SRVPRV");
  ASSERT_FALSE(lines.empty());
  for (const TraceLine& line : lines) {
    EXPECT_EQ(std::string::npos, line.tokens.find("SRCDATA")) << line.raw;
    EXPECT_EQ(std::string::npos, line.raw.find("SECRET")) << line.raw;
  }
}

}  // namespace
