// A value that is not read whole as valid text of its column is an invalid
// value for every provider: bytes that are not well-formed UTF-8 (or not
// valid in the column's code page), a zero byte in a counted value, a lone
// surrogate in UTF-16. The row is reported with the provider's own invalid
// value code, and the value never comes back unchanged, empty or as the
// masked form of a shorter value. A terminated value ends at its first zero;
// zero bytes that run to the end of a fixed-width cell pad it, and the value
// is what precedes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "kvzp_testkit.h"
#include "conformance_db.h"

using namespace kvzp_test;

namespace {

std::string Stripped(std::string bytes) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

const char* TypeName(int16_t type) {
  switch (type) {
    case KVZP_DT_CHAR: return "CHAR";
    case KVZP_DT_VARCHAR: return "VARCHAR";
    case KVZP_DT_VARCHAR_SZ: return "VARCHAR_SZ";
    case KVZP_DT_WCHAR: return "WCHAR";
    case KVZP_DT_WVARCHAR: return "WVARCHAR";
    case KVZP_DT_WVARCHAR_SZ: return "WVARCHAR_SZ";
    case KVZP_DT_DATETIME_CHAR: return "DATETIME_CHAR";
    case KVZP_DT_DATETIME_VARCHAR: return "DATETIME_VARCHAR";
    case KVZP_DT_DATETIME_SZ: return "DATETIME_SZ";
    case KVZP_DT_DATETIME_WCHAR: return "DATETIME_WCHAR";
    case KVZP_DT_DATETIME_WVARCHAR: return "DATETIME_WVARCHAR";
    default: return "DATETIME_WSZ";
  }
}

bool Terminated(int16_t type) {
  return type == KVZP_DT_VARCHAR_SZ || type == KVZP_DT_WVARCHAR_SZ || type == KVZP_DT_DATETIME_SZ ||
         type == KVZP_DT_DATETIME_WSZ;
}

bool Fixed(int16_t type) {
  return type == KVZP_DT_CHAR || type == KVZP_DT_WCHAR || type == KVZP_DT_DATETIME_CHAR ||
         type == KVZP_DT_DATETIME_WCHAR;
}

bool Wide(int16_t type) {
  return type == KVZP_DT_WCHAR || type == KVZP_DT_WVARCHAR || type == KVZP_DT_WVARCHAR_SZ ||
         type == KVZP_DT_DATETIME_WCHAR || type == KVZP_DT_DATETIME_WVARCHAR || type == KVZP_DT_DATETIME_WSZ;
}

// A cell of a text type: single-byte types take the bytes as they are, wide
// types the UTF-16 units (two bytes each, machine order).
Cell TextCell(int16_t type, const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  switch (type) {
    case KVZP_DT_CHAR: return Cell::Char(bytes);
    case KVZP_DT_VARCHAR: return Cell::Varchar(bytes);
    case KVZP_DT_VARCHAR_SZ: return Cell::VarcharSz(bytes);
    case KVZP_DT_WCHAR: return Cell::WChar(units);
    case KVZP_DT_WVARCHAR: return Cell::WVarchar(units);
    case KVZP_DT_WVARCHAR_SZ: return Cell::WVarcharSz(units);
    case KVZP_DT_DATETIME_CHAR: return Cell::DatetimeChar(bytes);
    case KVZP_DT_DATETIME_VARCHAR: return Cell::DatetimeVarchar(bytes);
    case KVZP_DT_DATETIME_SZ: return Cell::DatetimeSz(bytes);
    case KVZP_DT_DATETIME_WCHAR: return Cell::DatetimeWChar(units);
    case KVZP_DT_DATETIME_WVARCHAR: return Cell::DatetimeWVarchar(units);
    default: return Cell::DatetimeWSz(units);
  }
}

// The UTF-16 units of a text as bytes, for TextCell.
std::string UnitBytes(const std::u16string& text) {
  std::string b;
  for (char16_t u : text) {
    b.push_back(static_cast<char>(u & 0xFF));
    b.push_back(static_cast<char>(u >> 8));
  }
  return b;
}

const std::vector<int16_t> kText = {KVZP_DT_CHAR, KVZP_DT_VARCHAR, KVZP_DT_VARCHAR_SZ,
                                    KVZP_DT_WCHAR, KVZP_DT_WVARCHAR, KVZP_DT_WVARCHAR_SZ};

// One provider: its specification for a source column of a given type, the
// valid value, the other cells of the row, the column it writes and the
// code it gives an invalid value.
struct ProviderCase {
  std::string name;
  std::u16string (*spec)(const std::u16string& type, const std::string& extra);
  std::string extra;  // part of the specification the case needs (NID: country and length)
  std::string valid;
  std::vector<int16_t> types;
  std::vector<Cell> (*others)();
  size_t output;
  int32_t invalidCode;
  int32_t surrogateCode = 0;  // for an unpaired surrogate when not invalidCode
};

std::vector<Cell> NoOthers() { return {}; }
std::vector<Cell> HashOthers() { return {Cell::VarcharSz("0")}; }
std::vector<Cell> KeyOthers() { return {Cell::VarcharSz("keep")}; }

std::u16string LookupFields(const std::u16string& type) {
  return u", ID=CITIES, LIB=RDQLUW, CONN=" + LookupDb().DsnW() + u", FLDDEF1=(NAME=KEYNAME, DT=" + type +
         u", LEN=12), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)";
}

std::vector<ProviderCase> Cases() {
  std::vector<ProviderCase> cases = {
      {"HASH",
       [](const std::u16string& t, const std::string&) {
         return u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100000, FLDDEF1=(NAME=A, DT=" + t +
                u", LEN=40), FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)";
       },
       "", "Alice", kText, HashOthers, 1, 6430},
      {"AFF",
       [](const std::u16string& t, const std::string&) {
         return u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=" + t + u", LEN=40)";
       },
       "", "Hello World",
       {KVZP_DT_CHAR, KVZP_DT_VARCHAR_SZ, KVZP_DT_WCHAR, KVZP_DT_WVARCHAR_SZ}, NoOthers, 0, -1, 22},
      {"EML",
       [](const std::u16string& t, const std::string&) {
         return u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=" + t + u", LEN=80)";
       },
       "", "jane.doe@corp.example.com", kText, NoOthers, 0, 5420},
      {"CCN",
       [](const std::u16string& t, const std::string&) {
         return u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=" + t + u", LEN=24)";
       },
       "", "4111111111111111", kText, NoOthers, 0, 4141},
      {"AGE",
       [](const std::u16string& t, const std::string&) {
         return u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=" + t + u", LEN=16)";
       },
       "", "2020-01-15",
       {KVZP_DT_DATETIME_CHAR, KVZP_DT_DATETIME_VARCHAR, KVZP_DT_DATETIME_SZ, KVZP_DT_DATETIME_WCHAR,
        KVZP_DT_DATETIME_WVARCHAR, KVZP_DT_DATETIME_WSZ},
       NoOthers, 0, 6671},
      {"LKP",
       [](const std::u16string& t, const std::string&) {
         return u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\"" + LookupFields(t);
       },
       "", "N2", kText, KeyOthers, 1, 5924},
      {"HASH_LKP",
       [](const std::u16string& t, const std::string&) {
         return u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\"" + LookupFields(t);
       },
       "", "N2", kText, KeyOthers, 1, 5924},
  };
  const struct {
    const char* country;
    const char* value;
    const char* length;
  } nids[] = {{"FR", "184127511542322", "20"}, {"ES", "1234567L", "14"}, {"IT", "RSSMRA85T10A562S", "20"},
              {"UK", "AB123456C", "14"},       {"US", "525123456", "14"}, {"CA", "046454286", "14"}};
  for (const auto& n : nids)
    cases.push_back({std::string("NID ") + n.country,
                     [](const std::u16string& t, const std::string& extra) {
                       const size_t comma = extra.find(',');
                       return u"PROVIDER=NID, SWITCH=" + U16(extra.substr(0, comma)) + u", FLDDEF1=(NAME=\"ID\", DT=" +
                              t + u", LEN=" + U16(extra.substr(comma + 1)) + u")";
                     },
                     std::string(n.country) + "," + n.length, n.value, kText, NoOthers, 0, 4404});
  return cases;
}

