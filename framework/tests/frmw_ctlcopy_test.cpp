/*
 * Checks the control-block copy helpers. FillOperandI and FillFieldI turn caller operand and field
 * definitions into internal OPRI and FLDI records that hold their own heap copies of the texts.
 * CopyFieldI deep-copies a FLDI, and FillProviderDetails writes a PRVI's name and description into
 * caller buffers in wide or multibyte form. The X-form functions build BLKX, SVCX, FLDX and OPRX
 * records from the internal ones. Small helpers build records with valid headers, and the cases
 * free the copied texts with free(), so a LeakSanitizer run also checks who owns what.
 */
#include "kvzp_ctlcopy.h"
#include "kvzp_dataconv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A null pointer is shown as "(null)" so a missing text fails the comparison instead of building a
// u16string from null.
std::u16string Wide(const KVZP_WCHAR* p) { return p != nullptr ? std::u16string(p) : std::u16string(u"(null)"); }

// Only the header, id and kind are set; the rest stays zero so each case sets just what it checks.
DP_INIT_OP_DEF Operand(uint16_t id, int32_t kind) {
  DP_INIT_OP_DEF op{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRA);
  op.operandId = id;
  op.valueKind = kind;
  return op;
}

// A fresh record before every call, so no text pointer from an earlier call is left behind.
OPRI NewOpri() {
  OPRI o{};
  KvzpSetHeader(&o.hdr, KVZP_EYE_OPRI);
  return o;
}

// The texts the fill functions copy belong to the caller, who releases them with free; null
// pointers are fine here.
void FreeOpriTexts(OPRI* o) {
  free(o->pWC);
  free(o->pMC);
}

void FreeFldiNames(FLDI* f) {
  free(f->pWCName);
  free(f->pMCName);
}

// ---- Operands ----

TEST(FillOperandI, KindsNoneIntegerAndOpaque) {
  // Kind 0 carries no value: the raw bits 0x1234 must reach neither iValue nor pOpaque.
  DP_INIT_OP_DEF none = Operand(KVZP_OPR_KEEP_LIBRARIES, 0);
  none.value.raw = 0x1234;
  OPRI o = NewOpri();
  ASSERT_EQ(0, FillOperandI(&none, &o, 0, 0));
  EXPECT_EQ(KVZP_OPR_KEEP_LIBRARIES, o.operandId);
  EXPECT_EQ(0, o.valueKind);
  EXPECT_EQ(0, o.iValue);
  EXPECT_EQ(nullptr, o.pOpaque);

  DP_INIT_OP_DEF integer = Operand(KVZP_OPR_FLAGS, 1);
  // Kind 1 takes only the low 32 bits as a signed integer: 0xFFFFFFF6 is -10, and the set high
  // half is ignored.
  integer.value.raw = 0xFFFFFFFF00000000ull | 0xFFFFFFF6u;  // low 32 bits: -10
  o = NewOpri();
  ASSERT_EQ(0, FillOperandI(&integer, &o, 0, 0));
  EXPECT_EQ(1, o.valueKind);
  EXPECT_EQ(-10, o.iValue);

  int opaqueTarget = 0;
  // Kinds 7, -1 and 4 all pass the pointer through unchanged and make no text.
  for (int32_t kind : {7, -1, 4}) {
    DP_INIT_OP_DEF opaque = Operand(KVZP_OPR_LKP_USER_DATA, kind);
    opaque.value.pOpaque = &opaqueTarget;
    o = NewOpri();
    ASSERT_EQ(0, FillOperandI(&opaque, &o, 0, 0));
    EXPECT_EQ(kind, o.valueKind);
    EXPECT_EQ(&opaqueTarget, o.pOpaque);
    EXPECT_EQ(nullptr, o.pWC);
  }
}

TEST(FillOperandI, WideTextIsCopiedAndTerminated) {
  const char16_t value[] = u"seedXYZ";  // only the first 4 units are the value
  DPPRM_VAL_WC_SS desc{const_cast<KVZP_WCHAR*>(value)};
  DP_INIT_OP_DEF op = Operand(KVZP_OPR_COL_SEED_LITERAL, 2);
  // 8 bytes are 4 UTF-16 units; the copy adds a 2-byte terminator, so wcBytes becomes 10.
  op.valueBytes = 8;
  op.value.pWC = &desc;
  OPRI o = NewOpri();
  ASSERT_EQ(0, FillOperandI(&op, &o, 0, 0));
  // A different pointer: the record holds its own heap copy, not the caller's text.
  EXPECT_NE(value, o.pWC);
  EXPECT_EQ(u"seed", Wide(o.pWC));
  EXPECT_EQ(10, o.wcBytes);
  EXPECT_EQ(0, o.mbBytes);
  FreeOpriTexts(&o);
}

TEST(FillOperandI, WideTextWithAnOddByteCountEndsInAWholeUnit) {
  const char16_t value[] = u"abXY";
  DPPRM_VAL_WC_SS desc{const_cast<KVZP_WCHAR*>(value)};
  DP_INIT_OP_DEF op = Operand(KVZP_OPR_COL_SEED_LITERAL, 2);
  // An odd count of 3 bytes: the copy must be 6 bytes long, and its last unit, index 2, must be
  // zero, so half a unit never leaves it unterminated.
  op.valueBytes = 3;
  op.value.pWC = &desc;
  OPRI o = NewOpri();
  ASSERT_EQ(0, FillOperandI(&op, &o, 0, 0));
  ASSERT_EQ(6, o.wcBytes);
  EXPECT_EQ(u'a', o.pWC[0]);
  EXPECT_EQ(0, o.pWC[2]);  // the terminator lies inside the buffer
  FreeOpriTexts(&o);
}

