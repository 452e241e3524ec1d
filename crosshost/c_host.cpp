// The cross-host table through the C interface: the caller hands the
// provider each text value as bytes in its field's code page and reads the
// result back as bytes; the conversion is the caller's (crosshost.py).
//   kvzp_xhost_c JOBS > RESULTS
// JOBS: "C\tid\tspec", one "F\tname\ttype\tcp\tout" per field, "R\tcell..."
// per row (cell: "-" NULL, "=" and the hex of its bytes, "!" a value the
// caller cannot put in the field's code page), "E". All rows of a case go
// in one row set. RESULTS: "id\trow\tfield\tresult" for each written
// field, result "OK hex", "NULL" or "ERR code message".
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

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

Cell TextCell(int16_t type, const std::string& b) {
  switch (type) {
    case KVZP_DT_VARCHAR:
    case KVZP_DT_DATETIME_VARCHAR:
      return Cell::Raw(type, Cell::Varchar(b).src);
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ:
      return Cell::Raw(type, Cell::VarcharSz(b).src);
    default:
      return Cell::Raw(type, b);
  }
}

void Print(const Case& c, size_t row, const Field& f, const std::string& result) {
  printf("%s\t%zu\t%s\t%s\n", c.id.c_str(), row, f.name.c_str(), OneLine(result).c_str());
}

void Run(const Case& c) {
  auto failAll = [&](const std::string& why) {
    for (size_t r = 0; r < c.rows.size(); ++r)
      for (const Field& f : c.fields)
        if (f.out) Print(c, r, f, why);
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
    for (size_t k = 0; k < c.fields.size(); ++k) {
      const std::string& item = k < c.rows[r].size() ? c.rows[r][k] : "-";
      if (item == "!") refused = true;
      cells.push_back(item == "-" || item == "!" ? Cell::Null(c.fields[k].type)
                                                 : TextCell(c.fields[k].type, FromHex(item.substr(1))));
    }
    if (!refused) {
      rows.Add(cells);
      taken.push_back(r);
    }
  }
  std::vector<std::string> results(c.rows.size() * c.fields.size(), "ERR 0 the value has a character its field's code page cannot hold");
  if (rows.Rows() > 0) {
    int rc = Provider_Service(instance.handle, KVZP_METHOD_DEFAULT, nullptr, rows.Get());
    std::vector<ErrorRecord> errors = DrainErrors(instance.handle, u"<value>");
    for (size_t i = 0; i < rows.Rows(); ++i) {
      // The message of the row's own entry (entries number rows from 1).
      std::string message;
      for (const ErrorRecord& e : errors)
        if (e.row == static_cast<int32_t>(i) + 1 && message.empty()) message = e.text;
      DP_ROW_DEF row{};
      row.bProcessed = rows.Processed(i) ? 1 : 0;
      row.bHasError = rows.HasError(i) ? 1 : 0;
      for (size_t k = 0; k < c.fields.size(); ++k) {
        std::string& out = results[taken[i] * c.fields.size() + k];
        const Field& f = c.fields[k];
        DP_FIELD_DATA_DEF& d = rows.At(i, k);
        if (rc != 0 && rc != -2) {
          out = "ERR " + std::to_string(rc) + " Provider_Service failed";
          continue;
        }
        const KvzpSettled settled = KvzpSettle(row, d, f.type, KvzpCodePageBlank(f.cp, 0));
        switch (settled) {
          case KVZP_SETTLED_VALUE:
          case KVZP_SETTLED_KEPT: {
            // A kept value is the cell's own source.
            std::string text;
            int64_t units = 0;
            std::string bytes = rows.Bytes(i, k, settled == KVZP_SETTLED_VALUE);
            if (!DecodeText(f.type, bytes.data(), static_cast<int32_t>(bytes.size()), &text, &units))
              out = "ERR 0 the result is not a value of its type";
            else
              out = "OK " + ToHex(text);
            break;
          }
          case KVZP_SETTLED_NULL:
            out = "NULL";
            break;
          default:
            out = "ERR " + std::to_string(d.status != 0 ? d.status : -1) + " " +
                  message;
        }
      }
    }
  }
  for (size_t r = 0; r < c.rows.size(); ++r)
    for (size_t k = 0; k < c.fields.size(); ++k)
      if (c.fields[k].out) Print(c, r, c.fields[k], results[r * c.fields.size() + k]);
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
      Run(c);
    }
  }
  fflush(stdout);
  Provider_FrmwTerm();
  ParmGen_Term();
  Parser_Term();
  return 0;
}
