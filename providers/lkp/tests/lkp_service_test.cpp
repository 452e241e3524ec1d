// Lookup provider Service with the plain, hash and random lookups against
// an SQLite table.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kvzp_dataconv.h"
#include "lkp_fixture.h"

namespace kvzp_test {
namespace {

// Rows of NAME, CITY, AGE cells.
void AddRow(RowSet& rows, const char* name, const char* city = "old") {
  rows.Add({name != nullptr ? Cell::Char(name) : Cell::Null(KVZP_DT_CHAR), city != nullptr ? Cell::Char(city).Dst(40) : Cell::Null(KVZP_DT_CHAR),
            Cell::Int(1)});
}

// A spill file is open for this process alone and has no name: its
// directory stays empty.
void ExpectUnnamedSpillFile(FILE* f, const std::string& dir) {
  ASSERT_NE(nullptr, f);
  struct stat st {};
  ASSERT_EQ(0, fstat(fileno(f), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(0u, st.st_nlink);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

class LkpServiceTest : public LkpTest {
 protected:
  int Run(RowSet& rows, uint16_t method = KVZP_METHOD_DEFAULT) {
    ClearProcessed(rows.Get());
    return LkpService(method, blk->Get(), rows.Get());
  }
  std::string City(RowSet& rows, size_t row) { return Trim(rows.Text(row, 1)); }
};

TEST(LkpHash, NativeKnownAnswer) {
  int result = 0;
  EXPECT_EQ(0, NativeHashValue(reinterpret_cast<const uint8_t*>("abc"), 3, 0, 1000, &result));
  EXPECT_EQ(15, result);
  EXPECT_EQ(0, NativeHashValue(reinterpret_cast<const uint8_t*>("abc"), 3, 7, 0xFFFFFFFFu, &result));
  EXPECT_GE(result, 1);  // the whole unsigned range folds to 1..range
}

TEST_F(LkpServiceTest, PlainLookupWithAndWithoutTheCache) {
  for (bool cache : {true, false}) {
    SCOPED_TRACE(cache ? "cache" : "no cache");
    ASSERT_TRUE(db.Exec("UPDATE LKP SET CITY = 'City' || SEQ")) << db.LastError();
    svc = Svci();
    Lookup().Int(KVZP_OPR_LKP_FLAGS, cache ? 0 : KVZP_FLAG_LOOKUP_NOCACHE);
    ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
    RowSet rows;
    AddRow(rows, "N1");
    AddRow(rows, "N3");
    AddRow(rows, "N1");
    ASSERT_EQ(0, Run(rows));
    EXPECT_EQ("City1", City(rows, 0));
    EXPECT_EQ("City3", City(rows, 1));
    EXPECT_EQ("City1", City(rows, 2));
    EXPECT_EQ(0, rows.Status(0, 1));
    // The same key again reaches the source only without the cache.
    ASSERT_TRUE(db.Exec("UPDATE LKP SET CITY = 'Moved' WHERE NAME = 'N1'")) << db.LastError();
    ASSERT_EQ(0, Run(rows));
    EXPECT_EQ(cache ? "City1" : "Moved", City(rows, 0));
    if (cache) {
      EXPECT_EQ(2u, Control()->pRowCache->iRowsStored);
    }
    EXPECT_EQ(0, Terminate());
  }
}

TEST_F(LkpServiceTest, NotFoundFailsTheRowOrPreservesIt) {
  Lookup();
  ASSERT_EQ(0, Init());
  RowSet rows;
  AddRow(rows, "N9");
  AddRow(rows, "N2");
  EXPECT_EQ(-2, Run(rows));
  EXPECT_TRUE(rows.HasError(0));
  EXPECT_FALSE(rows.HasError(1));
  EXPECT_EQ("City2", City(rows, 1));
  std::vector<int32_t> codes = Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(6030, codes.back());
  EXPECT_EQ(0, Terminate());

  svc = Svci();
  Lookup().Flag(KVZP_OPR_LKP_NOTFOUND_PRESERVE);
  ASSERT_EQ(0, Init());
  RowSet kept;
  AddRow(kept, "N9", "Home");
  EXPECT_EQ(0, Run(kept));
  EXPECT_FALSE(kept.HasError(0));
  EXPECT_EQ("Home", City(kept, 0));
  EXPECT_EQ(0, Terminate());
}

TEST_F(LkpServiceTest, PreserveRulesAndCopyToDestination) {
  ASSERT_TRUE(db.Exec("UPDATE LKP SET CITY = NULL WHERE NAME = 'N4'")) << db.LastError();
  // A kept value has its own length in its field's form (a terminated one
  // with its terminator); no cell's length changes, over the source either.
  for (int16_t type : {KVZP_DT_CHAR, KVZP_DT_VARCHAR_SZ, KVZP_DT_WVARCHAR_SZ}) {
    for (int copy : {1, 0}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " copy " << copy);
      svc = Svci();
      svc.Field(Column(u"NAME", KVZP_DT_CHAR, 10)).Field(Column(u"CITY", type, 20)).Field(Column(u"AGE", KVZP_DT_INTEGER));
      svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
      svc.W(KVZP_OPR_LDS_TABLE, u"LKP").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"CITY");
      svc.W(KVZP_OPR_LKP_PRESERVE_NULL, u"CITY").W(KVZP_OPR_LKP_PRESERVE_SPACES, u"CITY");
      blk = std::make_unique<Blki>(svc);
      blk->block.bCopyToDest = static_cast<uint8_t>(copy);
      ASSERT_EQ(0, LkpInit(blk->Get(), svc.Get()));
      auto city = [&](const char* text) {
        Cell c = text == nullptr                ? Cell::Null(type)
                 : type == KVZP_DT_CHAR       ? Cell::Char(text)
                 : type == KVZP_DT_VARCHAR_SZ ? Cell::VarcharSz(text)
                                              : Cell::WVarcharSz(U16(text));
        return c.Dst(40);
      };
      RowSet rows;
      rows.Add({Cell::Char("N2"), city(nullptr), Cell::Int(1)});       // NULL kept
      rows.Add({Cell::Char("N2"), city("    "), Cell::Int(1)});        // blank kept
      rows.Add({Cell::Char("N2"), city("somewhere"), Cell::Int(1)});   // replaced
      rows.Add({Cell::Char("N4"), city("somewhere"), Cell::Int(1)});   // a NULL lookup value
      // Replaced by a longer value, in a cell of room 10 (as a host of
      // fixed-size fields hands it).
      const std::string zed = type == KVZP_DT_CHAR ? std::string("Zed       ") : std::string("Zed\0\0\0\0\0\0\0", 10);
      rows.Add({Cell::Char("N3"),
                (type == KVZP_DT_CHAR         ? Cell::Char(zed)
                 : type == KVZP_DT_VARCHAR_SZ ? Cell::VarcharSz(zed)
                                              : Cell::WVarcharSz(U16(zed)))
                    .Dst(40),
                Cell::Int(1)});
      std::vector<int32_t> lengths;
      for (size_t r = 0; r < 5; ++r) lengths.push_back(rows.At(r, 1).srcBytes);
      ASSERT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
      for (size_t r = 0; r < 5; ++r) {
        EXPECT_EQ(lengths[r], rows.At(r, 1).srcBytes) << r;
        EXPECT_FALSE(rows.HasError(r)) << r;
      }
      const int32_t keptBytes = type == KVZP_DT_CHAR ? 4 : type == KVZP_DT_VARCHAR_SZ ? 5 : 10;
      if (copy) {
        EXPECT_TRUE(rows.DstNull(0, 1));
        EXPECT_EQ("    ", rows.Text(1, 1));
        EXPECT_EQ(keptBytes, rows.At(1, 1).dstBytesWritten);
        EXPECT_EQ("City2", City(rows, 2));
        EXPECT_TRUE(rows.DstNull(3, 1));
        EXPECT_EQ("City3", City(rows, 4));
      } else {
        EXPECT_EQ("    ", rows.Text(1, 1, false));
        EXPECT_EQ("City2", Trim(rows.Text(2, 1, false)).substr(0, 5));
        EXPECT_NE(0, rows.At(3, 1).bSrcNull);
      }
      EXPECT_EQ(0, Terminate());
    }
  }
}

// A search value longer than its lookup column fails its row: it is never
// cut to the column and matched on what is left.
TEST_F(LkpServiceTest, SearchValueLongerThanItsColumnFailsTheRow) {
  ASSERT_TRUE(db.Exec("INSERT INTO LKP VALUES ('LONGKEY123', 'Cut', 9, 9)")) << db.LastError();
  struct Case {
    int16_t type;
    Cell key;
  } cases[] = {{KVZP_DT_VARCHAR_SZ, Cell::VarcharSz("LONGKEY12345")},
               {KVZP_DT_CHAR, Cell::Char("LONGKEY12345")},
               {KVZP_DT_WVARCHAR_SZ, Cell::WVarcharSz(u"LONGKEY12345")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    svc = Svci();
    svc.Field(Column(u"NAME", c.type, 20)).Field(Column(u"CITY", KVZP_DT_CHAR, 20));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, u"LKP").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"CITY");
    ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
    RowSet rows;
    rows.Add({c.key, Cell::Char("old").Dst(40)});
    EXPECT_EQ(-2, Run(rows));
    EXPECT_TRUE(rows.HasError(0));
    EXPECT_NE("Cut", City(rows, 0));
    EXPECT_EQ(5925, Codes().back());
    EXPECT_EQ(0, Terminate());
  }
}

// A key is measured against its column in characters: one of as many
// characters as the column holds fits whatever bytes its letters take in
// UTF-8 or units in UTF-16 (a character outside the BMP counts once); one
// more character fails the row. The replacement column is as narrow as the
// key column.
TEST_F(LkpServiceTest, SearchKeysFitTheirColumnInCharacters) {
  const std::string five = "\u00c4\u00d6\u00dc\u00df\u00c4";  // 10 bytes
  const std::string eight = five + "\u00d6\u00dc\u00df";         // 16 bytes
  std::string emoji;                                             // 8 characters, 32 bytes, 16 UTF-16 units
  for (int i = 0; i < 8; ++i) emoji += "\U0001F600";
  ASSERT_TRUE(db.Exec("CREATE TABLE KEYS (NAME VARCHAR(8), CITY VARCHAR(8))")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO KEYS VALUES ('" + five + "', 'Five'), ('" + eight + "', 'Eight'), ('ABCDEFGH', 'Ascii'), ('" +
                      emoji + "', 'Emoji')"))
      << db.LastError();
  struct Key {
    std::string text;
    const char* city;  // null: refused with 5925
  } keys[] = {{five, "Five"},          {eight, "Eight"},     {eight + "\u00c4", nullptr}, {"ABCDEFGH", "Ascii"},
              {"ABCDEFGHI", nullptr}, {emoji, "Emoji"},     {emoji + "\U0001F600", nullptr}};
  for (int16_t type : {KVZP_DT_VARCHAR_SZ, KVZP_DT_CHAR, KVZP_DT_VARCHAR, KVZP_DT_WVARCHAR_SZ, KVZP_DT_WCHAR,
                       KVZP_DT_WVARCHAR}) {
    SCOPED_TRACE(type);
    svc = Svci();
    svc.Field(Column(u"NAME", type, 40)).Field(Column(u"CITY", KVZP_DT_CHAR, 20));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, u"KEYS").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"CITY");
    ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
    RowSet rows;
    for (const Key& k : keys) {
      Cell key = type == KVZP_DT_CHAR         ? Cell::Char(k.text)
                 : type == KVZP_DT_VARCHAR_SZ ? Cell::VarcharSz(k.text)
                 : type == KVZP_DT_VARCHAR    ? Cell::Varchar(k.text)
                 : type == KVZP_DT_WCHAR      ? Cell::WChar(U16(k.text))
                 : type == KVZP_DT_WVARCHAR   ? Cell::WVarchar(U16(k.text))
                                              : Cell::WVarcharSz(U16(k.text));
      rows.Add({key, Cell::Char("old").Dst(40)});
    }
    EXPECT_EQ(-2, Run(rows));
    std::vector<int32_t> refused;
    for (size_t r = 0; r < std::size(keys); ++r) {
      SCOPED_TRACE(keys[r].text);
      if (keys[r].city != nullptr) {
        EXPECT_EQ(0, rows.Status(r, 0));
        EXPECT_FALSE(rows.HasError(r));
        EXPECT_EQ(keys[r].city, City(rows, r));
      } else {
        EXPECT_TRUE(rows.HasError(r));
        refused.push_back(5925);
      }
    }
    EXPECT_EQ(refused, Codes());
    EXPECT_EQ(0, Terminate());
  }
}

// Replacement values are read whole and measured in characters: a value
// that fits its column in characters, or one the table holds beyond its
// declared length (SQLite does not enforce it), reaches a field that takes
// it; one longer than its field fails its cell with 5927 and writes nothing.
// LEN counts bytes for the CHAR forms and UTF-16 units for the WCHAR forms.
TEST_F(LkpServiceTest, ReplacementValuesAreReadWholeAndMeasuredInCharacters) {
  std::string emoji;
  for (int i = 0; i < 8; ++i) emoji += "\U0001F600";
  const std::string umlauts = "\u00c4\u00d6\u00dc\u00df\u00c4\u00d6\u00dc\u00df";  // 8 characters, 16 bytes
  const std::string twelve = umlauts + "\u00c4\u00d6\u00dc\u00df";                   // 12 characters, 24 bytes
  const std::string longer = "Deverauxxxxxxxxxxxxxxx";                                // 22 in a VARCHAR(8)
  ASSERT_TRUE(db.Exec("CREATE TABLE VALS (NAME VARCHAR(4), CITY VARCHAR(8), SEQ INTEGER)")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO VALS VALUES ('N1', '" + umlauts + "', 1), ('N2', '" + emoji + "', 2), ('N3', '" +
                      longer + "', 3), ('N4', '" + twelve + "', 4)"))
      << db.LastError();
  struct Field {
    int16_t type;
    int32_t len;
    const char* fits;  // keys whose value fits the field; the others fail their cell
  } fields[] = {{KVZP_DT_VARCHAR_SZ, 32, "N1 N2 N3 N4"}, {KVZP_DT_CHAR, 32, "N1 N2 N3 N4"},
                {KVZP_DT_WVARCHAR_SZ, 24, "N1 N2 N3 N4"}, {KVZP_DT_WCHAR, 12, "N1 N4"},
                {KVZP_DT_VARCHAR_SZ, 16, "N1"},            {KVZP_DT_WVARCHAR_SZ, 16, "N1 N2 N4"}};
  const std::string values[] = {umlauts, emoji, longer, twelve};
  for (bool hash : {false, true}) {
    for (const Field& fd : fields) {
      SCOPED_TRACE(::testing::Message() << (hash ? "HASH_LKP" : "LKP") << " type " << fd.type << " LEN=" << fd.len);
      svc = Svci();
      // The hash lookup keys by SEQ: key Nk reads row k when the range is
      // one row; each key gets a table of its own row.
      svc.Field(Column(u"NAME", KVZP_DT_VARCHAR_SZ, 4)).Field(Column(u"CITY", fd.type, fd.len));
      svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
      svc.W(KVZP_OPR_LDS_TABLE, u"VALS").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"CITY");
      if (hash) svc.Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_HASH).W(KVZP_OPR_LKP_HASHFLD, u"SEQ");
      ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
      const bool wide = fd.type == KVZP_DT_WVARCHAR_SZ || fd.type == KVZP_DT_WCHAR;
      const int32_t dst = wide ? 2 * fd.len + 2 : fd.len + 1;
      RowSet rows;
      std::vector<std::string> want;
      for (int k = 1; k <= 4; ++k) {
        std::string key = "N" + std::to_string(k);
        if (hash) {  // a key that the native hash sends to row k
          for (int i = 0;; ++i) {
            std::string probe = "k" + std::to_string(i);
            int h = 0;
            NativeHashValue(reinterpret_cast<const uint8_t*>(probe.data()), static_cast<int32_t>(probe.size()), 0, 4, &h);
            if (h == k) {
              key = probe;
              break;
            }
          }
        }
        Cell city = wide ? Cell::WVarcharSz(u"old") : Cell::VarcharSz("old");
        if (fd.type == KVZP_DT_CHAR) city = Cell::Char("old");
        if (fd.type == KVZP_DT_WCHAR) city = Cell::WChar(u"old");
        rows.Add({Cell::VarcharSz(key), city.Dst(dst)});
        want.push_back(std::string(fd.fits).find("N" + std::to_string(k)) != std::string::npos ? values[k - 1] : "");
      }
      Run(rows);
      std::vector<int32_t> failed;
      for (size_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r + 1);
        EXPECT_FALSE(rows.HasError(r)) << ::testing::PrintToString(Codes());
        if (!want[r].empty()) {
          EXPECT_EQ(0, rows.Status(r, 1));
          EXPECT_EQ(want[r], Trim(rows.Text(r, 1)));
        } else {
          EXPECT_EQ(5927, rows.Status(r, 1));
          EXPECT_EQ(0, rows.At(r, 1).dstBytesWritten);
          failed.push_back(5927);
        }
      }
      EXPECT_EQ(failed, Codes());
      EXPECT_EQ(0, Terminate());
    }
  }
}

// Text in a code page (0: UTF-8) through the conversions the hosts use;
// false when the page cannot hold it.
bool ToPage(uint32_t page, const std::string& utf8, std::string* out) {
  FLDI desc{};
  desc.codePage = page;
  const std::u16string wide = U16(utf8);
  std::string bytes(4 * wide.size() + 8, '\0');
  int32_t length = 0, written = 0;
  if (KVZPCnvWVarcharSzToVarcharSz(wide.c_str(), &length, &bytes[0], static_cast<int32_t>(bytes.size()), &written,
                                   &desc) != 0)
    return false;
  bytes.resize(static_cast<size_t>(written));
  std::u16string back(bytes.size() + 1, u'\0');
  int32_t n = static_cast<int32_t>(bytes.size()), units = 0;
  if (!bytes.empty() && KVZPCnvCharToWVarcharSz(bytes.data(), &n, &back[0], static_cast<int32_t>(back.size() * 2),
                                                &units, &desc) != 0)
    return false;
  back.resize(static_cast<size_t>(units));
  *out = bytes;
  return back == wide;
}