TEST(FillOperandI, EmptyOrAbsentTextsGiveNoText) {
  DPPRM_VAL_WC_SS wnull{nullptr};
  DPPRM_VAL_WC_SS wtext{const_cast<KVZP_WCHAR*>(u"abc")};
  char mbChars[] = "abc";
  DP_MC_SS mnull{0, 0, nullptr};
  DP_MC_SS mtext{0, 0, mbChars};
  struct Case {
    int32_t kind;
    int32_t bytes;
    void* desc;
  } cases[] = {{2, 0, &wtext}, {2, 6, &wnull}, {2, 6, nullptr}, {3, 0, &mtext}, {3, 3, &mnull}, {3, 3, nullptr}};
  for (const Case& c : cases) {
    DP_INIT_OP_DEF op = Operand(KVZP_OPR_COL_SEED_LITERAL, c.kind);
    op.valueBytes = c.bytes;
    op.value.pOpaque = c.desc;
    OPRI o = NewOpri();
    ASSERT_EQ(0, FillOperandI(&op, &o, 0, 0)) << "kind " << c.kind << " bytes " << c.bytes;
    EXPECT_EQ(nullptr, o.pWC);
    EXPECT_EQ(nullptr, o.pMC);
    EXPECT_EQ(0, o.wcBytes);
    EXPECT_EQ(0, o.mbBytes);
  }
}

TEST(FillOperandI, NegativeByteCountIsRefused) {
  DPPRM_VAL_WC_SS wtext{const_cast<KVZP_WCHAR*>(u"abc")};
  char mbChars[] = "abc";
  DP_MC_SS mtext{0, 0, mbChars};
  for (int32_t kind : {2, 3}) {
    // Any negative count, INT32_MIN included, returns 82 for either text kind and attaches no
    // text.
    for (int32_t bytes : {-2, -1, INT32_MIN}) {
      DP_INIT_OP_DEF op = Operand(KVZP_OPR_COL_SEED_LITERAL, kind);
      op.valueBytes = bytes;
      op.value.pOpaque = kind == 2 ? static_cast<void*>(&wtext) : static_cast<void*>(&mtext);
      OPRI o = NewOpri();
      EXPECT_EQ(82, FillOperandI(&op, &o, 0, 0)) << "kind " << kind << " bytes " << bytes;
      EXPECT_EQ(nullptr, o.pWC);
      EXPECT_EQ(nullptr, o.pMC);
    }
  }
}

TEST(FillOperandI, NullRecords) {
  DP_INIT_OP_DEF op = Operand(1, 0);
  OPRI o = NewOpri();
  // A null definition or a null record returns -1.
  EXPECT_EQ(-1, FillOperandI(nullptr, &o, 0, 0));
  EXPECT_EQ(-1, FillOperandI(&op, nullptr, 0, 0));
}

// ---- Field definitions ----

DP_FIELD_DEF Field(int16_t type, int32_t nameBytes, uint8_t encoding, void* name) {
  // Fixed, distinct attributes (length 20, precision 5, scale 2, code page 1208, 'C') so each can
  // be checked as copied.
  DP_FIELD_DEF f{};
  KvzpSetHeader(&f.hdr, KVZP_EYE_FLDA);
  f.dataType = type;
  f.length = 20;
  f.precision = 5;
  f.scale = 2;
  f.codePage = 1208;
  f.dbmsType = 'C';
  f.nameBytes = nameBytes;
  f.nameEncoding = encoding;
  f.pName = name;
  return f;
}

TEST(FillFieldI, AttributesAndWideName) {
  DPFD_WC_SS name{const_cast<KVZP_WCHAR*>(u"CUSTOMER_NAME")};
  DP_FIELD_DEF f = Field(KVZP_DT_VARCHAR, 16, 'W', &name);  // 8 of the 13 units
  FLDI i{};
  ASSERT_EQ(0, FillFieldI(&f, &i, 0, 0));
  EXPECT_EQ(KVZP_DT_VARCHAR, i.dataType);
  EXPECT_EQ(20, i.length);
  EXPECT_EQ(5, i.precision);
  EXPECT_EQ(2, i.scale);
  EXPECT_EQ(1208u, i.codePage);
  EXPECT_EQ('C', i.dbmsType);
  EXPECT_EQ(u"CUSTOMER", Wide(i.pWCName));
  // 16 name bytes give "CUSTOMER"; the added 2-byte terminator makes wcNameBytes 18.
  EXPECT_EQ(18, i.wcNameBytes);
  EXPECT_EQ(nullptr, i.pMCName);
  EXPECT_EQ(nullptr, i.pConvertBlock);
  FreeFldiNames(&i);
}

