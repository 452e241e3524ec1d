// The built library bound as the framework binds it: Init checks, built,
// random and hashed addresses, GetInfo, and specification texts run through
// the parser, the generator and the framework.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kvzp_hashmod.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"

using namespace kvzp_test;

namespace {

// Loads the built email masking library and drives it through the framework's entry points:
// details and GetInfo, Init with good and bad operands, Service over row sets, and specification
// texts run end to end. Instance ties one library load to one set of service operands and one
// control block created on first use. Operands are set through Svc() before Start() runs Init, and
// only a successful Init is matched by Terminate when the instance goes away. Mask and Hashed wrap
// an instance around a list of source values and return the masked text of column 0, and the
// run-to-run random test starts this test binary again as a child.
constexpr char kLibrary[] = "KVZEMLPrvLib.9.1.so";
// Random addresses and registered-mode hashed addresses must take their domain from this set.
const std::set<std::string> kWebmail = {"gmail.com",  "yahoo.com",  "hotmail.com", "outlook.com",
                                        "icloud.com", "yandex.com", "proton.me"};

// A syntactically valid address: one "@", a non-empty local part of
// letters, digits, ".", "_" and "-", a domain of dot-separated labels.
bool IsAddress(const std::string& a) {
  const size_t at = a.find('@');
  if (at == std::string::npos || a.find('@', at + 1) != std::string::npos) return false;
  const std::string local = a.substr(0, at), domain = a.substr(at + 1);
  // Empty labels are caught by refusing a leading, trailing or doubled dot in the domain.
  if (local.empty() || domain.empty() || domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string::npos)
    return false;
  // isalnum gets an unsigned char so bytes above 127 in UTF-8 text never reach it as negative
  // values.
  for (char c : a)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' && c != '@') return false;
  return true;
}

// Both expect an '@'; without one, find gives npos and each returns the whole text.
std::string Domain(const std::string& a) { return a.substr(a.find('@') + 1); }
std::string Local(const std::string& a) { return a.substr(0, a.find('@')); }

// One instance of the library over the columns given (source column 0).
class Instance {
 public:
  // By default one VARCHAR_SZ column of 100 named MAIL; columns become fields of the service
  // operands in the order given, so index 0 is the source.
  explicit Instance(std::vector<Col> cols = {Column(u"MAIL", KVZP_DT_VARCHAR_SZ, 100)}) : lib_(kLibrary) {
    for (const Col& c : cols) svc_.Field(c);
  }
  ~Instance() {
    // A failed Init must leave no provider block, so there is nothing to terminate unless Init
    // returned 0.
    if (started_) lib_.Terminate(&Block());
  }
  Svci& Svc() { return svc_; }
  BLKI& Block() {
    // Created on first use, so GetInfo and Service can be called on it even before Start.
    if (!blk_) blk_ = std::make_unique<Blki>(svc_);
    return blk_->block;
  }
  int Start() {
    const int rc = lib_.Init(&Block(), svc_.Get());
    started_ = rc == 0;
    return rc;
  }
  int Run(RowSet& rows, uint16_t method = KVZP_METHOD_DEFAULT) {
    return lib_.Service(method, &Block(), rows.Get());
  }
  std::vector<int32_t> Codes() { return ErrorCodes(&Block()); }
  ProviderLib& Lib() { return lib_; }

