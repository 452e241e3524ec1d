// Init, GetInfo, GetDetails and Terminate of the built HASH provider.
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "hash_fixture.h"
#include "kvzp_errentry.h"
#include "kvzp_tokens.h"

using namespace hash_test;

namespace {

// Fields: IN CHAR(8), OUT of the given type, SEEDCOL INTEGER.
void Fields(Instance& in, int16_t outType = KVZP_DT_INTEGER, int32_t outLength = 0) {
  // IN, OUT and SEEDCOL are added in that order and so get field indexes 0, 1 and 2. By default
  // the instance's only source is column 0, so IN is hashed and OUT receives the value.
  in.svc.Field(Column(u"IN", KVZP_DT_CHAR, 8)).Field(Column(u"OUT", outType, outLength));
  in.svc.Field(Column(u"SEEDCOL", KVZP_DT_INTEGER));
}

// Loaded is asserted first so that the export and detail checks never run on a library that failed
// to load, and the load error is printed as the failure message.
TEST(HashLibrary, ExportsAndDetails) {
  ASSERT_TRUE(Lib().Loaded()) << Lib().LoadError();
  for (void* p : {reinterpret_cast<void*>(Lib().Init), reinterpret_cast<void*>(Lib().Service),
                  reinterpret_cast<void*>(Lib().Terminate), reinterpret_cast<void*>(Lib().GetInfo),
                  reinterpret_cast<void*>(Lib().GetDetails), reinterpret_cast<void*>(Lib().GetErrorMsg)})
    EXPECT_NE(nullptr, p);
  // ReadDetails calls GetDetails and gathers its return code, name and description into one value.
  const ProviderDetails details = ReadDetails(Lib().GetDetails);
  EXPECT_EQ(0, details.rc);
  EXPECT_EQ(u"Hash", details.name);
  EXPECT_EQ(u"Hash service provider for generating hash values.", details.description);
  EXPECT_EQ(-1, Lib().GetErrorMsg(1, 2, nullptr));
}

// Operand sets that Init refuses, and the neighbours that it accepts.
TEST(HashInit, OperandConflicts) {
  // Each case has a trace name, a function that adds operands to the service, and the code that
  // Start must return from Init.
  struct Case {
    const char* name;
    std::function<void(Svci&)> ops;
    int rc;
  };
  // dst adds the destination operand for most cases, so those cases fail only on the conflict they
  // test. The destination cases leave it out or set it themselves.
  auto dst = [](Svci& s) { s.W(KVZP_OPR_HASH_DSTFLD, u"OUT"); };
  // Conflicts are tried in both orders of arrival, as with literal then HMAC and HMAC then
  // literal. ALGO and ALGORITHM are one setting here: naming both is refused with the same code as
  // naming ALGO twice.
  const Case cases[] = {
      {"literal then env", [&](Svci& s) { dst(s); s.Int(KVZP_OPR_HASH_SEED_LITERAL, 5).W(KVZP_OPR_HASH_SEED_ENVVAR, u"X"); }, 6412},
      {"literal then HMAC", [&](Svci& s) { dst(s); s.Int(KVZP_OPR_HASH_SEED_LITERAL, 5).Flag(KVZP_OPR_HASH_HMAC); }, 6412},
      {"HMAC then literal",
       [&](Svci& s) { dst(s); s.Int(KVZP_OPR_HASH_ALGO, 5151).Flag(KVZP_OPR_HASH_HMAC).Int(KVZP_OPR_HASH_SEED_LITERAL, 5); },
       6412},
      {"random then column", [&](Svci& s) { dst(s); s.Int(KVZP_OPR_HASH_SEED_RANDOM, 0).W(KVZP_OPR_HASH_SEED_FLDNAME, u"SEEDCOL"); }, 6412},
      {"literal alone", [&](Svci& s) { dst(s); s.Int(KVZP_OPR_HASH_SEED_LITERAL, 5); }, 0},
      {"HMAC without algorithm", [&](Svci& s) { dst(s); s.Flag(KVZP_OPR_HASH_HMAC); }, 6453},
      {"HMAC with native", [&](Svci& s) { dst(s); s.Flag(KVZP_OPR_HASH_HMAC).Int(KVZP_OPR_HASH_ALGO, 5150); }, 6453},
      {"SHA256 with random seed", [&](Svci& s) { dst(s); s.Int(KVZP_OPR_HASH_ALGO, 5151).Int(KVZP_OPR_HASH_SEED_RANDOM, 0); }, 6451},
      {"SHA256 with column seed",
       [&](Svci& s) { dst(s); s.W(KVZP_OPR_HASH_SEED_FLDNAME, u"SEEDCOL").Int(KVZP_OPR_HASH_ALGORITHM, 5151); }, 6451},
      {"algorithm twice", [&](Svci& s) { dst(s); s.Int(KVZP_OPR_HASH_ALGO, 5150).Int(KVZP_OPR_HASH_ALGORITHM, 5150); }, 6450},
      {"same algorithm operand twice", [&](Svci& s) { dst(s); s.Int(KVZP_OPR_HASH_ALGO, 5150).Int(KVZP_OPR_HASH_ALGO, 5150); }, 6450},
      {"no destination", [&](Svci& s) { s.Int(KVZP_OPR_HASH_SEED_LITERAL, 5); }, 6416},
      {"empty destination", [&](Svci& s) { s.W(KVZP_OPR_HASH_DSTFLD, u""); }, 6416},
      {"empty seed column", [&](Svci& s) { dst(s); s.W(KVZP_OPR_HASH_SEED_FLDNAME, u""); }, 6417},
      {"empty seed variable", [&](Svci& s) { dst(s); s.W(KVZP_OPR_HASH_SEED_ENVVAR, u""); }, 6418},
      {"destination not a field", [&](Svci& s) { s.W(KVZP_OPR_HASH_DSTFLD, u"NOPE"); }, 6408},
      {"quoted name keeps its case", [&](Svci& s) { s.W(KVZP_OPR_HASH_DSTFLD, u"\"out\""); }, 6408},
      {"lower-case name is upper-cased", [&](Svci& s) { s.W(KVZP_OPR_HASH_DSTFLD, u"out"); }, 0},
      {"seed column not a field", [&](Svci& s) { dst(s); s.W(KVZP_OPR_HASH_SEED_FLDNAME, u"NOPE"); }, 6410},
      {"seed column", [&](Svci& s) { dst(s); s.W(KVZP_OPR_HASH_SEED_FLDNAME, u"seedcol"); }, 0},
  };
  // Each case uses a new Instance. Its destructor calls Terminate only when Init returned 0, so a
  // refused case is never terminated.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    Fields(in);
    c.ops(in.svc);
    EXPECT_EQ(c.rc, in.Start());
    if (c.rc != 0) {
      // A refused Init leaves exactly one error entry, carrying the same code it returned, and
      // sets no provider block.
      EXPECT_EQ(std::vector<int32_t>{c.rc}, in.Codes());
      EXPECT_EQ(nullptr, in.Block()->pProviderBlock);
    }
  }
}

