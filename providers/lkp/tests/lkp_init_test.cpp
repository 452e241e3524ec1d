// Lookup provider Init, GetInfo and Terminate against an SQLite table.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>

#include "lkp_fixture.h"

namespace kvzp_test {
namespace {

TEST_F(LkpTest, FlagDefaultsUnderTheMaskMethod) {
  struct Case {
    int32_t given, expected;
  } cases[] = {{0, 0x11}, {KVZP_FLAG_LOOKUP_NOCACHE, 0x12}, {KVZP_FLAG_LOOKUP_USE_MEM_CACHE_ONLY, 0x31}};
  for (const Case& c : cases) {
    svc = Svci();
    Lookup().Int(KVZP_OPR_LKP_FLAGS, c.given);
    ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
    EXPECT_EQ(c.expected, Control()->iFlags) << c.given;
    EXPECT_EQ((c.expected & KVZP_FLAG_LOOKUP_CACHE) != 0, Control()->pRowCache != nullptr);
    EXPECT_EQ(0, Terminate());
  }
}

TEST_F(LkpTest, InitDescribesTheColumnsAndSizesTheBuffers) {
  Lookup(u"city, AGE").W(KVZP_OPR_LKP_PRESERVE_NULL, u"AGE,CITY").W(KVZP_OPR_LKP_PRESERVE_SPACES, u"CITY,AGE");
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  LookupControlBlock* c = Control();
  ASSERT_EQ(1, c->iSearchCount);
  ASSERT_EQ(2, c->iReplaceCount);
  EXPECT_EQ(0, c->pSearchFields->iFieldIndex);
  LFLI* city = c->pReplaceFields;
  LFLI* age = city->pNext;
  EXPECT_EQ(1, city->iFieldIndex);
  EXPECT_EQ(2, age->iFieldIndex);
  EXPECT_EQ(KVZP_DT_VARCHAR_SZ, city->pColumn->dataType);
  EXPECT_EQ(81, city->iBufferBytes);  // 20 characters of up to 4 UTF-8 bytes and the terminator
  // An integer column is read as its text, whatever width it declares: 40
  // characters as a text column's are sized.
  EXPECT_EQ(KVZP_DT_VARCHAR_SZ, age->pColumn->dataType);
  EXPECT_EQ(161, age->iBufferBytes);
  // The search key of VARCHAR(10): ten characters of up to 4 UTF-8 bytes
  // and the terminator.
  EXPECT_EQ(41, c->pSearchFields->iBufferBytes);
  EXPECT_EQ(10, c->pSearchFields->iColumnBytes);
  EXPECT_EQ(2, city->iColumnPosition);
  // The preserve lists match in one forward pass over the replacement list.
  EXPECT_EQ(KVZP_LDS_PRESERVE_BLANK, city->iPreserveFlags);
  EXPECT_EQ(KVZP_LDS_PRESERVE_NULL | KVZP_LDS_PRESERVE_BLANK, age->iPreserveFlags);
  // Rows of 83 + 26 bytes (an integer field's number text takes at most
  // 24): 37 a block; the key of the one search field.
  EXPECT_EQ(109, c->pRowCache->iRowBytes);
  EXPECT_EQ(4096 / 109, c->pRowCache->iRowsPerBlock);
  EXPECT_EQ(43, c->pRowCache->pKeyTree->iKeyBytes);
  EXPECT_EQ(0, Terminate());
  EXPECT_EQ(nullptr, blk->block.pProviderBlock);
}

TEST_F(LkpTest, OperandConflictsAndMissingOperands) {
  ASSERT_TRUE(db.Exec("CREATE TABLE NAMES (NAME VARCHAR(10))")) << db.LastError();
  struct Case {
    const char* what;
    void (*add)(Svci&);
    int code;
  } cases[] = {
      {"seed then HMAC", [](Svci& s) { s.Int(KVZP_OPR_LKP_SEED, 5).Flag(KVZP_OPR_HASH_HMAC); }, 6031},
      {"HMAC then seed", [](Svci& s) { s.Flag(KVZP_OPR_HASH_HMAC).Int(KVZP_OPR_LKP_SEED, 5); }, 6031},
      {"seed twice", [](Svci& s) { s.Int(KVZP_OPR_LKP_SEED, 5).Int(KVZP_OPR_LKP_SEED, 6); }, 6031},
      {"keyed hash without SHA-256",
       [](Svci& s) { s.Flag(KVZP_OPR_HASH_HMAC).Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_HASH).Int(KVZP_OPR_HASH_ALGO, 5150); },
       6033},
      {"empty library name", [](Svci& s) { s.W(KVZP_OPR_LDS_LIBRARY, u""); }, 5910},
      {"random with flags",
       [](Svci& s) { s.Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM).Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_CACHE); }, 5996},
      {"no replacement list", [](Svci& s) { s.W(KVZP_OPR_LKP_REPLACE, u"  "); }, 5902},
      {"unknown replacement", [](Svci& s) { s.W(KVZP_OPR_LKP_REPLACE, u"CITY,ZIP"); }, 5897},
      {"bad quote", [](Svci& s) { s.W(KVZP_OPR_LKP_REPLACE, u"CI\"TY"); }, 5919},
      {"cache of 3 KB", [](Svci& s) { s.Int(KVZP_OPR_LKP_CACHESIZE, 3); }, 6034},
      {"negative cache", [](Svci& s) { s.Int(KVZP_OPR_LKP_CACHESIZE, -8); }, 6034},
      {"no such table column", [](Svci& s) { s.W(KVZP_OPR_LDS_TABLE, u"NAMES"); }, 6162},
      {"hash lookup without its sequence column", [](Svci& s) { s.Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_HASH); },
       6038},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    svc = Svci();
    Lookup();
    c.add(svc);
    EXPECT_EQ(c.code, Init());
    EXPECT_EQ(nullptr, blk->block.pProviderBlock);
    std::vector<int32_t> codes = Codes();
    EXPECT_FALSE(codes.empty());
    if (!codes.empty()) {
      EXPECT_EQ(c.code, codes.back());
    }
  }
  // Operands the last library operand does not name: no library at all.
  svc = Svci();
  Lookup().Int(KVZP_OPR_LDS_LIBRARY, 1);
  EXPECT_EQ(5910, Init());
  // A random instance needs no search column.
  svc = Svci();
  Lookup().Int(KVZP_OPR_METHOD, KVZP_METHOD_RANDOM);
  blk = std::make_unique<Blki>(svc);
  blk->block.source.columnIndex = -1;
  blk->block.source.pField = nullptr;
  ASSERT_EQ(0, LkpInit(blk->Get(), svc.Get())) << ::testing::PrintToString(Codes());
  EXPECT_EQ(0, Control()->iSearchCount);
  EXPECT_EQ(5, Control()->iRandomLimit);  // the table's rows
  EXPECT_EQ(0, Terminate());
}

