// The RDQ lookup data source bound by name as the lookup provider binds it,
// reading real tables of an SQLite database through unixODBC.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kvzp_lds_testkit.h"
#include "kvzp_testkit_sqlite.h"

using namespace kvzp_test;

namespace {

// The handle given to the first connection; later ones count up from it.
constexpr int kFirst = KVZP_LDS_FIRST_HANDLE;

struct RdqLib : LdsLib {
  RdqLib() : LdsLib("KVZPLDSRDQLib.9.1.so") {}
};

class RdqTest : public ::testing::Test {
 protected:
  // The library must have loaded; dlerror tells why not. LKP's columns sit at positions 1 to 7, K1
  // to PIC. BIG's 1099511627781 is 2^40 + 5, past 32 bits, and Bert's CITY is NULL. EnvInit must
  // succeed before any connect.
  void SetUp() override {
    ASSERT_NE(nullptr, lib.handle) << dlerror();
    ASSERT_TRUE(db.Exec("CREATE TABLE LKP (K1 INTEGER, K2 VARCHAR(10), NAME VARCHAR(20), CITY VARCHAR(20), "
                        "BIG BIGINT, AMOUNT DOUBLE, PIC BLOB)"))
        << db.LastError();
    ASSERT_TRUE(db.Exec("INSERT INTO LKP VALUES (1, 'a', 'Anna', 'Athens', 1099511627781, 1.5, NULL), "
                        "(2, 'b', 'Bert', NULL, -5, 2.5, NULL), (3, 'b', 'Carl', 'Cairo', 7, 3.5, NULL)"))
        << db.LastError();
    ASSERT_EQ(0, lib.EnvInit());
  }

  // Connects to the test database with the table (and operator, schema).
  int Open(int32_t* handle, const std::u16string& table = u"LKP", bool orOp = false,
           const std::u16string& schema = u"") {
    // Connects through the test database's DSN with an empty user and password. OR and a schema
    // are passed only when asked for.
    ConnectOps ops;
    ops.Text(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW()).Text(KVZP_OPR_LDS_TABLE, table);
    ops.Text(KVZP_OPR_LDS_USERNAME, u"").Text(KVZP_OPR_LDS_PASSWORD, u"");
    if (orOp) ops.Int(KVZP_OPR_LKP_OPERATOR, KVZP_LKP_OPERATOR_OR);
    if (!schema.empty()) ops.Text(KVZP_OPR_LDS_SCHEMA, schema);
    return lib.Connect(blk.Get(), handle, ops.First(), ops.Count());
  }

  RdqLib lib;
  SqliteLookupDb db;
  Blki blk;
};

TEST_F(RdqTest, HandleSequenceAndNullHandlePointer) {
  EXPECT_EQ(-1, lib.GetInfo());
  // A null handle pointer gives 6144. A disconnect with no entries gives 6158, and an unknown
  // handle gives 6159.
  EXPECT_EQ(6144, Open(nullptr));
  EXPECT_EQ(6158, lib.Disconnect(kFirst));  // nothing was created
  int32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(0, Open(&a));
  ASSERT_EQ(0, Open(&b));
  EXPECT_EQ(kFirst, a);
  EXPECT_EQ(kFirst + 1, b);
  EXPECT_EQ(6159, lib.Disconnect(kFirst + 7));
  ASSERT_EQ(0, lib.Disconnect(b));
  ASSERT_EQ(0, Open(&c));
  EXPECT_EQ(kFirst + 1, c);  // the freed tail's handle
  // EnvTerm refuses with 6157 while any connection remains open, and succeeds only after the last
  // one is gone.
  EXPECT_EQ(6157, lib.EnvTerm());
  EXPECT_EQ(0, lib.Disconnect(a));
  EXPECT_EQ(6157, lib.EnvTerm());
  EXPECT_EQ(0, lib.Disconnect(c));
  // Disconnecting the last handle again finds the list empty.
  EXPECT_EQ(6158, lib.Disconnect(c));
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, FailedConnectLeavesTheListConsistent) {
  TraceCapture trace;
  int32_t h = 0;
  ConnectOps bad;
  bad.Text(KVZP_OPR_LDS_CONNECTION_STRING, u"NO_SUCH_DSN").Text(KVZP_OPR_LDS_TABLE, u"LKP");
  bad.Text(KVZP_OPR_LDS_USERNAME, u"scott").Text(KVZP_OPR_LDS_PASSWORD, u"Tiger-S3cret");
  // A failed connect returns 6149, leaves the handle at 0 and adds nothing to the list.
  EXPECT_EQ(6149, lib.Connect(blk.Get(), &h, bad.First(), bad.Count()));
  EXPECT_EQ(0, h);
  EXPECT_EQ(6158, lib.Disconnect(kFirst));  // no head left pointing at the freed entry
  ASSERT_EQ(0, Open(&h));
  EXPECT_EQ(kFirst, h);
  int32_t h2 = 0;
  // A failure while one entry exists gives up its handle too: the next connect gets kFirst + 1.
  EXPECT_EQ(6149, lib.Connect(blk.Get(), &h2, bad.First(), bad.Count()));  // failing at the tail
  int32_t h3 = 0;
  ASSERT_EQ(0, Open(&h3));
  EXPECT_EQ(kFirst + 1, h3);
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.Disconnect(h3));
  EXPECT_EQ(0, lib.EnvTerm());