std::string FromPage(uint32_t page, const std::string& bytes) {
  FLDI desc{};
  desc.codePage = page;
  std::u16string wide(bytes.size() + 1, u'\0');
  int32_t n = static_cast<int32_t>(bytes.size()), units = 0;
  if (bytes.empty() ||
      KVZPCnvCharToWVarcharSz(bytes.data(), &n, &wide[0], static_cast<int32_t>(wide.size() * 2), &units, &desc) != 0)
    return "<unreadable>";
  wide.resize(static_cast<size_t>(units));
  return Utf8(wide);
}

// A field's code page changes the bytes, never the lookup: a key is found
// and hashed by the characters it holds, as without a code page; a table
// value is written in the field's code page and measured there (Zürich fits
// 6 bytes in CP 37 and 1252, not in UTF-8); a value the page cannot hold,
// or that does not fit its room whole, fails its cell with 5927, never cut;
// a VARCHAR_SZ value is terminated and counts its terminator; PRESERVE
// keeps only a key not in the table, an empty key too; PRESERVESPACES
// keeps the blanks of the field's own page, written in the field's form.
// Wide fields name a code page to no effect.
TEST_F(LkpServiceTest, FieldsInACodePageLookUpTheirCharacters) {
  struct Converters {
    Converters() { EXPECT_EQ(0, KVZPInitDataConversion()); }
    ~Converters() { KVZPTermDataConversion(); }
  } converters;
  const std::string towns[] = {"Z\u00fcrich", "Gen\u00e8ve", "K\u00f6ln", "\u0141\u00f3d\u017a"};
  ASSERT_TRUE(db.Exec("CREATE TABLE TOWNS (SEQ INTEGER, V VARCHAR(8), D VARCHAR(30))")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO TOWNS VALUES (1, 'AB1', '" + towns[0] + "'), (2, 'CF3', '" + towns[1] +
                      "'), (3, '\u00d6L4', '" + towns[2] + "'), (4, 'PL5', '" + towns[3] + "')"))
      << db.LastError();
  ASSERT_TRUE(db.Exec("CREATE TABLE RAN1 (D VARCHAR(30))") && db.Exec("INSERT INTO RAN1 VALUES ('" + towns[1] + "')"));
  ASSERT_TRUE(db.Exec("CREATE TABLE RAN2 (D VARCHAR(30))") && db.Exec("INSERT INTO RAN2 VALUES ('" + towns[3] + "')"));
  // Keys found and not found, and empty keys: no bytes, and (fixed-width
  // forms) zero padding only; LKP looks them up and keeps the row's value.
  struct Key {
    std::string text;
    size_t pad;
  };
  const Key keys[] = {{"AB1", 128}, {"\u00d6L4", 128}, {"PL5", 128}, {"ZZ9", 128}, {"", 0}, {"", 128}};
  enum Method { kLkp, kHash, kRandom1, kRandom2 };
  for (Method method : {kLkp, kHash, kRandom1, kRandom2}) {
    for (uint32_t page : {0u, 37u, 500u, 1140u, 1208u, 1252u}) {
      for (int16_t type : {KVZP_DT_CHAR, KVZP_DT_WCHAR, KVZP_DT_VARCHAR_SZ, KVZP_DT_WVARCHAR_SZ}) {
        // The destination (the caller's room) takes Z\u00fcrich exactly in
        // a single-byte page (6), or one byte short (5): a conversion that
        // fills it did not fit.
        for (int32_t len : {30, 6, 5}) {
          SCOPED_TRACE(::testing::Message() << "method " << method << " CP=" << page << " type " << type << " LEN=" << len);
          const bool wide = type == KVZP_DT_WVARCHAR_SZ || type == KVZP_DT_WCHAR;
          const bool random = method == kRandom1 || method == kRandom2;
          // A key in a fixed-width cell comes zero-padded past its field, as
          // a host with cells of a fixed size (Java) hands it.
          auto bytesOf = [&](const std::string& text, size_t pad = 0) {
            std::string bytes;
            if (wide) {
              const std::u16string units = U16(text);
              bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * 2);
            } else {
              EXPECT_TRUE(ToPage(page, text, &bytes));
            }
            if (bytes.size() < pad) bytes.resize(pad, '\0');
            return bytes;
          };
          auto raw = [&](const std::string& bytes) {
            return type == KVZP_DT_CHAR ? Cell::Char(bytes)
                   : type == KVZP_DT_VARCHAR_SZ ? Cell::VarcharSz(bytes)
                                                : Cell::Raw(type, bytes + (type == KVZP_DT_WVARCHAR_SZ ? std::string(2, '\0') : ""));
          };
          auto cell = [&](const std::string& text, size_t pad = 0) { return raw(bytesOf(text, pad)); };
          svc = Svci();
          if (!random) svc.Field(Column(u"V", type, 10, 0, 0, page));
          svc.Field(Column(u"D", type, len, 0, 0, page));
          svc.Int(KVZP_OPR_METHOD, random ? KVZP_METHOD_RANDOM : KVZP_METHOD_MASK)
              .Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW)
              .W(KVZP_OPR_LDS_TABLE, method == kRandom1 ? u"RAN1" : method == kRandom2 ? u"RAN2" : u"TOWNS")
              .W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW())
              .W(KVZP_OPR_LKP_REPLACE, u"D")
              .W(KVZP_OPR_LKP_PRESERVE_SPACES, u"D");
          if (method == kLkp) svc.Flag(KVZP_OPR_LKP_NOTFOUND_PRESERVE);
          if (method == kHash) svc.Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_HASH).W(KVZP_OPR_LKP_HASHFLD, u"SEQ");
          ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
          auto townOf = [&](const std::string& key) {
            int seq = 0;
            if (method == kLkp) {
              seq = key == "AB1" ? 1 : key == "\u00d6L4" ? 3 : key == "PL5" ? 4 : 0;
            } else if (method == kHash) {  // the UTF-8 of the characters, whatever the field's bytes
              NativeHashValue(reinterpret_cast<const uint8_t*>(key.data()), static_cast<int32_t>(key.size()), 0, 4, &seq);
            } else {
              seq = method == kRandom1 ? 2 : 4;
            }
            return seq == 0 ? std::string("old") : towns[seq - 1];
          };
          // A kept value is written in its field's form: a terminated one
          // with its terminator, counted.
          const std::string terminator = type == KVZP_DT_VARCHAR_SZ    ? std::string(1, '\0')
                                         : type == KVZP_DT_WVARCHAR_SZ ? std::string(2, '\0')
                                                                       : std::string();
          RowSet rows;
          struct Want {
            std::string text;  // the characters the cell must hold
            std::string kept;  // or, for a value kept as it came, its bytes
          };
          std::vector<Want> want;
          std::vector<std::string> names;
          const int32_t dst = type == KVZP_DT_WVARCHAR_SZ ? 2 * len + 2
                              : type == KVZP_DT_WCHAR     ? 2 * len
                              : type == KVZP_DT_CHAR      ? len
                                                          : len + 1;
          auto add = [&](const std::string& name, const std::string& key, size_t pad, const Cell& replacement,
                         const Want& w) {
            names.push_back(name);
            want.push_back(w);
            Cell r = replacement;
            if (random)
              rows.Add({r.Dst(dst)});
            else
              rows.Add({cell(key, pad), r.Dst(dst)});
          };
          for (const Key& key : keys) {
            if (key.text.empty() && method != kLkp) continue;  // no key to hash or draw by
            add("key " + key.text + " pad " + std::to_string(key.pad), key.text, key.pad, cell("old"),
                {townOf(key.text), ""});
          }
          // PRESERVESPACES keeps the blanks of the field's code page (0x40
          // in EBCDIC); bytes 0x20 are controls there, replaced.
          const std::string blanks = bytesOf("   ");
          add("blanks", "AB1", 128, raw(blanks), {"", blanks + terminator});
          if (!wide) {
            const bool ebcdic = blanks == "\x40\x40\x40";  // 37, 500, 1140
            add("bytes 0x20", "AB1", 128, raw("   "), {ebcdic ? townOf("AB1") : "", ebcdic ? "" : "   " + terminator});
          }
          const int col = random ? 0 : 1;
          std::vector<int32_t> failed;
          int rc = Run(rows);
          for (size_t r = 0; r < want.size(); ++r) {
            SCOPED_TRACE(names[r]);
            EXPECT_FALSE(rows.HasError(r)) << ::testing::PrintToString(Codes());
            if (!want[r].kept.empty()) {
              EXPECT_EQ(0, rows.Status(r, col));
              EXPECT_EQ(::testing::PrintToString(want[r].kept), ::testing::PrintToString(rows.Bytes(r, col)));
              continue;
            }
            std::string bytes;
            const bool fits = wide ? U16(want[r].text).size() <= static_cast<size_t>(len)
                                   : ToPage(page, want[r].text, &bytes) && bytes.size() <= static_cast<size_t>(len);
            if (fits) {
              EXPECT_EQ(0, rows.Status(r, col));
              std::string got = wide ? rows.Text(r, col) : FromPage(page, rows.Bytes(r, col));
              EXPECT_EQ(want[r].text, Trim(got));
              if (type == KVZP_DT_VARCHAR_SZ) {  // terminated and counted, with or without a code page
                const std::string written = rows.Bytes(r, col);
                EXPECT_EQ(bytes.size() + 1, written.size());
                EXPECT_EQ(std::string(1, '\0'), written.substr(written.size() - 1));
              }
            } else {
              EXPECT_EQ(5927, rows.Status(r, col));
              EXPECT_EQ(0, rows.At(r, col).dstBytesWritten);
              failed.push_back(5927);
            }
          }
          EXPECT_EQ(failed.empty() ? 0 : -2, rc);
          EXPECT_EQ(failed, Codes());
          EXPECT_EQ(0, Terminate());
        }
      }
    }
  }
}

// A numeric key is looked up as its number, 0 as much as any other, in
// every numeric field type: from a column of another width, of floating
// point or of text, in the plain and the hash lookup. A number 0 read from
// a column of any numeric type reaches a text field as the digit 0.
TEST_F(LkpServiceTest, NumericKeysOfZeroAreLookedUp) {
  ASSERT_TRUE(
      db.Exec("CREATE TABLE NUMS (SEQ INTEGER, KI INTEGER, KB BIGINT, KS SMALLINT, KT TINYINT, KD DOUBLE,"
              " KF REAL, KV VARCHAR(8), D VARCHAR(10))"))
      << db.LastError();
  ASSERT_TRUE(
      db.Exec("INSERT INTO NUMS VALUES (1, 0, 0, 0, 0, 0, 0, '0', 'zero'), (2, 7, 7, 7, 7, 7, 7, '7', 'seven')"))
      << db.LastError();
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string source = u", ID=NUMS, LIB=RDQLUW, CONN=" + db.DsnW();
  struct Type {
    const char* name;  // with its options
    Cell (*cell)(int);
    std::vector<const char*> columns;
    bool decimal;  // its text is the plain digits (hashed as such)
  };
  const Type types[] = {
      {"SMALLINT", [](int v) { return Cell::SmallInt(static_cast<int16_t>(v)); }, {"KI", "KV"}, true},
      {"U_SMALLINT", [](int v) { return Cell::USmallInt(static_cast<uint16_t>(v)); }, {"KI", "KV"}, true},
      {"TINYINT", [](int v) { return Cell::TinyInt(static_cast<int8_t>(v)); }, {"KI", "KV"}, true},
      {"U_TINYINT", [](int v) { return Cell::UTinyInt(static_cast<uint8_t>(v)); }, {"KS", "KV"}, true},
      {"INTEGER", [](int v) { return Cell::Int(v); }, {"KB", "KV"}, true},
      {"U_INTEGER", [](int v) { return Cell::UInt(static_cast<uint32_t>(v)); }, {"KI", "KV"}, true},
      {"LONG_LONG", [](int v) { return Cell::LongLong(v); }, {"KI", "KV"}, true},
      {"U_LONG_LONG", [](int v) { return Cell::ULongLong(static_cast<uint64_t>(v)); }, {"KT", "KV"}, true},
      {"DECIMAL_PKD, PRECISION=5", [](int v) { return Cell::DecPkd(std::to_string(v)); }, {"KI", "KV"}, true},
      {"ORA_VARNUM",  // length, exponent, base-100 digits plus 1
       [](int v) {
         return Cell::OraVarnum(v == 0 ? std::string("\x01\x80", 2)
                                       : "\x02\xc1" + std::string(1, static_cast<char>(v + 1)));
       },
       {"KI", "KV"},
       true},
      {"DOUBLE", [](int v) { return Cell::Double(v); }, {"KF"}, false},
      {"FLOAT", [](int v) { return Cell::Float(static_cast<float>(v)); }, {"KD"}, false},
  };
  auto seqOf = [](const char* text) {
    int seq = 0;
    NativeHashValue(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(strlen(text)), 0, 2, &seq);
    return seq;
  };
  const char* towns[] = {"zero", "seven"};
  for (const Type& t : types) {
    std::vector<std::pair<std::string, std::string>> runs;  // search column, method
    for (const char* column : t.columns) runs.emplace_back(column, "LKP");
    if (t.decimal) runs.emplace_back(t.columns[0], "HASH_LKP");
    for (const auto& [column, method] : runs) {
      SCOPED_TRACE(::testing::Message() << method << " " << t.name << " in " << column);
      const std::u16string spec = U16("PROVIDER=" + method + ", SEARCH=\"" + column + "\", REPLACE=\"D\"" +
                                      (method == "HASH_LKP" ? ", HASHFLD=SEQ, SEED=\"0\"" : "")) +
                                  source +
                                  U16(std::string(", FLDDEF1=(NAME=") + column + ", DT=" + t.name +
                                      "), FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=10)");
      RowSet rows;
      for (int key : {0, 7}) rows.Add({t.cell(key), Cell::VarcharSz("old").Dst(16)});
      SpecResult r = run.Run(spec, rows);
      ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
      std::string errors;
      for (const ErrorRecord& e : r.errors) errors += std::to_string(e.row) + ": " + e.text + "\n";
      EXPECT_EQ("", errors);
      EXPECT_EQ(method == "LKP" ? "zero" : towns[seqOf("0") - 1], rows.Text(0, 1));
      EXPECT_EQ(method == "LKP" ? "seven" : towns[seqOf("7") - 1], rows.Text(1, 1));
    }
  }
  // Numbers of every column type into a text field.
  for (const char* column : {"KI", "KB", "KS", "KT", "KD", "KF"}) {
    SCOPED_TRACE(column);
    RowSet rows;
    for (const char* key : {"0", "7"}) rows.Add({Cell::VarcharSz(key), Cell::VarcharSz("old").Dst(40)});
    SpecResult r = run.Run(U16(std::string("PROVIDER=LKP, SEARCH=\"KV\", REPLACE=\"") + column + "\"") + source +
                               U16(std::string(", FLDDEF1=(NAME=KV, DT=VARCHAR_SZ, LEN=8), FLDDEF2=(NAME=") + column +
                                   ", DT=VARCHAR_SZ, LEN=30)"),
                           rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
    std::string errors;
    for (const ErrorRecord& e : r.errors) errors += std::to_string(e.row) + ": " + e.text + "\n";
    EXPECT_EQ("", errors);
    for (size_t i = 0; i < 2; ++i) {
      const std::string text = rows.Text(i, 1);
      char* end = nullptr;
      EXPECT_EQ(i == 0 ? 0.0 : 7.0, strtod(text.c_str(), &end)) << text;
      EXPECT_TRUE(!text.empty() && *end == 0) << text;
    }
    if (strcmp(column, "KD") != 0 && strcmp(column, "KF") != 0) {
      EXPECT_EQ("0", rows.Text(0, 1));
    }
  }
}

// A code page tells only single-byte text apart: a number or a date whose
// field names one is the same value, copied as without it (through its
// text a timestamp would lose its fraction of a second).
TEST_F(LkpServiceTest, ANonTextFieldsCodePageChangesNoValue) {
  ASSERT_TRUE(db.Exec("CREATE TABLE TOWNS (SEQ INTEGER, V VARCHAR(8), T TIMESTAMP)")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO TOWNS VALUES (1, 'AB1', '2020-01-02 03:04:05.250')")) << db.LastError();
  for (uint32_t page : {0u, 37u}) {
    SCOPED_TRACE(::testing::Message() << "CP=" << page);
    svc = Svci();
    svc.Field(Column(u"V", KVZP_DT_VARCHAR_SZ, 8)).Field(Column(u"T", KVZP_DT_ODBC_TIMESTAMP, 0, 0, 0, page));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, u"TOWNS").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"T");
    ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
    RowSet rows;
    KVZPTS zero{};
    rows.Add({Cell::VarcharSz("AB1"), Cell::Timestamp(zero).Dst(static_cast<int32_t>(sizeof(KVZPTS)))});
    EXPECT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
    ASSERT_EQ(static_cast<int32_t>(sizeof(KVZPTS)), rows.At(0, 1).dstBytesWritten);
    KVZPTS got{};
    memcpy(&got, rows.At(0, 1).pDstBuf, sizeof got);
    EXPECT_EQ(2020, got.year);
    EXPECT_EQ(5, got.second);
    EXPECT_EQ(250000000u, got.fraction);
    EXPECT_EQ(0, Terminate());
  }
}

