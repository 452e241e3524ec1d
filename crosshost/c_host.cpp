// The cross-host table through the C interface: the caller hands the
// provider each text value as bytes in its field's code page and reads the
// result back as bytes; the conversion is the caller's (crosshost.py).
//   kvzp_xhost_c JOBS > RESULTS
// JOBS: "C\tid\tspec", one "F\tname\ttype\tcp\tout" per field, "R\tcell..."
// per row (cell: "-" NULL, "=" and the hex of its bytes, "!" a value the
// caller cannot put in the field's code page; a wide field's cells are
// UTF-16LE), "E". All rows of a case go in one row set. RESULTS:
// "id\trow\tfield\tresult" for each written field, result "OK hex" (wide:
// of UTF-8; " +z" after it when the bytes written count a terminated
// value's terminator), "NULL", "ERR code message", or "BAD why" where the interface
// broke its contract (a failed cell with bytes written, a terminated type
// written without its terminator).
// Each case runs again, in a new instance, with each written value's
// destination exactly the bytes the value takes (its terminator or length
// prefix included; id "=id") and one byte (wide: one unit) fewer than the
// value itself ("<id"): a conversion that fills the destination is a value
// that did not fit. (A terminated value exactly filling its destination,
// without its terminator, is left out: the interface writes it so without
// a code page.)
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "kvzp_hostkit.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_settle.h"
#include "driver_text.h"

using namespace kvzp_host;
using namespace xhost;