TEST_F(LkpTest, MissingSearchColumnIsEnteredOnceNamingSourceAndTable) {
  TraceCapture trace;
  Lookup();
  blk = std::make_unique<Blki>(svc);
  ASSERT_TRUE(db.Exec("CREATE TABLE NONAME (CITY VARCHAR(20), AGE INTEGER)")) << db.LastError();
  svc.W(KVZP_OPR_LDS_TABLE, u"NONAME");  // the later operand wins
  blk = std::make_unique<Blki>(svc);
  EXPECT_EQ(6162, LkpInit(blk->Get(), svc.Get()));
  // Only the entry that names the data source and the table.
  std::vector<ErrorRecord> errors = ReadErrors(blk->Get());
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(6036, errors[0].code);
  EXPECT_EQ(u"NONAME", errors[0].Token(KVZP_TOKID_TABLENAME));
  EXPECT_EQ(u"6162", errors[0].Token(KVZP_TOKID_ERR_CODE));
  // No diagnostic from the database: the code's own catalogue text.
  EXPECT_EQ(u"Lookup field not found in the replacement table", errors[0].Token(KVZP_TOKID_ERRMSG));
  bool traced = false;
  for (const TraceLine& l : trace.Lines("LKP_SRVPRV"))
    traced = traced || (l.code == 6162 && l.text == "Error getting search col info");
  EXPECT_TRUE(traced);
}

// A data source failure names the data source and the table and carries
// the client's diagnostic, in the error list and not only in the trace.
TEST_F(LkpTest, DataSourceErrorsNameSourceTableAndDiagnostic) {
  Lookup().W(KVZP_OPR_LDS_CONNECTION_STRING, u"NO_SUCH_DSN").W(KVZP_OPR_LDS_SCHEMA, u"main");
  EXPECT_EQ(6149, Init());
  std::vector<ErrorRecord> errors = ReadErrors(blk->Get());
  const ErrorRecord* named = nullptr;
  for (const ErrorRecord& e : errors)
    if (e.code == 6036) named = &e;
  ASSERT_NE(nullptr, named) << ::testing::PrintToString(Codes());
  EXPECT_EQ(u"NO_SUCH_DSN", named->Token(KVZP_TOKID_PARMVALUE));
  EXPECT_EQ(u"main.LKP", named->Token(KVZP_TOKID_TABLENAME));
  EXPECT_EQ(u"6149", named->Token(KVZP_TOKID_ERR_CODE));
  std::string diagnostic = Utf8(named->Token(KVZP_TOKID_ERRMSG));
  EXPECT_NE(std::string::npos, diagnostic.find("SQLSTATE IM002")) << diagnostic;
  // The data source's own entry of the code, once.
  std::vector<int32_t> codes = Codes();
  EXPECT_EQ(1, std::count(codes.begin(), codes.end(), 6149)) << ::testing::PrintToString(codes);

  // A password in a connection string never reaches an entry.
  svc = Svci();
  Lookup().W(KVZP_OPR_LDS_CONNECTION_STRING, u"DSN=NO_SUCH_DSN;pwd=Tiger-S3cret;UID=scott");
  EXPECT_NE(0, Init());
  for (const ErrorRecord& e : ReadErrors(blk->Get()))
    for (const auto& t : e.tokens) EXPECT_EQ(std::u16string::npos, t.second.find(u"Tiger")) << Utf8(t.second);

  // Through a specification, as a host shows it.
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  SpecResult r = run.Run(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\", ID=CITIES, LIB=RDQLUW, CONN=NO_SUCH_DSN, "
                         u"FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)",
                         {{"N1", "x"}});
  EXPECT_EQ(6149, r.initRc) << r.parseRc << " " << r.generateRc;
  bool shown = false;
  for (const ErrorRecord& e : r.errors)
    shown = shown || (e.text.find("NO_SUCH_DSN") != std::string::npos && e.text.find("CITIES") != std::string::npos &&
                      e.text.find("IM002") != std::string::npos);
  EXPECT_TRUE(shown);
}

// The three-character pieces of secrets, looked for in texts (UTF-8).
class SecretPieces {
 public:
  // Pieces of punctuation only ("='(") are left out with `lettered`: the
  // shown parts of other texts hold them ("Database='(DESCRIPTION").
  void Add(const std::u16string& secret, bool lettered = false) {
    std::vector<std::string> chars = Characters(Utf8(secret));
    for (size_t i = 0; i + 3 <= chars.size(); ++i) {
      std::string piece = chars[i] + chars[i + 1] + chars[i + 2];
      const bool letter = std::any_of(piece.begin(), piece.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80;
      });
      if (letter || !lettered) pieces_.insert(piece);
    }
  }
  // A piece the text shows, or "".
  std::string In(const std::string& text) const {
    std::vector<std::string> chars = Characters(text);
    for (size_t i = 0; i + 3 <= chars.size(); ++i) {
      std::string piece = chars[i] + chars[i + 1] + chars[i + 2];
      if (pieces_.count(piece) != 0) return piece;
    }
    return "";
  }
  void Clear() { pieces_.clear(); }

 private:
  static std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
      unsigned char lead = static_cast<unsigned char>(text[i]);
      size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      out.push_back(text.substr(i, n));
      i += n;
    }
    return out;
  }
  std::set<std::string> pieces_;
};