// The random lookup reads its table values whole: never cut to the
// declared column nor to a byte count; a value longer than its field fails
// the cell with 5927, as the other lookups do.
// GetInfo 3588 announces a destination that takes the column's longest
// declared value in the field's form, its length prefix or terminator
// counted: eight characters of 4 UTF-8 bytes (two UTF-16 units each) from
// a VARCHAR(8), written whole into a destination of the announced bytes.
// A field with LEN announces its storage; one without, six bytes a declared
// character single-byte, two units wide.
TEST_F(LkpServiceTest, AnnouncedDestinationHoldsTheLongestDeclaredValue) {
  std::string emoji;
  for (int i = 0; i < 8; ++i) emoji += "\U0001F600";
  ASSERT_TRUE(db.Exec("CREATE TABLE EIGHT (K VARCHAR(8), V VARCHAR(8))")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO EIGHT VALUES ('k', '" + emoji + "')")) << db.LastError();
  struct Case {
    int16_t type;
    int32_t len;
    int32_t bytes;  // announced
  } cases[] = {{KVZP_DT_CHAR, 0, 48},       {KVZP_DT_VARCHAR, 0, 50},     {KVZP_DT_VARCHAR_SZ, 0, 49},
               {KVZP_DT_WCHAR, 0, 32},      {KVZP_DT_WVARCHAR, 0, 34},    {KVZP_DT_WVARCHAR_SZ, 0, 34},
               {KVZP_DT_CHAR, 32, 32},      {KVZP_DT_VARCHAR, 32, 34},    {KVZP_DT_VARCHAR_SZ, 32, 33},
               {KVZP_DT_WCHAR, 16, 32},     {KVZP_DT_WVARCHAR, 16, 34},   {KVZP_DT_WVARCHAR_SZ, 16, 34},
               {KVZP_DT_VARCHAR_SZ, 40, 41}, {KVZP_DT_WVARCHAR, 30, 62},  {KVZP_DT_WVARCHAR_SZ, 30, 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " LEN=" << c.len);
    svc = Svci();
    svc.Field(Column(u"K", KVZP_DT_VARCHAR_SZ, 8)).Field(Column(u"V", c.type, c.len));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, u"EIGHT").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"V");
    ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
    DP_DEST_FIELD_DESC desc{};
    int32_t size = sizeof desc;
    ASSERT_EQ(0, LkpGetInfo(blk->Get(), KVZP_INFO_DEST_FIELD_DESC, &desc, &size));
    EXPECT_EQ(c.bytes, desc.destinationBytes);
    const bool wide = c.type == KVZP_DT_WCHAR || c.type == KVZP_DT_WVARCHAR || c.type == KVZP_DT_WVARCHAR_SZ;
    RowSet rows;
    rows.Add({Cell::VarcharSz("k"), Cell::FromText(c.type, "old").Dst(desc.destinationBytes)});
    EXPECT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
    EXPECT_EQ(0, rows.Status(0, 1));
    std::string got = rows.Text(0, 1);
    while (!got.empty() && (got.back() == ' ' || got.back() == '\0')) got.pop_back();
    EXPECT_EQ(emoji, got) << (wide ? "wide" : "single-byte");
    EXPECT_EQ(0, Terminate());
  }
}

// A value longer than its declared column (SQLite does not enforce
// VARCHAR(n)) is kept whole in the row cache and in the random lookup's
// table: a cached key never reads the table again, and every value is
// written whole into a field that takes it.
TEST_F(LkpServiceTest, ValuesLongerThanTheirColumnAreCachedWhole) {
  const std::string over = std::string(100, 'o') + "\u00e9\u00e9";  // 102 characters in a VARCHAR(8)
  ASSERT_TRUE(db.Exec("CREATE TABLE OVER (K VARCHAR(8), V VARCHAR(8))")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO OVER VALUES ('k1', '" + over + "'), ('k2', 'short')")) << db.LastError();
  for (int16_t type : {KVZP_DT_VARCHAR_SZ, KVZP_DT_WVARCHAR_SZ}) {
    for (int32_t len : {0, 200}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " LEN=" << len);
      ASSERT_TRUE(db.Exec("UPDATE OVER SET V = '" + over + "' WHERE K = 'k1'")) << db.LastError();
      svc = Svci();
      svc.Field(Column(u"K", KVZP_DT_VARCHAR_SZ, 8)).Field(Column(u"V", type, len));
      svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
      svc.W(KVZP_OPR_LDS_TABLE, u"OVER").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"V");
      ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
      auto row = [&](RowSet& rows, const char* key) {
        rows.Add({Cell::VarcharSz(key), Cell::FromText(type, "old").Dst(1024)});
      };
      RowSet first;
      row(first, "k1");
      row(first, "k2");
      ASSERT_EQ(0, Run(first)) << ::testing::PrintToString(Codes());
      EXPECT_EQ(over, first.Text(0, 1));
      EXPECT_EQ("short", first.Text(1, 1));
      // The table changes; the cached rows answer as they were read.
      ASSERT_TRUE(db.Exec("UPDATE OVER SET V = 'changed' WHERE K = 'k1'")) << db.LastError();
      RowSet again;
      row(again, "k1");
      row(again, "k2");
      row(again, "k1");
      ASSERT_EQ(0, Run(again)) << ::testing::PrintToString(Codes());
      EXPECT_EQ(over, again.Text(0, 1));
      EXPECT_EQ("short", again.Text(1, 1));
      EXPECT_EQ(over, again.Text(2, 1));
      EXPECT_EQ(0, Terminate());

      // Drawn at random: either value, whole.
      ASSERT_TRUE(db.Exec("UPDATE OVER SET V = '" + over + "' WHERE K = 'k1'")) << db.LastError();
      svc = Svci();
      svc.Field(Column(u"V", type, len));
      svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
      svc.W(KVZP_OPR_LDS_TABLE, u"OVER").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"V");
      ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
      RowSet drawn;
      for (int i = 0; i < 40; ++i) drawn.Add({Cell::FromText(type, "old").Dst(1024)});
      ASSERT_EQ(0, Run(drawn)) << ::testing::PrintToString(Codes());
      std::set<std::string> seen;
      for (size_t r = 0; r < 40; ++r) seen.insert(drawn.Text(r, 0));
      EXPECT_EQ((std::set<std::string>{over, "short"}), seen);
      EXPECT_EQ(0, Terminate());
    }
  }
}

// Values longer than their declared column stay within the cache's memory:
// past what its memory blocks hold they go to an unnamed spill file of
// their own, and still come back whole, from the cache (the table is not
// read again) and drawn at random; the memory-only mode keeps them all in
// memory and makes no file.
TEST_F(LkpServiceTest, ValuesLongerThanTheirColumnSpillWithTheCache) {
  constexpr int kRows = 600;
  auto value = [](int n) { return std::to_string(n) + ":" + std::string(static_cast<size_t>(100 + n % 300), 'a' + n % 26); };
  std::string insert = "INSERT INTO OVER VALUES ";
  for (int n = 1; n <= kRows; ++n)
    insert += (n > 1 ? ", ('k" : "('k") + std::to_string(n) + "', '" + value(n) + "')";
  ASSERT_TRUE(db.Exec("CREATE TABLE OVER (K VARCHAR(8), V VARCHAR(8))")) << db.LastError();
  ASSERT_TRUE(db.Exec(insert)) << db.LastError();
  for (int32_t flags : {0, KVZP_FLAG_LOOKUP_USE_MEM_CACHE_ONLY}) {
    SCOPED_TRACE(flags != 0 ? "memory only" : "spilling");
    TempDir dir;
    svc = Svci();
    svc.Field(Column(u"K", KVZP_DT_VARCHAR_SZ, 8)).Field(Column(u"V", KVZP_DT_VARCHAR_SZ, 0));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, u"OVER").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"V");
    svc.Int(KVZP_OPR_LKP_CACHESIZE, 4).W(KVZP_OPR_LKP_CACHE_TEMP_PATH, U16(dir.Path()));
    if (flags != 0) svc.Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_CACHE | flags);
    ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
    RowSet rows;
    for (int n = 1; n <= kRows; ++n) rows.Add({Cell::VarcharSz(("k" + std::to_string(n)).c_str()), Cell::VarcharSz("old").Dst(1024)});
    ASSERT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
    const LookupCache* cache = Control()->pRowCache;
    ASSERT_NE(nullptr, cache->pLongValues);
    if (flags != 0) {
      EXPECT_EQ(nullptr, cache->pLongValues->pFile);
      EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    } else {
      EXPECT_LE(cache->pLongValues->iChunkBytes, static_cast<uint64_t>(cache->iMemoryBlocks * cache->iBlockBytes));
      ExpectUnnamedSpillFile(cache->pLongValues->pFile, dir.Path());
    }
    ASSERT_TRUE(db.Exec("UPDATE OVER SET V = 'changed'")) << db.LastError();
    ASSERT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());  // from the cache alone
    bool whole = true;
    for (int n = 1; n <= kRows && whole; ++n) {
      whole = rows.Text(static_cast<size_t>(n - 1), 1) == value(n);
      EXPECT_TRUE(whole) << n;
    }
    EXPECT_EQ(0, Terminate());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    std::string restore = "UPDATE OVER SET V = CASE K";
    for (int n = 1; n <= kRows; ++n) restore += " WHEN 'k" + std::to_string(n) + "' THEN '" + value(n) + "'";
    ASSERT_TRUE(db.Exec(restore + " END")) << db.LastError();
  }
  // Drawn at random: every value whole, from memory and from the file.
  TempDir dir;
  svc = Svci();
  svc.Field(Column(u"V", KVZP_DT_VARCHAR_SZ, 0));
  svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
  svc.W(KVZP_OPR_LDS_TABLE, u"OVER").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"V");
  svc.W(KVZP_OPR_LKP_CACHE_TEMP_PATH, U16(dir.Path()));
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  ExpectUnnamedSpillFile(Control()->pRandomCache->pLongValues->pFile, dir.Path());
  RowSet drawn;
  for (int i = 0; i < 3000; ++i) drawn.Add({Cell::VarcharSz("old").Dst(1024)});
  ASSERT_EQ(0, Run(drawn)) << ::testing::PrintToString(Codes());
  std::set<int> seen;
  bool whole = true;
  for (size_t r = 0; r < 3000 && whole; ++r) {
    std::string got = drawn.Text(r, 0);
    int n = std::atoi(got.c_str());
    whole = n >= 1 && n <= kRows && got == value(n);
    EXPECT_TRUE(whole) << got;
    seen.insert(n);
  }
  EXPECT_GT(seen.size(), 500u);
  EXPECT_TRUE(seen.count(1) + seen.count(2) + seen.count(3) > 0 && *seen.rbegin() > kRows - 20);
  EXPECT_EQ(0, Terminate());
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(LkpServiceTest, RandomLookupValuesAreReadWhole) {
  std::string emoji;
  for (int i = 0; i < 10; ++i) emoji += "\U0001F600";
  const std::string umlauts = "\u00c4\u00d6\u00dc\u00df\u00c4\u00d6\u00dc\u00df\u00c4\u00d6";  // 10 characters
  for (const std::string& value : {std::string("Deverauxxxxxxxxxxxxxxx"), umlauts, emoji}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(db.Exec("DROP TABLE IF EXISTS ONE")) << db.LastError();
    ASSERT_TRUE(db.Exec("CREATE TABLE ONE (CITY VARCHAR(10))")) << db.LastError();
    ASSERT_TRUE(db.Exec("INSERT INTO ONE VALUES ('" + value + "')")) << db.LastError();
    for (int32_t len : {60, 10}) {
      SCOPED_TRACE(len);
      svc = Svci();
      svc.Field(Column(u"CITY", KVZP_DT_VARCHAR_SZ, len));
      svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
      svc.W(KVZP_OPR_LDS_TABLE, u"ONE").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"CITY");
      ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
      RowSet rows;
      rows.Add({Cell::VarcharSz("old").Dst(len + 1)});
      rows.Add({Cell::VarcharSz("old").Dst(len + 1)});
      const bool fits = static_cast<int32_t>(value.size()) <= len;
      EXPECT_EQ(fits ? 0 : -2, Run(rows));
      for (size_t r = 0; r < 2; ++r) {
        if (fits) {
          EXPECT_EQ(0, rows.Status(r, 0));
          EXPECT_EQ(value, rows.Text(r, 0));
        } else {
          EXPECT_EQ(5927, rows.Status(r, 0));
          EXPECT_EQ(0, rows.At(r, 0).dstBytesWritten);
        }
      }
      EXPECT_EQ((fits ? std::vector<int32_t>{} : std::vector<int32_t>{5927, 5927}), Codes());
      EXPECT_EQ(0, Terminate());
    }
  }
}

// A failure the lookup has entered with its tokens (here the spill file
// that cannot be made, UJX0402E) is not entered again for its row: one
// entry a failed row, each with its row.
TEST_F(LkpServiceTest, ALookupFailureIsEnteredOncePerRow) {
  ASSERT_TRUE(db.Exec("DELETE FROM LKP")) << db.LastError();
  ASSERT_TRUE(db.Fill("LKP", "NAME, CITY, SEQ, AGE", 400, "'N' || x, 'City' || x, x, x")) << db.LastError();
  TempDir dir;
  Lookup().Int(KVZP_OPR_LKP_CACHESIZE, 4).W(KVZP_OPR_LKP_CACHE_TEMP_PATH, U16(dir.File("missing")));
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  RowSet rows;
  for (int i = 1; i <= 400; ++i) AddRow(rows, ("N" + std::to_string(i)).c_str());
  EXPECT_EQ(-2, Run(rows));
  std::vector<int32_t> failedRows, entryRows;
  for (size_t r = 0; r < 400; ++r)
    if (rows.HasError(r)) failedRows.push_back(static_cast<int32_t>(r) + 1);
  for (const ECBD* e = blk->Get()->pErrors->pFirst; e != nullptr; e = e->pNext) {
    EXPECT_EQ(5993, e->returnCode);
    entryRows.push_back(e->rowNumber);
  }
  EXPECT_FALSE(failedRows.empty());
  EXPECT_EQ(failedRows, entryRows);
  EXPECT_EQ(0, Terminate());
}

TEST_F(LkpServiceTest, ErrorLimitStopsTheWalk) {
  Lookup().Int(KVZP_OPR_CTRL_WORD, 2);
  ASSERT_EQ(0, Init());
  RowSet rows;
  AddRow(rows, "N8");
  AddRow(rows, "N9");
  AddRow(rows, "N1");
  EXPECT_EQ(-2, Run(rows));
  EXPECT_TRUE(rows.Processed(1));
  EXPECT_FALSE(rows.Processed(2));
  EXPECT_EQ(0, Terminate());
}

TEST_F(LkpServiceTest, ATableLargerThanTheCacheSpills) {
  ASSERT_TRUE(db.Exec("DELETE FROM LKP")) << db.LastError();
  ASSERT_TRUE(db.Fill("LKP", "NAME, CITY, SEQ, AGE", 500, "'N' || x, 'City' || x, x, x")) << db.LastError();
  TempDir dir;
  Lookup().Int(KVZP_OPR_LKP_CACHESIZE, 4).W(KVZP_OPR_LKP_CACHE_TEMP_PATH, U16(dir.Path()));
  ASSERT_EQ(0, Init());
  RowSet rows;
  for (int i = 1; i <= 500; ++i) AddRow(rows, ("N" + std::to_string(i)).c_str());
  ASSERT_EQ(0, Run(rows));
  EXPECT_EQ(1, Control()->pRowCache->bSpilling);
  ExpectUnnamedSpillFile(Control()->pRowCache->pFile, dir.Path());
  ASSERT_TRUE(db.Exec("UPDATE LKP SET CITY = 'Moved'")) << db.LastError();
  ASSERT_EQ(0, Run(rows));  // every row from the cache, spilled blocks too
  bool all = true;
  for (int i = 1; i <= 500; ++i) all = all && City(rows, static_cast<size_t>(i - 1)) == "City" + std::to_string(i);
  EXPECT_TRUE(all);
  EXPECT_EQ(0, Terminate());
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Names another user could have created beforehand, for every instance of
// this process, do not stop the spill file: a spilling lookup still masks
// every row, in a file of its own that goes at Terminate.
TEST_F(LkpServiceTest, PlantedNamesDoNotStopASpillingLookup) {
  ASSERT_TRUE(db.Exec("DELETE FROM LKP")) << db.LastError();
  ASSERT_TRUE(db.Fill("LKP", "NAME, CITY, SEQ, AGE", 500, "'N' || x, 'City' || x, x, x")) << db.LastError();
  TempDir dir;
  std::string victim = dir.File("victim");
  WriteFile(victim, "keep me");
  std::set<std::string> planted;
  for (unsigned token = 0x10000000; token < 0x10000004; ++token) {
    char name[64];
    snprintf(name, sizeof name, "KVZP.P%08X.T%08X.lkp", static_cast<unsigned>(getpid()), token);
    planted.insert(name);
    if (token % 2 == 0)
      WriteFile(dir.File(name), "planted");
    else
      std::filesystem::create_symlink(victim, dir.File(name));
  }
  Lookup().Int(KVZP_OPR_LKP_CACHESIZE, 4).W(KVZP_OPR_LKP_CACHE_TEMP_PATH, U16(dir.Path()));
  ASSERT_EQ(0, Init());
  RowSet rows;
  for (int i = 1; i <= 500; ++i) AddRow(rows, ("N" + std::to_string(i)).c_str());
  ASSERT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
  bool all = true;
  for (int i = 1; i <= 500; ++i) all = all && City(rows, static_cast<size_t>(i - 1)) == "City" + std::to_string(i);
  EXPECT_TRUE(all);
  struct stat st {};
  ASSERT_EQ(0, fstat(fileno(Control()->pRowCache->pFile), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(0u, st.st_nlink);
  EXPECT_EQ(0, Terminate());
  size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    if (planted.count(e.path().filename().string()) == 0 && e.path() != victim) ++left;
  EXPECT_EQ(0u, left);
  EXPECT_EQ("keep me", ReadFile(victim));
}

// A spill write the file-size limit refuses fails its rows with the
// provider's error instead of a signal that ends the process; the rows
// before it stay right and no spill file is left behind.
TEST_F(LkpServiceTest, SpillPastTheFileSizeLimitFailsRowsAndLeavesNoFile) {
  ASSERT_TRUE(db.Exec("DELETE FROM LKP")) << db.LastError();
  ASSERT_TRUE(db.Fill("LKP", "NAME, CITY, SEQ, AGE", 500, "'N' || x, 'City' || x, x, x")) << db.LastError();
  TempDir dir;
  Lookup().Int(KVZP_OPR_LKP_CACHESIZE, 4).W(KVZP_OPR_LKP_CACHE_TEMP_PATH, U16(dir.Path()));
  ASSERT_EQ(0, Init());
  int32_t perBlock = 4096 / (Control()->pReplaceFields->iBufferBytes + 2);
  RowSet rows;
  for (int i = 1; i <= 500; ++i) AddRow(rows, ("N" + std::to_string(i)).c_str());
  struct rlimit saved {};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  struct rlimit small = saved;
  small.rlim_cur = 4099;  // not one whole spilled block
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int rc = Run(rows);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  EXPECT_EQ(-2, rc);
  int firstFailed = -1;
  bool rightBefore = true, failedAfter = true;
  for (int i = 1; i <= 500; ++i) {
    bool failed = rows.HasError(static_cast<size_t>(i - 1));
    if (failed && firstFailed < 0) firstFailed = i;
    if (firstFailed < 0) rightBefore = rightBefore && City(rows, static_cast<size_t>(i - 1)) == "City" + std::to_string(i);
    else failedAfter = failedAfter && failed && rows.At(static_cast<size_t>(i - 1), 1).dstBytesWritten == 0;
  }
  EXPECT_EQ(2 * perBlock + 1, firstFailed);  // the row that needs the first block written out
  EXPECT_TRUE(rightBefore);
  EXPECT_TRUE(failedAfter);
  std::vector<int32_t> codes = Codes();
  EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), 5995));
  EXPECT_EQ(0, Terminate());
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(LkpServiceTest, HashLookupAndItsFixedValues) {
  ASSERT_TRUE(db.Exec("INSERT INTO LKP VALUES ('x', 'NullTown', -1, 0), ('y', 'BlankTown', -2, 0)")) << db.LastError();
  Lookup().Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_HASH | KVZP_FLAG_LOOKUP_SRC_UPR).W(KVZP_OPR_LKP_HASHFLD, u"SEQ")
      .W(KVZP_OPR_LKP_TRIM, u"-");
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  int expected = 0;
  NativeHashValue(reinterpret_cast<const uint8_t*>("AB"), 2, 0, 5, &expected);
  RowSet rows;
  AddRow(rows, "ab");
  AddRow(rows, "a-B");
  AddRow(rows, nullptr);
  AddRow(rows, "   ");
  ASSERT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
  EXPECT_EQ("City" + std::to_string(expected), City(rows, 0));
  EXPECT_EQ(City(rows, 0), City(rows, 1));
  EXPECT_EQ("NullTown", City(rows, 2));
  EXPECT_EQ("BlankTown", City(rows, 3));
  EXPECT_EQ(0, Terminate());
}