TEST(FillFieldI, NameEdgeCases) {
  DPFD_WC_SS wname{const_cast<KVZP_WCHAR*>(u"N")};
  DPFD_WC_SS wnull{nullptr};
  char mbChars[] = "N";
  DPFD_MC_SS mname{0, 0, mbChars};
  DPFD_MC_SS mnull{0, 0, nullptr};
  // A wide name with 0 bytes still gives an empty, terminated name of 2 bytes, while a multibyte
  // name with 0 bytes returns 83 like a negative count; a null text or no descriptor gives no name
  // and returns 0.
  const struct Case {
    const char* what;
    int32_t bytes;
    uint8_t encoding;
    void* name;
    int rc;
    int32_t wcBytes;  // -1: no name
  } cases[] = {
      {"wide, 0 bytes: empty name", 0, 'W', &wname, 0, 2},
      {"wide, negative bytes", -2, 'W', &wname, 83, -1},
      {"wide, null text", 2, 'W', &wnull, 0, -1},
      {"wide, no descriptor", 2, 'W', nullptr, 0, -1},
      {"multibyte, 0 bytes", 0, 'M', &mname, 83, -1},
      {"multibyte, negative bytes", -1, 'M', &mname, 83, -1},
      {"multibyte, null text", 1, 'M', &mnull, 0, -1},
      {"multibyte, no descriptor", 1, 'M', nullptr, 0, -1},
  };
  // In none of these cases is a multibyte name kept, even when a wide one is made.
  for (const Case& c : cases) {
    DP_FIELD_DEF f = Field(KVZP_DT_CHAR, c.bytes, c.encoding, c.name);
    FLDI i{};
    EXPECT_EQ(c.rc, FillFieldI(&f, &i, 0, 0)) << c.what;
    if (c.wcBytes < 0) {
      EXPECT_EQ(nullptr, i.pWCName) << c.what;
      EXPECT_EQ(0, i.wcNameBytes) << c.what;
    } else {
      EXPECT_EQ(u"", Wide(i.pWCName)) << c.what;
      EXPECT_EQ(c.wcBytes, i.wcNameBytes) << c.what;
    }
    EXPECT_EQ(nullptr, i.pMCName) << c.what;
    FreeFldiNames(&i);
  }
  // Null definition and record: -1.
  EXPECT_EQ(-1, FillFieldI(nullptr, nullptr, 0, 0));
}

// Multibyte texts are converted in the descriptor's code page, or in the
// enclosing record's default when it carries 0x80000000.
struct MultibyteCase {
  const char* what;
  int32_t descCodePage;
  // A default of 0 reads the bytes as UTF-8, as the first case shows; 819 turns each byte into one
  // character.
  int32_t defaultCodePage;
  const char16_t* expected;
};

class Multibyte : public ::testing::Test {
 protected:
  // Data conversion is started once before any case converts and stopped after the last.
  static void SetUpTestSuite() { ASSERT_EQ(0, KVZPInitDataConversion()); }
  static void TearDownTestSuite() { EXPECT_EQ(0, KVZPTermDataConversion()); }
  // "café" in UTF-8; read as ISO-8859-1 the two bytes of é are two characters.
  char text_[6] = "caf\xC3\xA9";
  // The last case shows that an own code page of 0 is not the default marker: it decodes as UTF-8
  // even over a Latin-1 default.
  const MultibyteCase cases_[4] = {
      {"default marker, UTF-8 default", KVZP_CODEPAGE_DEFAULT, 0, u"caf\u00e9"},
      {"default marker, Latin-1 default", KVZP_CODEPAGE_DEFAULT, 819, u"caf\u00c3\u00a9"},
      {"own 1208 over a Latin-1 default", 1208, 819, u"caf\u00e9"},
      {"own 0 over a Latin-1 default", 0, 819, u"caf\u00e9"},
  };
};

TEST_F(Multibyte, OperandValues) {
  for (const MultibyteCase& c : cases_) {
    DP_MC_SS mc{'*', c.descCodePage, text_};
    DP_INIT_OP_DEF op = Operand(KVZP_OPR_COL_SEED_LITERAL, 3);
    // 5 bytes cover "caf" and the two bytes of é; the multibyte copy gains a terminator, so
    // mbBytes is 6.
    op.valueBytes = 5;
    op.value.pMC = &mc;
    OPRI o = NewOpri();
    EXPECT_EQ(0, FillOperandI(&op, &o, c.defaultCodePage, 'C')) << c.what;
    EXPECT_EQ(std::u16string(c.expected), Wide(o.pWC)) << c.what;
    // wcBytes counts the converted units plus the terminator: "café" gives (4 + 1) * 2 = 10, the
    // Latin-1 reading (5 + 1) * 2 = 12.
    EXPECT_EQ(static_cast<int32_t>(std::char_traits<char16_t>::length(c.expected) + 1) * 2, o.wcBytes) << c.what;
    EXPECT_STREQ(text_, o.pMC) << c.what;
    EXPECT_NE(text_, o.pMC);
    EXPECT_EQ(6, o.mbBytes) << c.what;
    FreeOpriTexts(&o);
  }
}

TEST_F(Multibyte, ColumnNames) {
  for (const MultibyteCase& c : cases_) {
    DPFD_MC_SS mc{'*', c.descCodePage, text_};
    // The same bytes as a column name, 5 bytes with encoding 'M', must convert the same way.
    DP_FIELD_DEF f = Field(KVZP_DT_VARCHAR, 5, 'M', &mc);
    FLDI i{};
    EXPECT_EQ(0, FillFieldI(&f, &i, c.defaultCodePage, 'C')) << c.what;
    EXPECT_EQ(std::u16string(c.expected), Wide(i.pWCName)) << c.what;
    EXPECT_EQ(static_cast<int32_t>(std::char_traits<char16_t>::length(c.expected) + 1) * 2, i.wcNameBytes) << c.what;
    EXPECT_STREQ(text_, i.pMCName) << c.what;
    EXPECT_EQ(6, i.mcNameBytes) << c.what;
    FreeFldiNames(&i);
  }
}