// The ways a value's bytes go wrong. A damage of UTF-8 bytes applies to
// single-byte columns, one of UTF-16 units to wide ones; the zero damages
// make a terminated value end early (`zero`: 1 at the start, 2 inside, 3
// after the whole value). Zero padding (`padding`) is no damage to a
// fixed-width value: it reads as the value itself.
struct Damage {
  const char* name;
  std::string (*apply)(const std::string&);  // the valid value's bytes (wide: its units)
  bool wide;
  int zero;
  bool codePage943;
  bool padding = false;
  bool surrogate = false;
};

std::string Inside(const std::string& v, const std::string& bad, size_t unit = 1) {
  const size_t half = v.size() / unit / 2 * unit;
  return v.substr(0, half) + bad + v.substr(half);
}

#define UTF8_INSIDE(name, bytes) \
  {name, [](const std::string& v) { return Inside(v, std::string(bytes, sizeof(bytes) - 1)); }, false, 0, false}
#define SURROGATE_INSIDE(name, units) \
  {name, [](const std::string& v) { return Inside(v, UnitBytes(units), 2); }, true, 0, false, false, true}

const Damage kDamages[] = {
    {"zero byte first", [](const std::string& v) { return std::string(1, '\0') + v; }, false, 1, false},
    {"zero byte inside", [](const std::string& v) { return Inside(v, std::string(1, '\0')); }, false, 2, false},
    {"invalid first byte", [](const std::string& v) { return "\xc3" + v; }, false, 0, false},
    UTF8_INSIDE("lead byte before ASCII", "\xc3"),
    {"cut sequence at the end", [](const std::string& v) { return v + "\xe2\x82"; }, false, 0, false},
    UTF8_INSIDE("overlong 5", "\xc0\xb5"),
    UTF8_INSIDE("overlong slash", "\xc0\xaf"),
    UTF8_INSIDE("three-byte overlong", "\xe0\x80\xaf"),
    UTF8_INSIDE("four-byte overlong", "\xf0\x80\x80\xaf"),
    UTF8_INSIDE("five-byte form", "\xf8\x80\x80\x80\xaf"),
    UTF8_INSIDE("six-byte form", "\xfc\x80\x80\x80\x80\xaf"),
    UTF8_INSIDE("C1 lead", "\xc1\xbf"),
    UTF8_INSIDE("lone continuation 80", "\x80"),
    UTF8_INSIDE("lone continuation BF", "\xbf"),
    UTF8_INSIDE("FE", "\xfe"),
    UTF8_INSIDE("FF", "\xff"),
    UTF8_INSIDE("encoded surrogate", "\xed\xa0\x80"),
    UTF8_INSIDE("above U+10FFFF", "\xf4\x90\x80\x80"),
    {"code page 943, cut character at the end", [](const std::string& v) { return v + "\x82"; }, false, 0, true},
    {"zero unit first", [](const std::string& v) { return std::string(2, '\0') + v; }, true, 1, false},
    {"zero unit inside", [](const std::string& v) { return Inside(v, std::string(2, '\0'), 2); }, true, 2, false},
    SURROGATE_INSIDE("lone lead surrogate", u"\xd800"),
    SURROGATE_INSIDE("lone trail surrogate", u"\xdc00"),
    {"lead surrogate at the end", [](const std::string& v) { return v + UnitBytes(u"\xd83d"); }, true, 0, false,
     false, true},
    {"zero padding", [](const std::string& v) { return v + std::string(7, '\0'); }, false, 3, false, true},
    {"zero padding then a byte", [](const std::string& v) { return v + std::string(4, '\0') + "7"; }, false, 3,
     false},
    {"zero unit padding", [](const std::string& v) { return v + std::string(8, '\0'); }, true, 3, false, true},
    {"zero unit padding then a unit", [](const std::string& v) { return v + std::string(4, '\0') + UnitBytes(u"7"); },
     true, 3, false},
};