// The secrets of a connection text are hidden, by rule: only the values of
// keys known to be harmless (DSN, DRIVER, SERVER, DATABASE, UID, ...) are
// shown; every other value is hidden whole, plain, in braces with "}}" for
// '}' or in quotes (doubled), up to the separator after its closer. In a
// part without a key, from its first '/' or ':' up to the last '@' of the
// rest of the text, or to its end; in a shown value: user/password or
// user:password before '@' or alone, the last part after a descriptor or
// host:port/service. A hidden text is hidden wherever else it stands.
// Names, paths and identifiers are kept.
TEST_F(LkpTest, PasswordsInConnectionTextsAreHidden) {
  struct Case {
    std::u16string given, shown;
  };
  std::vector<Case> cases = {
      {u"DSN=NO_SUCH_DSN;PWD={hun;ter2};UID=scott", u"DSN=NO_SUCH_DSN;PWD=**********;UID=scott"},
      {u"DSN=NO_SUCH_DSN; PWD = hunter2 ;UID=scott", u"DSN=NO_SUCH_DSN; PWD = ********;UID=scott"},
      {u"DSN=NO_SUCH_DSN;Password={hun}}ter2;x};UID=scott", u"DSN=NO_SUCH_DSN;Password=*************;UID=scott"},
      {u"pAsSwOrD=hunter2;DSN=NO_SUCH_DSN", u"pAsSwOrD=*******;DSN=NO_SUCH_DSN"},
      {u"DSN=NO_SUCH_DSN;PWD={hun;ter2", u"DSN=NO_SUCH_DSN;PWD=*********"},
      {u"DSN=NO_SUCH_DSN;MYPWD=hunter2", u"DSN=NO_SUCH_DSN;MYPWD=*******"},
      {u"DSN=NO_SUCH_DSN;Database=/tmp/x.db;PWD=hunter2", u"DSN=NO_SUCH_DSN;Database=/tmp/x.db;PWD=*******"},
      {u"scott/hunter2@db", u"scott/*******@db"},
      {u"scott/hunter2", u"scott/*******"},
      {u"scott/hun@ter2@//dbhost:1521/ORCL", u"scott/********@//dbhost:1521/ORCL"},
      {u"scott/hunter2=x@db", u"scott/*********@db"},
      {u"scott/hunter2@(DESCRIPTION=(HOST=h)(PORT=1521))", u"scott/*******@(DESCRIPTION=(HOST=h)(PORT=1521))"},
      {u"scott:hunter2@dbhost", u"scott:*******@dbhost"},
      {u"scott:hunter2", u"scott:*******"},
      {u"DSN=NO_SUCH_DSN;PASSWD=hunter2", u"DSN=NO_SUCH_DSN;PASSWD=*******"},
      {u"DSN=NO_SUCH_DSN; Pass = \"hun;ter2\" ;UID=scott", u"DSN=NO_SUCH_DSN; Pass = ***********;UID=scott"},
      {u"PWD='hun;ter2'", u"PWD=**********"},
      {u"DSN=NO_SUCH_DSN;UID=scott/hunter2", u"DSN=NO_SUCH_DSN;UID=scott/*******"},
      {u"DSN=NO_SUCH_DSN;SERVER={scott:hunter2@h}", u"DSN=NO_SUCH_DSN;SERVER={scott:*******@h}"},
      {u"scott=x/hunter2@db", u"scott=************"},
      {u"(DESCRIPTION=(HOST=h))/scott/hunter2", u"(DESCRIPTION=(HOST=h))/scott/*******"},
      {u"(DESCRIPTION=(PASSWORD=hunter2)(HOST=h))", u"(DESCRIPTION=(PASSWORD=*******)(HOST=h))"},
      {u"h:1521/s/hunter2", u"h:**************"},
      {u"//dbhost:1521/ORCL/hunter2", u"//dbhost:1521/ORCL/*******"},
      {u"scott/hunter2@db;PWD=hunter2", u"scott/*******@db;PWD=*******"},
      // A part wrapped whole in quotes or braces; white space before an
      // Oracle quote.
      {u"'scott/hunter2@db'", u"'scott/*******@db'"},
      {u"{scott/hunter2}@db", u"{scott/********@db"},
      {u"DSN=NO_SUCH_DSN;UID=scott/ \"hun;ter2\"@db", u"DSN=NO_SUCH_DSN;UID=scott/**************"},
      // Read both ways in doubt: an '@' that a '(' opening no group follows
      // is the password's; a user in quotes holding a '/' that no
      // separator follows.
      {u"scott/P@(hunter2", u"scott/**********"},
      {u"DSN=NO_SUCH_DSN;UID=scott/P@(hunter2", u"DSN=NO_SUCH_DSN;UID=scott/**********"},
      {u"DSN=NO_SUCH_DSN;\"sc/\"x/\"P@ss;hunter2\"", u"DSN=NO_SUCH_DSN;\"sc/****************\""},
      // A harmless key's value that starts with '/' is read for passwords
      // too: a service's last part, an Oracle quote (';' in it), a password
      // key after white space, '@(' in a user's password.
      {u"DSN=NO_SUCH_DSN;DBQ=//dbhost:1521/ORCL/hunter2", u"DSN=NO_SUCH_DSN;DBQ=//dbhost:1521/ORCL/*******"},
      {u"DSN=NO_SUCH_DSN;Database=/\"hunter2\"", u"DSN=NO_SUCH_DSN;Database=/*********"},
      {u"DSN=NO_SUCH_DSN;HOST=/tmp password=hunter2 dbname=towns",
       u"DSN=NO_SUCH_DSN;HOST=/tmp password=********************"},
      {u"DSN=NO_SUCH_DSN;Database=/\"hun;ter2\"@orcl;PORT=1", u"DSN=NO_SUCH_DSN;Database=/**********************"},
      {u"DSN=NO_SUCH_DSN;UID=scott/hun@(ter2@orcl", u"DSN=NO_SUCH_DSN;UID=scott/**************"},
      // The forms of a password in the middle of the text or in another value.
      {u"DSN=x;scott/hunter2@db", u"DSN=x;scott/*******@db"},
      {u"u=scott;p/hunter2@db", u"u=*****;p/*******@db"},
      {u"Extra={a}}b;PWD=hunter2}", u"Extra=******************"},
      {u"Extra='O''Brien password=hunter2'", u"Extra=***************************"},
      {u"SERVER={x} password=hunter2;DSN=NO_SUCH_DSN", u"SERVER={x} password=*******;DSN=NO_SUCH_DSN"},
      {u"host=h user=u password=hunter2)Zq9", u"host=h user=u password=***********"},
      {u"scott/hunter2@hunter2", u"scott/*******@*******"},
      // A password without '@' runs to the end of the text, ';', '/' and
      // digits included; one with '@' up to the last '@'.
      {u"scott:hunter2;DSN=x", u"scott:*************"},
      {u"x;/Qx7Vb9Kw;DSN=y", u"x;/**************"},
      {u"u;v;/Qx7Vb9Kw", u"u;v;/********"},
      {u"/Qx7Vb9Kw", u"/********"},
      {u"DSN=x;/Qx7Vb9Kw", u"DSN=x;/********"},
      {u"/Qx7Vb9Kw@db", u"/********@db"},
      {u"scott/pa;ss1Zq@db", u"scott/********@db"},
      {u"DSN=x;scott/Qx7V;b9Kw@db", u"DSN=x;scott/*********@db"},
      {u"oracle://scott:;Qx7Vb9Kw@h/db", u"oracle:*****************@h/**"},
      {u"(DESCRIPTION=(HOST=h))/scott/Qx7V/b9Kw", u"(DESCRIPTION=(HOST=h))/scott/*********"},
      {u"scott:123456", u"scott:******"},
      {u"DSN=x;scott:123456", u"DSN=x;scott:******"},
      {u"scott:123456;DSN=x", u"scott:************"},
      {u"dbhost:1521", u"dbhost:****"},
      // host:port/service cannot be told from user:password without "//".
      {u"dbhost:1521/ORCL", u"dbhost:*********"},
      {u"scott:1521/Qx7Vb9Kw", u"scott:*************"},
      {u"scott:1521/x={q9@db", u"scott:**********@db"},
      {u"scott/pa=ss123@dbhost:1521/orcl", u"scott/********@dbhost:1521/orcl"},
      {u"scott/pw;PWD=Qx7@Vb9Kw", u"scott/****************"},
      // A password in double quotes after '/' is one value to its closer.
      {u"scott/\"P@ssw0rd\"", u"scott/**********"},
      {u"scott/\"Pa@ss;x9Kw\"", u"scott/************"},
      {u"scott/\"P@ssw0rd\"@orcl", u"scott/**********@orcl"},
      {u"DSN=NO_SUCH_DSN;PWD=Pa=\"ss9x;DATABASE=db", u"DSN=NO_SUCH_DSN;PWD=********************"},
      // No secret: shown whole.
      {u"NO_SUCH_DSN", u"NO_SUCH_DSN"},
      {u"scott@db", u"scott@db"},
      {u"DSN=NO_SUCH_DSN;Database=/tmp/x.db", u"DSN=NO_SUCH_DSN;Database=/tmp/x.db"},
      {u"DSN=NO_SUCH_DSN;Database=/data/my towns (2).db;HOST=/tmp",
       u"DSN=NO_SUCH_DSN;Database=/data/my towns (2).db;HOST=/tmp"},
      {u"DSN=NO_SUCH_DSN;DBQ=/data/town's.db;SERVER=/srv", u"DSN=NO_SUCH_DSN;DBQ=/data/town's.db;SERVER=/srv"},
      {u"DSN=x;Database=/towns.db", u"DSN=x;Database=/towns.db"},
      {u"DSN=NO_SUCH_DSN;Driver={SQLite3};UID=scott", u"DSN=NO_SUCH_DSN;Driver={SQLite3};UID=scott"},
      {u"DSN=x;DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;SERVER=h:1521",
       u"DSN=x;DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;SERVER=h:1521"},
      {u"//dbhost:1521/ORCL", u"//dbhost:1521/ORCL"},
      {u"/tmp/names.db", u"/tmp/names.db"},
      {u"x;/tmp/d/names.db", u"x;/tmp/d/names.db"},
      {u"(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=ORCL)))",
       u"(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=ORCL)))"},
  };
  // The generated table: keys x quotings x positions, and the forms without
  // a key x positions; each with the planted secret "Zq9" ... "Secr3t".
  const std::u16string keys[] = {u"PWD", u" Password ", u"PASSWD", u"PASS", u"NEWPWD", u"OLDPWD", u"NEWPASSWORD",
                                 u"PWD2", u"APP_PWD", u"SSLPASSWORD", u"PW", u"TOKEN", u"AccessToken",
                                 u"RefreshToken", u"SessionToken", u"SECRET", u"ClientSecret", u"SecretAccessKey",
                                 u"KEY", u"ApiKey", u"PRIV_KEY_BASE64", u"Credentials", u"ENCRYPTIONKEY", u"Extra"};
  const std::u16string quoted[] = {u"Zq9Secr3t", u"Zq9)Secr3t", u"{Zq9}}Secr3t;x}", u"'Zq9''Secr3t;x'",
                                   u"\"Zq9\"\"Secr3t;x\"", u"{Zq9} Secr3t", u"'x' scott/Zq9Secr3t@db"};
  const std::u16string forms[] = {u"scott/Zq9Secr3t@db", u"scott/Zq9Secr3t", u"scott:Zq9Secr3t",
                                  u"scott:Zq9Secr3t@dbhost", u"(DESCRIPTION=(HOST=h))/scott/Zq9Secr3t",
                                  u"h:1521/s/Zq9Secr3t", u"//h:1521/s/Zq9Secr3t", u"scott/Zq9Secr3t@Zq9Secr3t",
                                  u"p/Zq9Secr3t@(DESCRIPTION=(HOST=h)(PORT=1521))"};
  // A part in each position: alone, first, middle, last, inside a shown
  // value (braces and quotes doubled), after a shown value's closer.
  auto positions = [](const std::u16string& part) {
    std::u16string braced, quotedPart;
    for (char16_t ch : part) {
      braced += ch == u'}' ? u"}}" : std::u16string(1, ch);
      quotedPart += ch == u'\'' ? u"''" : std::u16string(1, ch);
    }
    return std::vector<std::u16string>{part,
                                       part + u";DSN=NO_SUCH_DSN",
                                       u"DSN=NO_SUCH_DSN;" + part + u";UID=scott",
                                       u"DSN=NO_SUCH_DSN;" + part,
                                       u"DSN=NO_SUCH_DSN;SERVER={" + braced + u"}",
                                       u"DSN=NO_SUCH_DSN;Database='" + quotedPart + u"';UID=scott",
                                       u"SERVER={x} " + part + u";DSN=NO_SUCH_DSN"};
  };
  std::vector<std::u16string> generated;
  for (const std::u16string& key : keys)
    for (const std::u16string& value : quoted)
      for (const std::u16string& text : positions(key + u"=" + value)) generated.push_back(text);
  for (const std::u16string& form : forms)
    for (const std::u16string& text : positions(form)) generated.push_back(text);
  for (const std::u16string& text : generated) cases.push_back({text, u""});
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.given));
    svc = Svci();
    Lookup().W(KVZP_OPR_LDS_CONNECTION_STRING, c.given);
    EXPECT_NE(0, Init());
    const ErrorRecord* named = nullptr;
    std::vector<ErrorRecord> errors = ReadErrors(blk->Get());
    for (const ErrorRecord& e : errors)
      if (e.code == 6036) named = &e;
    ASSERT_NE(nullptr, named) << ::testing::PrintToString(Codes());
    const std::u16string source = named->Token(KVZP_TOKID_PARMVALUE);
    if (!c.shown.empty()) {
      EXPECT_EQ(c.shown, source) << Utf8(source);
    }
    // The harmless parts stay readable; a password without '@' hides what
    // follows it.
    const size_t dsn = c.given.find(u"DSN=NO_SUCH_DSN");
    const bool runsOn = c.given.find(u'@') == std::u16string::npos && c.given.find(u"SERVER={") == std::u16string::npos &&
                        c.given.find(u"Database='") == std::u16string::npos &&
                        c.given.find_first_of(u"/:") < dsn;
    if (dsn != std::u16string::npos && !runsOn) {
      EXPECT_NE(std::u16string::npos, source.find(u"DSN=NO_SUCH_DSN")) << Utf8(source);
    }
    EXPECT_EQ(c.given.size(), source.size());
    for (const ErrorRecord& e : errors)
      for (const auto& t : e.tokens)
        for (const char16_t* secret : {u"ter2", u"Zq9", u"Secr3t"})
          EXPECT_EQ(std::u16string::npos, t.second.find(secret)) << Utf8(t.second);
  }

  // Passwords without a key holding any character, and secrets from one to
  // thousands of characters, through the Oracle test client (which repeats
  // the connection text in ORA-12154, cut at the data source's 1,024-byte
  // buffer) and through unixODBC: no piece of three characters of a secret
  // shows in an error entry or a trace line, and the data source and the
  // table are named.
  struct Planted {
    std::u16string given, secret;
    bool dsnNamed;  // DSN=NO_SUCH_DSN still shows
  };
  std::vector<Planted> planted;
  // Keyless forms (the password at '%') x a special character at the start,
  // middle and end of the password x places in the text. An unquoted '@' in a password without
  // '@' after it cannot be told from '@db' and is left out.
  const std::u16string keyless[] = {u"scott/%@db",
                                  u"scott/%",
                                  u"scott:%@dbhost",
                                  u"scott:%",
                                  u"/%",
                                  u"/%@db",
                                  u"(DESCRIPTION=(HOST=h))/scott/%",
                                  u"oracle://scott:%@h/db",
                                  u"oracle://scott:%",
                                  u"h:1521/s/%",
                                  u"//h:1521/s/%",
                                  u"p/%@(DESCRIPTION=(HOST=h)(PORT=1521))"};
  const std::u16string specials[] = {u";", u",", u"=", u"@", u"/", u":", u"(", u")", u"{",
                                     u"}", u"\"", u"'", u" ", u"\t", u"\u00e9"};
  auto places = [](const std::u16string& part) {
    std::u16string braced, quotedPart;
    for (char16_t ch : part) {
      braced += ch == u'}' ? u"}}" : std::u16string(1, ch);
      quotedPart += ch == u'\'' ? u"''" : std::u16string(1, ch);
    }
    return std::vector<std::pair<std::u16string, bool>>{{part, false},
                                                        {part + u";DSN=NO_SUCH_DSN", false},
                                                        {u"DSN=NO_SUCH_DSN;" + part + u";UID=scott", true},
                                                        {u"DSN=NO_SUCH_DSN;" + part, true},
                                                        {u"x;" + part, false},
                                                        {u"DSN=NO_SUCH_DSN;SERVER={" + braced + u"}", true},
                                                        {u"DSN=NO_SUCH_DSN;Database='" + quotedPart + u"';UID=s", true}};
  };
  auto plant = [](const std::u16string& form, const std::u16string& secret) {
    std::u16string text = form;
    text.replace(text.find(u'%'), 1, secret);
    return text;
  };
  for (const std::u16string& form : keyless) {
    const bool withAt = form.find(u'@') != std::u16string::npos;
    for (const std::u16string& special : specials) {
      if (special == u"@" && !withAt) continue;
      for (const std::u16string& secret : {special + u"Qx7Vb9Kw", u"Qx7V" + special + u"b9Kw", u"Qx7Vb9Kw" + special})
        for (const auto& place : places(plant(form, secret))) planted.push_back({place.first, secret, place.second});
    }
    for (const auto& place : places(plant(form, u"123456"))) planted.push_back({place.first, u"123456", place.second});
    // Digits and '/' at every place (not a port and a service); openers
    // that never close before the '@'. Digits that no form or trace line
    // holds.
    for (const std::u16string secret :
         {u"4863/Qx7Vb9Kw", u"98765432/x", u"Qx7V4863/b9Kw", u"Qx7Vb9Kw4863/", u"4863/x={q9", u"4863/x=\"q9",
          u"4863/x='q9", u"4863/x=(q9", u"123/pa(ss", u"77/ab=(c", u"4863/Qx7V{b9Kw"})
      for (const auto& place : places(plant(form, secret))) planted.push_back({place.first, secret, place.second});
  }
  // A keyed value holding '@' after a keyless password: each secret on its
  // own (the Oracle test client repeats the text).
  for (const std::u16string form : {u"scott/%@db;PWD=Qx7@Vb9Kw", u"scott/%@db;x;PWD={Qx7@Vb9Kw}",
                                     u"scott:1521/%@db;PWD=Qx7@Vb9Kw"})
    for (const auto& place : places(plant(form, u"Zq9Tig3r"))) {
      planted.push_back({place.first, u"Zq9Tig3r", place.second});
      planted.push_back({place.first, u"Qx7@Vb9Kw", place.second});
    }
  // Openers after '=' in a keyless password (after '/' and ':'), then an
  // identifier, then a keyed secret in four quotings, a keyless part or a
  // /password: each secret on its own, each text in one of the places in
  // turn.
  size_t turn = 0;
  for (const std::u16string opener : {u"x='(", u"x=\"(", u"x={(", u"x='", u"x=\"", u"x={", u"(='", u"={("})
    for (const std::u16string user : {u"scott/", u"scott:"})
      for (const std::u16string ident : {u"@db", u"@dbhost:1521/orcl", u"@//h:1521/svc"})
        for (const std::u16string tail : {u";PWD=Sx4Jq7Zv", u";PWD=\"Sx4Jq7Zv\"", u";PWD='Sx4Jq7Zv'",
                                          u";PWD={Sx4Jq7Zv}", u";scott:Sx4Jq7Zv", u";/Sx4J/q7Zv"}) {
          const auto all = places(user + opener + ident + tail);
          const auto& place = all[turn++ % all.size()];
          planted.push_back({place.first, opener, place.second});
          planted.push_back({place.first, tail.find(u"/") != std::u16string::npos ? u"Sx4J/q7Zv" : u"Sx4Jq7Zv",
                             place.second});
        }
  // Oracle's quoted password after '/' holding each special character at
  // its start, middle or end, with and without an identifier: each text in
  // one of the places in turn. A keyed value holding '="', on its own too.
  for (const std::u16string form : {u"scott/\"%\"", u"scott/\"%\"@db", u"scott/\"%\"@//h:1521/svc", u"/\"%\"@db",
                                     u"(DESCRIPTION=(HOST=h))/scott/\"%\"", u"scott/\"%\";PWD=Sx4Jq7Zv"})
    for (const std::u16string special : {u"@", u";", u",", u"(", u")", u"=", u"/", u":", u"{", u"}", u"'", u" "})
      for (const std::u16string& secret : {special + u"Qx7Vb9Kw", u"Qx7V" + special + u"b9Kw", u"Qx7Vb9Kw" + special}) {
        const auto all = places(plant(form, secret));
        const auto& place = all[turn++ % all.size()];
        planted.push_back({place.first, secret, place.second});
      }
  for (const auto& place : places(u"PWD=Pa=\"ss9x;UID=u")) planted.push_back({place.first, u"Pa=\"ss9x", place.second});
  // The same after a user in quotes or braces, as a part of its own and in
  // a harmless key's value, where a ';' in the quotes cuts the value.
  for (const std::u16string form :
       {u"\"SCOTT\"/\"%\"@db", u"{SCOTT}/\"%\"", u"'SCOTT'/\"%\"@//h:1521/svc", u"UID=\"SCOTT\"/\"%\"@orcl",
        u"USER='SCOTT'/\"%\"", u"UID={SCOTT}/\"%\"@orcl;PORT=1", u"UID=\"SCOTT\"/%@orcl", u"UID={SCOTT}/%"})
    for (const std::u16string special : {u"@", u";", u",", u"(", u")", u"=", u"/", u":", u"{", u"}", u"'", u" "})
      for (const std::u16string& secret : {special + u"Qx7Vb9Kw", u"Qx7V" + special + u"b9Kw", u"Qx7Vb9Kw" + special}) {
        // Without quotes, a '@' or ';' in the password is the value's own.
        if (form.find(u"/%") != std::u16string::npos && (special == u"@" || special == u";")) continue;
        const auto all = places(plant(form, secret));
        const auto& place = all[turn++ % all.size()];
        planted.push_back({place.first, secret, place.second});
      }
  // A password in a harmless key's value that starts with '/', in every
  // place.
  for (const auto& form : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"DBQ=//dbhost:1521/ORCL/%", u"Tig3rQx9"},
           {u"Database=/\"%\"", u"Tig3rQx9"},
           {u"HOST=/tmp password=% dbname=towns", u"Tig3rQx9"},
           {u"Database=/\"%\"@orcl;PORT=1", u"Tig3;rQx9"},
           {u"UID=scott/%@orcl", u"Tig@(3rQx9"}})
    for (const auto& place : places(plant(form.first, form.second)))
      planted.push_back({place.first, form.second, place.second});
  // Secrets of 1 to 3,000 characters, keyed and not; one of 8 across the cut
  // of the Oracle client's repeat; letters of 2, 3 and 4 bytes in UTF-8.
  auto letters = [](size_t n, uint32_t seed) {
    static const char16_t kAlphabet[] = u"QqXxZzJj";
    std::u16string s;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      s.push_back(kAlphabet[(seed >> 16) % 8]);
    }
    return s;
  };
  for (size_t n : {1, 2, 3, 8, 64, 450, 3000}) {
    const std::u16string secret = letters(n, static_cast<uint32_t>(n));
    planted.push_back({u"DSN=NO_SUCH_DSN;UID=u;PWD=" + secret, secret, true});
    planted.push_back({u"DSN=NO_SUCH_DSN;scott/" + secret + u"@db", secret, true});
    planted.push_back({u"DSN=NO_SUCH_DSN;/" + secret, secret, true});
    planted.push_back({u"DSN=NO_SUCH_DSN;AccessToken={" + secret + u"}", secret, true});
  }
  planted.push_back({u"DSN=NO_SUCH_DSN" + std::u16string(420, u'a') + u";PWD=Qx7Vb9Kw", u"Qx7Vb9Kw", true});
  for (size_t cut = 436; cut <= 446; cut += 2)  // the password across the cut, at every place
    planted.push_back({u"DSN=" + std::u16string(cut - 9, u'a') + u";PWD=Qx7Vb9Kw", u"Qx7Vb9Kw", false});
  for (size_t cut = 436; cut <= 448; ++cut)
    for (const std::u16string user : {u"\"SCOTT\"", u"{SCOTT}"})
      planted.push_back({u"DSN=" + std::u16string(cut - 22, u'a') + u";UID=" + user + u"/\"Qx7V;b9Kw\"@orcl",
                         u"Qx7V;b9Kw", false});
  for (const std::u16string& letter : {std::u16string(u"\u00e9"), std::u16string(u"\u20ac"),
                                       std::u16string(u"\U0001F600")})
    for (size_t n : {300, 450}) {
      std::u16string secret;
      for (size_t i = 0; i < n; ++i) secret += i % 3 == 0 ? letter : letters(1, static_cast<uint32_t>(i));
      planted.push_back({u"DSN=NO_SUCH_DSN;PWD=" + secret, secret, true});
      planted.push_back({u"DSN=NO_SUCH_DSN;scott/" + secret, secret, true});
    }
  // A shown name of 3-byte letters makes the ORA text longer than 1,024
  // bytes of UTF-8: cut between letters, never lost.
  planted.push_back({u"DSN=" + std::u16string(480, u'\u20ac') + u";PWD=Qx7Vb9Kw", u"Qx7Vb9Kw", false});

  SecretPieces pieces;
  for (int32_t library : {KVZP_LDS_LIB_ORACLE, KVZP_LDS_LIB_RDQLUW}) {
    SCOPED_TRACE(library);
    TraceCapture trace;
    pieces.Clear();
    for (const Planted& c : planted) {
      SCOPED_TRACE(Utf8(c.given.substr(0, 200)));
      pieces.Add(c.secret, true);
      SecretPieces own;
      own.Add(c.secret);
      svc = Svci();
      Lookup().Int(KVZP_OPR_LDS_LIBRARY, library).W(KVZP_OPR_LDS_CONNECTION_STRING, c.given);
      EXPECT_NE(0, Init());
      const ErrorRecord* named = nullptr;
      std::vector<ErrorRecord> errors = ReadErrors(blk->Get());
      for (const ErrorRecord& e : errors) {
        if (e.code == 6036) named = &e;
        for (const auto& t : e.tokens) EXPECT_EQ("", own.In(Utf8(t.second))) << Utf8(t.second);
      }
      ASSERT_NE(nullptr, named) << ::testing::PrintToString(Codes());
      const std::u16string source = named->Token(KVZP_TOKID_PARMVALUE);
      EXPECT_EQ(u"LKP", named->Token(KVZP_TOKID_TABLENAME));
      EXPECT_EQ(c.given.size(), source.size());
      if (c.dsnNamed) {
        EXPECT_NE(std::u16string::npos, source.find(u"DSN=NO_SUCH_DSN")) << Utf8(source);
      }
      const std::string diagnostic = Utf8(named->Token(KVZP_TOKID_ERRMSG));
      if (library == KVZP_LDS_LIB_ORACLE) {
        // The client's repeat is there, hidden as the data source shows it.
        EXPECT_LE(diagnostic.size(), 1024u);
        EXPECT_EQ(0u, diagnostic.find("ORA-12154: ")) << diagnostic;
        const std::string start = Utf8(source.substr(0, 20));
        EXPECT_NE(std::string::npos, diagnostic.find(": " + start)) << diagnostic;
      }
      // Secrets of one and two characters: not repeated either.
      if (c.secret.size() < 3) {
        EXPECT_EQ(std::string::npos, diagnostic.find(Utf8(u"=" + c.secret))) << diagnostic;
        EXPECT_EQ(std::string::npos, diagnostic.find(Utf8(u"/" + c.secret))) << diagnostic;
      }
    }
    for (const TraceLine& l : trace.Lines()) {
      EXPECT_EQ("", pieces.In(l.tokens)) << l.raw.substr(0, 300);
      EXPECT_EQ("", pieces.In(l.text)) << l.raw.substr(0, 300);
    }
  }
}