TEST_F(Multibyte, AConversionFailureIsPassedOnAndTheTextsStayAttached) {
  char broken[] = "ab\xC3";  // ends inside a UTF-8 sequence
  DP_MC_SS mc{0, 0, broken};
  DP_INIT_OP_DEF op = Operand(KVZP_OPR_COL_SEED_LITERAL, 3);
  op.valueBytes = 3;
  op.value.pMC = &mc;
  OPRI o = NewOpri();
  // The conversion error 1609 is returned as is, yet both texts are already attached, so the
  // caller frees them even after a failure.
  EXPECT_EQ(1609, FillOperandI(&op, &o, 0, 0));
  EXPECT_NE(nullptr, o.pMC);
  EXPECT_NE(nullptr, o.pWC);
  FreeOpriTexts(&o);  // the owner frees both (LeakSanitizer)
}

TEST(CopyFieldI, DeepCopyWithOwnNames) {
  FLDI src{};
  KvzpSetHeader(&src.hdr, KVZP_EYE_FLDI);
  FLDI other{};
  ConvertBlock cb{};
  src.pNext = &other;
  src.dataType = KVZP_DT_WCHAR;
  src.length = 10;
  src.pConvertBlock = &cb;
  // Both counts include the terminator: 4 wide units are 8 bytes, "abc" plus its nul is 4 bytes.
  src.pWCName = static_cast<KVZP_WCHAR*>(calloc(4, 2));
  memcpy(src.pWCName, u"abc", 6);
  src.wcNameBytes = 8;
  src.pMCName = static_cast<char*>(calloc(4, 1));
  memcpy(src.pMCName, "abc", 3);
  src.mcNameBytes = 4;

  FLDI dst{};
  // Attributes and the convert-block pointer are copied as they are, the names get fresh copies,
  // and pNext is cleared so the copy joins no chain.
  ASSERT_EQ(0, CopyFieldI(&dst, &src));
  EXPECT_EQ(nullptr, dst.pNext);
  EXPECT_EQ(KVZP_DT_WCHAR, dst.dataType);
  EXPECT_EQ(10, dst.length);
  EXPECT_EQ(&cb, dst.pConvertBlock);
  // The eye catcher is written into the zeroed destination.
  EXPECT_EQ(0, memcmp(dst.hdr.eyeCatcher, "FLDI", 4));
  ASSERT_NE(src.pWCName, dst.pWCName);
  ASSERT_NE(src.pMCName, dst.pMCName);
  EXPECT_EQ(u"abc", Wide(dst.pWCName));
  EXPECT_STREQ("abc", dst.pMCName);
  EXPECT_EQ(8, dst.wcNameBytes);
  EXPECT_EQ(4, dst.mcNameBytes);
  FreeFldiNames(&src);
  EXPECT_EQ(u"abc", Wide(dst.pWCName));  // still readable: its own copy
  FreeFldiNames(&dst);

  // Names with no bytes are not copied.
  FLDI nameless{};
  // A pointer with 0 bytes gives no name, so the literal behind it is never copied.
  nameless.pWCName = const_cast<KVZP_WCHAR*>(u"x");
  nameless.wcNameBytes = 0;
  ASSERT_EQ(0, CopyFieldI(&dst, &nameless));
  EXPECT_EQ(nullptr, dst.pWCName);

  // A null destination or source returns -1.
  EXPECT_EQ(-1, CopyFieldI(nullptr, &src));
  EXPECT_EQ(-1, CopyFieldI(&dst, nullptr));
}

// ---- Provider details ----

struct ProviderEntry {
  char16_t name[8];
  char16_t desc[16];
  DP_PROVIDER_INFO_BUFFERS buffers{name, desc};
  DP_PROVIDER_INFO_DEF entry{};
  ProviderEntry(int32_t nameBytes, int32_t descBytes) {
    // Every unit reads 0x7F7F until written, which shows exactly which units were touched.
    memset(name, 0x7F, sizeof name);
    memset(desc, 0x7F, sizeof desc);
    // The byte spans may be smaller than the arrays, to check that nothing lands beyond a span.
    entry.nameBufBytes = nameBytes;
    entry.descBufBytes = descBytes;
    entry.pBuffers = &buffers;
  }
};

struct Details {
  char16_t name[KVZP_PRVI_NAME_BYTES / 2] = {};
  char16_t desc[KVZP_PRVI_DESC_BYTES / 2] = {};
  PRVI prvi{};
  // The texts start in zeroed full-size buffers, so they end terminated as a provider would leave
  // them.
  Details(const char16_t* n, const char16_t* d) {
    std::char_traits<char16_t>::copy(name, n, std::char_traits<char16_t>::length(n));
    std::char_traits<char16_t>::copy(desc, d, std::char_traits<char16_t>::length(d));
    KvzpSetHeader(&prvi.hdr, KVZP_EYE_PRVI);
    // Alternating 0 and 1 shows any attribute copied into the wrong slot.
    prvi.attr1 = 0;
    prvi.attr2 = 1;
    prvi.attr3 = 0;
    prvi.attr4 = 1;
    prvi.nameBufBytes = KVZP_PRVI_NAME_BYTES;
    prvi.descBufBytes = KVZP_PRVI_DESC_BYTES;
    prvi.pName = name;
    prvi.pDescription = desc;
  }
};