// The specification with a code page for its first field.
std::u16string WithCodePage(const std::u16string& spec, const std::u16string& codePage) {
  const size_t field = spec.find(u"FLDDEF1=(");
  const size_t close = spec.find(u')', field);
  return spec.substr(0, close) + u", CP=" + codePage + spec.substr(close);
}
std::u16string WithCodePage943(const std::u16string& spec) { return WithCodePage(spec, u"943"); }

struct Outcome {
  int32_t status;
  std::string output;
  bool reported;
  bool texted;  // the row's entry has a catalogue text
};

Outcome RunOne(SpecRunner& run, const ProviderCase& c, const std::u16string& spec, int16_t type,
               const std::string& bytes) {
  std::vector<Cell> cells = {TextCell(type, bytes)};
  for (const Cell& other : c.others()) cells.push_back(other);
  RowSet rows;
  rows.Add(cells);
  SpecResult r = run.Run(spec, rows);
  EXPECT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  bool reported = false, texted = false;
  for (const ErrorRecord& e : r.errors) {
    reported = reported || e.row == 1;
    texted = texted || (e.row == 1 && !e.text.empty());
  }
  const int32_t status = rows.Status(0, 0) != 0 ? rows.Status(0, 0) : rows.Status(0, c.output);
  // The output as its type reads it: a terminated value ends at its zero.
  std::string out = rows.Bytes(0, c.output);
  const int16_t outType = c.output == 0 ? type : static_cast<int16_t>(KVZP_DT_VARCHAR_SZ);
  if (Terminated(outType)) {
    const size_t unit = Wide(outType) ? 2 : 1;
    size_t end = 0;
    while (end + unit <= out.size() && out.compare(end, unit, std::string(unit, '\0')) != 0) end += unit;
    out.resize(end);
  }
  return {status, Stripped(out), reported, texted};
}