// The password operand is starred wherever it stands in the connection
// text the entry names (a folder or a name that holds it), as in the data
// source's diagnostic; the rest of the text still names the data source.
TEST_F(LkpTest, ThePasswordIsStarredWhereverItStandsInTheNamedSource) {
  const struct {
    std::u16string given, password, shown;
  } cases[] = {
      {u"DSN=NO_SUCH_DSN;Database=/data/Tig3rPW/x.db", u"Tig3rPW", u"DSN=NO_SUCH_DSN;Database=/data/*******/x.db"},
      {u"/data/Tig3rPW-1/x.db", u"Tig3rPW", u"/data/*******-1/x.db"},
      {u"NO_SUCH_DSN_Tig3rPW", u"Tig3rPW", u"NO_SUCH_DSN_*******"},
      {u"DSN=NO_SUCH_DSN;UID=scott", u"Tig3rPW", u"DSN=NO_SUCH_DSN;UID=scott"},
  };
  for (int32_t library : {KVZP_LDS_LIB_ORACLE, KVZP_LDS_LIB_RDQLUW})
    for (const auto& c : cases) {
      SCOPED_TRACE(Utf8(c.given));
      svc = Svci();
      Lookup()
          .Int(KVZP_OPR_LDS_LIBRARY, library)
          .W(KVZP_OPR_LDS_CONNECTION_STRING, c.given)
          .W(KVZP_OPR_LDS_PASSWORD, c.password);
      EXPECT_NE(0, Init());
      const ErrorRecord* named = nullptr;
      std::vector<ErrorRecord> errors = ReadErrors(blk->Get());
      for (const ErrorRecord& e : errors) {
        if (e.code == 6036) named = &e;
        for (const auto& t : e.tokens) EXPECT_EQ(std::u16string::npos, t.second.find(u"Tig3r")) << Utf8(t.second);
      }
      ASSERT_NE(nullptr, named) << ::testing::PrintToString(Codes());
      EXPECT_EQ(c.shown, named->Token(KVZP_TOKID_PARMVALUE));
    }
}