 private:
  ProviderLib lib_;
  Svci svc_;
  std::unique_ptr<Blki> blk_;
  bool started_ = false;
};

// The masked value of each row (source column 0).
std::vector<std::string> Mask(Instance& inst, const std::vector<std::string>& values, int* rc = nullptr,
                              uint16_t method = KVZP_METHOD_DEFAULT) {
  RowSet rows;
  // Each value becomes a one-cell row; the texts are read back whatever Service returned, so a
  // refused row shows what its cell still holds.
  for (const std::string& v : values) rows.Add({Cell::VarcharSz(v)});
  const int r = inst.Run(rows, method);
  if (rc != nullptr) *rc = r;
  std::vector<std::string> out;
  for (size_t i = 0; i < values.size(); ++i) out.push_back(rows.Text(i, 0));
  return out;
}

TEST(EmlLibrary, DetailsAndGetInfo) {
  Instance inst({Column(u"MAIL", KVZP_DT_CHAR, 60), Column(u"X", KVZP_DT_CHAR, 5), Column(u"FIRST", KVZP_DT_CHAR, 20),
                 Column(u"LAST", KVZP_DT_WVARCHAR, 20)});
  ProviderLib& lib = inst.Lib();
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  const ProviderDetails details = ReadDetails(lib.GetDetails);
  EXPECT_EQ(details.rc, 0);
  EXPECT_EQ(details.name, u"Email Address");
  EXPECT_EQ(details.description, u"Masking library for email addresses");
  EXPECT_EQ(lib.GetErrorMsg(1, 2, nullptr), -1);

  int16_t indexes[4] = {-9, -9, -9, -9};
  int32_t size = 8;
  // Asked before Init, GetInfo returns 5379, the same code Service gives before Init.
  EXPECT_EQ(lib.GetInfo(&inst.Block(), KVZP_INFO_SOURCE_FIELDS, indexes, &size), 5379) << "before Init";
  inst.Svc().Int(KVZP_OPR_EML_NAME1COL_INDEX, 2).Int(KVZP_OPR_EML_NAME2COL_INDEX, 3);
  ASSERT_EQ(inst.Start(), 0) << ::testing::PrintToString(inst.Codes());
  // A null buffer asks for the size: 6 bytes, one int16 index each for the source and the two name
  // columns.
  EXPECT_EQ(lib.GetInfo(&inst.Block(), KVZP_INFO_SOURCE_FIELDS, nullptr, &size), 0);
  EXPECT_EQ(size, 6);
  size = 5;
  // Five bytes are too few for three indexes: 64 is returned and the buffer is left untouched.
  EXPECT_EQ(lib.GetInfo(&inst.Block(), KVZP_INFO_SOURCE_FIELDS, indexes, &size), 64);
  EXPECT_EQ(indexes[0], -9);
  size = 8;
  EXPECT_EQ(lib.GetInfo(&inst.Block(), KVZP_INFO_SOURCE_FIELDS, indexes, &size), 0);
  EXPECT_EQ(size, 6);
  // The indexes come back as source, name 1, name 2; the fourth slot keeps its old value.
  EXPECT_EQ(indexes[0], 0);
  EXPECT_EQ(indexes[1], 2);
  EXPECT_EQ(indexes[2], 3);
  EXPECT_EQ(indexes[3], -9);
  size = 2;
  // The destination list is a single index of 2 bytes.
  EXPECT_EQ(lib.GetInfo(&inst.Block(), KVZP_INFO_DEST_FIELDS, indexes, &size), 0);
  EXPECT_EQ(size, 2);
  TraceCapture trace;
  // DEST_DATATYPE is not answered: the call returns 63 and, with trace mask 7, writes one
  // informational trace line.
  inst.Block().traceMask = 7;
  EXPECT_EQ(lib.GetInfo(&inst.Block(), KVZP_INFO_DEST_DATATYPE, indexes, &size), 63);
  std::vector<TraceLine> lines = trace.Lines("EML_SRVPRV");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "GetInfo");
  EXPECT_EQ(lines[0].text, "Unsupported Info request");
  EXPECT_EQ(lines[0].type, "I");
}