TEST(InvalidBytes, EveryProviderReportsTheRowAndNeverPassesTheValue) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (const ProviderCase& c : Cases()) {
    for (int16_t type : c.types) {
      const bool wide = Wide(type);
      const std::u16string spec = c.spec(U16(TypeName(type)), c.extra);
      const std::string valid = wide ? UnitBytes(U16(c.valid)) : c.valid;
      // The valid value masks cleanly: the damage alone makes the difference.
      const Outcome clean = RunOne(run, c, spec, type, valid);
      ASSERT_EQ(0, clean.status) << c.name << " " << TypeName(type);
      ASSERT_FALSE(clean.output.empty()) << c.name << " " << TypeName(type);
      for (const Damage& d : kDamages) {
        if (d.wide != wide || (d.codePage943 && type != KVZP_DT_CHAR)) continue;
        SCOPED_TRACE(c.name + " " + TypeName(type) + ", " + d.name);
        const std::string bad = d.apply(valid);
        const Outcome got = RunOne(run, c, d.codePage943 ? WithCodePage943(spec) : spec, type, bad);
        if (d.padding && Fixed(type)) {
          EXPECT_EQ(0, got.status);
          EXPECT_EQ(clean.output, got.output);
          EXPECT_FALSE(got.reported);
          if (!wide) {
            // The same in an EBCDIC column: a zero byte pads there too.
            const std::u16string ebcdic = WithCodePage(spec, u"37");
            const Outcome cleanCp = RunOne(run, c, ebcdic, type, valid);
            const Outcome paddedCp = RunOne(run, c, ebcdic, type, bad);
            EXPECT_EQ(cleanCp.status, paddedCp.status);
            EXPECT_EQ(cleanCp.output, paddedCp.output);
          }
          continue;
        }
        if (d.zero != 0 && Terminated(type)) {
          // The zero ends the value: it is what stands before it.
          const size_t unit = wide ? 2 : 1;
          const std::string before = d.zero == 1   ? ""
                                     : d.zero == 3 ? valid
                                                   : valid.substr(0, valid.size() / unit / 2 * unit);
          const Outcome prefix = RunOne(run, c, spec, type, before);
          EXPECT_EQ(prefix.status, got.status);
          EXPECT_EQ(prefix.output, got.output);
          continue;
        }
        const int32_t code = d.surrogate && c.surrogateCode != 0 ? c.surrogateCode : c.invalidCode;
        EXPECT_EQ(code, got.status) << "output \"" << got.output << "\"";
        EXPECT_TRUE(got.reported) << "no entry for the row";
        if (code != -1) {
          EXPECT_TRUE(got.texted) << "no message for the row";
        }
        EXPECT_NE(Stripped(bad), got.output);
        EXPECT_NE(clean.output, got.output);
        // Never the masked form of what precedes the damage.
        const size_t unit = wide ? 2 : 1;
        const std::string prefix = valid.substr(0, valid.size() / unit / 2 * unit);
        if (!prefix.empty() && d.zero == 2) {
          const Outcome cut = RunOne(run, c, spec, type, prefix);
          if (cut.status == 0 && !cut.output.empty()) {
            EXPECT_NE(cut.output, got.output);
          }
        }
      }
    }
  }
}

