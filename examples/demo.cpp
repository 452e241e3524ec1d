// Masks a few sample rows end to end: a masking specification is parsed,
// turned into a service request, and a provider instance masks the rows.
//   kvzp_demo ["specification"]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_kvpair.h"
#include "kvzp_os.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"

namespace {

// Prints which step failed and its code on standard error, then returns 1 so main can exit with it
// in one statement.
int Fail(const char* what, int rc) {
  fprintf(stderr, "%s failed: %d\n", what, rc);
  return 1;
}

// Prints the parser's first error as a formatted message.
void PrintParserError() {
  char src[523], text[1075], body[1587];
  // The sizes come from sizeof, so they stay in step with the arrays above if those are resized;
  // text is the buffer printed afterwards.
  KVZP_MSG_BUFFERS_M bufs{0, 0, sizeof src, sizeof text, sizeof body, src, text, body};
  int16_t count = 0;
  int32_t largest = 0;
  // Nothing is printed when the count query fails or no error is queued; largest is the byte size
  // of the biggest queued entry.
  if (Parser_GetErrorCount(&count, &largest) != 0 || count == 0) return;
  // The entry is read into a byte buffer of that largest size and then viewed as an ECBD.
  std::vector<char> entry(static_cast<size_t>(largest));
  if (Parser_GetError(reinterpret_cast<ECBD*>(entry.data())) != 0) return;
  EMSG req{};
  KvzpSetHeader(&req.hdr, KVZP_EYE_EMSG);
  req.pEntry = reinterpret_cast<ECBD*>(entry.data());
  req.outputForm = 'M';
  req.pBuffers = &bufs;
  // The text buffer is printed only when formatting returned 0.
  if (Parser_GetFormattedErrorMsg(&req) == 0) fprintf(stderr, "%s\n", text);
}

// Prints the framework's message for a code.
void PrintFrameworkMessage(int rc) {
  char src[523], text[1075], body[1587];
  KVZP_MSG_BUFFERS_M bufs{0, 0, sizeof src, sizeof text, sizeof body, src, text, body};
  EMSG req{};
  KvzpSetHeader(&req.hdr, KVZP_EYE_EMSG);
  // The code is passed as an unsigned 32-bit value, so a negative rc keeps its bit pattern.
  req.returnCode = static_cast<uint32_t>(rc);
  req.outputForm = 'M';
  req.pBuffers = &bufs;
  if (Provider_GetFormattedErrorMsg(&req) == 0) fprintf(stderr, "%s\n", text);
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument, a built-in specification names the provider library and one CHAR field of
  // 32 bytes, which matches the 32-byte output buffers used below.
  std::string spec = argc > 1 ? argv[1] : "LIB=KVZPDemoPrv.so, FLDDEF1=(NAME=CUSTOMER, DT=CHAR, LEN=32)";
  // An existing KVZPTRC value is kept; only an unset variable is given "0".
  if (getenv("KVZPTRC") == nullptr) setenv("KVZPTRC", "0", 1);
  char libDir[3073];
  int32_t len = 0;
  // len receives the directory's length and later becomes the byte count of both framework
  // operands.
  if (KVZPGetLibPath(libDir, sizeof libDir, &len) != 0) return Fail("KVZPGetLibPath", 1);

  int rc = Parser_Init();
  if (rc != 0) return Fail("Parser_Init", rc);
  if ((rc = ParmGen_Init()) != 0) return Fail("ParmGen_Init", rc);

  // Parse in two passes: count the items, then fill them.
  DP_MC_SS text{'N', 0, &spec[0]};
  Params params{};
  KvzpSetHeader(&params.hdr, KVZP_EYE_PRMA);
  params.cStringType = 'M';
  params.iStringBytes = static_cast<int32_t>(spec.size());
  params.PS = &text;
  // The first pass has no item array; afterwards iKeyValueUsed and the largest key and value byte
  // sizes are read to size the second pass.
  if ((rc = Parser_Service(&params)) != 0) {
    PrintParserError();
    return Fail("Parser_Service", rc);
  }
  std::vector<DP_KVPAIR_DEF> items(static_cast<size_t>(params.iKeyValueUsed));
  // A deque never relocates its elements on emplace_back, so the pKey and pValue pointers taken
  // from earlier buffers stay tied to live vectors.
  std::deque<std::vector<KVZP_WCHAR>> keys, values;
  for (DP_KVPAIR_DEF& item : items) {
    KvzpSetHeader(&item.hdr, KVZP_EYE_KVPA);
    // Sizes are in KVZP_WCHAR units: half the byte size plus one zeroed unit, so 14 bytes give 8
    // units.
    keys.emplace_back(static_cast<size_t>(params.iMaxKeyBytes) / 2 + 1, 0);
    values.emplace_back(static_cast<size_t>(params.iMaxValueBytes) / 2 + 1, 0);
    item.pKey = keys.back().data();
    // Each item reports the full capacity of its buffer in bytes, not a used length.
    item.iKeyBytes = params.iMaxKeyBytes;
    item.pValue = values.back().data();
    item.iValueBytes = params.iMaxValueBytes;
  }
  params.pKeyValueArr = items.data();
  params.iKeyValueCount = static_cast<int32_t>(items.size());
  if ((rc = Parser_Service(&params)) != 0) {
    PrintParserError();
    return Fail("Parser_Service", rc);
  }

  // The service request.
  DP_SVC_DEF svc{};
  // Zero-filled because the code is later read as a C string by strlen and printf.
  char code[1025] = {0};
  int32_t codeLen = 0;
  ParmGenDef pgd{};
  KvzpSetHeader(&pgd.hdr, KVZP_EYE_PGDA);
  pgd.pParams = &params;
  pgd.pSvcDef = &svc;
  pgd.pProviderCode = code;
  pgd.iProviderCodeBytes = sizeof code;
  pgd.piProviderCodeLen = &codeLen;
  // Once this succeeds, svc is passed to ParmGen_Clean on the FrmwInit failure path and again
  // right after Provider_Init.
  if ((rc = ParmGen_Service(&pgd)) != 0) return Fail("ParmGen_Service", rc);

  // The framework finds its message file and the providers beside the libraries.
  DP_MC_SS dirText{0, 0, libDir};
  DP_INIT_OP_DEF fops[2] = {};
  // Both operands point at the same directory text with length len, so the message file and the
  // providers are looked up in the library directory.
  const uint16_t ids[2] = {KVZP_OPR_ERRFILE_PATH, KVZP_OPR_LIBPATH};
  for (int i = 0; i < 2; ++i) {
    KvzpSetHeader(&fops[i].hdr, KVZP_EYE_OPRA);
    fops[i].operandId = ids[i];
    fops[i].valueKind = KVZP_OPVAL_MBSTR;
    fops[i].valueBytes = len;
    fops[i].value.pMC = &dirText;
  }
  DP_FRMW_PARAMS_DEF frmw{};
  KvzpSetHeader(&frmw.hdr, KVZP_EYE_FRPA);
  frmw.operandCount = 2;
  frmw.pOperands = fops;
  if ((rc = Provider_FrmwInit(&frmw)) != 0) {
    ParmGen_Clean(&svc);
    return Fail("Provider_FrmwInit", rc);
  }

  int32_t handle = 0;
  // The handle written here names the instance in Provider_Service and Provider_Term.
  rc = Provider_Init(&handle, code, static_cast<int32_t>(strlen(code)), &svc, 0);
  ParmGen_Clean(&svc);  // the instance keeps its own copies
  if (rc != 0) {
    PrintFrameworkMessage(rc);
    return Fail("Provider_Init", rc);
  }
  printf("specification: %s\nprovider: %s\n", spec.c_str(), code);

  std::vector<std::string> sample = {"Alice Smith 1970", "Bob Jones 42", "Zoe Young 2009"};
  // Each output string holds 32 bytes, matching dstBufBytes and the default LEN=32.
  std::vector<std::string> out(sample.size(), std::string(32, '\0'));
  std::vector<DP_FIELD_DATA_DEF> cells(sample.size());
  std::vector<DP_ROW_DEF> rows(sample.size());
  for (size_t i = 0; i < sample.size(); ++i) {
    DP_FIELD_DATA_DEF& c = cells[i];
    KvzpSetHeader(&c.hdr, KVZP_EYE_DATA);
    c.srcBytes = static_cast<int32_t>(sample[i].size());
    c.dstBufBytes = 32;
    // The cells hold only pointers into sample and out, so both must outlive Provider_Service.
    c.pSrcBuf = &sample[i][0];
    c.pDstBuf = &out[i][0];
    KvzpSetHeader(&rows[i].hdr, KVZP_EYE_ROWD);
    rows[i].fieldCount = 1;
    // cells and rows are sized up front and never resized, so these addresses stay valid; each row
    // carries one cell.
    rows[i].pFields = &c;
  }
  DP_ROWSET_DEF set{};
  KvzpSetHeader(&set.hdr, KVZP_EYE_RWST);
  set.rowCount = static_cast<int32_t>(rows.size());
  set.pRowDefine = rows.data();
  if ((rc = Provider_Service(handle, KVZP_METHOD_DEFAULT, nullptr, &set)) != 0) return Fail("Provider_Service", rc);
  // %.* limits each line to the dstBytesWritten bytes the provider reported.
  for (size_t i = 0; i < sample.size(); ++i)
    printf("%-20s -> %.*s\n", sample[i].c_str(), cells[i].dstBytesWritten, out[i].c_str());

  // Teardown runs in the reverse order of setup: the instance, the framework, ParmGen, then the
  // parser.
  if ((rc = Provider_Term(handle)) != 0) return Fail("Provider_Term", rc);
  if ((rc = Provider_FrmwTerm()) != 0) return Fail("Provider_FrmwTerm", rc);
  ParmGen_Term();
  Parser_Term();
  return 0;
}