TEST(EmlInit, ConflictsAndBadOperandsLeaveNothingBehind) {
  // One unit past the 512-unit prefix and the 256-unit literal domain, and a seed of 32 units.
  const std::u16string tooLongPrefix(513, u'p'), tooLongDomain(257, u'd'), tooLongSeed(32, u's');
  struct Case {
    const char* what;
    std::function<void(Svci&)> ops;
    int rc;
  } cases[] = {
      {"lower and upper", [](Svci& s) { s.Int(KVZP_OPR_EML_FLAGS, 2 | 4); }, 5378},
      {"prefix with names",
       [](Svci& s) { s.W(KVZP_OPR_EML_USERPRFX, u"u").Int(KVZP_OPR_EML_NAME1COL_INDEX, 1); }, 5382},
      {"name 1 beyond the fields", [](Svci& s) { s.Int(KVZP_OPR_EML_NAME1COL_INDEX, 3); }, 5383},
      {"name 1 negative", [](Svci& s) { s.Int(KVZP_OPR_EML_NAME1COL_INDEX, -2); }, 5383},
      {"name 2 as name 1",
       [](Svci& s) { s.Int(KVZP_OPR_EML_NAME1COL_INDEX, 1).Int(KVZP_OPR_EML_NAME2COL_INDEX, 1); }, 5384},
      {"name 2 beyond the fields",
       [](Svci& s) { s.Int(KVZP_OPR_EML_NAME1COL_INDEX, 1).Int(KVZP_OPR_EML_NAME2COL_INDEX, 3); }, 5384},
      {"prefix too long", [&](Svci& s) { s.W(KVZP_OPR_EML_USERPRFX, tooLongPrefix); }, 5387},
      {"domain too long", [&](Svci& s) { s.W(KVZP_OPR_EML_LITDOMAIN, tooLongDomain); }, 5388},
      {"seed too long", [&](Svci& s) { s.W(KVZP_OPR_EML_SEED, tooLongSeed); }, 5389},
      {"name 1 not a column", [](Svci& s) { s.W(KVZP_OPR_EML_NAME1COL_NAME, u"FIRS"); }, 5428},
      {"name 1 empty", [](Svci& s) { s.W(KVZP_OPR_EML_NAME1COL_NAME, u""); }, 5429},
      {"name 2 empty", [](Svci& s) { s.W(KVZP_OPR_EML_NAME2COL_NAME, u""); }, 5430},
      {"two seeds", [](Svci& s) { s.W(KVZP_OPR_EML_SEED, u"a").W(KVZP_OPR_EML_SEED, u"b"); }, 5432},
      {"seed and HMAC", [](Svci& s) { s.W(KVZP_OPR_EML_SEED, u"a").Flag(KVZP_OPR_HASH_HMAC); }, 5432},
      {"SHA-256 seed not a number",
       [](Svci& s) { s.Int(KVZP_OPR_EML_FLAGS, 8).Int(KVZP_OPR_HASH_ALGO, 5151).W(KVZP_OPR_EML_SEED, u"12a"); }, 5434},
      {"SHA-256 seed too large",
       [](Svci& s) {
         s.Int(KVZP_OPR_EML_FLAGS, 8).Int(KVZP_OPR_HASH_ALGO, 5151).W(KVZP_OPR_EML_SEED, u"2000000001");
       },
       5434},
      {"keyed digest without SHA-256", [](Svci& s) { s.Int(KVZP_OPR_EML_FLAGS, 8).W(KVZP_OPR_EML_SEED, u"hMaC"); },
       5436},
      {"random with hash", [](Svci& s) { s.Int(KVZP_OPR_METHOD, 5127).Int(KVZP_OPR_EML_FLAGS, 8); }, 5437},
      {"random with domain mode", [](Svci& s) { s.Int(KVZP_OPR_METHOD, 5127).Int(KVZP_OPR_EML_HASHDOMAIN, 6566); },
       5438},
      {"random with literal domain", [](Svci& s) { s.Int(KVZP_OPR_METHOD, 5127).W(KVZP_OPR_EML_LITDOMAIN, u"a.b"); },
       5439},
      {"random with seed", [](Svci& s) { s.Int(KVZP_OPR_METHOD, 5127).Flag(KVZP_OPR_HASH_HMAC); }, 5440},
      {"random with algorithm", [](Svci& s) { s.Int(KVZP_OPR_METHOD, 5127).Int(KVZP_OPR_HASH_ALGO, 5150); }, 5441},
  };
  // Each case gets a fresh instance with three fields, so indexes 0 to 2 exist and 3 is beyond; a
  // failed Init must leave no provider block and log its own code as the last error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance inst({Column(u"MAIL", KVZP_DT_VARCHAR_SZ, 60), Column(u"FIRST", KVZP_DT_CHAR, 20),
                   Column(u"LAST", KVZP_DT_CHAR, 20)});
    c.ops(inst.Svc());
    EXPECT_EQ(inst.Start(), c.rc);
    EXPECT_EQ(inst.Block().pProviderBlock, nullptr);
    std::vector<int32_t> codes = inst.Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), c.rc);
  }
  Instance numbers({Column(u"MAIL", KVZP_DT_INTEGER)});
  // With no operands at all, an integer source column fails Init with 5392.
  EXPECT_EQ(numbers.Start(), 5392);
}

TEST(EmlInit, AKeyedDigestWithoutAKeyExitFailsInit) {
  Instance inst;
  inst.Svc().Int(KVZP_OPR_EML_FLAGS, 8).Int(KVZP_OPR_HASH_ALGO, 5151).W(KVZP_OPR_EML_SEED, u"hmac");
  // The code comes from the hashing module, and it is the only error logged.
  EXPECT_EQ(inst.Start(), KVZP_HASH_RC_HMAC_NO_EXIT);
  EXPECT_EQ(inst.Block().pProviderBlock, nullptr);
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{KVZP_HASH_RC_HMAC_NO_EXIT}));
}