// A date text that its format does not read whole is invalid, not the date:
// characters after the format, or skipped before a literal of it.
TEST(InvalidBytes, DateTextItsFormatDoesNotReadWholeIsInvalid) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  struct Case {
    std::u16string spec;
    int16_t type;
    std::string valid, bad;
    size_t output;
    int32_t code;
  };
  std::vector<Case> cases = {
      {u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=20)",
       KVZP_DT_DATETIME_SZ, "1961-07-21", "1961-07-21XXXXX", 0, 6671},
      {u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_CHAR, LEN=20)",
       KVZP_DT_DATETIME_CHAR, "1961-07-21    ", "1961-07-21 1", 0, 6671},
      {u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_WSZ, LEN=20)",
       KVZP_DT_DATETIME_WSZ, UnitBytes(u"1961-07-21"), UnitBytes(u"1961-07-21x"), 0, 6671},
      {u"PROVIDER=HASH, SRC=\"D\", DSTFLD=OUT, HASHMAX=100000, SRCDF=\"%DD/%MM/%YYYY\", "
       u"FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=20), FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)",
       KVZP_DT_DATETIME_SZ, "21/07/1961", "21/07/1961XXXXX", 1, 6430},
      {u"PROVIDER=HASH, SRC=\"D\", DSTFLD=OUT, HASHMAX=100000, SRCDF=\"%DD/%MM/%YYYY\", "
       u"FLDDEF1=(NAME=D, DT=DATETIME_WSZ, LEN=20), FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)",
       KVZP_DT_DATETIME_WSZ, UnitBytes(u"21/07/1961"), UnitBytes(u"21/07/19612"), 1, 6430},
  };
  // Characters the text reader skips to find a literal, and a format that
  // ends in a literal with text before it.
  auto age = [](int16_t type) {
    return u"PROVIDER=AGE, YEAR=-2, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=V, DT=" + U16(TypeName(type)) +
           u", LEN=30)";
  };
  auto hash = [](int16_t type) {
    return u"PROVIDER=HASH, SRC=\"V\", DSTFLD=OUT, HASHMAX=100000, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=V, DT=" +
           U16(TypeName(type)) + u", LEN=30), FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)";
  };
  for (const char* bad : {"1961xyz-07-21", "1961-07secret-21", "19610-07-21", "196199999-07-21"}) {
    for (int16_t type : {KVZP_DT_DATETIME_SZ, KVZP_DT_DATETIME_CHAR, KVZP_DT_DATETIME_VARCHAR})
      cases.push_back({age(type), type, "1961-07-21", bad, 0, 6671});
    cases.push_back({hash(KVZP_DT_DATETIME_SZ), KVZP_DT_DATETIME_SZ, "1961-07-21", bad, 1, 6430});
    for (int16_t type : {KVZP_DT_DATETIME_WSZ, KVZP_DT_DATETIME_WCHAR})
      cases.push_back({age(type), type, UnitBytes(u"1961-07-21"), UnitBytes(U16(bad)), 0, 6671});
    cases.push_back({hash(KVZP_DT_DATETIME_WSZ), KVZP_DT_DATETIME_WSZ, UnitBytes(u"1961-07-21"),
                     UnitBytes(U16(bad)), 1, 6430});
  }
  // A sign in any field: a field is digits only. Where the text reader
  // refuses the signed field itself (out of its range, or a plus), its own
  // code comes first.
  auto signed_ = [](const char* provider, int16_t type, const char* format) {
    const std::u16string rest =
        u"SRCDF=\"" + U16(format) + u"\", FLDDEF1=(NAME=V, DT=" + U16(TypeName(type)) + u", LEN=30)";
    return std::string(provider) == "AGE" ? u"PROVIDER=AGE, YEAR=-2, " + rest
                                          : u"PROVIDER=HASH, SRC=\"V\", DSTFLD=OUT, HASHMAX=100000, " + rest +
                                                u", FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)";
  };
  const char* full = "%YYYY-%MM-%DD %HH24:%MI:%SS.%FFF";
  const std::string when = "1961-07-21 10:11:12.500";
  const struct {
    const char* format;
    std::string valid;
    const char* bad;
    int32_t readerCode;  // 0: the text reader takes it
  } signs[] = {
      {full, when, "1961-07-21 -0:11:12.500", 0},    {full, when, "1961-07-21 10:-0:12.500", 0},
      {full, when, "1961-07-21 10:11:-0.500", 0},    {full, when, "1961-07-21 10:11:12.-5", 0},
      {full, when, "1961-07-21 10:11:12.-50", 0},    {full, when, "1961-07-21 -0:-0:-0", 0},
      {full, when, "-961-07-21 10:11:12.500", 54},   {"%YY-%MM-%DD", "61-07-21", "-0-07-21", 54},
      {full, when, "1961--7-21 10:11:12.500", 56},   {full, when, "1961-07--1 10:11:12.500", 55},
      {full, when, "1961-07-21 10:-1:12.500", 58},   {full, when, "1961-07-21 10:11:-2.500", 59},
      {full, when, "+961-07-21 10:11:12.500", 1615}, {full, when, "1961-+7-21 10:11:12.500", 1615},
      {full, when, "1961-07-+1 10:11:12.500", 1615}, {full, when, "1961-07-21 +0:11:12.500", 1615},
      {full, when, "1961-07-21 10:11:12.+5", 1615},
  };
  for (const auto& sign : signs) {
    const int32_t age = sign.readerCode != 0 ? sign.readerCode : 6671;
    cases.push_back(
        {signed_("AGE", KVZP_DT_DATETIME_SZ, sign.format), KVZP_DT_DATETIME_SZ, sign.valid, sign.bad, 0, age});
    cases.push_back({signed_("AGE", KVZP_DT_DATETIME_WSZ, sign.format), KVZP_DT_DATETIME_WSZ,
                     UnitBytes(U16(sign.valid)), UnitBytes(U16(sign.bad)), 0, age});
    cases.push_back({signed_("HASH", KVZP_DT_DATETIME_SZ, sign.format), KVZP_DT_DATETIME_SZ, sign.valid, sign.bad, 1,
                     sign.readerCode != 0 ? sign.readerCode : 6430});
  }
  const std::string secret = "1961-07-21 Jane Doe 123-45-6789!";
  cases.push_back({u"PROVIDER=AGE, YEAR=-2, SRCDF=\"%YYYY-%MM-%DD!\", FLDDEF1=(NAME=V, DT=DATETIME_SZ, LEN=40)",
                   KVZP_DT_DATETIME_SZ, "1961-07-21!", secret, 0, 6671});
  cases.push_back({u"PROVIDER=HASH, SRC=\"V\", DSTFLD=OUT, HASHMAX=100000, SRCDF=\"%YYYY-%MM-%DD!\", "
                   u"FLDDEF1=(NAME=V, DT=DATETIME_SZ, LEN=40), FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)",
                   KVZP_DT_DATETIME_SZ, "1961-07-21!", secret, 1, 6430});
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.spec) + " " + ::testing::PrintToString(c.bad));
    ProviderCase p{"", nullptr, "", "", {}, c.output == 1 ? HashOthers : NoOthers, c.output, c.code};
    const Outcome clean = RunOne(run, p, c.spec, c.type, c.valid);
    EXPECT_EQ(0, clean.status);
    const Outcome got = RunOne(run, p, c.spec, c.type, c.bad);
    EXPECT_EQ(c.code, got.status);
    EXPECT_TRUE(got.reported);
    EXPECT_NE(clean.output, got.output);
  }
}