// Dotless i and long s upper-case to ASCII I and S: as trim characters they
// keep their own form and strip no ASCII letter from the keys.
TEST_F(LkpServiceTest, HashLookupTrimCharactersThatUpperCaseToAsciiStripNoLetter) {
  Lookup().Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_HASH | KVZP_FLAG_LOOKUP_SRC_UPR).W(KVZP_OPR_LKP_HASHFLD, u"SEQ")
      .W(KVZP_OPR_LKP_TRIM, u"\u0131\u017f");
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  int expected = 0;
  NativeHashValue(reinterpret_cast<const uint8_t*>("IRIS"), 4, 0, 5, &expected);
  RowSet rows;
  AddRow(rows, "iris");
  ASSERT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
  EXPECT_EQ("City" + std::to_string(expected), City(rows, 0));
  EXPECT_EQ(0, Terminate());
}

TEST_F(LkpServiceTest, RandomDrawsReachTheLastPartialBlock) {
  ASSERT_TRUE(db.Exec("DELETE FROM LKP")) << db.LastError();
  ASSERT_TRUE(db.Fill("LKP", "NAME, CITY, SEQ, AGE", 2000, "'N' || x, 'City' || x, x, x")) << db.LastError();
  TempDir dir;
  Lookup().Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM).W(KVZP_OPR_LKP_CACHE_TEMP_PATH, U16(dir.Path()));
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  LookupCache* cache = Control()->pRandomCache;
  EXPECT_EQ(2000, Control()->iRandomLimit);
  EXPECT_EQ(1, cache->bSpilling);
  int32_t lastBlockFirstRow = (2000 - 1) / cache->iRowsPerBlock * cache->iRowsPerBlock + 1;
  RowSet rows;
  for (int i = 0; i < 3000; ++i) AddRow(rows, "x");
  ASSERT_EQ(0, Run(rows, KVZP_METHOD_DEFAULT));
  std::set<int> seen;
  bool valid = true;
  for (int i = 0; i < 3000; ++i) {
    std::string c = City(rows, static_cast<size_t>(i));
    int n = c.rfind("City", 0) == 0 ? std::atoi(c.c_str() + 4) : 0;
    valid = valid && n >= 1 && n <= 2000;
    seen.insert(n);
  }
  EXPECT_TRUE(valid);
  EXPECT_GE(*seen.rbegin(), lastBlockFirstRow);
  EXPECT_GT(seen.size(), 500u);
  ExpectUnnamedSpillFile(Control()->pRandomFile, dir.Path());
  EXPECT_EQ(0, Terminate());
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  svc = Svci();
  Lookup().Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM).Int(KVZP_OPR_LKP_LIMIT, 10);
  ASSERT_EQ(0, Init());
  EXPECT_EQ(10, Control()->iRandomLimit);
  ASSERT_EQ(0, Run(rows));
  bool limited = true;
  for (int i = 0; i < 3000; ++i) {
    int n = std::atoi(City(rows, static_cast<size_t>(i)).c_str() + 4);
    limited = limited && n >= 1 && n <= 10;
  }
  EXPECT_TRUE(limited);
  EXPECT_EQ(0, Terminate());
}

TEST_F(LkpServiceTest, RefusedCalls) {
  Lookup();
  ASSERT_EQ(0, Init());
  RowSet empty;
  EXPECT_EQ(5913, LkpService(KVZP_METHOD_DEFAULT, blk->Get(), empty.Get()));
  RowSet shortRow;
  shortRow.Add({Cell::Char("N1")});
  EXPECT_EQ(5914, LkpService(KVZP_METHOD_DEFAULT, blk->Get(), shortRow.Get()));
  RowSet rows;
  AddRow(rows, "N1");
  EXPECT_EQ(5915, LkpService(4000, blk->Get(), rows.Get()));
  EXPECT_EQ(0, Terminate());
  EXPECT_EQ(5911, LkpService(KVZP_METHOD_DEFAULT, blk->Get(), rows.Get()));
}

// Through the parser, the generator and the framework.
TEST_F(LkpServiceTest, SpecificationsMaskRowsEndToEnd) {
  ASSERT_TRUE(db.Exec("CREATE TABLE CITIES (KEYNAME VARCHAR(10), TOWN VARCHAR(20), SEQ INTEGER)")) << db.LastError();
  ASSERT_TRUE(db.Fill("CITIES", "KEYNAME, TOWN, SEQ", 5, "'N' || x, 'City' || x, x")) << db.LastError();
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string fields =
      u", ID=CITIES, LIB=RDQLUW, CONN=" + db.DsnW() +
      u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)";
  SpecResult plain = run.Run(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\"" + fields, {{"N2", "x"}, {"N5", "y"}});
  ASSERT_TRUE(plain.Ok()) << plain.parseRc << " " << plain.generateRc << " " << plain.initRc << " " << plain.serviceRc << ::testing::PrintToString(plain.parserErrors) << ::testing::PrintToString(plain.generatorErrors);
  EXPECT_EQ("City2", plain.rows[0][1]);
  EXPECT_EQ("City5", plain.rows[1][1]);

  int h = 0;
  NativeHashValue(reinterpret_cast<const uint8_t*>("N2"), 2, 42, 5, &h);
  SpecResult hashed =
      run.Run(u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\"" + fields, {{"N2", "x"}});
  ASSERT_TRUE(hashed.Ok()) << hashed.parseRc << " " << hashed.generateRc << " " << hashed.initRc << " " << hashed.serviceRc;
  EXPECT_EQ("City" + std::to_string(h), hashed.rows[0][1]);

  SpecResult random = run.Run(u"PROVIDER=RAN_LKP, REP=\"TOWN\"" + fields, {{"N2", "x"}, {"N2", "x"}});
  ASSERT_TRUE(random.Ok()) << random.parseRc << " " << random.generateRc << " " << random.initRc << " " << random.serviceRc;
  EXPECT_EQ(0u, random.rows[0][1].rfind("City", 0));
}


// Canonical decimal text of a number's text (sign, digits, point; no
// exponent, no leading or trailing zeros); "" when it is no number.
std::string CanonicalDecimal(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  long point = -1;
  for (; i < text.size(); ++i) {
    if (isdigit(static_cast<unsigned char>(text[i]))) digits.push_back(text[i]);
    else if (text[i] == '.' && point < 0) point = static_cast<long>(digits.size());
    else break;
  }
  if (digits.empty()) return "";
  if (point < 0) point = static_cast<long>(digits.size());
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    char* end = nullptr;
    point += strtol(text.c_str() + i + 1, &end, 10);
    i = static_cast<size_t>(end - text.c_str());
  }
  if (i != text.size()) return "";
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  point -= static_cast<long>(lead);
  digits.erase(0, lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return "0";
  std::string out = negative ? "-" : "";
  if (point <= 0) return out + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (point >= static_cast<long>(digits.size())) return out + digits + std::string(point - digits.size(), '0');
  return out + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

// Every digit of a finite double's binary value, by long multiplication
// of its mantissa's digits by 2 or by 5 (with the point moved).
std::string ExactDoubleText(double x) {
  if (x == 0) return "0";
  int e = 0;
  const double m = std::frexp(std::fabs(x), &e);
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 53));
  e -= 53;
  std::string digits = std::to_string(mantissa);  // most significant first
  auto times = [&digits](int factor) {
    int carry = 0;
    for (size_t i = digits.size(); i-- > 0;) {
      const int v = (digits[i] - '0') * factor + carry;
      digits[i] = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    while (carry != 0) {
      digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
      carry /= 10;
    }
  };
  for (int k = 0; k < (e < 0 ? -e : e); ++k) times(e < 0 ? 5 : 2);
  std::string text = (x < 0 ? "-" : "") + digits;
  if (e < 0) text += "e" + std::to_string(e);  // mantissa * 5^-e / 10^-e
  return CanonicalDecimal(text);
}

// The number a VARNUM holds, as decimal text ("" when malformed).
std::string VarnumText(const std::string& v) {
  if (v.size() < 2 || static_cast<unsigned char>(v[0]) + 1u > v.size()) return "";
  const unsigned char* b = reinterpret_cast<const unsigned char*>(v.data());
  if (b[0] == 1 && b[1] == 128) return "0";
  if ((b[1] & 0x80) == 0) return "";  // negative: not written by the positive-only converters
  int exponent = (b[1] & 0x7F) - 65;
  std::string digits;
  for (int i = 2; i <= b[0]; ++i) {
    char pair[12];
    snprintf(pair, sizeof pair, "%02d", b[i] - 1);
    digits += pair;
  }
  return CanonicalDecimal(digits + "e" + std::to_string(2 * (exponent + 1) - static_cast<int>(digits.size())));
}

// The digits of a packed decimal (its sign half-byte ignored).
std::string PackedText(const std::string& v) {
  std::string digits;
  for (size_t i = 0; i < v.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(v[i]);
    digits.push_back(static_cast<char>('0' + (b >> 4)));
    if (i + 1 < v.size()) digits.push_back(static_cast<char>('0' + (b & 0x0F)));
  }
  return CanonicalDecimal(digits);
}