TEST(EmlInit, TheIncompatibleFlagsAreTraced) {
  TraceCapture trace;
  Instance inst;
  // Flags 6 sets both case bits, which the trace lists as two tokens, each ending in a colon.
  inst.Svc().Int(KVZP_OPR_EML_FLAGS, 6);
  inst.Block().traceMask = 1;
  EXPECT_EQ(inst.Start(), 5378);
  std::vector<TraceLine> lines = trace.Lines("EML_SRVPRV");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "Init");
  EXPECT_EQ(lines[0].text, "Flags Error");
  EXPECT_EQ(lines[0].tokens, "FLAG=KVZP_EML_FLAG_LOWER:FLAG=KVZP_EML_FLAG_UPPER:");
}

TEST(EmlInit, ANameColumnGivenByNameMatchesTheWholeName) {
  struct Case {
    std::u16string name;
    int rc;
    int16_t index;
  } cases[] = {
      {u"NAME", 0, 2}, {u"name", 0, 2}, {u"\"NAME_FIRST\"", 0, 1}, {u"\"name\"", 5428, -1}, {u"NAM", 5428, -1},
  };
  // Unquoted names match in any case but only as whole names, so NAM matches neither column; a
  // quoted name must match exactly, so "name" is refused while "NAME_FIRST" finds index 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    Instance inst({Column(u"MAIL", KVZP_DT_VARCHAR_SZ, 60), Column(u"NAME_FIRST", KVZP_DT_CHAR, 20),
                   Column(u"NAME", KVZP_DT_CHAR, 20)});
    inst.Svc().W(KVZP_OPR_EML_NAME1COL_NAME, c.name);
    ASSERT_EQ(inst.Start(), c.rc);
    if (c.rc != 0) continue;
    int16_t indexes[3] = {};
    // Room for three indexes; a reply of 4 bytes shows only the source and name 1 are used.
    int32_t size = sizeof indexes;
    ASSERT_EQ(inst.Lib().GetInfo(&inst.Block(), KVZP_INFO_SOURCE_FIELDS, indexes, &size), 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(indexes[1], c.index);
  }
}

TEST(EmlService, NoOptionsNumbersAcrossCallsAndKeepsTheDomain) {
  Instance inst;
  ASSERT_EQ(inst.Start(), 0);
  int rc = 1;
  // Blanks around the source are dropped and the domain keeps its case; the number carries on to 3
  // in the next Service call.
  EXPECT_EQ(Mask(inst, {"alice@example.com", "  bob@Mail.Example.org  "}, &rc),
            (std::vector<std::string>{"email1@example.com", "email2@Mail.Example.org"}));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Mask(inst, {"carol@x.io"}, &rc), (std::vector<std::string>{"email3@x.io"}));
  inst.Block().bCopyToDest = 0;  // over the source
  RowSet rows;
  rows.Add({Cell::VarcharSz("dave.longer@over.example.net")}).Add({Cell::VarcharSz("d@over.example.net")});
  // One refused row makes the call return -2 while the other rows are still masked.
  EXPECT_EQ(inst.Run(rows), -2);
  EXPECT_EQ(rows.Text(0, 0, false), "email4@over.example.net");
  // An address longer than the source's own bytes is refused; the source stays.
  EXPECT_EQ(rows.Status(1, 0), 1609);
  EXPECT_EQ(rows.Text(1, 0, false), "d@over.example.net");
  EXPECT_TRUE(rows.HasError(1));
}