namespace {

struct Field {
  std::string name;
  int16_t type = KVZP_DT_CHAR;
  uint32_t cp = 0;
  bool out = false;
};

struct Case {
  std::string id, spec;
  std::vector<Field> fields;
  std::vector<std::vector<std::string>> rows;
};

const uint8_t kUnwritten = 0xEE;
// A destination's bytes unless the run gives them: room for the table's
// longest lookup value (300 characters) in any of its forms.
const int32_t kRoom = 1024;

bool Terminated(int16_t type) {
  return type == KVZP_DT_VARCHAR_SZ || type == KVZP_DT_DATETIME_SZ || type == KVZP_DT_WVARCHAR_SZ ||
         type == KVZP_DT_DATETIME_WSZ;
}

bool Prefixed(int16_t type) {
  return type == KVZP_DT_VARCHAR || type == KVZP_DT_DATETIME_VARCHAR || type == KVZP_DT_WVARCHAR ||
         type == KVZP_DT_DATETIME_WVARCHAR;
}

Cell TextCell(int16_t type, const std::string& b) {
  if (IsWideType(type)) {
    std::u16string u(b.size() / 2, u'\0');
    if (!u.empty()) memcpy(&u[0], b.data(), u.size() * 2);
    if (Terminated(type)) return Cell::Raw(type, Cell::WVarcharSz(u).src);
    if (Prefixed(type)) return Cell::Raw(type, Cell::WVarchar(u).src);
    return Cell::Raw(type, b);
  }
  if (Terminated(type)) return Cell::Raw(type, Cell::VarcharSz(b).src);
  if (Prefixed(type)) return Cell::Raw(type, Cell::Varchar(b).src);
  return Cell::Raw(type, b);
}

// The destination bytes a value of `units` characters (bytes, or UTF-16
// units when wide) takes in its type: its prefix or terminator included.
int32_t FormBytes(int16_t type, int64_t units) {
  const int32_t unit = IsWideType(type) ? 2 : 1;
  int32_t n = static_cast<int32_t>(units) * unit;
  if (Terminated(type)) n += unit;
  if (Prefixed(type)) n += 2;
  return n;
}

void Print(const Case& c, const char* mark, size_t row, const Field& f, const std::string& result) {
  printf("%s%s\t%zu\t%s\t%s\n", mark, c.id.c_str(), row, f.name.c_str(), OneLine(result).c_str());
}

// Runs the case's rows in one row set. With `dst` (bytes a cell of each
// row and written field, 0: none), only those cells are reported.
// `formBytes` receives, for each value written, the bytes it took.
void Run(const Case& c, const char* mark, const std::vector<int32_t>* dst, std::vector<int32_t>* formBytes) {
  const size_t nf = c.fields.size();
  auto reported = [&](size_t r, size_t k) { return c.fields[k].out && (dst == nullptr || (*dst)[r * nf + k] > 0); };
  auto failAll = [&](const std::string& why) {
    for (size_t r = 0; r < c.rows.size(); ++r)
      for (size_t k = 0; k < nf; ++k)
        if (reported(r, k)) Print(c, mark, r, c.fields[k], why);
  };
  SpecInstance instance;
  if (instance.Start(U16(c.spec)) != 0) {
    int rc = instance.initRc != 0 ? instance.initRc : instance.generateRc != 0 ? instance.generateRc : instance.parseRc;
    failAll("ERR " + std::to_string(rc) + " " + (instance.errors.empty() ? "start failed" : instance.errors[0].text));
    return;
  }
  // Rows with a value the caller cannot encode stay out of the call.
  RowSet rows;
  std::vector<size_t> taken;  // input row of each row passed
  for (size_t r = 0; r < c.rows.size(); ++r) {
    bool refused = false;
    std::vector<Cell> cells;
    for (size_t k = 0; k < nf; ++k) {
      const std::string& item = k < c.rows[r].size() ? c.rows[r][k] : "-";
      if (item == "!") refused = true;
      cells.push_back(item == "-" || item == "!" ? Cell::Null(c.fields[k].type)
                                                 : TextCell(c.fields[k].type, FromHex(item.substr(1))));
      cells.back().Dst(dst != nullptr && (*dst)[r * nf + k] > 0 ? (*dst)[r * nf + k] : kRoom);
    }
    if (!refused) {
      rows.Add(cells);
      taken.push_back(r);
    }
  }
  // Bytes the interface did not write keep a mark.
  for (size_t i = 0; i < rows.Rows(); ++i)
    for (size_t k = 0; k < nf; ++k) memset(rows.At(i, k).pDstBuf, kUnwritten, static_cast<size_t>(rows.At(i, k).dstBufBytes));
  std::vector<std::string> results(c.rows.size() * nf, "ERR 0 the value has a character its field's code page cannot hold");
  if (rows.Rows() > 0) {
    int rc = Provider_Service(instance.handle, KVZP_METHOD_DEFAULT, nullptr, rows.Get());
    std::vector<ErrorRecord> errors = DrainErrors(instance.handle, u"<value>");
    for (size_t i = 0; i < rows.Rows(); ++i) {
      // The code and message of the row's own entry (entries number rows from 1).
      std::string message;
      int32_t code = 0;
      for (const ErrorRecord& e : errors)
        if (e.row == static_cast<int32_t>(i) + 1 && message.empty()) {
          message = e.text;
          code = e.code;
        }
      DP_ROW_DEF row{};
      row.bProcessed = rows.Processed(i) ? 1 : 0;
      row.bHasError = rows.HasError(i) ? 1 : 0;
      for (size_t k = 0; k < nf; ++k) {
        std::string& out = results[taken[i] * nf + k];
        const Field& f = c.fields[k];
        DP_FIELD_DATA_DEF& d = rows.At(i, k);
        if (rc != 0 && rc != -2) {
          out = "ERR " + std::to_string(rc) + " Provider_Service failed";
          continue;
        }
        // What the interface wrote: the bytes up to the last one it changed.
        const unsigned char* buf = static_cast<const unsigned char*>(d.pDstBuf);
        int32_t touched = d.dstBufBytes;
        while (touched > 0 && buf[touched - 1] == kUnwritten) --touched;
        const KvzpSettled settled = KvzpSettle(row, d, f.type, KvzpCodePageBlank(f.cp, 0));
        switch (settled) {
          case KVZP_SETTLED_VALUE:
          case KVZP_SETTLED_KEPT: {
            // A kept value is the cell's own source.
            std::string text;
            int64_t units = 0;
            std::string bytes = rows.Bytes(i, k, settled == KVZP_SETTLED_VALUE);
            if (!DecodeText(f.type, bytes.data(), static_cast<int32_t>(bytes.size()), &text, &units)) {
              out = "ERR 0 the result is not a value of its type";
              break;
            }
            out = "OK " + ToHex(text);
            if (settled == KVZP_SETTLED_VALUE && Terminated(f.type)) {
              // The terminator follows the value inside the destination.
              const int32_t unit = IsWideType(f.type) ? 2 : 1;
              const int64_t at = units * unit;
              bool zero = at + unit <= d.dstBufBytes;
              for (int32_t b = 0; zero && b < unit; ++b) zero = buf[at + b] == 0;
              if (!zero)
                out = "BAD a terminated value written without its terminator (" + std::to_string(d.dstBufBytes) +
                      " bytes of room): " + ToHex(std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(touched)));
            }
            // How the written bytes count a terminated value: "+z" with its
            // terminator, else without; any other count is no value.
            if (settled == KVZP_SETTLED_VALUE && Terminated(f.type) && out[0] == 'O') {
              const int64_t bare = units * (IsWideType(f.type) ? 2 : 1);
              if (d.dstBytesWritten == FormBytes(f.type, units))
                out += " +z";
              else if (d.dstBytesWritten != bare)
                out = "BAD a terminated value of " + std::to_string(bare) + " bytes counted as " +
                      std::to_string(d.dstBytesWritten) + " written: " + ToHex(text);
            }
            if (formBytes != nullptr && settled == KVZP_SETTLED_VALUE)
              (*formBytes)[taken[i] * nf + k] = FormBytes(f.type, units);
            break;
          }
          case KVZP_SETTLED_NULL:
            out = "NULL";
            break;
          default:
            out = "ERR " + std::to_string(d.status != 0 ? d.status : code != 0 ? code : -1) + " " + message;
            // A failed cell has nothing written.
            if (d.dstBytesWritten > 0)
              out = "BAD failed (" + out + ") with bytes written: " + std::to_string(d.dstBytesWritten) + ", " +
                    ToHex(std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(touched)));
        }
      }
    }
  }
  for (size_t r = 0; r < c.rows.size(); ++r)
    for (size_t k = 0; k < nf; ++k)
      if (reported(r, k)) Print(c, mark, r, c.fields[k], results[r * nf + k]);
}