  auto lines = trace.Lines("RDQ_LDS");
  bool connectDiag = false;
  // The password must appear in no traced line and nowhere in the trace file. The connect failure
  // must be traced with an SQLSTATE token.
  for (const auto& l : lines) {
    EXPECT_EQ(std::string::npos, l.raw.find("Tiger-S3cret")) << l.raw;
    if (l.function == "ConnectToRDQ" && l.code == 6149) {
      connectDiag = true;
      EXPECT_NE(std::string::npos, l.tokens.find("SQLSTATE=")) << l.raw;
      EXPECT_EQ("RDQ CLI diagnostic error", l.text);
    }
  }
  EXPECT_TRUE(connectDiag);
  EXPECT_EQ(std::string::npos, ReadFile(trace.Path()).find("Tiger-S3cret"));
}

TEST_F(RdqTest, ColumnsAreDescribed) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields f;
  f.Add(u"K1").Add(u"NAME").Add(u"BIG").Add(u"AMOUNT");
  ASSERT_EQ(0, lib.GetColInfo(h, f.First(), f.Count(), nullptr, 0));
  EXPECT_EQ(KVZP_DT_INTEGER, f.Column(0).dataType);
  // The driver may report NAME as a narrow or a wide text type. Its length 20 comes from
  // VARCHAR(20), and each position is the column's place in the table.
  EXPECT_TRUE(f.Column(1).dataType == KVZP_DT_VARCHAR_SZ || f.Column(1).dataType == KVZP_DT_WVARCHAR_SZ);
  EXPECT_EQ(20, f.Column(1).length);
  EXPECT_EQ(KVZP_DT_LONG_LONG, f.Column(2).dataType);
  EXPECT_EQ(KVZP_DT_DOUBLE, f.Column(3).dataType);
  EXPECT_EQ(1, f[0].iColumnPosition);
  EXPECT_EQ(3, f[1].iColumnPosition);
  EXPECT_EQ(5, f[2].iColumnPosition);
  EXPECT_EQ(6, f[3].iColumnPosition);
  EXPECT_GT(f[1].iColumnBytes, 0);

  Fields missing;
  missing.Add(u"NOPE");
  // An unknown column gives 6162, a null field list gives 6160, and a handle not in the list gives
  // 6159.
  EXPECT_EQ(6162, lib.GetColInfo(h, missing.First(), 1, nullptr, 0));
  EXPECT_EQ(6160, lib.GetColInfo(h, nullptr, 0, nullptr, 0));
  EXPECT_EQ(6159, lib.GetColInfo(h + 1, f.First(), f.Count(), nullptr, 0));
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(6160, lib.GetColInfo(h, nullptr, 0, nullptr, 0));  // the list is tested first
  // After the only disconnect, a real list meets an empty connection list.
  EXPECT_EQ(6158, lib.GetColInfo(h, f.First(), f.Count(), nullptr, 0));
  EXPECT_EQ(0, lib.EnvTerm());
}

