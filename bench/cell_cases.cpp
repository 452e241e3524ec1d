// Generated packed decimal and Oracle number cells through the providers
// that read or write them, copying and in place, for comparing two builds:
//
//   LD_LIBRARY_PATH=<build>/lib <this build>/bin/cell_cases <build>/lib [seed] > cases.tsv
//
// One line a cell: its case name, mode, the source cell's bytes (hex), the
// cell's status, its row's error flag, its count (dstBytesWritten), the
// value (the bytes counted, of the destination or of the source written
// over), and, in place, the rest of the source cell past the value. The
// cases are the same for every build of one seed. LKP, HASH_LKP and RAN_LKP
// read an SQLite table (CITIES, SEQ 1..1000) through the SQLite ODBC driver.
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "kvzp_testkit.h"
#include "kvzp_testkit_sqlite.h"

namespace {

using kvzp_test::Cell;
using kvzp_test::RowSet;
using kvzp_test::SpecResult;
using kvzp_test::SpecRunner;

std::string Hex(const std::string& b) {
  const std::string h = kvzp_host::HexBytes(b);
  return h.empty() ? "-" : h;
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A packed decimal of `bytes` bytes holding `digits` (right-aligned, leading
// zero digits), its sign half-byte `sign`.
std::string Packed(const std::string& digits, int bytes, unsigned sign) {
  std::string half(static_cast<size_t>(2 * bytes - 1) - digits.size(), '0');
  half += digits;
  std::string out(static_cast<size_t>(bytes), '\0');
  for (int i = 0; i < 2 * bytes - 1; ++i) {
    const unsigned d = static_cast<unsigned>(half[static_cast<size_t>(i)] - '0');
    out[static_cast<size_t>(i / 2)] =
        static_cast<char>(static_cast<unsigned char>(out[static_cast<size_t>(i / 2)]) | (i % 2 == 0 ? d << 4 : d));
  }
  out.back() = static_cast<char>(static_cast<unsigned char>(out.back()) | sign);
  return out;
}

// An Oracle number of base-100 digits (1..99 first, none trailing 0) at
// exponent e, positive or negative.
std::string Varnum(const std::vector<int>& pairs, int e, bool negative) {
  std::string v;
  v += static_cast<char>(negative ? 62 - e : 193 + e);
  for (int d : pairs) v += static_cast<char>(negative ? 101 - d : d + 1);
  if (negative && pairs.size() < 20) v += static_cast<char>(102);
  return std::string(1, static_cast<char>(v.size())) + v;
}

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string Digits(int n, bool leadingNonZero = true) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (i == 0 && leadingNonZero ? Int(1, 9) : Int(0, 9)));
    return s;
  }
  // A packed decimal of a field of `precision` digits: right-aligned in the
  // field's bytes, or in fewer (its shortest form), at times negative.
  std::string PackedValue(int precision) {
    const int digits = Int(1, precision);
    const int fieldBytes = precision / 2 + 1;
    const int shortest = (digits + 2) / 2;
    const int bytes = Int(0, 2) == 0 ? shortest : fieldBytes;
    const unsigned sign = Int(0, 5) == 0 ? 0xD : Int(0, 5) == 0 ? 0xF : 0xC;
    return Packed(Digits(digits), bytes < shortest ? shortest : bytes, sign);
  }
  // A well-formed Oracle number: zero, or 1 to 20 base-100 digits.
  std::string VarnumValue(bool negatives) {
    if (Int(0, 40) == 0) return std::string("\x01\x80", 2);
    const int n = Int(1, 20);
    std::vector<int> pairs;
    for (int i = 0; i < n; ++i) pairs.push_back(i == 0 ? Int(1, 99) : Int(0, 99));
    while (pairs.size() > 1 && pairs.back() == 0) pairs.pop_back();
    const int e = Int(0, 3) == 0 ? Int(-3, 20) : static_cast<int>(pairs.size()) - 1 + Int(0, 3);
    return Varnum(pairs, e, negatives && Int(0, 4) == 0);
  }
  // A malformed Oracle number (as the and others).
  std::string BadVarnum() {
    switch (Int(0, 5)) {
      case 0:
        return std::string("\x01", 1) + static_cast<char>(Int(0, 255) == 128 ? 0xc1 : Int(0, 255) | 1);
      case 1:
        return std::string("\x02\xc1", 2) + static_cast<char>(Int(101, 255));
      case 2:
        return std::string("\x03\xc1\x02\x00", 4);
      case 3:
        return std::string("\x02\x3e", 2) + static_cast<char>(Int(2, 101));  // no terminator
      case 4:
        return std::string("\x02\xc1", 2) + static_cast<char>(0);
      default:
        return std::string("\x01\x23", 2);
    }
  }