// A packed decimal is read whole: a half-byte that is not a digit where a
// digit belongs, or a last half-byte that is not a sign (A-F), makes the
// value invalid for every provider that reads it, and it is never kept.
TEST(InvalidBytes, PackedValueWithAHalfByteOutOfPlaceIsInvalid) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  // Half-bytes written as hexadecimal digits, a 0 in front of an odd count.
  auto packed = [](std::string halves) {
    if (halves.size() % 2 != 0) halves.insert(halves.begin(), '0');
    std::string bytes;
    for (size_t i = 0; i < halves.size(); i += 2)
      bytes += static_cast<char>(std::stoi(halves.substr(i, 2), nullptr, 16));
    return bytes;
  };
  const struct {
    const char* name;
    std::u16string spec;
    std::string digits;
    size_t output;
    int32_t code;
  } providers[] = {
      {"CCN", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=DECPKD, PRECISION=16)", "4111111111111111", 0, 4141},
      {"NID CA", u"PROVIDER=NID, SWITCH=CA, FLDDEF1=(NAME=\"ID\", DT=DECPKD, PRECISION=9)", "46454286", 0, 4404},
      {"HASH",
       u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100000, FLDDEF1=(NAME=A, DT=DECPKD, PRECISION=16), "
       u"FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)",
       "4111111111111111", 1, 6430},
      {"AFF", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=DECPKD, PRECISION=16)", "4111111111111111", 0, -1},
  };
  auto runOne = [&](const std::u16string& spec, size_t output, const std::string& bytes) {
    std::vector<Cell> cells = {Cell::Raw(KVZP_DT_DECIMAL_PKD, bytes)};
    if (output == 1) cells.push_back(Cell::VarcharSz("0"));
    RowSet rows;
    rows.Add(cells);
    SpecResult r = run.Run(spec, rows);
    EXPECT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
    bool reported = false;
    for (const ErrorRecord& e : r.errors) reported = reported || e.row == 1;
    const int32_t status = rows.Status(0, 0) != 0 ? rows.Status(0, 0) : rows.Status(0, output);
    return Outcome{status, Stripped(rows.Bytes(0, output)), reported, false};
  };
  for (const auto& p : providers) {
    SCOPED_TRACE(p.name);
    const std::string& v = p.digits;
    const Outcome clean = runOne(p.spec, p.output, packed(v + "c"));
    ASSERT_EQ(0, clean.status);
    ASSERT_FALSE(clean.output.empty());
    // Every sign reads alike.
    for (const char* sign : {"a", "f"}) {
      const Outcome same = runOne(p.spec, p.output, packed(v + sign));
      EXPECT_EQ(0, same.status) << sign;
      EXPECT_EQ(clean.output, same.output) << sign;
    }
    const std::string bads[] = {
        v + "ac",                                            // a half-byte of 10 after the digits
        "a" + v + "c",                                       // one in front of them
        v.substr(0, 4) + "f" + v.substr(5) + "c",            // one in place of a digit
        v + "0", v + "5", v + "9",                           // no sign
    };
    for (const std::string& halves : bads) {
      SCOPED_TRACE(halves);
      const std::string bytes = packed(halves);
      const Outcome got = runOne(p.spec, p.output, bytes);
      EXPECT_EQ(p.code, got.status) << "output " << ::testing::PrintToString(got.output);
      EXPECT_TRUE(got.reported) << "no entry for the row";
      EXPECT_NE(clean.output, got.output);
      EXPECT_NE(Stripped(bytes), got.output);
    }
  }
}

}  // namespace