// A table, schema or column name that a statement could not hold is
// refused at Init, by name, before the data source is reached.
TEST_F(LkpTest, NamesUnfitForAStatementAreRefusedAtInit) {
  struct Case {
    std::u16string table, schema, city;
  } cases[] = {{u"LKP; DROP TABLE LKP", u"", u"CITY"},
               {u"LKP", u"main--", u"CITY"},
               {u"LKP", u"", u"CITY/*x"},
               {u"LKP", u"", u"CI--TY"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.table + u" " + c.schema + u" " + c.city));
    svc = Svci();
    svc.Field(Column(u"NAME", KVZP_DT_CHAR, 10)).Field(Column(c.city, KVZP_DT_CHAR, 20));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, c.table).W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW());
    if (!c.schema.empty()) svc.W(KVZP_OPR_LDS_SCHEMA, c.schema);
    svc.W(KVZP_OPR_LKP_REPLACE, c.city);
    EXPECT_EQ(6037, Init());
    std::vector<ErrorRecord> errors = ReadErrors(blk->Get());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(6037, errors.back().code);
    std::u16string named = c.table != u"LKP" ? c.table : !c.schema.empty() ? c.schema : c.city;
    EXPECT_EQ(named, errors.back().Token(KVZP_TOKID_COLNAME));
  }
  EXPECT_EQ("5", db.Query("SELECT COUNT(*) FROM LKP"));
}