// The maximum by destination type, explicit maxima against the type, and
// the destination types refused.
TEST(HashInit, MaximumByDestination) {
  struct Case {
    int16_t type;
    int32_t length;
    int32_t maximum;  // operand 6716; 0: none
    int rc;
    uint64_t expected;
  };
  // The unsigned and date destinations are refused even with a maximum. CHAR, LONG_LONG and FLOAT
  // are refused without one but accepted with one. A maximum of -1 reads as 4294967295.
  const Case cases[] = {
      {KVZP_DT_INTEGER, 0, 0, 0, 2147483647u},
      {KVZP_DT_SMALLINT, 0, 0, 0, 32767u},
      {KVZP_DT_TINYINT, 0, 0, 0, 127u},
      {KVZP_DT_USMALLINT, 0, 0, 6413, 0},  // maximum 65535, then the type is refused
      {KVZP_DT_UTINYINT, 0, 0, 6413, 0},
      {KVZP_DT_U_INTEGER, 0, 10, 6413, 0},
      {KVZP_DT_ODBC_DATE, 0, 10, 6413, 0},
      {KVZP_DT_CHAR, 12, 0, 6443, 0},
      {KVZP_DT_LONG_LONG, 0, 0, 6443, 0},
      {KVZP_DT_CHAR, 12, 1000, 0, 1000},
      {KVZP_DT_LONG_LONG, 0, -1, 0, 4294967295u},  // taken as unsigned 32-bit
      {KVZP_DT_INTEGER, 0, 2147483647, 0, 2147483647u},
      // A maximum the binary type cannot hold is refused.
      {KVZP_DT_INTEGER, 0, -2, 6447, 0},
      {KVZP_DT_SMALLINT, 0, 32768, 6447, 0},
      {KVZP_DT_TINYINT, 0, 128, 6447, 0},
      {KVZP_DT_TINYINT, 0, 127, 0, 127},
      // A FLOAT holds every whole number up to 2^24 exactly; above, values collide.
      {KVZP_DT_FLOAT, 0, 16777216, 0, 16777216u},
      {KVZP_DT_FLOAT, 0, 16777217, 6447, 0},
      {KVZP_DT_FLOAT, 0, 2147483647, 6447, 0},
      {KVZP_DT_FLOAT, 0, 0, 6443, 0},
      {KVZP_DT_DOUBLE, 0, -1, 0, 4294967295u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " maximum " << c.maximum);
    Instance in;
    Fields(in, c.type, c.length);
    // The destination is named here because Fields has already built OUT with this case's type and
    // length.
    in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT");
    // A maximum of 0 passes no operand, so Init applies the default for the destination type.
    if (c.maximum != 0) in.svc.Int(KVZP_OPR_HASH_MAXVALUE, c.maximum);
    ASSERT_EQ(c.rc, in.Start());
    if (c.rc != 0) {
      std::vector<ErrorRecord> errors = ReadErrors(in.Block());
      ASSERT_EQ(1u, errors.size());
      std::string type = std::to_string(c.type);
      // For 6447 the entry names the column. For the other refusals it carries the destination
      // type as decimal text, which is widened character by character because the digits are
      // ASCII.
      if (c.rc == 6447) {
        EXPECT_EQ(u"OUT", errors[0].Token(KVZP_TOKID_COLNAME));
      } else {
        EXPECT_EQ(std::u16string(type.begin(), type.end()), errors[0].Token(KVZP_TOKID_DST_DATATYPE));
      }
      continue;
    }
    // size goes in as 8 and must come back as 8, since GetInfo writes the maximum as eight bytes.
    uint64_t maximum = 0;
    int32_t size = 8;
    EXPECT_EQ(0, Lib().GetInfo(in.Block(), KVZP_INFO_HASH_MAXVALUE, &maximum, &size));
    EXPECT_EQ(c.expected, maximum);
    EXPECT_EQ(8, size);
  }
}