namespace {

// Bytes that are not valid in the column's code page (a lead byte of code
// page 943 with nothing after it): the converter refuses them (-1), and a
// hash lookup takes that as an invalid key, not as an empty one.
TEST(InvalidBytes, CodePageBytesMakeAnInvalidHashLookupKey) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string spec =
      u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\", ID=CITIES, "
      u"LIB=RDQLUW, CONN=" +
      LookupDb().DsnW() +
      u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12, CP=943), "
      u"FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)";
  RowSet rows;
  rows.Add({Cell::VarcharSz("N2"), Cell::VarcharSz("keep")});
  rows.Add({Cell::VarcharSz("\x82"), Cell::VarcharSz("keep")});
  SpecResult r = run.Run(spec, rows);
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  EXPECT_EQ(0u, Stripped(rows.Bytes(0, 1)).rfind("City", 0)) << Stripped(rows.Bytes(0, 1));
  EXPECT_EQ(5924, rows.Status(1, 0));
  EXPECT_EQ("", Stripped(rows.Bytes(1, 1)));
  ASSERT_EQ(1u, r.errors.size());
  EXPECT_EQ(5924, r.errors[0].code);
  EXPECT_EQ(2, r.errors[0].row);
}

}  // namespace
namespace {

// A replacement value read from the table that is not valid text of its
// column fails its cell: never cut, never written raw. (The SQLite ODBC
// driver itself ends a text at a zero byte; the Oracle source's tests cover
// a zero byte in a replacement value.)
TEST(InvalidBytes, ReplacementValueThatIsNotValidTextFailsItsCell) {
  SqliteLookupDb& db = LookupDb();
  ASSERT_TRUE(db.Exec("CREATE TABLE IF NOT EXISTS ODDTOWNS (KEYNAME VARCHAR(12), TOWN VARCHAR(20))")) << db.LastError();
  ASSERT_TRUE(db.Exec("DELETE FROM ODDTOWNS")) << db.LastError();
  ASSERT_TRUE(db.Exec("INSERT INTO ODDTOWNS VALUES ('Z0', 'Fine'), ('Z1', CAST(X'43C0AF79' AS TEXT)), "
                      "('Z2', CAST(X'41EDA08042' AS TEXT)), ('Z3', CAST(X'41F490808042' AS TEXT))"))
      << db.LastError();
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (int16_t type : {KVZP_DT_VARCHAR_SZ, KVZP_DT_CHAR, KVZP_DT_WVARCHAR_SZ}) {
    const char* town = TypeName(type);
    SCOPED_TRACE(town);
    const std::u16string spec = u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\", ID=ODDTOWNS, LIB=RDQLUW, CONN=" +
                                db.DsnW() + u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=TOWN, DT=" +
                                U16(town) + u", LEN=20)";
    const bool wide = Wide(type);
    RowSet rows;
    for (const char* key : {"Z0", "Z1", "Z2", "Z3"})
      rows.Add({Cell::VarcharSz(key), TextCell(type, wide ? UnitBytes(u"keep") : "keep")});
    SpecResult r = run.Run(spec, rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
    EXPECT_EQ(0, rows.Status(0, 1));
    EXPECT_EQ(wide ? UnitBytes(u"Fine") : "Fine", rows.Bytes(0, 1).substr(0, wide ? 8 : 4));
    for (size_t row = 1; row < 4; ++row) {
      EXPECT_EQ(5926, rows.Status(row, 1)) << row << ": \"" << Stripped(rows.Bytes(row, 1)) << "\"";
      EXPECT_EQ("", Stripped(rows.Bytes(row, 1))) << row;
      bool reported = false;
      for (const ErrorRecord& e : r.errors)
        reported = reported || (e.row == static_cast<int32_t>(row) + 1 && e.code == 5926);
      EXPECT_TRUE(reported) << row;
    }
  }
}

}  // namespace

namespace {

// Under WHENINVALID=PRESERVE the providers that offer it keep an invalid
// value read whole as the user asked: the source unchanged, the invalid
// value's code as the cell's status (an information status: the row is not
// flagged). A value that cannot be read whole is never kept: its row fails
// with the code and an entry, and nothing of it is written. A valid value
// padded with zeros is masked as the value.
TEST(InvalidBytes, PreserveKeepsOnlyInvalidValuesReadWhole) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  struct Case {
    std::u16string spec;
    std::string valid, invalid;  // a valid value and one read whole that the provider refuses
    int32_t unreadableCode, invalidCode;
  };
  std::vector<Case> cases = {
      {u"PROVIDER=EML, WHENINVALID=PRESERVE, FLDDEF1=(NAME=MAIL, DT=CHAR, LEN=80)", "jane.doe@corp.example.com",
       "jane.doe.corp.example.com", 5420, 5419},
      {u"PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=24)", "4111111111111111",
       "4111111111111112", 4141, 4138},
  };
  const struct {
    const char* country;
    const char* valid;
    const char* invalid;
  } nids[] = {{"FR", "184127511542322", "184127511542"}, {"ES", "1234567L", "123"},
              {"IT", "RSSMRA85T10A562S", "RSSMRA85T"},   {"UK", "AB123456C", "AB12"},
              {"US", "525123456", "5251234"},            {"CA", "046454286", "0464"}};
  for (const auto& n : nids)
    cases.push_back({u"PROVIDER=NID, SWITCH=" + U16(n.country) +
                         u", WHENINVALID=PRESERVE, FLDDEF1=(NAME=\"ID\", DT=CHAR, LEN=24)",
                     n.valid, n.invalid, 4404, 0});
  for (const Case& c : cases) {
    auto one = [&](const std::string& bytes, bool codePage943 = false) {
      RowSet rows;
      rows.Add({Cell::Char(bytes)});
      SpecResult r = run.Run(codePage943 ? WithCodePage943(c.spec) : c.spec, rows);
      EXPECT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
      return std::make_tuple(rows.Status(0, 0), rows.HasError(0), rows.Bytes(0, 0), r.errors.size());
    };
    SCOPED_TRACE(Utf8(c.spec));
    const auto clean = one(c.valid);
    ASSERT_EQ(0, std::get<0>(clean));
    // Padding: the value, masked.
    const auto padded = one(c.valid + std::string(8, '\0'));
    EXPECT_EQ(0, std::get<0>(padded));
    EXPECT_FALSE(std::get<1>(padded));
    EXPECT_EQ(Stripped(std::get<2>(clean)), Stripped(std::get<2>(padded)));
    // Unreadable: never kept.
    for (const std::string& bad : {Inside(c.valid, std::string(1, '\0')), Inside(c.valid, "\xc0\xb5"),
                                   c.valid + std::string(3, '\0') + "1", c.valid + "\xff", c.valid + "\x82"}) {
      SCOPED_TRACE(::testing::PrintToString(bad));
      const auto got = one(bad, bad.back() == '\x82');  // a lead byte of code page 943 with nothing after it
      EXPECT_EQ(c.unreadableCode, std::get<0>(got));
      EXPECT_TRUE(std::get<1>(got)) << "row not flagged";
      EXPECT_NE(Stripped(bad), Stripped(std::get<2>(got)));
      EXPECT_NE(0u, std::get<3>(got)) << "no entry";
    }
    // Read whole and invalid: kept.
    const auto kept = one(c.invalid);
    if (c.invalidCode != 0) {
      EXPECT_EQ(c.invalidCode, std::get<0>(kept));
    }
    EXPECT_NE(0, std::get<0>(kept));
    EXPECT_FALSE(std::get<1>(kept));
    EXPECT_EQ(c.invalid, std::get<2>(kept));
  }
}

// An e-mail address built from name columns: a name that cannot be read
// fails the row under WHENINVALID=PRESERVE too; the address is not kept.
TEST(InvalidBytes, AnUnreadableNameFailsTheAddressUnderPreserve) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string spec =
      u"PROVIDER=EML, WHENINVALID=PRESERVE, PARTS=\"(FIRST,LAST)\", SEP=DOT, SRC=\"MAIL\", "
      u"FLDDEF1=(NAME=MAIL, DT=VARCHAR_SZ, LEN=80), FLDDEF2=(NAME=FIRST, DT=CHAR, LEN=20), "
      u"FLDDEF3=(NAME=LAST, DT=VARCHAR_SZ, LEN=20)";
  const std::string address = "john@corp.example.com";
  RowSet rows;
  rows.Add({Cell::VarcharSz(address), Cell::Char("John"), Cell::VarcharSz("Smith")});
  rows.Add({Cell::VarcharSz(address), Cell::Char("J\xc0\xafohn"), Cell::VarcharSz("Smith")});
  rows.Add({Cell::VarcharSz(address), Cell::Char(std::string("John\0\0\0\0", 8)), Cell::VarcharSz("Smith")});
  SpecResult r = run.Run(spec, rows);
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  const std::string masked = Stripped(rows.Bytes(0, 0));
  EXPECT_EQ(0, rows.Status(0, 0));
  EXPECT_NE(address, masked);
  EXPECT_EQ(5420, rows.Status(1, 0));
  EXPECT_TRUE(rows.HasError(1));
  EXPECT_NE(address, Stripped(rows.Bytes(1, 0)));
  bool reported = false;
  for (const ErrorRecord& e : r.errors) reported = reported || (e.row == 2 && e.code == 5420);
  EXPECT_TRUE(reported);
  // A name padded with zeros is the name.
  EXPECT_EQ(0, rows.Status(2, 0));
  EXPECT_EQ(masked, Stripped(rows.Bytes(2, 0)));
}