TEST_F(LkpTest, CacheBlockCounts) {
  struct Case {
    int32_t kb, blocks;
  } cases[] = {{0, 8}, {100, 25}, {6, 1}, {4, 1}};
  for (const Case& c : cases) {
    svc = Svci();
    Lookup().Int(KVZP_OPR_LKP_CACHESIZE, c.kb);
    ASSERT_EQ(0, Init()) << c.kb;
    EXPECT_EQ(c.blocks, Control()->pRowCache->iMemoryBlocks) << c.kb;
    EXPECT_EQ(0, Terminate());
  }
}

TEST_F(LkpTest, CachePathFromOperandEnvironmentOrTemp) {
  TempDir dir;
  char expectedName[64];
  // The six X take a random part when the spill file is made.
  snprintf(expectedName, sizeof expectedName, "KVZP.P%08X.T10000001.XXXXXX.lkp", static_cast<unsigned>(getpid()));
  {
    Lookup().W(KVZP_OPR_LKP_CACHE_TEMP_PATH, U16(dir.Path() + "/é/"));
    ASSERT_EQ(0, Init());
    EXPECT_EQ(dir.Path() + "/é/" + expectedName, Control()->pCachePath);  // no second separator
    EXPECT_EQ(0, Terminate());
  }
  {
    ScopedEnv env("KVZPCACHEL", dir.Path().c_str());
    svc = Svci();
    Lookup();
    ASSERT_EQ(0, Init());
    EXPECT_EQ(dir.Path() + "/" + expectedName, Control()->pCachePath);
    EXPECT_EQ(0, Terminate());
  }
}