 private:
  std::mt19937 rng_;
};

struct Column {
  std::string keyword;  // the field's type in a specification
  int16_t type;
  int precision;  // packed decimals
};

const int kRowsPerCall = 50;

void Print(const std::string& name, bool over, const std::string& input, RowSet& rows, size_t row, size_t col,
           size_t cellBytes) {
  DP_FIELD_DATA_DEF& d = rows.At(row, col);
  std::string value, rest = "-";
  const int32_t n = d.dstBytesWritten;
  if (over) {
    const std::string cell(static_cast<const char*>(d.pSrcBuf), cellBytes);
    if (n > 0 && static_cast<size_t>(n) <= cell.size()) {
      value = cell.substr(0, static_cast<size_t>(n));
      rest = Hex(cell.substr(static_cast<size_t>(n)));
    } else {
      value = cell;
    }
  } else if (n > 0 && n <= d.dstBufBytes) {
    value = std::string(static_cast<const char*>(d.pDstBuf), static_cast<size_t>(n));
  }
  printf("%s\t%s\t%s\t%d\t%d\t%d\t%d\t%s\t%s\n", name.c_str(), over ? "over" : "copy", Hex(input).c_str(), d.status,
         rows.HasError(row) ? 1 : 0, n, over ? d.bSrcNull : d.bDstNull, Hex(value).c_str(), rest.c_str());
}