// Every number a lookup table holds reaches a field of every number and
// text type as the number it is, through either data source, or its cell
// fails with 5926: none is cut, wrapped, rounded to a whole number or
// stripped of its sign. What a source delivers: the exact text of an
// integer or decimal column (ODBC: the driver's text; Oracle: the NUMBER's
// text), a real SQLite keeps in any column by its full binary value into a
// number field, the double of a floating column, the float of a
// BINARY_FLOAT; an Oracle NUMBER into a DOUBLE or FLOAT field its nearest
// value. A floating field takes the
// nearest value of a decimal, a text field a double's 17 and a float's 8
// significant digits. Keys find only a row holding the same number.
TEST_F(LkpServiceTest, NumbersReachEveryFieldWholeOrFail) {
  struct Column {
    const char* name;
    const char* declared;
    bool oracle;
    bool binary;  // delivered as a double (ODBC) or as its own floating type (Oracle)
  };
  const Column columns[] = {{"CI", "INTEGER", false, false},      {"CS", "SMALLINT", false, false},
                            {"CT", "TINYINT", false, false},      {"CB", "BIGINT", false, false},
                            {"CN", "NUMERIC", false, false},      {"CD", "DECIMAL(30,4)", false, false},
                            {"CR", "REAL", false, true},          {"CF", "DOUBLE", false, true},
                            {"ON1", "NUMBER", true, false},       {"ONP", "NUMBER(30,4)", true, false},
                            {"OD", "BINARY_DOUBLE", true, true},  {"OF", "BINARY_FLOAT", true, true},
                            {"CU", "", false, false},             {"CV", "VARCHAR(60)", false, false},
                            {"OV", "VARCHAR2(60)", true, false}};
  // Beyond 64 bits and at 2^63 SQLite keeps a REAL in a number column; the
  // text columns keep every digit.
  const char* values[] = {"0",          "1",          "-1",          "2147483648",          "-2147483648",
                          "4294967296", "-4294967296", "8589934597", "9007199254740993",    "-9007199254740993",
                          "9223372036854775807",       "-9223372036854775807",              "-9223372036854775808",
                          "12.5",       "-0.25",      "0.1",        "9223372036854775808", "18446744073709551616",
                          "12345678901234567890123456789012345678910", "123456789012345678901234567890123456789.1",
                          "1e39",       "-1e39",      "1e-50",      "5e100",      "1e125"};
  const size_t n = sizeof values / sizeof values[0];
  std::string create = "CREATE TABLE NUMS (K VARCHAR(4)", insert = "INSERT INTO NUMS VALUES ";
  for (const Column& c : columns) create += std::string(", ") + c.name + " " + c.declared;
  for (size_t i = 0; i < n; ++i) {
    insert += (i > 0 ? ", ('r" : "('r") + std::to_string(i) + "'";
    for (const Column& c : columns)
      insert += strncmp(c.declared, "VARCHAR", 7) == 0 ? std::string(", '") + values[i] + "'" : std::string(", ") + values[i];
    insert += ")";
  }
  ASSERT_TRUE(db.Exec(create + ")")) << db.LastError();
  ASSERT_TRUE(db.Exec(insert)) << db.LastError();
  ASSERT_EQ("integer", db.Query("SELECT typeof(CI) FROM NUMS WHERE K = 'r12'"));  // -2^63 kept whole

  struct Field {
    const char* def;
    int16_t type;
    long double low, high;  // an integer type's range (0, 0: none)
  };
  const Field fields[] = {
      {"CHAR, LEN=60", KVZP_DT_CHAR, 0, 0},           {"VARCHAR, LEN=60", KVZP_DT_VARCHAR, 0, 0},
      {"VARCHAR_SZ, LEN=60", KVZP_DT_VARCHAR_SZ, 0, 0}, {"WCHAR, LEN=60", KVZP_DT_WCHAR, 0, 0},
      {"WVARCHAR, LEN=60", KVZP_DT_WVARCHAR, 0, 0},   {"WVARCHAR_SZ, LEN=60", KVZP_DT_WVARCHAR_SZ, 0, 0},
      {"LONG_LONG", KVZP_DT_LONG_LONG, -0x1p63L, 0x1p63L - 1}, {"U_LONG_LONG", KVZP_DT_U_LONG_LONG, 0, 0x1p64L - 1},
      {"INTEGER", KVZP_DT_INTEGER, -0x1p31, 0x1p31 - 1},     {"U_INTEGER", KVZP_DT_U_INTEGER, 0, 0x1p32 - 1},
      {"SMALLINT", KVZP_DT_SMALLINT, -32768, 32767},          {"U_SMALLINT", KVZP_DT_USMALLINT, 0, 65535},
      {"TINYINT", KVZP_DT_TINYINT, -128, 127},                {"U_TINYINT", KVZP_DT_UTINYINT, 0, 255},
      {"DOUBLE", KVZP_DT_DOUBLE, 0, 0},               {"FLOAT", KVZP_DT_FLOAT, 0, 0},
      {"DECIMAL_PKD, PRECISION=31", KVZP_DT_DECIMAL_PKD, 0, 0}, {"ORA_VARNUM", KVZP_DT_ORA_VARNUM, 0, 0}};
  const std::u16string odbc = u", ID=NUMS, LIB=RDQLUW, CONN=" + db.DsnW();
  const std::u16string oracle = U16(", ID=NUMS, LIB=ORACLE, CONN=\"" + db.DatabasePath() + "\", USER=scott, PASS=tiger");
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (const Column& c : columns) {
    // What the source delivers of each stored value: its exact text, and
    // the double the table holds.
    std::vector<std::string> texts(n);
    std::vector<double> doubles(n);
    std::vector<std::string> exact(n);  // the stored value's exact decimal: a real by every digit of its binary value
    for (size_t i = 0; i < n; ++i) {
      const std::string where = std::string(" FROM NUMS WHERE K = 'r") + std::to_string(i) + "'";
      texts[i] = db.Query(std::string("SELECT CAST(") + c.name + " AS TEXT)" + where);
      doubles[i] = strtod(db.Query(std::string("SELECT printf('%!.20e', ") + c.name + ")" + where).c_str(), nullptr);
      const bool real = db.Query(std::string("SELECT typeof(") + c.name + ")" + where) == "real";
      exact[i] = real ? ExactDoubleText(doubles[i]) : CanonicalDecimal(texts[i]);
      // A whole REAL from 2^53 up: the Oracle source's text of a NUMBER of
      // it has every digit the double holds, below 10^39.
      const double x = doubles[i];
      if (c.oracle && !c.binary && real && std::fabs(x) >= 0x1p53 && std::fabs(x) < 1e39 && x == std::trunc(x)) {
        char digits[400];
        snprintf(digits, sizeof digits, "%.0f", x);
        texts[i] = digits;
      }
    }
    for (const Field& f : fields) {
      SCOPED_TRACE(::testing::Message() << c.declared << " into " << f.def);
      RowSet rows;
      for (size_t i = 0; i < n; ++i)
        rows.Add({Cell::VarcharSz("r" + std::to_string(i)),
                  (f.type == KVZP_DT_ORA_VARNUM ? Cell::OraVarnum(std::string("\x01\x80", 2)) : Cell::FromText(f.type, "0"))
                      .Dst(160)});
      SpecResult r = run.Run(u"PROVIDER=LKP, SEARCH=\"K\", REPLACE=\"" + U16(c.name) + u"\"" +
                                 (c.oracle ? oracle : odbc) + U16(std::string(", FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=4), FLDDEF2=(NAME=") +
                                                                  c.name + ", DT=" + f.def + ")"),
                             rows);
      ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
      const bool floatField = f.type == KVZP_DT_DOUBLE || f.type == KVZP_DT_FLOAT;
      const bool isText = kvzp_host::IsTextType(f.type);
      for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(values[i]);
        // The source's number: a decimal text, or a binary value.
        bool binary = c.binary || (c.oracle && floatField);
        double x = doubles[i];  // a real by its full binary value, from either source
        const bool single = strcmp(c.declared, "BINARY_FLOAT") == 0;
        if (single) x = static_cast<float>(x);
        // A number field takes the stored value's exact decimal; a text
        // field the database's text.
        std::string decimal = isText ? CanonicalDecimal(texts[i]) : exact[i];
        if (c.binary && !isText && !floatField) decimal = std::isfinite(x) ? ExactDoubleText(x) : "";
        if (!binary || (!isText && !floatField)) {
          if (std::isfinite(x) || !binary) {
            ASSERT_NE("", decimal) << texts[i];
          }
        }
        if (!floatField && !isText) binary = false;  // compared by its exact decimal
        const bool negative = binary ? x < 0 : !decimal.empty() && decimal[0] == '-';
        const bool whole = binary ? x == std::trunc(x) : decimal.find('.') == std::string::npos;
        bool holds = true;
        const long double value = binary ? static_cast<long double>(x) : strtold(decimal.c_str(), nullptr);
        if (f.high != 0) holds = whole && value >= f.low && value <= f.high;
        if (f.type == KVZP_DT_DECIMAL_PKD) holds = whole && !negative && decimal.size() <= 31;
        if (f.type == KVZP_DT_ORA_VARNUM) {
          // At most 20 base-100 digits: the pairs from the decimal point.
          std::string digits;
          long point = 0;
          if (decimal != "0") {
            const std::string body = decimal.substr(negative ? 1 : 0);
            const size_t dot = body.find('.');
            point = static_cast<long>(dot == std::string::npos ? body.size() : dot);
            digits = dot == std::string::npos ? body : body.substr(0, dot) + body.substr(dot + 1);
            size_t lead = 0;
            while (lead < digits.size() && digits[lead] == '0') ++lead;
            point -= static_cast<long>(lead);
            digits.erase(0, lead);
            while (!digits.empty() && digits.back() == '0') digits.pop_back();
          }
          auto half = [](long p) { return p >= 0 ? p / 2 : -((1 - p) / 2); };
          const long pairs = digits.empty() ? 0 : half(point - 1) - half(point - static_cast<long>(digits.size())) + 1;
          holds = !negative && pairs <= 20;
          // A number below 10^-20 takes more zeros than a number's text is
          // given room for: its cell fails, never cut.
          if (value != 0 && std::fabs(value) < 1e-20L && rows.Status(i, 1) != 0) continue;
        }
        // A BINARY_FLOAT column holding a REAL beyond a float reads as an
        // infinity: a FLOAT field takes the float as it is, no other field.
        const bool sameFloat = single && f.type == KVZP_DT_FLOAT;
        if (c.binary && !std::isfinite(x) && !sameFloat) holds = false;
        if (floatField && !isText && !sameFloat) {
          // Beyond the field's range, or a nonzero value it would make zero.
          const double near = binary ? x : strtod(decimal.c_str(), nullptr);
          const bool narrow = f.type == KVZP_DT_FLOAT;
          const double top = narrow ? 0x1.ffffffp+127 : HUGE_VAL;
          const bool zero = narrow ? static_cast<float>(near) == 0.0f : near == 0.0;
          if (std::isinf(near) || std::fabs(near) >= top || (zero && value != 0)) holds = false;
        }
        if (!holds) {
          EXPECT_EQ(5926, rows.Status(i, 1)) << decimal << " got " << ::testing::PrintToString(rows.Bytes(i, 1));
          continue;
        }
        EXPECT_EQ(0, rows.Status(i, 1)) << rows.Text(i, 1);
        if (rows.Status(i, 1) != 0) continue;
        const std::string out = rows.Bytes(i, 1);
        std::string got;
        if (isText) {
          got = rows.Text(i, 1);
          while (!got.empty() && (got.back() == ' ' || got.back() == '\0')) got.pop_back();
        } else if (f.type == KVZP_DT_DECIMAL_PKD) {
          got = PackedText(out);
        } else if (f.type == KVZP_DT_ORA_VARNUM) {
          got = VarnumText(out);
        } else if (!floatField) {
          got = rows.Text(i, 1);
        }
        if (f.type == KVZP_DT_DOUBLE || f.type == KVZP_DT_FLOAT) {
          double v = 0;
          if (f.type == KVZP_DT_DOUBLE) {
            memcpy(&v, out.data(), 8);
          } else {
            float g = 0;
            memcpy(&g, out.data(), 4);
            v = g;
          }
          const double want = binary ? x : strtod(decimal.c_str(), nullptr);
          if (single && f.type == KVZP_DT_DOUBLE) {  // through the float's 8 digits
            EXPECT_NEAR(want, v, std::fabs(want) * 1e-7);
          } else {
            EXPECT_EQ(f.type == KVZP_DT_FLOAT ? static_cast<float>(want) : want, v);
          }
        } else if (binary && (isText || f.type == KVZP_DT_ORA_VARNUM)) {
          // A floating value's text: 17 significant digits (a float's 8).
          const double back = strtod(got.c_str(), nullptr);
          if (single) {
            EXPECT_NEAR(x, back, std::fabs(x) * 1e-7) << got;
          } else {
            EXPECT_EQ(x, back) << got;
          }
        } else {
          EXPECT_EQ(isText ? texts[i] : decimal, isText ? got : CanonicalDecimal(got));
        }
      }
    }
  }

  // Keys: each finds only the row holding its number.
  ASSERT_TRUE(db.Exec("CREATE TABLE KEYS (KT TINYINT, KI INTEGER, KN NUMBER, KR REAL, D VARCHAR(8))"))
      << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO KEYS VALUES (255, 4294967296, 255, 9007199254740992, 'u8'), (-1, -1, -1, -1, 'neg'),"
                      " (0, 2147483648, 65535, 0, 'u16'), (1, -2147483648, 4294967295, 1, 'u32'),"
                      " (2, 12.5, 2147483648, 2, 'two31'), (3, 3, -2147483648, 3, 'min')"))
      << db.LastError();
  struct Key {
    bool oracle;
    const char* column;
    const char* def;
    Cell key;
    const char* found;  // nullptr: none
    int32_t code = 0;   // the key cell's code when the key cannot be in the column
  };
  const Key keys[] = {
      {false, "KT", "TINYINT", Cell::TinyInt(-1), "neg"},       {false, "KT", "SMALLINT", Cell::SmallInt(-1), "neg"},
      {false, "KT", "LONG_LONG", Cell::LongLong(-1), "neg"},    {false, "KT", "VARCHAR_SZ, LEN=8", Cell::VarcharSz("-1"), "neg"},
      {false, "KT", "U_TINYINT", Cell::UTinyInt(255), "u8"},    {false, "KT", "SMALLINT", Cell::SmallInt(255), "u8"},
      {false, "KI", "LONG_LONG", Cell::LongLong(4294967296LL), "u8"}, {false, "KI", "U_INTEGER", Cell::UInt(2147483648u), "u16"},
      {false, "KI", "INTEGER", Cell::Int(INT32_MIN), "u32"},    {false, "KI", "LONG_LONG", Cell::LongLong(0), nullptr},
      {false, "KI", "DOUBLE", Cell::Double(12.5), "two31"},      {false, "KI", "INTEGER", Cell::Int(12), nullptr},
      {true, "KN", "U_TINYINT", Cell::UTinyInt(255), "u8"},     {true, "KN", "U_SMALLINT", Cell::USmallInt(65535), "u16"},
      {true, "KN", "U_INTEGER", Cell::UInt(4294967295u), "u32"}, {true, "KN", "U_INTEGER", Cell::UInt(2147483648u), "two31"},
      {true, "KN", "INTEGER", Cell::Int(INT32_MIN), "min"},     {true, "KN", "TINYINT", Cell::TinyInt(-1), "neg"},
      {true, "KN", "VARCHAR_SZ, LEN=8", Cell::VarcharSz("-1"), "neg"}, {true, "KN", "WVARCHAR_SZ, LEN=8", Cell::WVarcharSz(u"-1"), "neg"},
      {true, "KN", "U_SMALLINT", Cell::USmallInt(255), "u8"},
      {false, "KR", "LONG_LONG", Cell::LongLong(9007199254740992LL), "u8"},
      {false, "KR", "LONG_LONG", Cell::LongLong(9007199254740993LL), nullptr},  // no double is 2^53+1: no row
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(::testing::Message() << (k.oracle ? "Oracle " : "ODBC ") << k.column << " " << k.def << " "
                                      << kvzp_host::ValueText(k.key.dataType, k.key.src.data(), static_cast<int32_t>(k.key.src.size())));
    RowSet rows;
    rows.Add({k.key, Cell::VarcharSz("old").Dst(16)});
    const std::u16string source = k.oracle ? U16(", ID=KEYS, LIB=ORACLE, CONN=\"" + db.DatabasePath() + "\", USER=scott, PASS=tiger")
                                           : u", ID=KEYS, LIB=RDQLUW, CONN=" + db.DsnW();
    SpecResult r = run.Run(U16(std::string("PROVIDER=LKP, SEARCH=\"") + k.column + "\", REPLACE=\"D\", WHENNOTFOUND=PRESERVE") +
                               source + U16(std::string(", FLDDEF1=(NAME=") + k.column + ", DT=" + k.def +
                                            "), FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=8)"),
                           rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
    EXPECT_EQ(k.code, rows.Status(0, 0));
    if (k.code == 0) {
      EXPECT_EQ(k.found != nullptr ? k.found : "old", rows.Text(0, 1));
    }
  }

  // Keys at and beyond 64 bits, where SQLite keeps a REAL in a number
  // column, a REAL column beyond 2^53, and a column with no declared type:
  // a key finds only a row holding its own number, or fails with 5925.
  ASSERT_TRUE(db.Exec("CREATE TABLE BIGK (KI INTEGER, KB BIGINT, KD DECIMAL(10,2), KN NUMBER, KU, KR REAL,"
                      " KV VARCHAR(24), D VARCHAR(8))"))
      << db.LastError();
  for (const char* row : {"18446744073709551616, 'u64'", "9223372036854775808, 'u63'", "9223372036854775807, 'max'",
                          "-9223372036854775808, 'min'", "9007199254740992, 'two53'", "12, 'twelve'", "12.5, 'half'"}) {
    const std::string r = row;
    const std::string v = r.substr(0, r.find(','));
    ASSERT_TRUE(db.Exec("INSERT INTO BIGK VALUES (" + v + ", " + v + ", " + v + ", " + v + ", " + v + ", " + v + ", '" +
                        v + "'" + r.substr(r.find(',')) + ")"))
        << db.LastError();
  }
  ASSERT_EQ("real", db.Query("SELECT typeof(KI) FROM BIGK WHERE D = 'u63'"));
  struct BigKey {
    const char* def;
    Cell key;
    const char* found;  // nullptr: none
  };
  const BigKey wide[] = {
      {"U_LONG_LONG", Cell::ULongLong(18446744073709551615ull), nullptr},
      {"U_LONG_LONG", Cell::ULongLong(9223372036854775809ull), nullptr},
      {"U_LONG_LONG", Cell::ULongLong(9223372036854775808ull), "u63"},  // the real 2^63 is that number
      {"U_LONG_LONG", Cell::ULongLong(9223372036854775807ull), "max"},
      {"LONG_LONG", Cell::LongLong(9223372036854775807LL), "max"},
      {"LONG_LONG", Cell::LongLong(INT64_MIN), "min"},
      {"LONG_LONG", Cell::LongLong(9007199254740993LL), nullptr},
      {"LONG_LONG", Cell::LongLong(9007199254740992LL), "two53"},
      {"LONG_LONG", Cell::LongLong(12), "twelve"},
      {"INTEGER", Cell::Int(12), "twelve"},
      {"SMALLINT", Cell::SmallInt(12), "twelve"},
      {"U_TINYINT", Cell::UTinyInt(12), "twelve"},
      {"DOUBLE", Cell::Double(12.0), "twelve"},
      {"DOUBLE", Cell::Double(12.5), "half"},
      {"DOUBLE", Cell::Double(18446744073709551616.0), "u64"},
      {"DOUBLE", Cell::Double(-9223372036854775808.0), "min"},
      {"FLOAT", Cell::Float(12.5f), "half"},
      {"DECIMAL_PKD, PRECISION=21", Cell::DecPkd("18446744073709551615"), nullptr},
      {"DECIMAL_PKD, PRECISION=21", Cell::DecPkd("9223372036854775809"), nullptr},
      {"DECIMAL_PKD, PRECISION=21", Cell::DecPkd("9223372036854775807"), "max"},
      {"VARCHAR_SZ, LEN=24", Cell::VarcharSz("18446744073709551615"), nullptr},
      {"VARCHAR_SZ, LEN=24", Cell::VarcharSz("18446744073709551616"), "u64"},
      {"VARCHAR_SZ, LEN=24", Cell::VarcharSz("9223372036854775809"), nullptr},
      {"VARCHAR_SZ, LEN=24", Cell::VarcharSz("9223372036854775807"), "max"},
  };
  const std::u16string bigOdbc = u", ID=BIGK, LIB=RDQLUW, CONN=" + db.DsnW();
  const std::u16string bigOracle = U16(", ID=BIGK, LIB=ORACLE, CONN=\"" + db.DatabasePath() + "\", USER=scott, PASS=tiger");
  auto lookUp = [&](const char* column, const char* def, const Cell& key, bool oracle, RowSet* rows) {
    rows->Add({key, Cell::VarcharSz("old").Dst(16)});
    SpecResult r = run.Run(U16(std::string("PROVIDER=LKP, SEARCH=\"") + column + "\", REPLACE=\"D\", WHENNOTFOUND=PRESERVE") +
                               (oracle ? bigOracle : bigOdbc) +
                               U16(std::string(", FLDDEF1=(NAME=") + column + ", DT=" + def +
                                   "), FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=8)"),
                           *rows);
    return r.Ok();
  };
  for (const char* column : {"KI", "KB", "KD", "KN", "KU"}) {
    const bool oracle = strcmp(column, "KN") == 0;
    for (const BigKey& k : wide) {
      // Text keys against the column with no declared type are compared as text.
      if (strcmp(column, "KU") == 0 && k.key.dataType == KVZP_DT_VARCHAR_SZ) continue;
      SCOPED_TRACE(::testing::Message() << column << " " << k.def << " "
                                        << kvzp_host::ValueText(k.key.dataType, k.key.src.data(), static_cast<int32_t>(k.key.src.size())));
      RowSet rows;
      ASSERT_TRUE(lookUp(column, k.def, k.key, oracle, &rows));
      // A REAL in an integer column: 2^53 stays an integer there.
      EXPECT_EQ(0, rows.Status(0, 0));
      EXPECT_EQ(k.found != nullptr ? k.found : "old", rows.Text(0, 1));
    }
  }
  // A key no row can hold is equal to nothing; with OPERATOR=OR another
  // search column still finds its row.
  for (const bool oracle : {false, true}) {
    SCOPED_TRACE(oracle ? "Oracle" : "ODBC");
    const char* first = oracle ? "KN" : "KI";
    RowSet rows;
    rows.Add({Cell::ULongLong(18446744073709551615ull), Cell::LongLong(12), Cell::VarcharSz("old").Dst(16)});
    SpecResult r = run.Run(U16(std::string("PROVIDER=LKP, SEARCH=\"") + first + ",KD\", REPLACE=\"D\", OPERATOR=OR") +
                               (oracle ? bigOracle : bigOdbc) +
                               U16(std::string(", FLDDEF1=(NAME=") + first +
                                   ", DT=U_LONG_LONG), FLDDEF2=(NAME=KD, DT=LONG_LONG), FLDDEF3=(NAME=D, DT=VARCHAR_SZ, LEN=8)"),
                           rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
    EXPECT_EQ("twelve", rows.Text(0, 2));
  }
  // The REAL column: a key finds the row whose double is exactly its number
  // (2^63 - 1 and 2^64 - 1 are no double; the rows of 2^63 come first as
  // 'u63'); none fails its row.
  const char* inReal[] = {nullptr, nullptr, "u63",   nullptr, nullptr, "min",    nullptr, "two53",
                          "twelve", "twelve", "twelve", "twelve", "twelve", "half", "u64", "min",
                          "half",  nullptr, nullptr, nullptr, nullptr, "u64",   nullptr, nullptr};
  static_assert(sizeof inReal / sizeof inReal[0] == sizeof wide / sizeof wide[0], "one per key");
  for (size_t i = 0; i < sizeof wide / sizeof wide[0]; ++i) {
    const BigKey& k = wide[i];
    SCOPED_TRACE(::testing::Message() << "KR " << k.def << " "
                                      << kvzp_host::ValueText(k.key.dataType, k.key.src.data(), static_cast<int32_t>(k.key.src.size())));
    RowSet rows;
    ASSERT_TRUE(lookUp("KR", k.def, k.key, false, &rows));
    EXPECT_EQ(0, rows.Status(0, 0));
    EXPECT_EQ(inReal[i] != nullptr ? inReal[i] : "old", rows.Text(0, 1));
  }
  // The text column: the key's text.
  for (const auto& [text, found] : {std::pair<const char*, const char*>{"18446744073709551616", "u64"},
                                    {"18446744073709551615", "old"}, {"12", "twelve"}}) {
    SCOPED_TRACE(text);
    RowSet rows;
    ASSERT_TRUE(lookUp("KV", "VARCHAR_SZ, LEN=24", Cell::VarcharSz(text), false, &rows));
    EXPECT_EQ(found, rows.Text(0, 1));
  }

  // Text in a REAL, DOUBLE or FLOAT column is no number: it fails a number
  // field (and a text one) as not a number, never its leading digits or
  // what a C library reads of it.
  ASSERT_TRUE(db.Exec("CREATE TABLE TXT (K VARCHAR(4), XR REAL, XD DOUBLE, XF FLOAT)")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO TXT VALUES ('a', '12abc', '12abc', '12abc'), ('b', '0x10', '0x10', '0x10'),"
                      " ('c', 'NaN', 'NaN', 'NaN'), ('d', '', '', ''), ('e', 12, 12, 12)"))
      << db.LastError();
  for (const char* column : {"XR", "XD", "XF"}) {
    for (const Field& f : fields) {
      SCOPED_TRACE(::testing::Message() << column << " into " << f.def);
      RowSet rows;
      for (const char* k : {"a", "b", "c", "d", "e"})
        rows.Add({Cell::VarcharSz(k),
                  (f.type == KVZP_DT_ORA_VARNUM ? Cell::OraVarnum(std::string("\x01\x80", 2)) : Cell::FromText(f.type, "0"))
                      .Dst(160)});
      SpecResult r = run.Run(u"PROVIDER=LKP, SEARCH=\"K\", REPLACE=\"" + U16(column) + u"\", ID=TXT, LIB=RDQLUW, CONN=" +
                                 db.DsnW() + U16(std::string(", FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=4), FLDDEF2=(NAME=") +
                                                 column + ", DT=" + f.def + ")"),
                             rows);
      ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(5927, rows.Status(i, 1)) << i << " " << rows.Text(i, 1);
      EXPECT_EQ(0, rows.Status(4, 1));
    }
  }

  // HASH_LKP hashes a floating key as its converter's text.
  ASSERT_TRUE(db.Exec("CREATE TABLE HS (SEQ INTEGER, D VARCHAR(8))")) << db.LastError();
  ASSERT_TRUE(db.Fill("HS", "SEQ, D", 5, "x, 'h' || x")) << db.LastError();
  for (const auto& [def, key, text] : {std::tuple<const char*, Cell, const char*>{"DOUBLE", Cell::Double(12.0), "1.2000000000000000E+01"},
                                       {"DOUBLE", Cell::Double(0.1), "1.0000000000000001E-01"},
                                       {"FLOAT", Cell::Float(12.5f), "1.2500000E+01"}}) {
    SCOPED_TRACE(def);
    RowSet rows;
    rows.Add({key, Cell::VarcharSz("old").Dst(16)});
    SpecResult r = run.Run(U16(std::string("PROVIDER=HASH_LKP, SEARCH=\"KX\", REPLACE=\"D\", HASHFLD=SEQ, SEED=\"3\", ID=HS,"
                                           " LIB=RDQLUW, CONN=") + db.Dsn() + ", FLDDEF1=(NAME=KX, DT=" + def +
                               "), FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=8)"),
                           rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << ::testing::PrintToString(r.parserErrors);
    int seq = 0;
    NativeHashValue(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(strlen(text)), 3, 5, &seq);
    EXPECT_EQ("h" + std::to_string(seq), rows.Text(0, 1));
  }
}

}  // namespace
}  // namespace kvzp_test