TEST_F(LkpTest, HashLookupReadsTheRangeOfTheSequenceColumn) {
  Lookup().Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_HASH).W(KVZP_OPR_LKP_HASHFLD, u"SEQ");
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  LookupControlBlock* c = Control();
  EXPECT_EQ(5, c->iHashRange);
  EXPECT_EQ(KVZP_FLAG_LOOKUP_HASH | KVZP_FLAG_LOOKUP_CACHE, c->iFlags);
  EXPECT_EQ(KVZP_DT_VARCHAR_SZ, c->hashField.pColumn->dataType);  // read and keyed as its text
  EXPECT_GE(c->pRowCache->pKeyTree->iKeyBytes, c->hashField.iBufferBytes + 2);
  EXPECT_EQ(22, c->pSearchFields->iBufferBytes);  // 2 x CHAR(10) + 2
  EXPECT_EQ(0, Terminate());

  ASSERT_TRUE(db.Exec("DELETE FROM LKP")) << db.LastError();
  svc = Svci();
  Lookup().Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_HASH).W(KVZP_OPR_LKP_HASHFLD, u"SEQ");
  EXPECT_EQ(5932, Init());  // max(SEQ) of an empty table
}

TEST_F(LkpTest, GetInfoAnswersFieldIndexesAndDescriptions) {
  Lookup(u"AGE,CITY");
  ASSERT_EQ(0, Init());
  int32_t size = 0;
  EXPECT_EQ(0, LkpGetInfo(blk->Get(), KVZP_INFO_DEST_FIELDS, nullptr, &size));
  EXPECT_EQ(4, size);
  int16_t idx[3] = {};
  size = 2;
  EXPECT_EQ(64, LkpGetInfo(blk->Get(), KVZP_INFO_DEST_FIELDS, idx, &size));
  size = 6;
  EXPECT_EQ(0, LkpGetInfo(blk->Get(), KVZP_INFO_DEST_FIELDS, idx, &size));
  EXPECT_EQ(4, size);
  EXPECT_EQ(2, idx[0]);
  EXPECT_EQ(1, idx[1]);
  size = 6;
  EXPECT_EQ(0, LkpGetInfo(blk->Get(), KVZP_INFO_SOURCE_FIELDS, idx, &size));
  EXPECT_EQ(2, size);
  EXPECT_EQ(0, idx[0]);

  EXPECT_EQ(0, LkpGetInfo(blk->Get(), KVZP_INFO_DEST_FIELD_DESC, nullptr, &size));
  ASSERT_EQ(80, size);
  uint8_t desc[80] = {};
  size = 79;
  EXPECT_EQ(64, LkpGetInfo(blk->Get(), KVZP_INFO_DEST_FIELD_DESC, desc, &size));
  size = 80;
  ASSERT_EQ(0, LkpGetInfo(blk->Get(), KVZP_INFO_DEST_FIELD_DESC, desc, &size));
  int16_t type;
  int32_t index, bytes, nameBytes;
  const char16_t* name;
  memcpy(&type, desc + 2, 2);
  memcpy(&index, desc + 8, 4);
  memcpy(&bytes, desc + 12, 4);
  memcpy(&nameBytes, desc + 28, 4);
  memcpy(&name, desc + 32, 8);
  EXPECT_EQ(KVZP_DT_INTEGER, type);
  EXPECT_EQ(2, index);
  EXPECT_EQ(4, bytes);  // the storage size of INTEGER
  EXPECT_EQ(6, nameBytes);
  EXPECT_EQ(u"AGE", std::u16string(name));
  memcpy(&bytes, desc + 40 + 12, 4);
  EXPECT_EQ(20, bytes);  // CHAR(20)

  size = 8;
  EXPECT_EQ(63, LkpGetInfo(blk->Get(), KVZP_INFO_DEST_DATATYPE, desc, &size));
  std::vector<ErrorRecord> errors = ReadErrors(blk->Get());
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(63, errors[0].code);
  EXPECT_EQ(u"3587", errors[0].Token(KVZP_TOKID_INFO_REQUEST));
  EXPECT_EQ(0, Terminate());
  EXPECT_EQ(5911, LkpGetInfo(blk->Get(), KVZP_INFO_DEST_FIELDS, nullptr, &size));
  EXPECT_EQ(5911, Terminate());
}