TEST(HashInit, EnvironmentSeed) {
  // The value is read in the instance's code page (-1, the process's),
  // through converters that a started data conversion library owns.
  ASSERT_EQ(0, KVZPInitDataConversion());
  // The destructor of Stop ends data conversion on every way out of the test, including an early
  // return from a failed ASSERT.
  struct Stop {
    ~Stop() { KVZPTermDataConversion(); }
  } stop;
  // start adds the fields, the destination and the seed variable operand, then returns the code
  // from Init.
  auto start = [](Instance& in, const char16_t* variable) {
    Fields(in);
    in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT").W(KVZP_OPR_HASH_SEED_ENVVAR, variable);
    return in.Start();
  };
  {
    // With the variable unset, Init fails with 6421 and the entry names the variable.
    ScopedEnv unset("KVZP_HASH_TEST_SEED", nullptr);
    Instance in;
    ASSERT_EQ(6421, start(in, u"KVZP_HASH_TEST_SEED"));
    std::vector<ErrorRecord> errors = ReadErrors(in.Block());
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(u"KVZP_HASH_TEST_SEED", errors[0].Token(KVZP_TOKID_ENV_VARIABLE));
  }
  {
    // A value that is not a number: the entry, its message and the trace
    // line name the variable, never its value.
    TraceCapture trace;
    ScopedEnv secret("KVZP_HASH_TEST_SEED", "s3cr3t42");
    Instance in;
    ASSERT_EQ(6422, start(in, u"KVZP_HASH_TEST_SEED"));
    std::vector<ErrorRecord> errors = ReadErrors(in.Block());
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(u"KVZP_HASH_TEST_SEED", errors[0].Token(KVZP_TOKID_ENV_VARIABLE));
    // Every token value of the entry is searched for the variable's value, not only the
    // variable-name token.
    for (const auto& token : errors[0].tokens) EXPECT_EQ(std::u16string::npos, token.second.find(u"s3cr3t"));
    EXPECT_EQ(std::string::npos, errors[0].text.find("s3cr3t")) << errors[0].text;
    std::vector<TraceLine> lines = trace.Lines("HASH_SRVPRV");
    // At least one provider trace line must exist, so that the search below is not passing on
    // nothing.
    ASSERT_FALSE(lines.empty());
    for (const TraceLine& l : lines) EXPECT_EQ(std::string::npos, l.raw.find("s3cr3t")) << l.raw;
    // The whole trace file is searched too, which covers lines that the HASH_SRVPRV filter left
    // out.
    EXPECT_EQ(std::string::npos, ReadFile(trace.Path()).find("s3cr3t"));
  }
  {
    // Only the first 11 characters count.
    ScopedEnv value("KVZP_HASH_TEST_SEED", "00000000042xyz");
    Instance in;
    // The first 11 characters, "00000000042", read as 42. The trailing "xyz" lies beyond them and
    // so does not make the value a non-number.
    ASSERT_EQ(0, start(in, u"KVZP_HASH_TEST_SEED"));
    EXPECT_EQ(42u, in.Hash()->seed);
  }
}