namespace kvzp_test {
namespace {

// A user-written data source answers through the X copies; the values land
// in the shared buffers and reach the rows.
TEST_F(LkpServiceTest, UserLibraryServesRowsThroughTheXForms) {
  std::string path = std::string(KVZP_LKP_FAKE_DIR) + "/FakeLds_full.so";
  Lookup().W(KVZP_OPR_LDS_LIBRARY, U16(path)).Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_NOCACHE);
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  RowSet rows;
  AddRow(rows, "N1");
  AddRow(rows, nullptr);
  ASSERT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
  EXPECT_EQ("R1C1", City(rows, 0));
  EXPECT_EQ("R1C1", City(rows, 1));
  EXPECT_EQ(0, Terminate());
}

// The random lookup's load takes a row only when the source read all of it:
// a row whose return code tells of a value not read (its buffers still hold
// the row before) fails the load, wherever it stands.
TEST_F(LkpServiceTest, RandomLookupLoadRefusesARowNotReadWhole) {
  const std::string path = std::string(KVZP_LKP_FAKE_DIR) + "/FakeLds_full.so";
  const struct {
    const char* unread;
    int rc;
  } cases[] = {{"0", 0}, {"1", 6174}, {"2", 6174}, {"3", 6174}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unread);
    setenv("KVZP_FAKE_LDS_UNREAD_ROW", c.unread, 1);
    svc = Svci();
    Lookup().W(KVZP_OPR_LDS_LIBRARY, U16(path)).Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM);
    const int rc = Init();
    unsetenv("KVZP_FAKE_LDS_UNREAD_ROW");
    EXPECT_EQ(c.rc, rc) << ::testing::PrintToString(Codes());
    if (rc != 0) {
      // The failed call to the source, then the code it told.
      EXPECT_EQ((std::vector<int32_t>{LKP_RC_LDS_CALL_FAILED, c.rc}), Codes());
      continue;
    }
    EXPECT_EQ(3, Control()->iRandomLimit);
    RowSet rows;
    for (int i = 0; i < 60; ++i) AddRow(rows, "x");
    ASSERT_EQ(0, Run(rows, KVZP_METHOD_DEFAULT)) << ::testing::PrintToString(Codes());
    std::set<std::string> drawn;
    for (size_t r = 0; r < 60; ++r) drawn.insert(City(rows, r));
    EXPECT_EQ((std::set<std::string>{"R1C1", "R2C1", "R3C1"}), drawn);
    EXPECT_EQ(0, Terminate());
  }
}

}  // namespace
}  // namespace kvzp_test

namespace kvzp_test {
namespace {

// Date columns: an ODBC_DATE field takes the record as it is; a
// DATETIME_SZ field gets it as text in the source date-time format.
TEST_F(LkpServiceTest, DateColumnsReachDateAndDateTimeTextFields) {
  ASSERT_TRUE(db.Exec("CREATE TABLE DATES (NAME VARCHAR(10), BORN DATE, SEEN DATE)")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO DATES VALUES ('N1', '1987-06-05', '2001-02-03')")) << db.LastError();
  svc.Field(Column(u"NAME", KVZP_DT_CHAR, 10)).Field(Column(u"BORN", KVZP_DT_ODBC_DATE));
  svc.Field(Column(u"SEEN", KVZP_DT_DATETIME_SZ, 30));
  svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
  svc.W(KVZP_OPR_LDS_TABLE, u"DATES").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW());
  svc.W(KVZP_OPR_LKP_REPLACE, u"BORN,SEEN").W(KVZP_OPR_SRC_DATE_FORMAT, u"%YYYY/%MM/%DD");
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  RowSet rows;
  // The date's destination is the record's size, as a host sizes it.
  rows.Add({Cell::Char("N1"), Cell::Date(2000, 1, 1).Dst(static_cast<int32_t>(sizeof(KVZPDate))),
            Cell::DatetimeSz("1999/09/09").Dst(40)});
  ASSERT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
  EXPECT_EQ("1987-06-05", rows.Text(0, 1));
  EXPECT_EQ("2001/02/03", Trim(rows.Text(0, 2)));
  EXPECT_EQ(0, Terminate());
}

}  // namespace
}  // namespace kvzp_test

namespace kvzp_test {
namespace {

// Replacement values that do not fit their cells fail the cell; over the
// source the cell keeps its source byte for byte, and a value copied
// without conversion is never cut to the cell.
TEST_F(LkpServiceTest, AReplacementThatDoesNotFitNeverLeavesACutValue) {
  ASSERT_TRUE(db.Exec("UPDATE LKP SET CITY = 'LongCity' WHERE NAME = 'N1'")) << db.LastError();
  struct Case {
    int16_t type;
    Cell cell;
  } cases[] = {{KVZP_DT_CHAR, Cell::Char("abcd")},
               {KVZP_DT_WCHAR, Cell::WChar(u"abcd")},
               {KVZP_DT_VARCHAR_SZ, Cell::VarcharSz("abc")},
               {KVZP_DT_WVARCHAR_SZ, Cell::WVarcharSz(u"abc")}};
  for (int copy : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "type " << c.type << (copy ? " copy" : " over the source"));
      svc = Svci();
      svc.Field(Column(u"NAME", KVZP_DT_CHAR, 10)).Field(Column(u"CITY", c.type, 4));
      svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
      svc.W(KVZP_OPR_LDS_TABLE, u"LKP").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"CITY");
      blk = std::make_unique<Blki>(svc);
      blk->block.bCopyToDest = static_cast<uint8_t>(copy);
      ASSERT_EQ(0, LkpInit(blk->Get(), svc.Get())) << ::testing::PrintToString(Codes());
      RowSet rows;
      Cell city = c.cell;
      rows.Add({Cell::Char("N1"), city.Dst(static_cast<int32_t>(c.cell.src.size()))});
      const std::string before = rows.Bytes(0, 1, false);
      EXPECT_EQ(-2, Run(rows));
      EXPECT_NE(0, rows.Status(0, 1));
      EXPECT_EQ(before, rows.Bytes(0, 1, false));
      std::vector<int32_t> codes = Codes();
      EXPECT_EQ(1u, codes.size());
      if (!codes.empty()) {
        EXPECT_EQ(rows.Status(0, 1), codes.back());
      }
      EXPECT_EQ(0, Terminate());
    }
  }
}

}  // namespace
}  // namespace kvzp_test

namespace kvzp_test {
namespace {

// A hash lookup whose search column is also its replacement column: the
// value hashed is the row's own, the replacement the found row's.
TEST_F(LkpServiceTest, HashLookupWithTheSearchColumnAsItsReplacement) {
  ASSERT_TRUE(db.Exec("CREATE TABLE CITIES (KEYNAME VARCHAR(10), TOWN VARCHAR(20), SEQ INTEGER)")) << db.LastError();
  ASSERT_TRUE(db.Fill("CITIES", "KEYNAME, TOWN, SEQ", 5, "'K' || x, 'City' || x, x")) << db.LastError();
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string fields =
      u", HASHFLD=SEQ, SEED=\"42\", ID=CITIES, LIB=RDQLUW, CONN=" + db.DsnW() +
      u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)";
  int h = 0;
  NativeHashValue(reinterpret_cast<const uint8_t*>("N2"), 2, 42, 5, &h);
  SpecResult r = run.Run(u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"KEYNAME\"" + fields, {{"N2", "x"}, {"N2", "y"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  EXPECT_EQ(0, r.serviceRc);
  EXPECT_EQ("K" + std::to_string(h), r.rows[0][0]);
  EXPECT_EQ("K" + std::to_string(h), r.rows[1][0]);
}

}  // namespace
}  // namespace kvzp_test

namespace kvzp_test {
namespace {

// A REPLACE list naming a column twice names it once: a row of the key and
// that column alone is served. A preserve list is matched against the list
// as written; a caller's row of values has a cell for each name written,
// and a column named twice keeps the later cell's value.
TEST_F(LkpServiceTest, AReplaceListNamingAColumnTwiceNamesItOnce) {
  const struct {
    std::u16string replace;
    std::u16string preserveSpaces;  // empty: none
    std::vector<std::string> user;  // the caller's row of values, kept when no row is found
    int initRc;
    bool blankKept;        // a blank CITY of a found key (N3) kept, else City3
    const char* notFound;  // N9's CITY ("": the row fails)
  } cases[] = {
      {u"CITY,CITY", u"", {}, 0, false, ""},
      {u"CITY, city ,CITY", u"", {}, 0, false, ""},
      {u"CITY,CITY", u"CITY", {}, 0, true, ""},
      {u"CITY,CITY", u"CITY,CITY", {}, 0, true, ""},
      {u"CITY,CITY", u"", {"first", "last"}, 0, false, "last"},
      {u"CITY,CITY,CITY", u"", {"first", "second", "last"}, 0, false, "last"},
      {u"CITY,CITY", u"", {"only"}, LKP_RC_NO_USER_ROW, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.replace) + " / " + Utf8(c.preserveSpaces) + " / " + ::testing::PrintToString(c.user));
    svc = Svci();
    Lookup(c.replace);
    if (!c.preserveSpaces.empty()) svc.W(KVZP_OPR_LKP_PRESERVE_SPACES, c.preserveSpaces);
    RowSet user;
    if (!c.user.empty()) {
      std::vector<Cell> cells;
      for (const std::string& v : c.user) cells.push_back(Cell::Char(v));
      user.Add(cells);
      svc.Flag(KVZP_OPR_LKP_NOTFOUND_PRESERVE).Int(KVZP_OPR_LKP_USER_DATA, 0);
      for (OPRI* op = svc.Get()->pOperands; op != nullptr; op = op->pNext)
        if (op->operandId == KVZP_OPR_LKP_USER_DATA) op->pOpaque = &user.Get()->pRowDefine[0];
    }
    ASSERT_EQ(c.initRc, Init()) << ::testing::PrintToString(Codes());
    if (c.initRc != 0) continue;
    EXPECT_EQ(1, Control()->iReplaceCount);
    RowSet rows;  // the key and the replaced column, nothing more
    rows.Add({Cell::Char("N2"), Cell::Char("x").Dst(40)});
    rows.Add({Cell::Char("N3"), Cell::Char("    ").Dst(40)});
    rows.Add({Cell::Char("N9"), Cell::Char("x").Dst(40)});
    EXPECT_EQ(*c.notFound != 0 ? 0 : -2, Run(rows)) << ::testing::PrintToString(Codes());
    EXPECT_EQ("City2", City(rows, 0));
    if (c.blankKept)
      EXPECT_EQ("    ", rows.Text(1, 1));
    else
      EXPECT_EQ("City3", City(rows, 1));
    if (*c.notFound != 0) {
      EXPECT_EQ(c.notFound, City(rows, 2));
    } else {
      EXPECT_TRUE(rows.HasError(2));
    }
    EXPECT_EQ(0, Terminate());
  }
}

// No row found, the caller's replacement kept: a caller's value longer than
// the destination fails its cell, never a cut copy of it.
TEST_F(LkpServiceTest, ACallersValueThatDoesNotFitFailsItsCell) {
  RowSet user;
  user.Add({Cell::VarcharSz("LongCallerValue")});
  Lookup().Flag(KVZP_OPR_LKP_NOTFOUND_PRESERVE).Int(KVZP_OPR_LKP_USER_DATA, 0);
  SVCI* def = svc.Get();
  for (OPRI* op = def->pOperands; op != nullptr; op = op->pNext)
    if (op->operandId == KVZP_OPR_LKP_USER_DATA) op->pOpaque = &user.Get()->pRowDefine[0];
  blk = std::make_unique<Blki>(svc);
  ASSERT_EQ(0, LkpInit(blk->Get(), def)) << ::testing::PrintToString(Codes());
  RowSet rows;
  rows.Add({Cell::Char("N9"), Cell::Char("old").Dst(8), Cell::Int(1)});
  rows.Add({Cell::Char("N8"), Cell::Char("old").Dst(40), Cell::Int(1)});
  EXPECT_EQ(-2, Run(rows));
  EXPECT_EQ(5927, rows.Status(0, 1));
  EXPECT_EQ(0, rows.At(0, 1).dstBytesWritten);
  EXPECT_EQ(std::string::npos, rows.Bytes(0, 1).find("LongCall"));
  EXPECT_EQ(0, rows.Status(1, 1));
  EXPECT_EQ("LongCallerValue", Trim(rows.Text(1, 1)));
  EXPECT_EQ((std::vector<int32_t>{5927}), Codes());
  EXPECT_EQ(0, Terminate());
}

}  // namespace
}  // namespace kvzp_test

namespace kvzp_test {
namespace {

// A kept source value (a preserve rule, or not found without a caller's
// value) copied to a destination too small for it fails its cell: nothing
// is written, never a cut copy.
TEST_F(LkpServiceTest, AKeptSourceThatDoesNotFitItsDestinationFailsItsCell) {
  struct Case {
    const char* what;
    int16_t type;
    Cell cell;
    const char* key;  // N9 is not in the table
    bool spacesRule;
  } cases[] = {{"blank kept by its rule", KVZP_DT_VARCHAR_SZ, Cell::VarcharSz("        "), "N1", true},
               {"not found, source kept", KVZP_DT_VARCHAR_SZ, Cell::VarcharSz("LongSourceValue"), "N9", false},
               {"not found, fixed source kept", KVZP_DT_CHAR, Cell::Char("LongSource"), "N9", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    svc = Svci();
    svc.Field(Column(u"NAME", KVZP_DT_CHAR, 10)).Field(Column(u"CITY", c.type, 20));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, u"LKP").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).W(KVZP_OPR_LKP_REPLACE, u"CITY");
    if (c.spacesRule)
      svc.W(KVZP_OPR_LKP_PRESERVE_SPACES, u"CITY");
    else
      svc.Flag(KVZP_OPR_LKP_NOTFOUND_PRESERVE);
    blk = std::make_unique<Blki>(svc);
    blk->block.bCopyToDest = 1;
    ASSERT_EQ(0, LkpInit(blk->Get(), svc.Get())) << ::testing::PrintToString(Codes());
    RowSet rows;
    Cell city = c.cell;
    rows.Add({Cell::Char(c.key), city.Dst(4)});
    rows.Add({Cell::Char(c.key), Cell(c.cell).Dst(40)});  // room enough: kept whole
    EXPECT_EQ(-2, Run(rows));
    // A value kept as it came fails as any value too long does (1609).
    EXPECT_EQ(KVZP_RC_TRUNCATED, rows.Status(0, 1));
    EXPECT_EQ(0, rows.At(0, 1).dstBytesWritten);
    EXPECT_EQ(std::string(4, '\0'), std::string(static_cast<const char*>(rows.At(0, 1).pDstBuf), 4));
    EXPECT_EQ(0, rows.Status(1, 1));
    EXPECT_EQ(Trim(rows.Bytes(1, 1, false)), Trim(rows.Text(1, 1)));
    EXPECT_EQ((std::vector<int32_t>{KVZP_RC_TRUNCATED}), Codes());
    EXPECT_EQ(0, Terminate());
  }
}

// Keys of several lengths sharing their first characters, longer and
// shorter in turn within one call: each row finds its own value, as its
// key alone would, in every key form and with or without the cache.
TEST_F(LkpServiceTest, KeysLongerAndShorterInTurnFindTheirOwnRows) {
  struct Converters {
    Converters() { EXPECT_EQ(0, KVZPInitDataConversion()); }
    ~Converters() { KVZPTermDataConversion(); }
  } converters;
  ASSERT_TRUE(db.Exec("CREATE TABLE KEYS (K VARCHAR(10), V VARCHAR(20), SEQ INTEGER)")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO KEYS VALUES ('A', 'one', 1), ('AB', 'two', 2), ('ABC', 'three', 3), "
                      "('ABCDEFGH', 'eight', 4)"))
      << db.LastError();
  const std::vector<std::string> order = {"ABCDEFGH", "A", "ABC", "AB", "ABCDEFGH", "AB", "A", "ABC"};
  enum Method { kLkp, kHash };
  for (Method method : {kLkp, kHash}) {
    for (int16_t type : {KVZP_DT_CHAR, KVZP_DT_VARCHAR_SZ, KVZP_DT_WCHAR, KVZP_DT_WVARCHAR_SZ}) {
      for (uint32_t page : {0u, 37u}) {
        for (int32_t flags : {0, KVZP_FLAG_LOOKUP_NOCACHE}) {
          SCOPED_TRACE(::testing::Message() << "method " << method << " type " << type << " CP=" << page
                                            << " flags " << flags);
          const bool wide = type == KVZP_DT_WCHAR || type == KVZP_DT_WVARCHAR_SZ;
          auto cell = [&](const std::string& key) {
            std::string bytes;
            if (!wide) {
              EXPECT_TRUE(ToPage(page, key, &bytes));
            }
            return type == KVZP_DT_CHAR       ? Cell::Char(bytes)
                   : type == KVZP_DT_VARCHAR_SZ ? Cell::VarcharSz(bytes)
                   : type == KVZP_DT_WCHAR      ? Cell::WChar(U16(key))
                                                : Cell::WVarcharSz(U16(key));
          };
          auto start = [&]() {
            svc = Svci();
            svc.Field(Column(u"K", type, 10, 0, 0, page)).Field(Column(u"V", KVZP_DT_VARCHAR_SZ, 20));
            svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
            svc.W(KVZP_OPR_LDS_TABLE, u"KEYS").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW());
            svc.W(KVZP_OPR_LKP_REPLACE, u"V");
            if (method == kHash) {
              svc.Int(KVZP_OPR_LKP_FLAGS, flags | KVZP_FLAG_LOOKUP_HASH).W(KVZP_OPR_LKP_HASHFLD, u"SEQ");
            } else {
              svc.Int(KVZP_OPR_LKP_FLAGS, flags);
            }
            return Init();
          };
          // Each key alone, in an instance of its own.
          std::map<std::string, std::string> alone;
          for (const std::string key : {"A", "AB", "ABC", "ABCDEFGH"}) {
            ASSERT_EQ(0, start()) << ::testing::PrintToString(Codes());
            RowSet one;
            one.Add({cell(key), Cell::VarcharSz("x").Dst(24)});
            ASSERT_EQ(0, Run(one)) << ::testing::PrintToString(Codes());
            alone[key] = Trim(one.Text(0, 1));
            EXPECT_EQ(0, Terminate());
          }
          if (method == kLkp) {
            EXPECT_EQ("one", alone["A"]);
            EXPECT_EQ("eight", alone["ABCDEFGH"]);
          }
          ASSERT_EQ(0, start()) << ::testing::PrintToString(Codes());
          RowSet rows;
          for (const std::string& key : order) rows.Add({cell(key), Cell::VarcharSz("x").Dst(24)});
          for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(0, Run(rows)) << ::testing::PrintToString(Codes());
            for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(alone[order[i]], Trim(rows.Text(i, 1))) << order[i];
          }
          EXPECT_EQ(0, Terminate());
        }
      }
    }
  }

}