TEST(FillProviderDetails, WideCopiesArePaddedAndTerminated) {
  Details d(u"HASH", u"Hash provider");
  ProviderEntry e(16, 32);  // 8 and 16 units
  ASSERT_EQ(0, FillProviderDetails(&e.entry, &d.prvi, 0, 0, 'W'));
  EXPECT_EQ(0, e.entry.attr1);
  EXPECT_EQ(1, e.entry.attr2);
  EXPECT_EQ(0, e.entry.attr3);
  EXPECT_EQ(1, e.entry.attr4);
  EXPECT_EQ(u"HASH", std::u16string(e.name));
  // Every unit after "HASH" up to the end of the 8-unit span is zeroed, not left at 0x7F7F.
  for (int i = 4; i < 8; ++i) EXPECT_EQ(0, e.name[i]) << i;
  EXPECT_EQ(u"Hash provider", std::u16string(e.desc));
  for (int i = 13; i < 16; ++i) EXPECT_EQ(0, e.desc[i]) << i;
}

TEST(FillProviderDetails, ANameThatFillsTheSpanIsTerminated) {
  Details d(u"ABCDEFGH", u"0123456789ABCDEFGHIJ");
  ProviderEntry e(16, 32);
  ASSERT_EQ(0, FillProviderDetails(&e.entry, &d.prvi, 0, 0, 'W'));
  // An 8-unit name in an 8-unit span loses its last unit to the terminator; the 20-unit
  // description keeps 15 of its 16 units.
  EXPECT_EQ(u"ABCDEFG", std::u16string(e.name));
  EXPECT_EQ(u"0123456789ABCDE", std::u16string(e.desc));

  // A span smaller than the buffer: nothing is written beyond it.
  ProviderEntry small(6, 0);
  // 6 bytes are 3 units, two characters and the terminator; unit 3 stays 0x7F7F and the 0-byte
  // description span leaves desc untouched.
  ASSERT_EQ(0, FillProviderDetails(&small.entry, &d.prvi, 0, 0, 'W'));
  EXPECT_EQ(u"AB", std::u16string(small.name));
  EXPECT_EQ(0x7F7F, small.name[3]);
  EXPECT_EQ(0x7F7F, small.desc[0]);
}

TEST(FillProviderDetails, AnUnterminatedProviderTextIsReadWithinItsBuffer) {
  Details d(u"", u"");
  for (auto& c : d.name) c = u'N';  // the provider left no terminator
  // nameBufBytes of 8 bounds the read to 4 units, so "NNNN" comes out though no terminator exists.
  d.prvi.nameBufBytes = 8;
  ProviderEntry e(16, 32);
  ASSERT_EQ(0, FillProviderDetails(&e.entry, &d.prvi, 0, 0, 'W'));
  EXPECT_EQ(u"NNNN", std::u16string(e.name));
}

TEST(FillProviderDetails, MultibyteForm) {
  // In the 'M' form the wide texts are converted; with code page 0, é becomes the UTF-8 bytes C3
  // A9.
  Details d(u"Caf\u00e9", u"Hash provider");
  char name[16];
  char desc[32];
  memset(name, 0x7F, sizeof name);
  memset(desc, 0x7F, sizeof desc);
  DP_PROVIDER_INFO_BUFFERS buffers{name, desc};
  DP_PROVIDER_INFO_DEF entry{};
  entry.nameBufBytes = sizeof name;
  entry.descBufBytes = sizeof desc;
  entry.pBuffers = &buffers;
  ASSERT_EQ(0, FillProviderDetails(&entry, &d.prvi, 0, 0, 'M'));
  EXPECT_STREQ("Caf\xC3\xA9", name);
  EXPECT_STREQ("Hash provider", desc);
  EXPECT_EQ(1, entry.attr2);

  // A text that needs the whole buffer leaves no room for its terminator.
  Details exact(u"ABCDEFG", u"");
  // An 8-byte span: 7 bytes of "ABCDEFG" plus the terminator fit exactly.
  entry.nameBufBytes = 8;
  ASSERT_EQ(0, FillProviderDetails(&entry, &exact.prvi, 0, 0, 'M'));
  EXPECT_STREQ("ABCDEFG", name);
  Details full(u"ABCDEFGH", u"");
  memset(name, 0x7F, sizeof name);
  // "ABCDEFGH" needs 9 bytes: a nonzero return, yet name[7] holds the terminator and name[8] is
  // untouched.
  EXPECT_NE(0, FillProviderDetails(&entry, &full.prvi, 0, 0, 'M'));
  EXPECT_EQ(0, name[7]) << "terminated within the buffer";
  EXPECT_EQ(0x7F, name[8]);
}