// '_' and '%' in a name are the name's own characters, not patterns: each
// column is described by its own row of the catalogue.
TEST_F(RdqTest, PatternCharactersInNamesAreTakenLiterally) {
  // A pattern "T_1" would also match table TX1, and "NAME_1" would also match column NAMEX1.
  // Length 12 and position 2 prove that NAME_1 itself was described.
  ASSERT_TRUE(db.Exec("CREATE TABLE \"T_1\" (NAMEX1 INTEGER, NAME_1 VARCHAR(12), \"PCT%\" VARCHAR(7))"))
      << db.LastError();
  ASSERT_TRUE(db.Exec("CREATE TABLE TX1 (NAME_1 INTEGER)")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO \"T_1\" VALUES (5, 'Five', 'p')")) << db.LastError();
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h, u"T_1"));
  Fields cols;
  cols.Add(u"NAME_1").Add(u"PCT%");
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), cols.Count(), nullptr, 0));
  EXPECT_TRUE(cols.Column(0).dataType == KVZP_DT_VARCHAR_SZ || cols.Column(0).dataType == KVZP_DT_WVARCHAR_SZ);
  EXPECT_EQ(12, cols.Column(0).length);
  EXPECT_EQ(2, cols[0].iColumnPosition);
  EXPECT_EQ(3, cols[1].iColumnPosition);
  Fields missing;
  missing.Add(u"NAME%");  // matches no column by its own name
  EXPECT_EQ(6162, lib.GetColInfo(h, missing.First(), 1, nullptr, 0));
  LDRI row = Row(cols);
  int rows = 0;
  // A null search list reads the table from its first row.
  ASSERT_EQ(0, lib.GetData(h, nullptr, &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ("Five", cols.Str(0));
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, UnknownSqlTypeFailsAndKeepsEarlierDescriptions) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields key;
  key.Add(u"K1");
  ASSERT_EQ(0, lib.GetColInfo(h, key.First(), 1, nullptr, 0));
  Fields cols;
  cols.Add(u"NAME").Add(u"PIC");
  // PIC is a BLOB, a type the source does not map, so the call returns 6170.
  EXPECT_EQ(6170, lib.GetColInfo(h, cols.First(), cols.Count(), nullptr, 0));
  // The key's description made earlier still binds.
  Fields name;
  name.Add(u"NAME");
  // NAME can still be described on its own, and the K1 description from before binds the key 3 to
  // find Carl.
  ASSERT_EQ(0, lib.GetColInfo(h, name.First(), 1, nullptr, 0));
  LDRI row = Row(name);
  key.SetInt(0, 3);
  int rows = -1;
  EXPECT_EQ(0, lib.GetData(h, key.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(1, rows);
  EXPECT_EQ("Carl", name.Str(0));
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

// Lookup by value: AND and OR, NULL and non-NULL binds, a new execute after
// a fetch closed with continue flag 0.
TEST_F(RdqTest, LookupByValueBindsEveryKey) {
  for (bool orOp : {false, true}) {
    SCOPED_TRACE(orOp ? "OR" : "AND");
    int32_t h = 0;
    ASSERT_EQ(0, Open(&h, u"LKP", orOp));
    Fields keys, cols;
    keys.Add(u"K1").Add(u"K2");
    cols.Add(u"NAME").Add(u"CITY");
    ASSERT_EQ(0, lib.GetColInfo(h, keys.First(), keys.Count(), nullptr, 0));
    ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), cols.Count(), nullptr, 0));
    LDRI row = Row(cols);
    int rows = -1;

    // With K1=2 and K2='b', AND finds only Bert. OR finds Bert and Carl, and Bert comes first.
    keys.SetInt(0, 2);
    keys.SetText(1, "b");
    ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
    EXPECT_EQ(1, rows);
    EXPECT_EQ("Bert", cols.Str(0));
    EXPECT_EQ(1, cols[1].bNull);  // CITY is NULL
    // A NULL column is flagged, and its buffer is left as an empty terminated text.
    EXPECT_EQ(0, static_cast<char*>(cols[1].pValue)[0]);

    keys.SetInt(0, 1);  // K1=1 AND K2='b' finds nothing; OR finds Anna first
    int rc = lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows);
    if (orOp) {
      ASSERT_EQ(0, rc);
      EXPECT_EQ("Anna", cols.Str(0));
      EXPECT_EQ(0, cols[1].bNull);
      EXPECT_EQ("Athens", cols.Str(1));
    } else {
      // 6030 with zero rows is the result when no row matches.
      EXPECT_EQ(6030, rc);
      EXPECT_EQ(0, rows);
    }

    keys.SetNull(0);  // K1 = NULL is never true
    keys.SetText(1, "a");
    rc = lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows);
    if (orOp) {
      ASSERT_EQ(0, rc);
      EXPECT_EQ("Anna", cols.Str(0));
    } else {
      EXPECT_EQ(6030, rc);
    }
    EXPECT_EQ(0, lib.CloseFetch(h));
    keys.SetInt(0, 3);
    keys.SetText(1, "b");
    ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));  // prepared again
    // With K1=3 and K2='b', OR finds Bert first and AND finds only Carl.
    EXPECT_EQ(orOp ? "Bert" : "Carl", cols.Str(0));
    EXPECT_EQ(0, lib.Disconnect(h));
  }
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, UndescribedSearchColumnFailsInsteadOfShiftingValues) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields keys, cols;
  keys.Add(u"K1").Add(u"K2");
  cols.Add(u"NAME");
  Fields k2;
  k2.Add(u"K2");
  ASSERT_EQ(0, lib.GetColInfo(h, k2.First(), 1, nullptr, 0));  // K1 never described
  // K2's description is copied into the two-key list, while K1 keeps none.
  keys[1].iColumnPosition = k2[0].iColumnPosition;
  keys.Column(1) = k2.Column(0);
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), 1, nullptr, 0));
  keys.SetInt(0, 1);
  keys.SetText(1, "b");
  LDRI row = Row(cols);
  int rows = -1;
  // The undescribed K1 gives 6176 rather than binding K2's value at K1's marker.
  EXPECT_EQ(6176, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(0, rows);
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, SearchValueTooShortForItsTypeIsNotBound) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields keys, cols;
  keys.Add(u"K1", 2);  // an INTEGER needs 4 bytes
  cols.Add(u"NAME");
  ASSERT_EQ(0, lib.GetColInfo(h, keys.First(), 1, nullptr, 0));
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), 1, nullptr, 0));
  LDRI row = Row(cols);
  int rows = -1;
  // A 2-byte key buffer for an INTEGER column is refused with 6169 before anything is bound.
  EXPECT_EQ(6169, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(0, rows);
  keys.SetNull(0);  // a NULL needs no buffer
  // The NULL key binds with no buffer; then K1 = NULL matches nothing and 6030 follows.
  EXPECT_EQ(6030, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

// A key that does not fit its column is refused, never read past its
// buffer nor matched on a cut form of it.
TEST_F(RdqTest, SearchKeyThatDoesNotFitItsColumnIsRefused) {
  ASSERT_TRUE(db.Exec("CREATE TABLE KEYS (K VARCHAR(9), NAME VARCHAR(20))")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO KEYS VALUES ('LONGKEY12', 'Cut'), ('LONGKEY123', 'Longer')")) << db.LastError();
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h, u"KEYS"));
  Fields keys, cols;
  keys.Add(u"K", 10);  // the column's 9 bytes and a terminator, as the provider sizes it
  cols.Add(u"NAME");
  ASSERT_EQ(0, lib.GetColInfo(h, keys.First(), 1, nullptr, 0));
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), 1, nullptr, 0));
  ASSERT_EQ(9, keys.Column(0).length);
  LDRI row = Row(cols);
  int rows = -1;
  keys.SetText(0, "LONGKEY12");
  ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ("Cut", cols.Str(0));

  // The whole buffer taken by the key, no terminator in it.
  std::memcpy(keys[0].pValue, "LONGKEY123", 10);
  keys[0].iValueBytes = 10;
  // All 10 bytes taken and no terminator: the key is refused with 6169, neither read past its
  // buffer nor matched as 'LONGKEY12'.
  EXPECT_EQ(6169, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(0, rows);

  // A terminated key longer than the column.
  Fields wide;
  wide.Add(u"K", 64);
  ASSERT_EQ(0, lib.GetColInfo(h, wide.First(), 1, nullptr, 0));
  // The open fetch is closed before the key is bound under its new 64-byte description.
  ASSERT_EQ(0, lib.CloseFetch(h));
  wide.SetText(0, "LONGKEY12345");
  EXPECT_EQ(6169, lib.GetData(h, wide.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(0, rows);
  wide.SetText(0, "LONGKEY123");  // ten characters: one too many as well
  EXPECT_EQ(6169, lib.GetData(h, wide.First(), &row, nullptr, 0, 1, 0, &rows));
  wide.SetText(0, "LONGKEY12");
  ASSERT_EQ(0, lib.GetData(h, wide.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ("Cut", cols.Str(0));
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, BigintIsReadAtItsOwnWidth) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields keys, cols;
  keys.Add(u"K1");
  cols.Add(u"BIG", 8).Add(u"AMOUNT", 8);
  ASSERT_EQ(0, lib.GetColInfo(h, keys.First(), 1, nullptr, 0));
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), cols.Count(), nullptr, 0));
  LDRI row = Row(cols);
  keys.SetInt(0, 1);
  int rows = 0;
  ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  // BIG comes back as a full 8-byte integer, so a value past 32 bits is not cut, and AMOUNT comes
  // back as an 8-byte double.
  EXPECT_EQ(1099511627781LL, cols.Int64(0));
  double d;
  std::memcpy(&d, cols[1].pValue, 8);
  EXPECT_EQ(1.5, d);

  // A buffer narrower than the type is refused, never overrun.
  Fields narrow;
  narrow.Add(u"BIG", 4);
  ASSERT_EQ(0, lib.GetColInfo(h, narrow.First(), 1, nullptr, 0));
  ASSERT_EQ(0, lib.CloseFetch(h));
  LDRI small = Row(narrow);
  // The call itself succeeds. The 4-byte buffer for BIG fails with 6172 in both the field and the
  // row descriptor.
  ASSERT_EQ(0, lib.GetData(h, keys.First(), &small, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(6172, narrow[0].iReturnCode);
  EXPECT_EQ(6172, small.iReturnCode);
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, ZeroLengthBufferFailsItsRowOnly) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields first, second, third;
  first.Add(u"NAME", 0).Add(u"CITY");
  second.Add(u"NAME").Add(u"CITY");
  third.Add(u"NAME").Add(u"CITY");
  ASSERT_EQ(0, lib.GetColInfo(h, first.First(), first.Count(), nullptr, 0));
  // Copying the position and column description lets the second and third lists bind without their
  // own GetColInfo.
  for (Fields* f : {&second, &third})
    for (size_t i = 0; i < 2; ++i) {
      (*f)[i].iColumnPosition = first[i].iColumnPosition;
      f->Column(i) = first.Column(i);
    }
  // Descriptors are chained r1, r2, r3, so one call can fill three rows.
  LDRI r3 = Row(third), r2 = Row(second, &r3), r1 = Row(first, &r2);
  int rows = 0;
  // No search list: the whole table in order; 3 asked, three descriptors.
  EXPECT_EQ(0, lib.GetData(h, nullptr, &r1, nullptr, 0, 3, 0, &rows));
  EXPECT_EQ(3, rows);
  // The zero-length NAME buffer fails only row 1 with 6172. Rows 2 and 3 are still read and
  // counted.
  EXPECT_EQ(6172, first[0].iReturnCode);
  EXPECT_EQ(6172, r1.iReturnCode);
  EXPECT_EQ(0, r2.iReturnCode);
  EXPECT_EQ("Bert", second.Str(0));
  EXPECT_EQ("Carl", third.Str(0));
  EXPECT_EQ("Cairo", third.Str(1));

  // Two descriptors and a maximum of 3 read two rows; 0 and 1 read one.
  LDRI a2 = Row(third), a1 = Row(second, &a2);
  // The row count is capped by the descriptors in the chain, and a maximum of 0 reads one row.
  // Continue flag 0 starts each call again at Anna.
  for (auto [maxRows, expected] : {std::pair<int, int>{3, 2}, {1, 1}, {0, 1}}) {
    EXPECT_EQ(0, lib.GetData(h, nullptr, &a1, nullptr, 0, maxRows, 0, &rows));
    EXPECT_EQ(expected, rows);
    EXPECT_EQ("Anna", second.Str(0));
  }
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

// A text longer than its buffer is told by a value length above the
// buffer's; the row is read on, and nothing says the part held is whole.
TEST_F(RdqTest, ATextLongerThanItsBufferIsToldAsSuch) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields cols;
  cols.Add(u"NAME", 4).Add(u"CITY");
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), cols.Count(), nullptr, 0));
  LDRI row = Row(cols);
  int rows = 0;
  // NAME's 4-byte buffer cannot hold "Anna" and its terminator. The call and both return codes
  // still report success.
  EXPECT_EQ(0, lib.GetData(h, nullptr, &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(1, rows);
  EXPECT_EQ(0, row.iReturnCode);
  EXPECT_EQ(0, cols[0].iReturnCode);
  EXPECT_EQ(0, cols[0].bNull);
  EXPECT_EQ(5, cols[0].iValueBytes);  // "Anna" and its terminator: more than the 4 bytes
  EXPECT_EQ("Athens", cols.Str(1));
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, EmptyTableEndsAtOnce) {
  ASSERT_TRUE(db.Exec("CREATE TABLE EMPTY (K INTEGER, V VARCHAR(5))")) << db.LastError();
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h, u"EMPTY"));
  Fields cols;
  cols.Add(u"V");
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), 1, nullptr, 0));
  LDRI row = Row(cols);
  int rows = -1;
  // Continue flag 1 on an empty table returns 6030 at once with no row.
  EXPECT_EQ(6030, lib.GetData(h, nullptr, &row, nullptr, 0, 1, 1, &rows));
  EXPECT_EQ(0, rows);
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, TenThousandRowsReadInFull) {
  ASSERT_TRUE(db.Exec("CREATE TABLE BIGT (SEQ INTEGER, NAME VARCHAR(16))")) << db.LastError();
  // Each row x holds SEQ x and NAME 'N' || x, for x from 1 to 10000.
  ASSERT_TRUE(db.Fill("BIGT", "SEQ, NAME", 10000, "x, 'N' || x")) << db.LastError();
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h, u"BIGT"));
  Fields cols;
  cols.Add(u"SEQ").Add(u"NAME");
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), cols.Count(), nullptr, 0));
  LDRI row = Row(cols);
  int64_t count = 0, sum = 0;
  bool namesMatch = true;
  int rc = 0;
  for (;;) {
    int rows = 0;
    // Continue flag 1 reads one more row on each call until 6030. A sum of 10000·10001/2 =
    // 50005000 shows that every row was read once.
    rc = lib.GetData(h, nullptr, &row, nullptr, 0, 1, 1, &rows);
    if (rc != 0) break;
    ASSERT_EQ(1, rows);
    ++count;
    sum += cols.Int(0);
    namesMatch = namesMatch && cols.Str(1) == "N" + std::to_string(cols.Int(0));
  }
  EXPECT_EQ(6030, rc);
  EXPECT_EQ(10000, count);
  EXPECT_EQ(int64_t{10000} * 10001 / 2, sum);
  EXPECT_TRUE(namesMatch);
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, NamesThatCouldChangeTheStatementAreRefused) {
  struct Case {
    std::u16string table, column;
  } cases[] = {{u"LKP; DROP TABLE LKP", u"NAME"}, {u"LKP", u"NAME--"}, {u"LKP", u"NAME/*"}};
  for (const Case& c : cases) {
    int32_t h = 0;
    ASSERT_EQ(0, Open(&h, c.table));
    Fields cols;
    cols.Add(c.column);
    // The position is set by hand, since the names are never described. Each bad name is refused
    // when the statement is prepared, with 6168.
    cols[0].iColumnPosition = 3;
    LDRI row = Row(cols);
    int rows = 0;
    EXPECT_EQ(6168, lib.GetData(h, nullptr, &row, nullptr, 0, 1, 0, &rows));
    EXPECT_EQ(0, lib.Disconnect(h));
  }
  // LKP still holds its 3 rows, so no refused name reached the database.
  EXPECT_EQ("3", db.Query("SELECT COUNT(*) FROM LKP"));
  EXPECT_EQ(0, lib.EnvTerm());
}

TEST_F(RdqTest, SchemaQualifiesTheTable) {
  int32_t h = 0;
  // The schema "main" names SQLite's main database, so the statement reads From "main"."LKP".
  ASSERT_EQ(0, Open(&h, u"LKP", false, u"main"));
  Fields keys, cols;
  keys.Add(u"K1");
  cols.Add(u"NAME");
  ASSERT_EQ(0, lib.GetColInfo(h, keys.First(), 1, nullptr, 0));
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), 1, nullptr, 0));
  LDRI row = Row(cols);
  keys.SetInt(0, 2);
  int rows = 0;
  EXPECT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));  // From "main"."LKP"
  EXPECT_EQ("Bert", cols.Str(0));
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(0, lib.EnvTerm());
}

}  // namespace