// The forms that once found a row of a nearby number, or missed their own:
// a key finds a row exactly when the row holds its number, through either
// source; a stored real reaches a number field by its full binary value.
TEST_F(LkpServiceTest, KeysFindOnlyTheRowsHoldingTheirExactNumber) {
  ASSERT_TRUE(db.Exec("CREATE TABLE EXK (KI INTEGER, KN NUMERIC, KU, KO NUMBER, KR REAL, KB BIGINT, KM MONEY, "
                      "KF FLOAT8, D VARCHAR(8))"))
      << db.LastError();
  for (const char* row : {"18446744073709551616, 'u64'", "9223372036854775808, 'u63'", "10000000000000000000, 'e19'",
                          "1, 'one'", "4503599627370496, 'two52'", "123456790, 'near'", "12, 'twelve'", "0, 'zero'",
                          "0.1, 'tenth'"}) {
    const std::string r = row;
    const std::string v = r.substr(0, r.find(','));
    ASSERT_TRUE(db.Exec("INSERT INTO EXK VALUES (" + v + ", " + v + ", " + v + ", " + v + ", " + v + ", " + v + ", " +
                        v + ", " + v + r.substr(r.find(',')) + ")"))
        << db.LastError();
  }
  ASSERT_EQ("real", db.Query("SELECT typeof(KI) FROM EXK WHERE D = 'e19'"));
  struct Key {
    const char* stored;  // the column's declared type
    const char* column;
    const char* def;     // the key's type
    Cell key;
    const char* found;   // nullptr: none (the clear value is kept)
    bool oracle = false; // through the Oracle source (NUMBER columns always)
  };
  const std::string blanks(5, ' ');
  const Key keys[] = {
      {"INTEGER", "KI", "CHAR, LEN=24", Cell::Char("18446744073709551615" + blanks), nullptr},
      {"NUMERIC", "KN", "CHAR, LEN=24", Cell::Char("18446744073709551615" + blanks), nullptr},
      {"NUMBER", "KO", "CHAR, LEN=24", Cell::Char("18446744073709551615" + blanks), nullptr},
      {"INTEGER", "KI", "WCHAR, LEN=24", Cell::WChar(u"18446744073709551615     "), nullptr},
      {"NUMERIC", "KN", "WCHAR, LEN=24", Cell::WChar(u"18446744073709551615     "), nullptr},
      {"INTEGER", "KI", "CHAR, LEN=24", Cell::Char("9223372036854775808" + blanks), "u63"},
      {"INTEGER", "KI", "VARCHAR_SZ, LEN=24", Cell::VarcharSz(" 9223372036854775809"), nullptr},
      {"NUMBER", "KO", "VARCHAR_SZ, LEN=24", Cell::VarcharSz(" 9223372036854775809"), nullptr},
      {"INTEGER", "KI", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1.00000000000000000001"), nullptr},
      {"NUMERIC", "KN", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1.00000000000000000001"), nullptr},
      {"NUMBER", "KO", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1.00000000000000000001"), nullptr},
      {"INTEGER", "KI", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("4503599627370496.5"), nullptr},
      {"NUMBER", "KO", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("4503599627370496.5"), nullptr},
      {"INTEGER", "KI", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1.0"), "one"},
      {"INTEGER", "KI", "FLOAT", Cell::Float(123456792.0f), nullptr},
      {"NUMERIC", "KN", "FLOAT", Cell::Float(123456792.0f), nullptr},
      {"untyped", "KU", "FLOAT", Cell::Float(123456792.0f), nullptr},
      {"INTEGER", "KI", "FLOAT", Cell::Float(12.0f), "twelve"},
      {"INTEGER", "KI", "U_LONG_LONG", Cell::ULongLong(10000000000000000000ull), "e19"},
      {"NUMBER", "KO", "U_LONG_LONG", Cell::ULongLong(10000000000000000000ull), "e19"},
      {"untyped", "KU", "U_LONG_LONG", Cell::ULongLong(9223372036854775808ull), "u63"},
      {"INTEGER", "KI", "DOUBLE", Cell::Double(0x1p64), "u64"},
      {"INTEGER", "KI", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1e19"), "e19"},
      {"INTEGER", "KI", "DECIMAL_PKD, PRECISION=21", Cell::DecPkd("9223372036854775808"), "u63"},
      {"REAL", "KR", "U_LONG_LONG", Cell::ULongLong(10000000000000000000ull), "e19"},
      {"REAL", "KR", "U_LONG_LONG", Cell::ULongLong(18446744073709551615ull), nullptr},
      {"REAL", "KR", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1.00000000000000000001"), nullptr},
      // Blanks around a number key, and a number beyond any double, against a
      // floating column: the row holding the number, or none; never a failure.
      {"REAL", "KR", "VARCHAR_SZ, LEN=24", Cell::VarcharSz(" 12 "), "twelve"},
      {"REAL", "KR", "VARCHAR_SZ, LEN=24", Cell::VarcharSz(" 12 "), "twelve", true},
      {"REAL", "KR", "CHAR, LEN=24", Cell::Char("12" + blanks), "twelve"},
      {"REAL", "KR", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1e3000"), nullptr},
      {"REAL", "KR", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1e3000"), nullptr, true},
      // A REAL column through the Oracle source is a number column (Oracle's
      // FLOAT(63)), its key a number, never a text SQLite converts.
      {"REAL", "KR", "FLOAT", Cell::Float(123456792.0f), nullptr, true},
      {"REAL", "KR", "FLOAT", Cell::Float(12.0f), "twelve", true},
      {"REAL", "KR", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1.00000000000000000001"), nullptr, true},
      {"REAL", "KR", "U_LONG_LONG", Cell::ULongLong(10000000000000000000ull), "e19", true},
      // So is a BIGINT, a name Oracle does not have.
      {"BIGINT", "KB", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1.00000000000000000001"), nullptr, true},
      {"BIGINT", "KB", "VARCHAR_SZ, LEN=24", Cell::VarcharSz(" 12"), "twelve", true},
      // A type name that the driver reports as text but SQLite keeps numbers
      // in: a key that is a number is that number, never a text SQLite converts.
      {"MONEY", "KM", "VARCHAR_SZ, LEN=24", Cell::VarcharSz("1.00000000000000000001"), nullptr},
      {"MONEY", "KM", "VARCHAR_SZ, LEN=24", Cell::VarcharSz(" 12.0"), "twelve"},
      {"MONEY", "KM", "FLOAT", Cell::Float(123456792.0f), nullptr},
      {"MONEY", "KM", "U_LONG_LONG", Cell::ULongLong(9223372036854775808ull), "u63"},
      // A number text longer than a NUMBER's 22 bytes.
      {"NUMBER", "KO", "VARCHAR_SZ, LEN=40", Cell::VarcharSz("1.20000000000000000000e+01"), "twelve"},
      {"NUMBER", "KO", "VARCHAR_SZ, LEN=40", Cell::VarcharSz("  0000000000000000000000012"), "twelve"},
  };
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string odbc = u", ID=EXK, LIB=RDQLUW, CONN=" + db.DsnW();
  const std::u16string oracle = U16(", ID=EXK, LIB=ORACLE, CONN=\"" + db.DatabasePath() + "\", USER=scott, PASS=tiger");
  for (const Key& k : keys) {
    const bool ora = k.oracle || strcmp(k.stored, "NUMBER") == 0;
    SCOPED_TRACE(::testing::Message() << k.stored << " column" << (ora ? " (Oracle), " : ", ") << k.def << " key "
                                      << kvzp_host::ValueText(k.key.dataType, k.key.src.data(), static_cast<int32_t>(k.key.src.size())));
    RowSet rows;
    rows.Add({k.key, Cell::VarcharSz("old").Dst(16)});
    SpecResult r = run.Run(U16(std::string("PROVIDER=LKP, SEARCH=\"") + k.column + "\", REPLACE=\"D\", WHENNOTFOUND=PRESERVE") +
                               (ora ? oracle : odbc) +
                               U16(std::string(", FLDDEF1=(NAME=") + k.column + ", DT=" + k.def +
                                   "), FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=8)"),
                           rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
    EXPECT_EQ(0, rows.Status(0, 0));
    EXPECT_EQ(k.found != nullptr ? k.found : "old", rows.Text(0, 1));
  }
  // White space of every kind around a key and exponents of any size, in
  // every text key type, against every column that holds numbers through
  // either source: the row holding exactly the key's number, or none
  // (never a text the database turns into a nearby number); none fails.
  {
    const std::pair<const char*, const char*> forms[] = {
        {"\t1.00000000000000000001", nullptr}, {"1.00000000000000000001\n", nullptr},
        {"\r12.000000000000000000001", nullptr}, {"\t0.5e-99999", nullptr},
        {"4503599627370496.5\t", nullptr},     {"\t18446744073709551615", nullptr},
        {"\t0.1", nullptr},                     {"1e-99999999999999999999", nullptr},
        {"12e-2147483649", nullptr},            {"0.5e-999999999999", nullptr},
        {"1e99999999999", nullptr},             {"0e99999999999", "zero"},
        {"\t12\r\n", "twelve"},                {"\v1e0\f", "one"},
        {"\n4503599627370496", "two52"},        {"18446744073709551616\t", "u64"},
        {"12", "twelve"}};
    const std::pair<bool, const char*> columns[] = {{false, "KI"}, {false, "KN"}, {false, "KM"}, {false, "KR"},
                                                    {false, "KF"}, {true, "KO"},  {true, "KR"},  {true, "KF"},
                                                    {true, "KB"},  {true, "KI"}};
    for (const auto& [ora, column] : columns) {
      for (const char* def : {"VARCHAR_SZ, LEN=40", "WVARCHAR_SZ, LEN=40", "CHAR, LEN=40"}) {
        RowSet rows;
        for (const auto& form : forms) {
          const std::string key = form.first;
          rows.Add({def[0] == 'W' ? Cell::WVarcharSz(std::u16string(key.begin(), key.end()))
                                  : def[0] == 'C' ? Cell::Char(key + "   ") : Cell::VarcharSz(key),
                    Cell::VarcharSz("old").Dst(16)});
        }
        SCOPED_TRACE(::testing::Message() << column << (ora ? " (Oracle), " : " (ODBC), ") << def);
        SpecResult r = run.Run(U16(std::string("PROVIDER=LKP, SEARCH=\"") + column + "\", REPLACE=\"D\", WHENNOTFOUND=PRESERVE") +
                                   (ora ? oracle : odbc) +
                                   U16(std::string(", FLDDEF1=(NAME=") + column + ", DT=" + def +
                                       "), FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=8)"),
                               rows);
        ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
        for (size_t i = 0; i < sizeof forms / sizeof forms[0]; ++i) {
          SCOPED_TRACE(::testing::PrintToString(std::string(forms[i].first)));
          EXPECT_EQ(0, rows.Status(i, 0));
          EXPECT_EQ(forms[i].second != nullptr ? forms[i].second : "old", rows.Text(i, 1));
        }
      }
    }
  }

  // OPERATOR=OR: a key no row can hold does not fail the row.
  {
    RowSet rows;
    rows.Add({Cell::ULongLong(18446744073709551615ull), Cell::LongLong(12), Cell::VarcharSz("old").Dst(16)});
    SpecResult r = run.Run(u"PROVIDER=LKP, SEARCH=\"KR,KI\", REPLACE=\"D\", OPERATOR=OR" + odbc +
                               u", FLDDEF1=(NAME=KR, DT=U_LONG_LONG), FLDDEF2=(NAME=KI, DT=LONG_LONG),"
                               u" FLDDEF3=(NAME=D, DT=VARCHAR_SZ, LEN=8)",
                           rows);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(0, rows.Status(0, 0));
    EXPECT_EQ("twelve", rows.Text(0, 2));
  }

  // FLOAT keys whose 8-digit text is the text of a neighbouring float: a
  // number column's key is the float's own value, never the neighbour's.
  {
    std::vector<float> floats;  // near 1e8, near 1e9 and beyond 32 bits
    for (float from : {1e8f, 1e9f, 1e11f}) {
      for (float x = from; x < 1e12f; x = std::nextafter(x, 2e12f)) {
        char t[32];
        std::snprintf(t, sizeof t, "%.7e", static_cast<double>(x));
        if (std::strtof(t, nullptr) != x) {
          floats.push_back(x);
          break;
        }
      }
    }
    ASSERT_EQ(3u, floats.size());
    const auto neighbour = [](float x) {
      char t[32];
      std::snprintf(t, sizeof t, "%.7e", static_cast<double>(x));
      return std::strtof(t, nullptr);
    };
    const auto whole = [](float x) { return std::to_string(static_cast<long long>(x)); };
    ASSERT_TRUE(db.Exec("CREATE TABLE EXF (KI INTEGER, KN NUMERIC, KU, KO NUMBER, D VARCHAR(8))")) << db.LastError();
    // The first two floats' rows and their neighbours'; only the third float's neighbour.
    for (const auto& [v, d] : {std::pair<float, const char*>{floats[0], "own"}, {neighbour(floats[0]), "nbr"},
                               {floats[1], "own"}, {neighbour(floats[1]), "nbr"}, {neighbour(floats[2]), "nbr3"}}) {
      const std::string w = whole(v);
      ASSERT_TRUE(db.Exec("INSERT INTO EXF VALUES (" + w + ", " + w + ", " + w + ", " + w + ", '" + d + "')"))
          << db.LastError();
    }
    const std::u16string odbcF = u", ID=EXF, LIB=RDQLUW, CONN=" + db.DsnW();
    const std::u16string oracleF = U16(", ID=EXF, LIB=ORACLE, CONN=\"" + db.DatabasePath() + "\", USER=scott, PASS=tiger");
    for (const char* column : {"KI", "KN", "KU", "KO"}) {
      for (size_t i = 0; i < floats.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << column << " column, FLOAT key " << whole(floats[i]) << " (8 digits: "
                                          << whole(neighbour(floats[i])) << ")");
        RowSet rows;
        rows.Add({Cell::Float(floats[i]), Cell::VarcharSz("old").Dst(16)});
        SpecResult r = run.Run(U16(std::string("PROVIDER=LKP, SEARCH=\"") + column + "\", REPLACE=\"D\", WHENNOTFOUND=PRESERVE") +
                                   (strcmp(column, "KO") == 0 ? oracleF : odbcF) +
                                   U16(std::string(", FLDDEF1=(NAME=") + column +
                                       ", DT=FLOAT), FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=8)"),
                               rows);
        ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
        EXPECT_EQ(0, rows.Status(0, 0));
        EXPECT_EQ(i < 2 ? "own" : "old", rows.Text(0, 1));
      }
    }
    // A text column compares the key's text: the converter's, as before.
    KVZP_WCHAR wide[40] = {};
    int32_t length = 4, out = 0;
    ASSERT_EQ(0, KVZPCnvFltToWVarcharSz(&floats[0], &length, wide, static_cast<int32_t>(sizeof wide), &out, nullptr));
    std::string text;
    for (int32_t i = 0; i < 40 && wide[i] != 0; ++i) text += static_cast<char>(wide[i]);
    ASSERT_TRUE(db.Exec("CREATE TABLE EXFT (KV VARCHAR(20), D VARCHAR(8))")) << db.LastError();
    ASSERT_TRUE(db.Exec("INSERT INTO EXFT VALUES ('" + text + "', 'txt')")) << db.LastError();
    RowSet rows;
    rows.Add({Cell::Float(floats[0]), Cell::VarcharSz("old").Dst(16)});
    SpecResult r = run.Run(u"PROVIDER=LKP, SEARCH=\"KV\", REPLACE=\"D\", WHENNOTFOUND=PRESERVE, ID=EXFT, LIB=RDQLUW, CONN=" +
                               db.DsnW() + u", FLDDEF1=(NAME=KV, DT=FLOAT), FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=8)",
                           rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
    EXPECT_EQ(0, rows.Status(0, 0));
    EXPECT_EQ("txt", rows.Text(0, 1)) << text;
  }

  // Stored reals and number texts into number fields, through LKP, HASH_LKP
  // and RAN_LKP: a real 2^53 (stored from 2^53 + 1) is 9007199254740992, a
  // text 1.5e17 is 150000000000000000, Inf in a REAL column is no number.
  // A real goes into a number field by its full binary value through
  // either source, in a column of any declared type or none: exactly, or
  // 5926 when the field cannot hold it (1e-300, 5e-324, 1e40 and 2^133 have
  // more digits than a VARNUM holds; 1000000000000000.5 is no integer). A
  // text that is no number (a sign after a sign, the empty text) and bytes
  // are no number: 5927. A wide text field gets the digits a narrow one does.
  ASSERT_TRUE(db.Exec("CREATE TABLE EXR (SEQ INTEGER, K VARCHAR(4), R REAL, O NUMBER, V VARCHAR(20), X REAL, "
                      "INF NUMBER, RZ REAL, M MONEY, TINY REAL, SUB REAL, BIG REAL, B133 REAL, UB, UR, NT NUMBER, "
                      "PM REAL, EM REAL, XB REAL, XN REAL, NE NUMBER, NX NUMBER, F38 REAL, FMX NUMBER, HALF REAL, "
                      "W52 REAL)"))
      << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO EXR VALUES (1, 'a', 9007199254740993, 9223372036854775808, '1.5e17', 'Inf', 1e999, "
                      "0.30000000000000004, 9223372036854775808, 1e-300, 5e-324, 1e40, 1.0889035741470031e40, "
                      "1.0889035741470031e40, 0.30000000000000004, 1e-300, '+-12', '', X'', X'3132', '', X'3132', "
                      "1.2345678901234568e38, 3.4028234663852886e38, 1000000000000000.5, 4503599627370496.5)"))
      << db.LastError();
  ASSERT_EQ("real", db.Query("SELECT typeof(UB) FROM EXR"));
  struct Value {
    const char* column;
    const char* def;
    bool oracle;
    int32_t code;
    std::string text;  // the value written, as the host shows it
  };
  std::vector<Value> values = {{"R", "LONG_LONG", false, 0, "9007199254740992"},
                               {"R", "U_LONG_LONG", false, 0, "9007199254740992"},
                               {"O", "U_LONG_LONG", false, 0, "9223372036854775808"},
                               {"O", "U_LONG_LONG", true, 0, "9223372036854775808"},
                               {"V", "LONG_LONG", false, 0, "150000000000000000"},
                               {"V", "LONG_LONG", true, 0, "150000000000000000"},
                               {"X", "DOUBLE", false, 5927, ""},
                               // Through the Oracle source a REAL is a NUMBER: a text
                               // there, or an infinity, is no number; a real is read whole.
                               {"X", "DOUBLE", true, 5927, ""},
                               {"INF", "DOUBLE", true, 5927, ""},
                               {"INF", "LONG_LONG", true, 5927, ""},
                               {"INF", "ORA_VARNUM", true, 5927, ""},
                               {"R", "LONG_LONG", true, 0, "9007199254740992"},
                               {"RZ", "DOUBLE", true, 0, "0.30000000000000004"},
                               // A real in a column the driver reports as text.
                               {"M", "U_LONG_LONG", false, 0, "9223372036854775808"},
                               // 17 digits of a real in a REAL column into a text field (ODBC).
                               {"F38", "WVARCHAR_SZ, LEN=80", false, 0, "1.2345678901234568E+38"},
                               {"F38", "VARCHAR_SZ, LEN=80", false, 0, "1.2345678901234568E+38"}};
  // The same through both sources.
  const Value both[] = {{"TINY", "ORA_VARNUM", false, 5926, ""},
                        {"TINY", "LONG_LONG", false, 5926, ""},
                        {"TINY", "DOUBLE", false, 0, "1e-300"},
                        {"SUB", "ORA_VARNUM", false, 5926, ""},
                        {"SUB", "DOUBLE", false, 0, "4.9406564584124654e-324"},
                        {"SUB", "FLOAT", false, 5926, ""},
                        {"BIG", "ORA_VARNUM", false, 5926, ""},
                        {"BIG", "DOUBLE", false, 0, "1e40"},
                        {"B133", "ORA_VARNUM", false, 5926, ""},
                        {"B133", "DOUBLE", false, 0, "1.0889035741470031e40"},
                        {"UB", "ORA_VARNUM", false, 5926, ""},
                        {"UB", "DOUBLE", false, 0, "1.0889035741470031e40"},
                        {"UR", "DOUBLE", false, 0, "0.30000000000000004"},
                        {"NT", "ORA_VARNUM", false, 5926, ""},
                        {"R", "ORA_VARNUM", false, 0, "9007199254740992"},
                        {"O", "ORA_VARNUM", false, 0, "9223372036854775808"},
                        {"PM", "DOUBLE", false, 5927, ""},
                        {"PM", "LONG_LONG", false, 5927, ""},
                        {"EM", "LONG_LONG", false, 5927, ""},
                        {"EM", "INTEGER", false, 5927, ""},
                        {"EM", "U_LONG_LONG", false, 5927, ""},
                        {"EM", "DOUBLE", false, 5927, ""},
                        {"XB", "LONG_LONG", false, 5927, ""},
                        {"XB", "DOUBLE", false, 5927, ""},
                        {"XN", "LONG_LONG", false, 5927, ""},
                        {"XN", "DOUBLE", false, 5927, ""},
                        {"XN", "ORA_VARNUM", false, 5927, ""},
                        {"NE", "LONG_LONG", false, 5927, ""},
                        {"NE", "ORA_VARNUM", false, 5927, ""},
                        {"NX", "LONG_LONG", false, 5927, ""},
                        {"NX", "DOUBLE", false, 5927, ""},
                        {"HALF", "LONG_LONG", false, 5926, ""},
                        {"HALF", "DECIMAL_PKD, PRECISION=31", false, 5926, ""},
                        {"HALF", "DOUBLE", false, 0, "1000000000000000.5"},
                        {"W52", "LONG_LONG", false, 0, "4503599627370496"},
                        {"W52", "DECIMAL_PKD, PRECISION=31", false, 0, "4503599627370496"}};
  for (const Value& v : both) {
    values.push_back(v);
    values.push_back(v);
    values.back().oracle = true;
  }
  // Whole reals of 39 digits through the Oracle source: every digit, in a
  // wide text field as in a narrow one.
  for (const char* def : {"WCHAR, LEN=80", "WVARCHAR, LEN=80", "WVARCHAR_SZ, LEN=80", "VARCHAR_SZ, LEN=80", "CHAR, LEN=80"}) {
    values.push_back({"F38", def, true, 0, "123456789012345684699646211807260966912"});
    values.push_back({"FMX", def, true, 0, "340282346638528859811704183484516925440"});
  }
  const auto typeOf = [](const std::string& def) -> int16_t {
    const std::string name = def.substr(0, def.find(','));
    const std::pair<const char*, int16_t> types[] = {
        {"LONG_LONG", KVZP_DT_LONG_LONG},     {"U_LONG_LONG", KVZP_DT_U_LONG_LONG}, {"INTEGER", KVZP_DT_INTEGER},
        {"DOUBLE", KVZP_DT_DOUBLE},           {"FLOAT", KVZP_DT_FLOAT},             {"ORA_VARNUM", KVZP_DT_ORA_VARNUM},
        {"DECIMAL_PKD", KVZP_DT_DECIMAL_PKD}, {"WCHAR", KVZP_DT_WCHAR},             {"WVARCHAR", KVZP_DT_WVARCHAR},
        {"WVARCHAR_SZ", KVZP_DT_WVARCHAR_SZ}, {"VARCHAR_SZ", KVZP_DT_VARCHAR_SZ},   {"CHAR", KVZP_DT_CHAR}};
    for (const auto& [n, t] : types)
      if (name == n) return t;
    ADD_FAILURE() << def;
    return 0;
  };
  for (const char* method : {"LKP", "HASH_LKP", "RAN_LKP"}) {
    for (const Value& v : values) {
      SCOPED_TRACE(::testing::Message() << method << " " << v.column << " into " << v.def << (v.oracle ? " Oracle" : " ODBC"));
      const int16_t type = typeOf(v.def);
      RowSet rows;
      rows.Add({Cell::VarcharSz("a"), (type == KVZP_DT_DOUBLE       ? Cell::Double(0)
                                       : type == KVZP_DT_ORA_VARNUM ? Cell::OraVarnum(std::string("\x01\x80", 2))
                                                                    : Cell::FromText(type, "0"))
                                          .Dst(kvzp_host::IsTextType(type) ? 160 : 16)});
      const std::string head = std::string("PROVIDER=") + method +
                               (strcmp(method, "RAN_LKP") == 0 ? "" : strcmp(method, "HASH_LKP") == 0 ? ", SEARCH=\"K\", HASHFLD=SEQ" : ", SEARCH=\"K\"") +
                               ", REPLACE=\"" + v.column + "\"";
      SpecResult r = run.Run(U16(head) + (v.oracle ? U16(", ID=EXR, LIB=ORACLE, CONN=\"" + db.DatabasePath() + "\", USER=scott, PASS=tiger")
                                                  : u", ID=EXR, LIB=RDQLUW, CONN=" + db.DsnW()) +
                                 U16(std::string(", FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=4), FLDDEF2=(NAME=") + v.column +
                                     ", DT=" + v.def + ")"),
                             rows);
      ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
      EXPECT_EQ(v.code, rows.Status(0, 1)) << rows.Text(0, 1);
      if (v.code == 0 && type == KVZP_DT_DOUBLE) {
        const std::string bytes = rows.Bytes(0, 1);  // every bit: the text shows 15 digits
        double got = 0;
        ASSERT_EQ(8u, bytes.size());
        memcpy(&got, bytes.data(), 8);
        EXPECT_EQ(std::strtod(v.text.c_str(), nullptr), got) << std::hexfloat << got;
      } else if (v.code == 0 && type == KVZP_DT_ORA_VARNUM) {
        EXPECT_EQ(v.text, VarnumText(rows.Bytes(0, 1)));
      } else if (v.code == 0 && type == KVZP_DT_DECIMAL_PKD) {
        EXPECT_EQ(v.text, PackedText(rows.Bytes(0, 1)));
      } else if (v.code == 0) {
        EXPECT_EQ(v.text, Trim(rows.Text(0, 1)));
      }
    }
  }
}

// A key that is no number (no form SQLite reads as one), white space
// around it or not, finds no row of a floating column through either
// source, a row holding the same text neither, and never fails its row:
// with OPERATOR=OR the other key finds its row. Against an INTEGER column
// the same keys find no row. A NaN DOUBLE or FLOAT key finds no row of a
// floating column of either width; an infinity finds the row holding it.
TEST_F(LkpServiceTest, KeysThatAreNoNumberFindNoRowOfAFloatingColumn) {
  ASSERT_TRUE(db.Exec("CREATE TABLE NNK (KI INTEGER, KR REAL, KD DOUBLE, KF FLOAT, KE FLOAT8, KBD BINARY_DOUBLE, "
                      "KBF BINARY_FLOAT, W INTEGER, D VARCHAR(8))"))
      << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO NNK VALUES (12, 12, 12, 12, 12, 12, 12, 1, 'twelve'), "
                      "(99, '12abc', '12abc', '12abc', '12abc', 'NaN', 'NaN', 2, 'text'), "
                      "(98, 1e999, 1e999, 1e999, 1e999, 1e999, 1e999, 3, 'inf')"))
      << db.LastError();
  ASSERT_EQ("text", db.Query("SELECT typeof(KR) FROM NNK WHERE W = 2"));
  const std::u16string odbc = u", ID=NNK, LIB=RDQLUW, CONN=" + db.DsnW();
  const std::u16string oracle = U16(", ID=NNK, LIB=ORACLE, CONN=\"" + db.DatabasePath() + "\", USER=scott, PASS=tiger");
  struct Column {
    const char* name;
    bool oracle;
    bool floating;
  };
  const Column columns[] = {{"KR", false, true},  {"KD", false, true},  {"KF", false, true}, {"KE", false, true},
                            {"KBD", true, true},  {"KBF", true, true},  {"KI", false, false}, {"KI", true, false}};
  std::vector<std::string> keys;
  for (const char* text : {"12abc", "NaN", "Infinity", "-inf", "0x0C", "e12", "12d", "1,2", "+-12", "1e", ".",
                           "\xEF\xBC\x91\xEF\xBC\x92", "12\xC2\xA0", "\xC2\xA0" "12", "12\xE3\x80\x80", "1 2"}) {
    keys.push_back(text);
    for (const char* space : {" ", "\t", "\n", "\v", "\f", "\r", "\r\n", "\xC2\xA0", "\xE3\x80\x80"}) {
      keys.push_back(space + std::string(text));
      keys.push_back(std::string(text) + space);
    }
  }
  const auto spec = [&](const Column& c, const char* def, bool orOp) {
    return U16(std::string("PROVIDER=LKP, SEARCH=\"") + c.name + (orOp ? ",W\", OPERATOR=OR" : "\"") +
               ", REPLACE=\"D\", WHENNOTFOUND=PRESERVE") +
           (c.oracle ? oracle : odbc) +
           U16(std::string(", FLDDEF1=(NAME=") + c.name + ", DT=" + def +
               "), FLDDEF2=(NAME=W, DT=VARCHAR_SZ, LEN=4), FLDDEF3=(NAME=D, DT=VARCHAR_SZ, LEN=8)");
  };
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (const Column& c : columns) {
    for (const char* def : {"VARCHAR_SZ, LEN=40", "CHAR, LEN=40", "VARCHAR, LEN=40", "WVARCHAR_SZ, LEN=40",
                            "WCHAR, LEN=40", "WVARCHAR, LEN=40"}) {
      for (const bool orOp : {false, true}) {
        SCOPED_TRACE(::testing::Message() << c.name << (c.oracle ? " (Oracle), " : " (ODBC), ") << def
                                          << (orOp ? ", OPERATOR=OR" : ""));
        const std::string type = std::string(def).substr(0, std::string(def).find(','));
        RowSet rows;
        for (const std::string& key : keys) {
          const std::u16string wide = U16(key);
          Cell cell = type == "VARCHAR_SZ"    ? Cell::VarcharSz(key)
                      : type == "VARCHAR"     ? Cell::Varchar(key)
                      : type == "CHAR"        ? Cell::Char(key + "  ")
                      : type == "WVARCHAR_SZ" ? Cell::WVarcharSz(wide)
                      : type == "WVARCHAR"    ? Cell::WVarchar(wide)
                                              : Cell::WChar(wide + u"  ");
          rows.Add({cell, Cell::VarcharSz("1"), Cell::VarcharSz("old").Dst(16)});
        }
        SpecResult r = run.Run(spec(c, def, orOp), rows);
        ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
        for (size_t i = 0; i < keys.size(); ++i) {
          SCOPED_TRACE(::testing::PrintToString(keys[i]));
          EXPECT_EQ(0, rows.Status(i, 0));
          EXPECT_EQ(orOp ? "twelve" : "old", rows.Text(i, 2));
        }
      }
    }
  }
  // DOUBLE and FLOAT keys that are no number or an infinity, against the
  // floating columns of both widths.
  const std::pair<double, const char*> values[] = {
      {std::nan(""), nullptr}, {-std::nan(""), nullptr}, {HUGE_VAL, "inf"}, {-HUGE_VAL, nullptr}};
  for (const Column& c : columns) {
    if (!c.floating) continue;
    for (const char* def : {"DOUBLE", "FLOAT"}) {
      for (const bool orOp : {false, true}) {
        SCOPED_TRACE(::testing::Message() << c.name << (c.oracle ? " (Oracle), " : " (ODBC), ") << def
                                          << (orOp ? ", OPERATOR=OR" : ""));
        RowSet rows;
        for (const auto& v : values)
          rows.Add({def[0] == 'F' ? Cell::Float(static_cast<float>(v.first)) : Cell::Double(v.first),
                    Cell::VarcharSz("1"), Cell::VarcharSz("old").Dst(16)});
        SpecResult r = run.Run(spec(c, def, orOp), rows);
        ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
        for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
          SCOPED_TRACE(values[i].first);
          EXPECT_EQ(0, rows.Status(i, 0));
          EXPECT_EQ(orOp ? "twelve" : values[i].second != nullptr ? values[i].second : "old", rows.Text(i, 2));
        }
      }
    }
  }
}

}  // namespace
}  // namespace kvzp_test