TEST(FillProviderDetails, NullArguments) {
  Details d(u"A", u"B");
  ProviderEntry e(16, 32);
  // A null entry, PRVI or buffer record returns -1.
  EXPECT_EQ(-1, FillProviderDetails(nullptr, &d.prvi, 0, 0, 'W'));
  EXPECT_EQ(-1, FillProviderDetails(&e.entry, nullptr, 0, 0, 'W'));
  e.entry.pBuffers = nullptr;
  EXPECT_EQ(-1, FillProviderDetails(&e.entry, &d.prvi, 0, 0, 'W'));
}

// ---- X forms ----

// A BLKI with `n` fields named F0, F1, ... and the given source indexes.
class ControlBlock : public ::testing::Test {
 protected:
  // Each name is "Fn" plus a terminator, 6 bytes; the scalars get distinct values so the X copy
  // can be checked field by field. The first source lives inside the BLKI, the others in extra_,
  // linked in order; with no sources the first index is -1.
  void Build(int n, const std::vector<int16_t>& sources) {
    fields_.assign(n, FLDI{});
    names_.clear();
    for (int i = 0; i < n; ++i) names_.push_back(u"F" + std::u16string(1, char16_t(u'0' + i)));
    for (int i = 0; i < n; ++i) {
      FLDI& f = fields_[i];
      KvzpSetHeader(&f.hdr, KVZP_EYE_FLDI);
      // Type and length shift with the index so each FLDX can be matched to its own FLDI.
      f.dataType = static_cast<int16_t>(KVZP_DT_CHAR + i);
      f.length = 10 + i;
      f.pWCName = const_cast<KVZP_WCHAR*>(names_[i].c_str());
      f.wcNameBytes = 6;
      f.pNext = i + 1 < n ? &fields_[i + 1] : nullptr;
    }
    blki_ = BLKI{};
    KvzpSetHeader(&blki_.hdr, KVZP_EYE_BLKI);
    blki_.bCopyToDest = 1;
    blki_.bUserProvider = 1;
    blki_.flags = 3;
    blki_.method = KVZP_METHOD_RANDOM;
    blki_.traceMask = 7;
    blki_.sourceCount = static_cast<int16_t>(sources.size());
    blki_.errorLimit = 25;
    blki_.dbmsType = 'O';
    blki_.codePage = -1;
    blki_.handle = KVZP_FIRST_INSTANCE_HANDLE;
    // A marker expected to come back as the BLKX's pProviderBlock.
    blki_.pReserved = &marker_;
    blki_.pFields = n > 0 ? &fields_[0] : nullptr;
    // Sized before any links are taken, so the SRCI addresses behind the pNext pointers never
    // move.
    extra_.assign(sources.size() > 1 ? sources.size() - 1 : 0, SRCI{});
    SRCI* prev = nullptr;
    for (size_t i = 0; i < sources.size(); ++i) {
      SRCI* s = i == 0 ? &blki_.source : &extra_[i - 1];
      s->columnIndex = sources[i];
      s->pNext = nullptr;
      if (prev != nullptr) prev->pNext = s;
      prev = s;
    }
    if (sources.empty()) blki_.source.columnIndex = -1;
  }

  static std::vector<FLDX*> Chain(FLDX* first) {
    std::vector<FLDX*> v;
    for (FLDX* x = first; x != nullptr; x = x->pNext) v.push_back(x);
    return v;
  }

  std::vector<FLDI> fields_;
  std::vector<std::u16string> names_;
  std::vector<SRCI> extra_;
  BLKI blki_{};
  int marker_ = 0;
};

TEST_F(ControlBlock, XFormCarriesTheScalarsAndOneFldxPerField) {
  Build(3, {1});
  // Heap-allocated and zeroed because FreeCtrlBlkX is given it at the end; the leak check would
  // report anything left.
  BLKX* x = static_cast<BLKX*>(calloc(1, sizeof(BLKX)));
  ASSERT_EQ(0, KVZPCnvCtrlBlkFromIToX(&blki_, x));
  EXPECT_EQ(0, memcmp(x->hdr.eyeCatcher, "BLKX", 4));
  // The X header carries version 21.
  EXPECT_EQ(21, x->hdr.version);
  EXPECT_EQ(1, x->bCopyToDest);
  EXPECT_EQ(3, x->flags);
  EXPECT_EQ(KVZP_METHOD_RANDOM, x->method);
  EXPECT_EQ(7, x->traceMask);
  EXPECT_EQ(1, x->sourceCount);
  EXPECT_EQ(25, x->errorLimit);
  EXPECT_EQ('O', x->dbmsType);
  EXPECT_EQ(-1, x->codePage);
  EXPECT_EQ(KVZP_FIRST_INSTANCE_HANDLE, x->handle);
  // The BLKI's pReserved becomes pProviderBlock, while the BLKX's own pReserved stays null.
  EXPECT_EQ(&marker_, x->pProviderBlock);
  EXPECT_EQ(nullptr, x->pReserved);

  std::vector<FLDX*> chain = Chain(x->pFields);
  ASSERT_EQ(3u, chain.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0, memcmp(chain[i]->hdr.eyeCatcher, "FLDX", 4));
    EXPECT_EQ(fields_[i].dataType, chain[i]->dataType);
    EXPECT_EQ(fields_[i].length, chain[i]->length);
    EXPECT_EQ(fields_[i].pWCName, chain[i]->pWCName) << "names are shared";
    EXPECT_EQ(6, chain[i]->wcNameBytes);
  }
  EXPECT_EQ(1, x->source.columnIndex);
  // Source index 1 resolves to the second FLDX.
  EXPECT_EQ(chain[1], x->source.pField);
  EXPECT_EQ(nullptr, x->source.pNext);
  EXPECT_EQ(0, FreeCtrlBlkX(x));
}

