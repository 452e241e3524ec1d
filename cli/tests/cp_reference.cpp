// Masks cells given as bytes through the C interface, one row set, for the
// code-page checks of mask_check.py:
//   kvzp_cp_reference SPEC < lines
// Each input line holds one row: its cells separated by tabs, each the hex of
// the cell's bytes in its field's code page, or "-" for NULL. Each output
// line holds the row's cells the same way: a text value as the hex of its
// bytes, another value as its text, "-" for NULL, "!" and the status for a
// failed cell.
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <string>
#include <vector>

#include "kvzp_hostkit.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"

using namespace kvzp_host;

namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

Cell TextCell(int16_t type, const std::string& b) {
  switch (type) {
    case KVZP_DT_VARCHAR:
      return Cell::Varchar(b);
    case KVZP_DT_VARCHAR_SZ:
      return Cell::VarcharSz(b);
    default:
      return Cell::Char(b);
  }
}

int Mask(const std::string& spec) {
  SpecInstance instance;
  if (instance.Start(U16(spec)) != 0) {
    for (const ErrorRecord& e : instance.errors) fprintf(stderr, "%s\n", e.text.c_str());
    return 2;
  }
  RowSet rows;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<Cell> cells;
    size_t start = 0;
    for (size_t c = 0; c < instance.fields.size(); ++c) {
      size_t tab = line.find('\t', start);
      std::string item = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      start = tab == std::string::npos ? line.size() : tab + 1;
      int16_t type = instance.fields[c].dataType;
      if (item == "-" || item.empty())
        cells.push_back(Cell::Null(type));
      else
        cells.push_back(TextCell(type, FromHex(item)));
    }
    rows.Add(cells);
  }
  int rc = Provider_Service(instance.handle, KVZP_METHOD_DEFAULT, nullptr, rows.Get());
  DrainErrors(instance.handle);
  if (rc != 0 && rc != -2) {
    fprintf(stderr, "Provider_Service: %d\n", rc);
    return 2;
  }
  for (size_t r = 0; r < rows.Rows(); ++r) {
    for (size_t c = 0; c < instance.fields.size(); ++c) {
      if (c > 0) printf("\t");
      int16_t type = instance.fields[c].dataType;
      DP_FIELD_DATA_DEF& d = rows.At(r, c);
      if (d.status != 0) {
        printf("!%d", d.status);
      } else if (d.bDstNull != 0 || d.dstBytesWritten < 0) {
        printf("-");
      } else if (IsTextType(type)) {
        std::string text;
        int64_t units = 0;
        std::string bytes = rows.Bytes(r, c);
        DecodeText(type, bytes.data(), static_cast<int32_t>(bytes.size()), &text, &units);
        printf("%s", ToHex(text).c_str());
      } else {
        printf("%s", rows.Text(r, c).c_str());
      }
    }
    printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kvzp_cp_reference SPEC < rows\n");
    return 2;
  }
  Parser_Init();
  ParmGen_Init();
  FrameworkDef fw;
  if (Provider_FrmwInit(fw.Def()) != 0) return 2;
  int rc = Mask(argv[1]);
  Provider_FrmwTerm();
  ParmGen_Term();
  Parser_Term();
  return rc;
}