// A user-written library gets the X forms; one that lacks any entry point
// fails Init and is unloaded again.
TEST_F(LkpTest, UserLibraryEntryPoints) {
  const char* names[] = {"ENVINIT", "CONNECT", "DISCONNECT", "GETCOLINFO", "GETDATA", "CLOSEFETCH", "GETINFO", "ENVTERM"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    std::string path = std::string(KVZP_LKP_FAKE_DIR) + "/FakeLds_" + n + ".so";
    svc = Svci();
    Lookup().W(KVZP_OPR_LDS_LIBRARY, U16(path));
    EXPECT_EQ(KVZP_OS_RC_PROC_NOT_FOUND, Init());
    EXPECT_EQ(nullptr, dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD));
    std::vector<ErrorRecord> errors = ReadErrors(blk->Get());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(std::u16string::npos, errors.back().Token(KVZP_TOKID_PROC_NAME).find(u"KVZPLDS"));
  }
  std::string path = std::string(KVZP_LKP_FAKE_DIR) + "/FakeLds_full.so";
  svc = Svci();
  Lookup(u"CITY,NAME").W(KVZP_OPR_LDS_LIBRARY, U16(path)).Int(KVZP_OPR_SOURCE_COLINDEX, 2);  // searched by AGE
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, lib);
  auto eyes = reinterpret_cast<const char* (*)()>(dlsym(lib, "FakeLdsEyes"));
  EXPECT_EQ("BLKXOPRXLFLX", std::string(eyes(), 12));
  LookupControlBlock* c = Control();
  EXPECT_EQ(1, c->bUserLibrary);
  EXPECT_EQ(KVZP_DT_VARCHAR_SZ, c->pReplaceFields->pColumn->dataType);  // copied back from the LFLX
  EXPECT_EQ(41, c->pReplaceFields->iBufferBytes);  // ten characters of up to 4 bytes and the terminator
  EXPECT_EQ(c->pReplaceFields->pValue, c->pReplaceFieldsX->pValue);
  dlclose(lib);
  EXPECT_EQ(0, Terminate());
  EXPECT_EQ(nullptr, dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

}  // namespace
}  // namespace kvzp_test