TEST_F(ControlBlock, SourcesAtTwoAndZeroPointAtTheThirdAndFirstFldx) {
  // The order is kept: index 2 in the embedded source, index 0 in a separately allocated next
  // node.
  Build(3, {2, 0});
  BLKX* x = static_cast<BLKX*>(calloc(1, sizeof(BLKX)));
  ASSERT_EQ(0, KVZPCnvCtrlBlkFromIToX(&blki_, x));
  std::vector<FLDX*> chain = Chain(x->pFields);
  ASSERT_EQ(3u, chain.size());
  EXPECT_EQ(2, x->source.columnIndex);
  EXPECT_EQ(chain[2], x->source.pField);
  ASSERT_NE(nullptr, x->source.pNext);
  EXPECT_EQ(0, x->source.pNext->columnIndex);
  EXPECT_EQ(chain[0], x->source.pNext->pField);
  EXPECT_EQ(nullptr, x->source.pNext->pNext);
  EXPECT_EQ(0, FreeCtrlBlkX(x));  // frees the separate source node too (LeakSanitizer)
}

TEST_F(ControlBlock, SourceIndexesOutsideTheFieldList) {
  // Unresolved (-1) gives the first FLDX; an index at or above the field
  // count gives none instead of stepping past the chain.
  Build(3, {-1, 3, 7, 2});
  BLKX* x = static_cast<BLKX*>(calloc(1, sizeof(BLKX)));
  ASSERT_EQ(0, KVZPCnvCtrlBlkFromIToX(&blki_, x));
  std::vector<FLDX*> chain = Chain(x->pFields);
  std::vector<SRCX*> sources;
  for (SRCX* s = &x->source; s != nullptr; s = s->pNext) sources.push_back(s);
  ASSERT_EQ(4u, sources.size());
  EXPECT_EQ(chain[0], sources[0]->pField);
  // An index past the fields keeps its number but gets no field.
  EXPECT_EQ(nullptr, sources[1]->pField);
  EXPECT_EQ(3, sources[1]->columnIndex);
  EXPECT_EQ(nullptr, sources[2]->pField);
  EXPECT_EQ(chain[2], sources[3]->pField);
  EXPECT_EQ(0, FreeCtrlBlkX(x));

  // No fields at all.
  Build(0, {0});
  x = static_cast<BLKX*>(calloc(1, sizeof(BLKX)));
  ASSERT_EQ(0, KVZPCnvCtrlBlkFromIToX(&blki_, x));
  EXPECT_EQ(nullptr, x->pFields);
  EXPECT_EQ(nullptr, x->source.pField);
  EXPECT_EQ(0, FreeCtrlBlkX(x));
}

TEST_F(ControlBlock, NullArguments) {
  Build(1, {0});
  // Every X function refuses a null argument with -1, while the free functions accept null and
  // return 0.
  BLKX x{};
  EXPECT_EQ(-1, KVZPCnvCtrlBlkFromIToX(nullptr, &x));
  EXPECT_EQ(-1, KVZPCnvCtrlBlkFromIToX(&blki_, nullptr));
  FLDX fx{};
  OPRX ox{};
  EXPECT_EQ(-1, FillFieldX(nullptr, &fx));
  EXPECT_EQ(-1, FillFieldX(&fields_[0], nullptr));
  EXPECT_EQ(-1, FillOperandX(nullptr, &ox));
  OPRI oi{};
  EXPECT_EQ(-1, FillOperandX(&oi, nullptr));
  SVCX sx{};
  SVCI si{};
  EXPECT_EQ(-1, FillServiceX(&x, nullptr, &sx));
  EXPECT_EQ(-1, FillServiceX(&x, &si, nullptr));
  EXPECT_EQ(0, FreeCtrlBlkX(nullptr));
  EXPECT_EQ(0, FreeServiceX(nullptr));
  EXPECT_EQ(0, FreeList(nullptr));
}

TEST(FillOperandX, CopiesEverythingAfterTheHeaderAndKeepsNext) {
  OPRI i{};
  KvzpSetHeader(&i.hdr, KVZP_EYE_OPRI);
  int opaque = 0;
  char mb[] = "v";
  i.operandId = 6677;
  i.pReserved1 = &opaque;
  i.reserved4 = 4;
  i.reserved7 = 7;
  i.valueKind = 3;
  i.mbBytes = 2;
  i.wcBytes = 4;
  i.iValue = 9;
  i.pWC = const_cast<KVZP_WCHAR*>(u"v");
  i.pMC = mb;
  i.pOpaque = &opaque;
  OPRX other{};
  OPRX x{};
  x.pNext = &other;
  // Every field after the header is copied, reserved ones and pointers included, texts are shared,
  // not copied, and x.pNext keeps its earlier value so an existing chain stays intact.
  ASSERT_EQ(0, FillOperandX(&i, &x));
  EXPECT_EQ(&other, x.pNext);
  EXPECT_EQ(0, memcmp(x.hdr.eyeCatcher, "OPRX", 4));
  EXPECT_EQ(6677, x.operandId);
  EXPECT_EQ(&opaque, x.pReserved1);
  EXPECT_EQ(4, x.reserved4);
  EXPECT_EQ(7, x.reserved7);
  EXPECT_EQ(3, x.valueKind);
  EXPECT_EQ(2, x.mbBytes);
  EXPECT_EQ(4, x.wcBytes);
  EXPECT_EQ(9, x.iValue);
  EXPECT_EQ(i.pWC, x.pWC);
  EXPECT_EQ(mb, x.pMC);
  EXPECT_EQ(&opaque, x.pOpaque);
}

