// The cross-host table through the Oracle functions: VrennMaskStr1 called
// as Oracle's agent calls it from a database in character set CSID (873
// AL32UTF8, 1 US7ASCII, 31 WE8ISO8859P1, 178 WE8MSWIN1252: value and
// specification in it), one call a row, the row's first cell as the value.
// Where the first field is wide, VrennMaskNStr1 with the value in AL16UTF16
// (big-endian; the specification still in CSID), as an NVARCHAR2 column is
// passed. An empty text is NULL to Oracle.
//   kvzp_xhost_oracle LIBDIR JOBS > RESULTS
// JOBS and RESULTS as for kvzp_xhost_c, a line "S\tCSID" naming the
// database's character set of the cases after it; the cells the hex of text
// in CSID or AL16UTF16 ("!": the database cannot hold it) and "OK" followed
// by the hex of the result. One written field a case.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_extproc_host.h"
#include "kvzp_oraprocs.h"
#include "driver_text.h"

using namespace xhost;

namespace {

// The procedure's answer for one value, as a result item.
std::string Call(const kvzp_test::ExtProcAgent& agent, KVZP_ORA_TEXT_PROC* fn, const std::string& cell,
                 int32_t valueCsid, const std::string& spec, int32_t csid) {
  if (cell == "!") return "ERR 0 the database's character set cannot hold the value";
  kvzp_test::ExtProcCall call(agent);
  const bool null = cell.size() < 2;
  std::string value = null ? std::string() : FromHex(cell.substr(1));
  int16_t rind = 7;
  int32_t rlen = -1;
  // Oracle's text arguments are not const; the procedure only reads them.
  char* out = fn(call.Context(), const_cast<char*>(value.c_str()), null ? -1 : 0, static_cast<int32_t>(value.size()),
                 valueCsid, valueCsid == 2000 ? 2 : 1, const_cast<char*>(spec.c_str()), 0, static_cast<int32_t>(spec.size()), csid, 1, &rind, &rlen);
  if (call.Raised()) {
    std::string text = call.ErrorText();
    return "ERR " + std::to_string(call.ErrorNumber()) + " " + text;
  }
  if (out == nullptr || rind == -1) return "NULL";
  if (rlen < 0) return "ERR 0 a result without a length";
  return "OK " + ToHex(std::string(out, static_cast<size_t>(rlen)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: kvzp_xhost_oracle LIBDIR JOBS\n");
    return 2;
  }
  kvzp_test::ExtProcAgent agent;
  std::string why;
  if (!agent.Load(std::string(argv[1]) + "/KVZPORAUdf.9.1.so", &why)) {
    fprintf(stderr, "kvzp_xhost_oracle: %s\n", why.c_str());
    return 2;
  }
  auto str1 = agent.Resolve<KVZP_ORA_TEXT_PROC*>("VrennMaskStr1");
  auto nstr1 = agent.Resolve<KVZP_ORA_TEXT_PROC*>("VrennMaskNStr1");
  int32_t csid = 873;
  std::ifstream in(argv[2]);
  if (str1 == nullptr || nstr1 == nullptr || !in) {
    fprintf(stderr, "kvzp_xhost_oracle: no VrennMaskStr1, no VrennMaskNStr1 or no %s\n", argv[2]);
    return 2;
  }
  std::string id, spec, written;
  size_t row = 0, fields = 0;
  bool wide = false;  // the first field's type: WCHAR, WVARCHAR(_SZ) or a wide date-time text
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> item = Split(line);
    if (item[0] == "S" && item.size() == 2) {
      csid = atoi(item[1].c_str());
    } else if (item[0] == "C" && item.size() == 3) {
      id = item[1];
      spec = item[2];
      written.clear();
      row = fields = 0;
    } else if (item[0] == "F" && item.size() == 5) {
      if (fields++ == 0) {
        const int type = atoi(item[2].c_str());
        wide = type == KVZP_DT_WCHAR || type == KVZP_DT_WVARCHAR || type == KVZP_DT_WVARCHAR_SZ ||
               type == KVZP_DT_DATETIME_WSZ || type == KVZP_DT_DATETIME_WCHAR || type == KVZP_DT_DATETIME_WVARCHAR;
      }
      if (item[4] == "1") written = item[1];
    } else if (item[0] == "R" && item.size() >= 2) {
      std::string result = wide ? Call(agent, nstr1, item[1], 2000, spec, csid) : Call(agent, str1, item[1], csid, spec, csid);
      printf("%s\t%zu\t%s\t%s\n", id.c_str(), row++, written.c_str(), OneLine(result).c_str());
    }
  }
  fflush(stdout);
  return 0;
}