TEST(EmlService, NamesPrefixAndLiteralDomain) {
  Instance inst({Column(u"MAIL", KVZP_DT_CHAR, 60), Column(u"FIRST", KVZP_DT_VARCHAR, 20),
                 Column(u"LAST", KVZP_DT_WVARCHAR_SZ, 20)});
  // Name columns are found by name in any case; with flag 2 the names and the trimmed literal
  // domain come out in lower case.
  inst.Svc()
      .W(KVZP_OPR_EML_NAME1COL_NAME, u"first")
      .W(KVZP_OPR_EML_NAME2COL_NAME, u"LAST")
      .Int(KVZP_OPR_EML_SEPARATOR, 4)
      .Int(KVZP_OPR_EML_FLAGS, 2)
      .W(KVZP_OPR_EML_LITDOMAIN, u"  Corp.Example  ");
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::Char("a@b.c"), Cell::Varchar(" John "), Cell::WVarcharSz(u"Smith")})
      .Add({Cell::Null(KVZP_DT_CHAR), Cell::Varchar("John"), Cell::Null(KVZP_DT_WVARCHAR_SZ)})
      .Add({Cell::Char("a@b.c"), Cell::Null(KVZP_DT_VARCHAR), Cell::WVarcharSz(u"Smith")})
      .Add({Cell::Char("a@b.c"), Cell::Varchar("  "), Cell::WVarcharSz(u"")})
      .Add({Cell::Char("a@b.c"), Cell::Null(KVZP_DT_VARCHAR), Cell::Null(KVZP_DT_WVARCHAR_SZ)});
  EXPECT_EQ(inst.Run(rows), 0);
  // The sequence advances only for rows whose user part ends with it: rows 1, 3 and 4 take 1, 2
  // and 3, while the two rows with a name 2 take none.
  EXPECT_EQ(rows.Text(0, 0), "john.smith@corp.example");
  EXPECT_EQ(rows.Text(1, 0), "john1@corp.example") << "a NULL source with a literal domain";
  EXPECT_EQ(rows.Text(2, 0), ".smith@corp.example");
  // A blank name 1 and an empty name 2 count as no name at all.
  EXPECT_EQ(rows.Text(3, 0), "noname2@corp.example");
  EXPECT_EQ(rows.Text(4, 0), "3@corp.example");
  for (size_t i = 0; i < rows.Rows(); ++i) EXPECT_TRUE(IsAddress(rows.Text(i, 0)) || i == 2 || i == 4) << i;

  Instance prefixed;
  prefixed.Svc().W(KVZP_OPR_EML_USERPRFX, u" user ").Int(KVZP_OPR_EML_FLAGS, 4);
  ASSERT_EQ(prefixed.Start(), 0);
  // The prefix is trimmed, and flag 4 upper-cases both it and the kept domain.
  EXPECT_EQ(Mask(prefixed, {"x@y.z", "q@r.s"}), (std::vector<std::string>{"USER1@Y.Z", "USER2@R.S"}));
}

TEST(EmlService, StatusesOfNullEmptyBlankAndInvalidValues) {
  TraceCapture trace;
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore);
    Instance inst;
    inst.Svc().Int(KVZP_OPR_TRACE_FLAGS, 7);
    if (ignore) inst.Svc().Int(KVZP_OPR_FLAGS, KVZP_FLAG_IGNORE_INVALID);
    ASSERT_EQ(inst.Start(), 0);
    const std::string longDomain = "x@" + std::string(253, 'd') + ".com";  // 257 characters
    RowSet rows;
    rows.Add({Cell::Null(KVZP_DT_VARCHAR_SZ)})
        .Add({Cell::VarcharSz("")})
        .Add({Cell::VarcharSz("   ")})
        .Add({Cell::VarcharSz("a@b@c.d")})
        .Add({Cell::VarcharSz("nobody.example.com")})
        .Add({Cell::VarcharSz(longDomain).Dst(400)})
        .Add({Cell::VarcharSz("ok@fine.org")});
    // NULL, empty and blank values get their own statuses and never flag their rows; the three
    // invalid values flag theirs unless invalid values are ignored.
    EXPECT_EQ(inst.Run(rows), -2);
    EXPECT_TRUE(rows.DstNull(0, 0));
    EXPECT_EQ(rows.Status(0, 0), 5417);
    EXPECT_EQ(rows.Status(1, 0), 74);
    EXPECT_EQ(rows.Status(2, 0), 5418);
    // A blank source is left as it was.
    EXPECT_EQ(rows.Text(2, 0), "   ");
    EXPECT_EQ(rows.Status(3, 0), 5431);
    EXPECT_EQ(rows.Status(4, 0), 5419);
    EXPECT_EQ(rows.Status(5, 0), 5422);
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(rows.HasError(i)) << i;
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(rows.HasError(i), !ignore) << i;
    // Ignored invalid values pass through unchanged.
    if (ignore) {
      EXPECT_EQ(rows.Text(3, 0), "a@b@c.d");
      EXPECT_EQ(rows.Text(4, 0), "nobody.example.com");
      EXPECT_EQ(rows.Text(5, 0), longDomain);
    }
    // Refused rows take no number, so the one valid row still gets 1.
    EXPECT_EQ(rows.Text(6, 0), "email1@fine.org");
    EXPECT_EQ(rows.Status(6, 0), 0);
    std::vector<ErrorRecord> errors = ReadErrors(&inst.Block());
    std::vector<int32_t> codes;
    for (const ErrorRecord& e : errors) {
      codes.push_back(e.code);
      // Neither error tokens, error texts nor trace lines may hold the source, checked with pieces
      // of the long domain and of the address without '@'.
      for (const auto& t : e.tokens) EXPECT_EQ(t.second.find(u"ddd"), std::u16string::npos) << "source in clear";
      EXPECT_EQ(e.text.find("ddd"), std::string::npos) << e.text;
    }
    // The NULL status is logged either way; the invalid statuses are logged only when they are not
    // ignored.
    if (ignore)
      EXPECT_EQ(codes, (std::vector<int32_t>{5417}));
    else
      EXPECT_EQ(codes, (std::vector<int32_t>{5417, 5431, 5419, 5422}));
    if (!ignore) {
      // The fourth record is the too-long domain of the sixth row and reports row 6, so record
      // rows count from 1.
      EXPECT_EQ(errors[3].row, 6);
    }
  }
  for (const TraceLine& line : trace.Lines()) {
    EXPECT_EQ(line.raw.find("ddd"), std::string::npos) << line.raw;
    EXPECT_EQ(line.raw.find("nobody"), std::string::npos) << line.raw;
  }
}