TEST(HashInit, OptionsAsRead) {
  Instance in;
  Fields(in);
  // The trim, separator, date format and fixed-value operands are set together so that one Init
  // shows how each is stored.
  in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT")
      .W(KVZP_OPR_HASH_TRIM, u"-x")
      .W(KVZP_OPR_HASH_SEPARATOR, u"|;")
      .Int(KVZP_OPR_HASH_FLAGS, KVZP_HASH_FLAG_UPPER)
      .Int(KVZP_OPR_HASH_SINGLECOL_NULL, 7)
      .Int(KVZP_OPR_HASH_MULTICOL_MIXED, 9)
      .W(KVZP_OPR_SRC_DATE_FORMAT, std::u16string(120, u'y'));
  ASSERT_EQ(0, in.Start());
  HashControlBlock* h = in.Hash();
  // "-x" is stored as "-X" because the FLAGS operand carries the upper-case flag.
  EXPECT_EQ(std::u16string(u"-X"), std::u16string(h->trim));  // upper-cased with the flag
  // Only the first character of "|;" is kept as the separator.
  EXPECT_EQ(u'|', h->separator);
  // The 120-character date format is cut to its first 100 characters.
  EXPECT_EQ(std::u16string(100, u'y'), std::u16string(h->sourceDateFormat));
  // Of the seven fixed values, SINGLECOL_NULL sets slot 0 to 7 and MULTICOL_MIXED sets slot 6 to
  // 9. The five slots between keep -2, -3, -1, -2 and -3.
  const int32_t fixed[] = {7, -2, -3, -1, -2, -3, 9};
  EXPECT_EQ(std::vector<int32_t>(fixed, fixed + 7), std::vector<int32_t>(h->fixedValues, h->fixedValues + 7));
  // With no algorithm operand the stored algorithm is 0.
  EXPECT_EQ(0u, h->algorithm);
}