// A length prefix of 0 followed by data, or a negative one, is no empty
// value: the provider's invalid value. A prefix of 0 followed by zeros only
// (a zero-filled buffer) is empty.
TEST(InvalidBytes, ALengthPrefixOfZeroOrBelowFollowedByDataIsInvalid) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::vector<int16_t> prefixed = {KVZP_DT_VARCHAR, KVZP_DT_WVARCHAR, KVZP_DT_DATETIME_VARCHAR,
                                         KVZP_DT_DATETIME_WVARCHAR};
  for (const ProviderCase& c : Cases()) {
    for (int16_t type : c.types) {
      if (std::find(prefixed.begin(), prefixed.end(), type) == prefixed.end()) continue;
      SCOPED_TRACE(c.name + " " + TypeName(type));
      const std::u16string spec = c.spec(U16(TypeName(type)), c.extra);
      const std::string valid = Wide(type) ? UnitBytes(U16(c.valid)) : c.valid;
      auto one = [&](const std::string& bytes) {
        std::vector<Cell> cells = {Cell::Raw(type, bytes)};
        for (const Cell& other : c.others()) cells.push_back(other);
        RowSet rows;
        rows.Add(cells);
        SpecResult r = run.Run(spec, rows);
        EXPECT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
        bool reported = false;
        for (const ErrorRecord& e : r.errors) reported = reported || e.row == 1;
        const int32_t status = rows.Status(0, 0) != 0 ? rows.Status(0, 0) : rows.Status(0, c.output);
        return Outcome{status, Stripped(rows.Bytes(0, c.output)), reported, false};
      };
      const Outcome empty = one(std::string(2, '\0'));
      const Outcome zeros = one(std::string(2, '\0') + std::string(valid.size(), '\0'));
      EXPECT_EQ(empty.status, zeros.status);
      EXPECT_EQ(empty.output, zeros.output);
      for (const std::string& prefix : {std::string(2, '\0'), std::string(2, '\xff'), std::string("\x00\x80", 2)}) {
        SCOPED_TRACE(::testing::PrintToString(prefix));
        const Outcome got = one(prefix + valid);
        EXPECT_EQ(c.invalidCode, got.status) << "output \"" << got.output << "\"";
        EXPECT_TRUE(got.reported);
        EXPECT_EQ(std::string::npos, got.output.find(valid));
      }
    }
  }
}

}  // namespace