TEST(EmlService, TheErrorLimitStopsTheRows) {
  Instance inst;
  // With the control word at 2, the two invalid rows end the call before the third row is reached.
  inst.Svc().Int(KVZP_OPR_CTRL_WORD, 2);
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::VarcharSz("bad")}).Add({Cell::VarcharSz("worse")}).Add({Cell::VarcharSz("a@b.c")});
  EXPECT_EQ(inst.Run(rows), -2);
  EXPECT_FALSE(rows.Processed(2));
}

TEST(EmlService, WholeCallErrors) {
  Instance inst;
  RowSet none;
  // Service before Init fails with 5379, as GetInfo does.
  EXPECT_EQ(inst.Lib().Service(KVZP_METHOD_MASK, &inst.Block(), nullptr), 5379);
  ASSERT_EQ(inst.Start(), 0);
  // An empty row set is refused with 5380.
  EXPECT_EQ(inst.Lib().Service(KVZP_METHOD_MASK, &inst.Block(), none.Get()), 5380);
  RowSet rows;
  rows.Add({Cell::VarcharSz("a@b.c")});
  // An unknown method gives 5391.
  EXPECT_EQ(inst.Run(rows, 4711), 5391);
  inst.Block().source.columnIndex = 1;
  // A source index past the single column gives 5393 and no row is touched.
  EXPECT_EQ(inst.Run(rows), 5393);
  EXPECT_FALSE(rows.Processed(0));
}

TEST(EmlService, RandomAddressesComeFromTheWebmailTable) {
  Instance inst;
  inst.Svc().Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM);
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  // Odd rows are NULL: random rows do not read the source, so both kinds get an address.
  for (int i = 0; i < 60; ++i) rows.Add({i % 2 ? Cell::Null(KVZP_DT_VARCHAR_SZ) : Cell::VarcharSz("not read")});
  EXPECT_EQ(inst.Run(rows), 0);
  std::set<std::string> domains;
  for (size_t i = 0; i < rows.Rows(); ++i) {
    const std::string a = rows.Text(i, 0);
    // The user part is the default prefix with the running number, one per row from 1.
    EXPECT_EQ(Local(a), "email" + std::to_string(i + 1));
    EXPECT_TRUE(IsAddress(a)) << a;
    EXPECT_EQ(kWebmail.count(Domain(a)), 1u) << a;
    domains.insert(Domain(a));
  }
  // More than three distinct domains in 60 rows shows that the choice varies.
  EXPECT_GT(domains.size(), 3u);
  // A MASK call on a random instance reads the source.
  EXPECT_EQ(Mask(inst, {"who@where.org"}, nullptr, KVZP_METHOD_MASK), (std::vector<std::string>{"email61@where.org"}));
}

// Run only as a child of the test below: writes the domains of 40 random rows.
TEST(EmlRandomChild, DISABLED_WriteDomains) {
  // The parent passes the output path in the environment; without it the child fails.
  const char* out = getenv("EML_RANDOM_CHILD_OUT");
  ASSERT_NE(out, nullptr);
  Instance inst;
  inst.Svc().Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM);
  ASSERT_EQ(inst.Start(), 0);
  std::string domains;
  // Forty domains joined with commas, written for the parent to compare.
  for (const std::string& a : Mask(inst, std::vector<std::string>(40, "a@b.c"))) domains += Domain(a) + ",";
  FILE* f = fopen(out, "w");
  ASSERT_NE(f, nullptr);
  fputs(domains.c_str(), f);
  fclose(f);
}