TEST(HashInit, SourceColumnsRefused) {
  {
    Instance in;  // a seed column of a date type has no text form for the seed
    in.svc.Field(Column(u"IN", KVZP_DT_CHAR, 8)).Field(Column(u"OUT", KVZP_DT_INTEGER));
    in.svc.Field(Column(u"SEEDCOL", KVZP_DT_ODBC_DATE));
    in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT").W(KVZP_OPR_HASH_SEED_FLDNAME, u"SEEDCOL");
    EXPECT_EQ(6407, in.Start());
  }
  {
    Instance in;  // a source of a type without a text width
    // Type 11 appears as a raw number. Init returns 49 for it and, as the next check shows, adds
    // no error entry.
    in.svc.Field(Column(u"IN", 11, 8)).Field(Column(u"OUT", KVZP_DT_INTEGER));
    in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT");
    EXPECT_EQ(49, in.Start());
    EXPECT_TRUE(in.Codes().empty());
  }
}

TEST(HashGetInfo, Requests) {
  Instance in;
  in.svc.Field(Column(u"A", KVZP_DT_CHAR, 4)).Field(Column(u"B", KVZP_DT_CHAR, 4));
  in.svc.Field(Column(u"OUT", KVZP_DT_INTEGER)).Field(Column(u"S", KVZP_DT_INTEGER));
  in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT").W(KVZP_OPR_HASH_SEED_FLDNAME, u"S");
  // Sources({1, 0}) makes B the first source and A the second. Start puts B in the block's head
  // node and chains A on one extra node.
  in.Sources({1, 0});
  ASSERT_EQ(0, in.Start());
  BLKI* b = in.Block();

  int32_t size = 0;
  // With a null buffer only the size is reported. Two sources plus the seed column S make three
  // int16 indexes, which is 6 bytes.
  EXPECT_EQ(0, Lib().GetInfo(b, KVZP_INFO_SOURCE_FIELDS, nullptr, &size));
  EXPECT_EQ(6, size);
  int16_t indexes[3] = {-1, -1, -1};
  size = 4;
  // A 4-byte buffer is too small for three indexes, so the call returns 64 and leaves the buffer
  // unwritten.
  EXPECT_EQ(64, Lib().GetInfo(b, KVZP_INFO_SOURCE_FIELDS, indexes, &size));
  EXPECT_EQ(-1, indexes[0]);
  size = 6;
  EXPECT_EQ(0, Lib().GetInfo(b, KVZP_INFO_SOURCE_FIELDS, indexes, &size));
  EXPECT_EQ(1, indexes[0]);
  EXPECT_EQ(0, indexes[1]);
  // The seed column's index, 3, comes after the source indexes in the order they were given.
  EXPECT_EQ(3, indexes[2]);

  int16_t dest = -1;
  size = 2;
  EXPECT_EQ(0, Lib().GetInfo(b, KVZP_INFO_DEST_FIELDS, &dest, &size));
  EXPECT_EQ(2, dest);

  uint64_t maximum = 0;
  size = 4;
  // Four bytes cannot hold the eight-byte maximum, so the call returns 64 and size stays 4. The
  // next check shows this adds no error entry.
  EXPECT_EQ(64, Lib().GetInfo(b, KVZP_INFO_HASH_MAXVALUE, &maximum, &size));
  EXPECT_EQ(4, size);
  EXPECT_TRUE(in.Codes().empty());

  size = 8;
  // Asking for the destination data type returns 63 and adds an entry whose token is the request
  // number as text.
  EXPECT_EQ(63, Lib().GetInfo(b, KVZP_INFO_DEST_DATATYPE, &maximum, &size));
  std::vector<ErrorRecord> errors = ReadErrors(b);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(63, errors[0].code);
  EXPECT_EQ(u"3587", errors[0].Token(KVZP_TOKID_INFO_REQUEST));

  // A zeroed block that has only an error block has no provider block. GetInfo and Terminate
  // therefore both return 6419, and each adds its own entry.
  BLKI empty{};
  empty.pErrors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
  EXPECT_EQ(6419, Lib().GetInfo(&empty, KVZP_INFO_DEST_FIELDS, &dest, &size));
  EXPECT_EQ(6419, Lib().Terminate(&empty));
  EXPECT_EQ((std::vector<int32_t>{6419, 6419}), ErrorCodes(&empty));
  // No Instance owns this block, so its error block is freed here.
  FreeErrorMessageBlock(empty.pErrors);
}

}  // namespace