TEST_F(ControlBlock, ServiceXSharesTheFieldChainAndFreesOnlyItsOperands) {
  Build(2, {0});
  BLKX* blkx = static_cast<BLKX*>(calloc(1, sizeof(BLKX)));
  ASSERT_EQ(0, KVZPCnvCtrlBlkFromIToX(&blki_, blkx));

  // Three operands: an integer, a text (owned by the OPRI) and an opaque pointer.
  int opaque = 0;
  OPRI ops[3] = {};
  for (int k = 0; k < 3; ++k) {
    KvzpSetHeader(&ops[k].hdr, KVZP_EYE_OPRI);
    // Ids 4100 to 4102 show that the OPRX chain keeps the OPRI order.
    ops[k].operandId = static_cast<uint16_t>(4100 + k);
    if (k < 2) ops[k].pNext = &ops[k + 1];
  }
  ops[0].valueKind = 1;
  ops[0].iValue = 42;
  ops[1].valueKind = 2;
  ops[1].pWC = static_cast<KVZP_WCHAR*>(calloc(3, 2));
  memcpy(ops[1].pWC, u"hi", 4);
  ops[1].wcBytes = 6;
  ops[2].valueKind = 7;
  ops[2].pOpaque = &opaque;
  SVCI svci{};
  KvzpSetHeader(&svci.hdr, KVZP_EYE_SVCI);
  svci.reserved = 9;
  svci.bCopyToDest = 1;
  svci.operandCount = 3;
  svci.fieldCount = 2;
  svci.dbmsType = 'C';
  svci.codePage = 1208;
  svci.pOperands = ops;
  svci.pFields = &fields_[0];

  SVCX* svcx = static_cast<SVCX*>(calloc(1, sizeof(SVCX)));
  // The SVCX takes the scalars, points at the BLKX's field chain instead of building one, and gets
  // one OPRX per OPRI in order.
  ASSERT_EQ(0, FillServiceX(blkx, &svci, svcx));
  EXPECT_EQ(0, memcmp(svcx->hdr.eyeCatcher, "SVCX", 4));
  EXPECT_EQ(9, svcx->reserved);
  EXPECT_EQ(1, svcx->bCopyToDest);
  EXPECT_EQ(3, svcx->operandCount);
  EXPECT_EQ(2, svcx->fieldCount);
  EXPECT_EQ('C', svcx->dbmsType);
  EXPECT_EQ(1208u, svcx->codePage);
  EXPECT_EQ(blkx->pFields, svcx->pFields);
  std::vector<OPRX*> xs;
  for (OPRX* o = svcx->pOperands; o != nullptr; o = o->pNext) xs.push_back(o);
  ASSERT_EQ(3u, xs.size());
  EXPECT_EQ(42, xs[0]->iValue);
  EXPECT_EQ(ops[1].pWC, xs[1]->pWC);
  EXPECT_EQ(&opaque, xs[2]->pOpaque) << "an opaque value reaches the X form as the same pointer";
  for (int k = 0; k < 3; ++k) EXPECT_EQ(4100 + k, xs[k]->operandId);

  // The SVCX goes first, before the BLKX whose chain it borrows.
  EXPECT_EQ(0, FreeServiceX(svcx));
  // The BLKX's field chain and the OPRI's text are still there.
  ASSERT_EQ(2u, Chain(blkx->pFields).size());
  EXPECT_EQ(u"F1", Wide(blkx->pFields->pNext->pWCName));
  EXPECT_EQ(u"hi", Wide(ops[1].pWC));
  EXPECT_EQ(0, FreeCtrlBlkX(blkx));
  EXPECT_EQ(u"F0", Wide(fields_[0].pWCName));  // names belong to the BLKI
  free(ops[1].pWC);
}

TEST(FillServiceX, WithoutABlkxTheFieldChainIsEmpty) {
  SVCI svci{};
  SVCX* svcx = static_cast<SVCX*>(calloc(1, sizeof(SVCX)));
  // Without a BLKX there is no chain to borrow, and an SVCI without operands gives none.
  ASSERT_EQ(0, FillServiceX(nullptr, &svci, svcx));
  EXPECT_EQ(nullptr, svcx->pFields);
  EXPECT_EQ(nullptr, svcx->pOperands);
  EXPECT_EQ(0, FreeServiceX(svcx));
}

TEST(FreeList, FreesEveryNodeOfAChain) {
  // The link is the first member, as in the chained records above.
  struct Node {
    Node* next;
    char payload[20];
  };
  Node* first = nullptr;
  // Each node is prepended, so first is the last allocated and all five are reachable from it.
  for (int i = 0; i < 5; ++i) {
    Node* n = static_cast<Node*>(calloc(1, sizeof(Node)));
    n->next = first;
    first = n;
  }
  EXPECT_EQ(0, FreeList(first));  // LeakSanitizer checks that all five went
}

}  // namespace