TEST(EmlService, RandomDomainsDifferFromRunToRun) {
  TempDir dir;
  std::vector<std::string> runs;
  for (int i = 0; i < 2; ++i) {
    const std::string file = dir.File("run" + std::to_string(i));
    // Runs this same executable through /proc/<pid>/exe, a Linux path, with disabled tests allowed
    // and only the child selected; its output is discarded and only the file is read.
    const std::string command = "EML_RANDOM_CHILD_OUT=" + ShellQuoted(file) + " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests "
                                "--gtest_filter=EmlRandomChild.DISABLED_WriteDomains > /dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    runs.push_back(ReadFile(file));
    ASSERT_FALSE(runs.back().empty());
  }
  // Equal lists of 40 domains would mean the random choice repeats from run to run.
  EXPECT_NE(runs[0], runs[1]);
}

// The hashed addresses of an instance with the operands given.
std::vector<std::string> Hashed(const std::function<void(Svci&)>& ops, const std::vector<std::string>& values) {
  Instance inst;
  // Flags 8 is set first, so each case's operands add to it; Init and Service must both return 0
  // for the results to count.
  inst.Svc().Int(KVZP_OPR_EML_FLAGS, 8);
  ops(inst.Svc());
  EXPECT_EQ(inst.Start(), 0) << ::testing::PrintToString(inst.Codes());
  int rc = 1;
  std::vector<std::string> out = Mask(inst, values, &rc);
  EXPECT_EQ(rc, 0) << ::testing::PrintToString(inst.Codes());
  return out;
}

TEST(EmlHashed, RepeatableAndSeeded) {
  const std::vector<std::string> in = {"John.Smith@Mail.Example.COM", "@empty.org", "x@y.z"};
  for (uint32_t algo : {5150u, 5151u}) {
    SCOPED_TRACE(algo);
    // Builds an operand setter for one algorithm and seed; an empty seed sets no seed operand at
    // all.
    auto seeded = [&](const std::u16string& seed) {
      return [=](Svci& s) {
        s.Int(KVZP_OPR_HASH_ALGO, static_cast<int32_t>(algo));
        if (!seed.empty()) s.W(KVZP_OPR_EML_SEED, seed);
      };
    };
    std::vector<std::string> a = Hashed(seeded(u"12345"), in);
    // A second instance with the same seed must give the same addresses.
    EXPECT_EQ(Hashed(seeded(u"12345"), in), a) << "another instance";
    std::vector<std::string> b = Hashed(seeded(u"54321"), in);
    std::vector<std::string> none = Hashed(seeded(u""), in);
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_TRUE(IsAddress(a[i])) << a[i];
      // A different seed, or none, changes every local part but never the domain.
      EXPECT_NE(Local(a[i]), Local(b[i])) << i;
      EXPECT_NE(Local(a[i]), Local(none[i])) << i;
      EXPECT_EQ(Domain(a[i]), Domain(b[i]));
    }
    EXPECT_EQ(Domain(a[0]), "mail.example.com");
    EXPECT_EQ(Local(a[1]).back(), '0');
  }
  // The built-in hash without a seed, worked by hand for the empty local part.
  EXPECT_EQ(Hashed([](Svci&) {}, {"@a.b"})[0], "felffvaa0@a.b");
}

TEST(EmlHashed, DomainModesThroughTheModule) {
  const std::vector<std::string> in = {"a.b@host.sub.example.org", "c@d.e"};
  auto mode = [](int32_t m) {
    return [=](Svci& s) { s.Int(KVZP_OPR_HASH_ALGO, 5151).Int(KVZP_OPR_EML_HASHDOMAIN, m); };
  };
  // As the checks below show, mode 6566 keeps the lowered source domain, 6567 picks from the
  // webmail set and 6568 replaces the first label.
  std::vector<std::string> keep = Hashed(mode(6566), in);
  // SHA-256 of "Ab" and of "ba", folded and spelt out apart: the same in every run.
  EXPECT_EQ(Hashed(mode(6566), {"Ab@Host.Example.org"})[0], "demfhoqqusefmc27@host.example.org");
  std::vector<std::string> reg = Hashed(mode(6567), in);
  std::vector<std::string> unreg = Hashed(mode(6568), in);
  EXPECT_EQ(Domain(keep[0]), "host.sub.example.org");
  for (const std::string& r : reg) {
    EXPECT_EQ(kWebmail.count(Domain(r)), 1u) << r;
    EXPECT_NE(Domain(r), "proton.me");
  }
  const std::string d = Domain(unreg[0]);
  EXPECT_EQ(d.substr(d.find('.')), ".sub.example.org");
  EXPECT_NE(d.substr(0, d.find('.')), "host");
  // The local part does not depend on the mode, and each mode yields a valid address.
  for (auto* set : {&keep, &reg, &unreg}) {
    EXPECT_EQ(Local((*set)[0]), Local(keep[0]));
    for (const std::string& a : *set) EXPECT_TRUE(IsAddress(a)) << a;
  }
}

