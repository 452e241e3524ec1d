// Masks a few sample rows end to end: starts the framework, creates an
// instance of the demo provider, services the rows and prints them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_os.h"
#include "kvzp_provider.h"

namespace {

DP_INIT_OP_DEF Operand(uint16_t id, int32_t kind) {
  DP_INIT_OP_DEF op{};
  KvzpSetHeader(&op.hdr, KVZP_EYE_OPRA);
  op.operandId = id;
  op.valueKind = kind;
  return op;
}

int Fail(const char* what, int rc) {
  fprintf(stderr, "%s failed: %d\n", what, rc);
  return 1;
}

}  // namespace

int main() {
  char libDir[3073];
  int32_t len = 0;
  if (KVZPGetLibPath(libDir, sizeof libDir, &len) != 0) return Fail("KVZPGetLibPath", 1);
  if (getenv("KVZPTRC") == nullptr) setenv("KVZPTRC", "0", 1);

  // Framework definition: the message file and the providers lie beside the libraries.
  DP_MC_SS dirText{0, 0, libDir};
  DP_INIT_OP_DEF fops[2] = {Operand(KVZP_OPR_ERRFILE_PATH, KVZP_OPVAL_MBSTR), Operand(KVZP_OPR_LIBPATH, KVZP_OPVAL_MBSTR)};
  for (auto& op : fops) {
    op.valueBytes = len;
    op.value.pMC = &dirText;
  }
  DP_FRMW_PARAMS_DEF frmw{};
  KvzpSetHeader(&frmw.hdr, KVZP_EYE_FRPA);
  frmw.operandCount = 2;
  frmw.pOperands = fops;
  int rc = Provider_FrmwInit(&frmw);
  if (rc != 0) return Fail("Provider_FrmwInit", rc);

  // Service definition: one CHAR column, masked repeatably.
  std::u16string colName = u"CUSTOMER";
  DP_WC_SS name{&colName[0]};
  DP_FIELD_DEF field{};
  KvzpSetHeader(&field.hdr, KVZP_EYE_FLDA);
  field.dataType = KVZP_DT_CHAR;
  field.length = 32;
  field.nameBytes = static_cast<int32_t>(colName.size() * 2);
  field.nameEncoding = 'W';
  field.pName = &name;
  DP_INIT_OP_DEF sops[3] = {Operand(KVZP_OPR_METHOD, KVZP_OPVAL_INT), Operand(KVZP_OPR_SWITCH_NA, KVZP_OPVAL_NONE),
                            Operand(KVZP_OPR_SOURCE_COLINDEX, KVZP_OPVAL_INT)};
  sops[0].value.iValue = KVZP_METHOD_MASK;
  sops[2].value.iValue = 0;
  DP_SVC_DEF svc{};
  KvzpSetHeader(&svc.hdr, KVZP_EYE_SVCA);
  svc.bCopyToDest = 1;
  svc.operandCount = 3;
  svc.fieldCount = 1;
  svc.pOperands = sops;
  svc.pFields = &field;

  int32_t handle = 0;
  const char* provider = "KVZPDemoPrv.so";
  rc = Provider_Init(&handle, provider, static_cast<int32_t>(strlen(provider)), &svc, 0);
  if (rc != 0) return Fail("Provider_Init", rc);

  std::vector<std::string> values = {"Alice Smith 1970", "Bob Jones 42", "Zoe Young 2009"};
  std::vector<std::string> out(values.size(), std::string(32, '\0'));
  std::vector<DP_FIELD_DATA_DEF> cells(values.size());
  std::vector<DP_ROW_DEF> rows(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    DP_FIELD_DATA_DEF& c = cells[i];
    KvzpSetHeader(&c.hdr, KVZP_EYE_DATA);
    c.srcBytes = static_cast<int32_t>(values[i].size());
    c.dstBufBytes = 32;
    c.pSrcBuf = &values[i][0];
    c.pDstBuf = &out[i][0];
    KvzpSetHeader(&rows[i].hdr, KVZP_EYE_ROWD);
    rows[i].fieldCount = 1;
    rows[i].pFields = &c;
  }
  DP_ROWSET_DEF set{};
  KvzpSetHeader(&set.hdr, KVZP_EYE_RWST);
  set.rowCount = static_cast<int32_t>(rows.size());
  set.pRowDefine = rows.data();
  rc = Provider_Service(handle, KVZP_METHOD_DEFAULT, &svc, &set);
  if (rc != 0) return Fail("Provider_Service", rc);
  for (size_t i = 0; i < values.size(); ++i)
    printf("%-20s -> %.*s\n", values[i].c_str(), cells[i].dstBytesWritten, out[i].c_str());

  if ((rc = Provider_Term(handle)) != 0) return Fail("Provider_Term", rc);
  if ((rc = Provider_FrmwTerm()) != 0) return Fail("Provider_FrmwTerm", rc);
  return 0;
}