// A specification that did not reach a Service call: one line for it.
bool NotRun(const std::string& name, const SpecResult& r) {
  if (r.serviceRc != -1) return false;
  printf("%s\tnot run\t%d/%d/%d\n", name.c_str(), r.parseRc, r.generateRc, r.initRc);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: cell_cases LIBDIR [seed]\n");
    return 2;
  }
  const uint32_t seed = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)) : 102;
  SpecRunner run(argv[1]);
  if (run.StartRc() != 0) {
    fprintf(stderr, "framework start: %d\n", run.StartRc());
    return 1;
  }
  kvzp_test::SqliteLookupDb db("KVZPCELLCASES");
  if (!db.Exec("CREATE TABLE CITIES (KEYNAME VARCHAR(12), TOWN VARCHAR(20), SEQ INTEGER, BIG BIGINT)") ||
      !db.Fill("CITIES", "KEYNAME, TOWN, SEQ, BIG", 1000, "'N' || x, 'City' || x, x, x * 987654321987 + x")) {
    fprintf(stderr, "lookup table: %s\n", db.LastError().c_str());
    return 1;
  }
  const std::u16string conn = u", ID=CITIES, LIB=RDQLUW, CONN=" + db.DsnW();
  Gen gen(seed);
  std::vector<Column> columns = {{"ORA_VARNUM", KVZP_DT_ORA_VARNUM, 0}};
  for (int p : {5, 9, 15, 17, 20, 31})
    columns.push_back({"DECIMAL_PKD, PRECISION=" + std::to_string(p), KVZP_DT_DECIMAL_PKD, p});

  // Writers: the column is written only; its source side holds a valid
  // value (in place the room) of the field.
  struct Writer {
    std::string name;
    std::u16string spec;  // $T: the column's type
    bool hashKey;         // a text key for HASH, else a table key
  };
  const std::u16string seq = u"FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=$C, DT=$T, LEN=22)";
  const std::vector<Writer> writers = {
      {"HASH",
       u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=$M, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
       u"FLDDEF2=(NAME=OUT, DT=$T, LEN=22)",
       true},
      {"LKP", u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"$C\"" + conn + u", " + seq, false},
      {"HASH_LKP", u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"$C\", HASHFLD=SEQ, SEED=\"42\"" + conn + u", " + seq,
       false},
      {"RAN_LKP", u"PROVIDER=RAN_LKP, REP=\"$C\"" + conn + u", " + seq, false},
  };
  auto fill = [](std::u16string s, const std::string& t, const std::string& c, const std::string& m) {
    for (auto [from, to] : {std::pair<std::u16string, std::string>{u"$T", t}, {u"$C", c}, {u"$M", m}})
      for (size_t at = s.find(from); at != std::u16string::npos; at = s.find(from)) s.replace(at, 2, U16(to));
    return s;
  };
  for (const Writer& w : writers) {
    for (const Column& col : columns) {
      for (const std::string& big : {std::string("SEQ"), std::string("BIG")}) {
        const std::string hashMax = big == "SEQ" ? "1000000" : "2000000000";
        const std::u16string spec = fill(w.spec, col.keyword, big, hashMax);
        const std::string name = w.name + "/" + col.keyword + "/" + big;
        for (int batch = 0; batch < 6; ++batch) {
          for (bool over : {false, true}) {
            RowSet rows;
            std::vector<std::string> inputs;
            for (int r = 0; r < kRowsPerCall; ++r) {
              const std::string v =
                  col.type == KVZP_DT_ORA_VARNUM ? gen.VarnumValue(false) : gen.PackedValue(col.precision);
              inputs.push_back(v);
              const std::string key =
                  w.hashKey ? "name" + std::to_string(gen.Int(0, 99999)) : "N" + std::to_string(gen.Int(1, 1000));
              rows.Add({Cell::VarcharSz(key), Cell::Raw(col.type, v).Dst(32)});
            }
            run.OverSource(over);
            SpecResult r = run.Run(spec, rows);
            run.OverSource(false);
            if (NotRun(name, r)) continue;
            for (int i = 0; i < kRowsPerCall; ++i)
              Print(name, over, inputs[static_cast<size_t>(i)], rows, static_cast<size_t>(i), 1,
                    inputs[static_cast<size_t>(i)].size());
          }
        }
      }
    }
  }

  // Readers: the column's value is read (and, for CCN and NID, written back).
  struct Reader {
    std::string name;
    std::u16string spec;
    size_t column;
    int digits;  // 0: any value; else card or identifier digits
  };
  const std::vector<Reader> readers = {
      {"HASH-src",
       u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=1000000, FLDDEF1=(NAME=A, DT=$T, LEN=22), "
       u"FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)",
       0, 0},
      {"CCN", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=$T, LEN=24)", 0, 16},
      {"NID-US", u"PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=\"ID\", DT=$T, LEN=24)", 0, 9},
      {"LKP-key",
       u"PROVIDER=LKP, SEARCH=\"SEQ\", REPLACE=\"TOWN\"" + conn +
           u", FLDDEF1=(NAME=SEQ, DT=$T, LEN=22), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)",
       0, 0},
  };
  for (const Reader& rd : readers) {
    for (const Column& col : columns) {
      if (rd.digits > 0 && col.type == KVZP_DT_DECIMAL_PKD && col.precision < rd.digits) continue;
      const std::u16string spec = fill(rd.spec, col.keyword, "", "");
      const std::string name = rd.name + "/" + col.keyword;
      for (int batch = 0; batch < 6; ++batch) {
        for (bool over : {false, true}) {
          RowSet rows;
          std::vector<std::string> inputs;
          for (int r = 0; r < kRowsPerCall; ++r) {
            std::string v;
            if (rd.digits > 0) {
              std::string digits = gen.Digits(rd.digits);
              if (rd.digits == 16) digits[0] = '4';
              if (col.type == KVZP_DT_ORA_VARNUM) {
                std::vector<int> pairs;
                std::string even = digits.size() % 2 ? "0" + digits : digits;
                for (size_t i = 0; i < even.size(); i += 2) pairs.push_back((even[i] - '0') * 10 + even[i + 1] - '0');
                const int e = static_cast<int>(pairs.size()) - 1;
                size_t first = 0;
                while (first + 1 < pairs.size() && pairs[first] == 0) ++first;
                std::vector<int> kept(pairs.begin() + static_cast<long>(first), pairs.end());
                while (kept.size() > 1 && kept.back() == 0) kept.pop_back();
                v = Varnum(kept, e - static_cast<int>(first), false);
              } else {
                const int bytes = gen.Int(0, 1) == 0 ? (rd.digits + 2) / 2 : col.precision / 2 + 1;
                v = Packed(digits, bytes < (rd.digits + 2) / 2 ? (rd.digits + 2) / 2 : bytes, 0xC);
              }
            } else if (rd.name == "LKP-key") {
              const std::string n = std::to_string(gen.Int(1, 1100));
              if (col.type == KVZP_DT_ORA_VARNUM) {
                std::vector<int> pairs;
                std::string even = n.size() % 2 ? "0" + n : n;
                for (size_t i = 0; i < even.size(); i += 2) pairs.push_back((even[i] - '0') * 10 + even[i + 1] - '0');
                const int e = static_cast<int>(pairs.size()) - 1;
                while (pairs.size() > 1 && pairs.back() == 0) pairs.pop_back();
                v = Varnum(pairs, e, false);
              } else {
                v = Packed(n, col.precision / 2 + 1, 0xC);
              }
            } else {
              v = col.type == KVZP_DT_ORA_VARNUM ? gen.VarnumValue(true) : gen.PackedValue(col.precision);
            }
            if (col.type == KVZP_DT_ORA_VARNUM && gen.Int(0, 9) == 0) v = gen.BadVarnum();
            inputs.push_back(v);
            rows.Add({Cell::Raw(col.type, v).Dst(64), Cell::VarcharSz("xxxxxxxxxxxxxxxxxxx").Dst(64)});
          }
          run.OverSource(over);
          SpecResult r = run.Run(spec, rows);
          run.OverSource(false);
          if (NotRun(name, r)) continue;
          for (int i = 0; i < kRowsPerCall; ++i) {
            const size_t row = static_cast<size_t>(i);
            Print(name, over, inputs[row], rows, row, rd.column, inputs[row].size());
            if (rd.name == "HASH-src" || rd.name == "LKP-key") {
              const int32_t bytes = rows.At(row, 1).srcBytes;
              Print(name + "/out", over, inputs[row], rows, row, 1, bytes > 0 ? static_cast<size_t>(bytes) : 0);
            }
          }
        }
      }
    }
  }

  // Swaps: valid cells only (the same permutations in both builds), and
  // cells among which malformed Oracle numbers lie.
  const std::u16string swapFields = u"FLDDEF1=(NAME=F, DT=$T, LEN=22), FLDDEF2=(NAME=GRP, DT=CHAR, LEN=1)";
  const std::vector<std::pair<std::string, std::u16string>> swaps = {
      {"DSWAP", u"PROVIDER=DS, SWAP_FIELD=\"F\", SEED=7, " + swapFields},
      {"DDSWAP", u"PROVIDER=DDS, SWAP_FIELD=\"F\", SIZE=5, SEED=9, " + swapFields},
      {"CDSWAP", u"PROVIDER=CDS, SFLD=\"F\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=3, " + swapFields},
  };
  for (const auto& swap : swaps) {
    for (const Column& col : columns) {
      const std::u16string spec = fill(swap.second, col.keyword, "", "");
      for (bool withBad : {false, true}) {
        if (withBad && col.type != KVZP_DT_ORA_VARNUM) continue;
        const std::string name = swap.first + "/" + col.keyword + (withBad ? "/with-malformed" : "/valid");
        for (int batch = 0; batch < 8; ++batch) {
          for (bool over : {false, true}) {
            RowSet rows;
            std::vector<std::string> inputs;
            // In place: cells of one size, so that each can hold the others.
            for (int r = 0; r < kRowsPerCall; ++r) {
              std::string v;
              if (col.type == KVZP_DT_ORA_VARNUM) {
                v = withBad && gen.Int(0, 4) == 0 ? gen.BadVarnum() : gen.VarnumValue(true);
                if (over) v.resize(22, '\0');
              } else {
                v = Packed(gen.Digits(gen.Int(1, col.precision)), col.precision / 2 + 1, 0xC);
              }
              inputs.push_back(v);
              rows.Add({Cell::Raw(col.type, v).Dst(32), Cell::Char(std::string(1, static_cast<char>('a' + r % 3)))});
            }
            run.OverSource(over);
            SpecResult r = run.Run(spec, rows);
            run.OverSource(false);
            if (NotRun(name, r)) continue;
            for (int i = 0; i < kRowsPerCall; ++i)
              Print(name, over, inputs[static_cast<size_t>(i)], rows, static_cast<size_t>(i), 0,
                    inputs[static_cast<size_t>(i)].size());
          }
        }
      }
    }
  }
  return 0;
}