TEST(EmlHashed, InvalidAddressesOnTheHashPath) {
  Instance inst;
  inst.Svc().Int(KVZP_OPR_EML_FLAGS, 8).Int(KVZP_OPR_FLAGS, KVZP_FLAG_IGNORE_INVALID);
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::VarcharSz("a@localhost")}).Add({Cell::VarcharSz("x@" + std::string(800, 'd') + ".com").Dst(2000)});
  EXPECT_EQ(inst.Run(rows), -2);
  // With invalid values ignored, a domain without a dot gets 5424, keeps its source and does not
  // flag the row.
  EXPECT_EQ(rows.Status(0, 0), 5424);
  EXPECT_EQ(rows.Text(0, 0), "a@localhost");
  EXPECT_FALSE(rows.HasError(0));
  // Unlike the dotless domain, a length failure flags the row even with invalid values ignored.
  EXPECT_EQ(rows.Status(1, 0), 1609) << "too long for the work area";
  EXPECT_TRUE(rows.HasError(1));
}

// ---- From specification texts ----

TEST(EmlSpec, BuiltFromNameColumns) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  // The text goes through the parser, the generator and the framework; on failure each stage's
  // return code and the generator errors are printed.
  SpecResult r = run.Run(
      u"PROVIDER=EML, PARTS=\"(FIRST, 3)\", SEP=., CASE=LOWER, SRC=\"MAIL\", "
      u"FLDDEF1=(NAME=MAIL, DT=VARCHAR_SZ, LEN=80), FLDDEF2=(NAME=FIRST, DT=CHAR, LEN=20), "
      u"FLDDEF3=(NAME=LAST, DT=VARCHAR_SZ, LEN=20)",
      {{"old@Example.COM", "John", "Smith"}, {"x@y.org", "Mary", ""}, {"", "A", "B"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc << " "
                      << ::testing::PrintToString(r.generatorErrors);
  EXPECT_EQ(r.code, "EML");
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0][0], "john.smith@example.com");
  // An empty last name leaves the user part to end in the number.
  EXPECT_EQ(r.rows[1][0], "mary1@y.org");
  // An empty source comes back empty even though name values are present.
  EXPECT_EQ(r.rows[2][0], "");
}

// CASE=LOWER maps every letter, not only A to Z.
TEST(EmlSpec, LowerCaseMapsUnicodeLetters) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  SpecResult r = run.Run(
      u"PROVIDER=EML, PARTS=\"(FIRST, 3)\", SEP=., CASE=LOWER, SRC=\"MAIL\", "
      u"FLDDEF1=(NAME=MAIL, DT=VARCHAR_SZ, LEN=80), FLDDEF2=(NAME=FIRST, DT=CHAR, LEN=20), "
      u"FLDDEF3=(NAME=LAST, DT=VARCHAR_SZ, LEN=20)",
      {{"old@EXAMPLE.COM", "\xc3\x89MILE", "\xc3\x98STERG\xc3\x85RD"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  // The name values are UTF-8, and letters outside A to Z are lowered as well.
  EXPECT_EQ(r.rows[0][0], "\xc3\xa9mile.\xc3\xb8sterg\xc3\xa5rd@example.com");
}

TEST(EmlSpec, Hashed) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  const std::u16string spec =
      u"PROVIDER=EML, METHOD=HASH, HASHDOMAIN=UNREG, SEED=\"777\", ALGORITHM=SHA256, "
      u"FLDDEF1=(NAME=MAIL, DT=WVARCHAR_SZ, LEN=80)";
  const std::vector<std::vector<std::string>> in = {{"Jane.Doe@Corp.Example.com"}, {"jane.doe@corp.example.com"}};
  SpecResult a = run.Run(spec, in);
  ASSERT_TRUE(a.Ok()) << a.parseRc << " " << a.generateRc << " " << a.initRc << " " << a.serviceRc;
  SpecResult b = run.Run(spec, in);
  ASSERT_TRUE(b.Ok());
  // Two separate runs of the same text give the same rows.
  EXPECT_EQ(a.rows, b.rows);
  for (const auto& row : a.rows) {
    EXPECT_TRUE(IsAddress(row[0])) << row[0];
    // In the unregistered mode the domain keeps its tail after the first label.
    EXPECT_NE(Domain(row[0]).find(".example.com"), std::string::npos) << row[0];
  }
  // Sources that differ only in case give different addresses.
  EXPECT_NE(a.rows[0][0], a.rows[1][0]);
}

}  // namespace