// The case, then its values at exact and short destinations.
void RunAll(const Case& c) {
  std::vector<int32_t> form(c.rows.size() * c.fields.size(), 0);
  Run(c, "", nullptr, &form);
  bool any = false;
  for (int32_t n : form) any = any || n > 1;
  if (!any) return;
  Run(c, "=", &form, nullptr);
  std::vector<int32_t> shorter(form);
  for (size_t i = 0; i < shorter.size(); ++i) {
    const int16_t type = c.fields[i % c.fields.size()].type;
    const int32_t unit = IsWideType(type) ? 2 : 1;
    int32_t& n = shorter[i];
    n = n - unit - (Terminated(type) ? unit : 0);
    if (n < 1) n = 0;
  }
  Run(c, "<", &shorter, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kvzp_xhost_c JOBS\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "kvzp_xhost_c: cannot read %s\n", argv[1]);
    return 2;
  }
  // As kvzp_mask does: the ODBC driver manager stays loaded once a lookup's
  // data source loads it (unloaded with it, it would orphan what it read).
  dlopen("libodbc.so.2", RTLD_NOW | RTLD_NODELETE);
  dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  Parser_Init();
  ParmGen_Init();
  FrameworkDef fw;
  if (Provider_FrmwInit(fw.Def()) != 0) return 2;
  Case c;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> item = Split(line);
    if (item[0] == "C" && item.size() == 3) {
      c = Case{item[1], item[2], {}, {}};
    } else if (item[0] == "F" && item.size() == 5) {
      c.fields.push_back(Field{item[1], static_cast<int16_t>(atoi(item[2].c_str())),
                               static_cast<uint32_t>(strtoul(item[3].c_str(), nullptr, 10)), item[4] == "1"});
    } else if (item[0] == "R") {
      c.rows.emplace_back(item.begin() + 1, item.end());
    } else if (item[0] == "E") {
      RunAll(c);
    }
  }
  fflush(stdout);
  Provider_FrmwTerm();
  ParmGen_Term();
  Parser_Term();
  return 0;
}
