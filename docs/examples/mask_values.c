/* Masks a few values with a masking specification: parse it, turn it into a
 * service request, start the framework and a provider instance, pass the
 * rows, read the masked values and any per-value errors, end everything.
 *
 *   cc mask_values.c $(pkg-config --cflags --libs kvzp) -o mask_values
 *   ./mask_values ["specification" value...]
 *
 * The default specification masks Spanish DNIs and NIEs in a CHAR(11)
 * column. The libraries find their message file and the providers where the
 * suite is installed; KVZPERRL and KVZPLIBL name other folders. */
#define _POSIX_C_SOURCE 200809L /* setenv */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kvzp_ctrlblk.h>
#include <kvzp_kvpair.h>
#include <kvzp_paramgen.h>
#include <kvzp_parser.h>
#include <kvzp_provider.h>

enum { CELL_BYTES = 64 };

static const char kDefaultSpec[] = "PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=DNI, DT=CHAR, LEN=11)";
static const char* const kDefaultValues[] = {"1234567L", "7654321J", "X1234567L", "", "12345678Z"};

/* The framework's formatted message for a return code (or an error entry). */
static void PrintMessage(uint32_t code, ECBD* entry) {
  char source[523], text[1075], body[1587];
  KVZP_MSG_BUFFERS_M buffers = {0, 0, sizeof source, sizeof text, sizeof body, source, text, body};
  EMSG request;
  memset(&request, 0, sizeof request);
  KvzpSetHeader(&request.hdr, KVZP_EYE_EMSG);
  request.returnCode = code;
  request.pEntry = entry;
  request.outputForm = 'M';
  request.pBuffers = &buffers;
  if (Provider_GetFormattedErrorMsg(&request) == 0) fprintf(stderr, "  %s\n", text);
}

/* The error entries of the parser or the parameter generator, formatted:
 * the first one, or all of them. */
static void PrintErrors(int (*getCount)(int16_t*, int32_t*), int (*getError)(ECBD*),
                        int (*getFormatted)(EMSG*), int all) {
  char source[523], text[1075], body[1587];
  KVZP_MSG_BUFFERS_M buffers = {0, 0, sizeof source, sizeof text, sizeof body, source, text, body};
  int16_t count = 0;
  int32_t largest = 0;
  if (getCount(&count, &largest) != 0 || largest <= 0) return;
  for (int16_t i = 0; i < (all ? count : 1) && i < count; ++i) {
    ECBD* entry = calloc(1, (size_t)largest);
    if (entry == NULL) return;
    if (getError(entry) == 0) {
      EMSG request;
      memset(&request, 0, sizeof request);
      KvzpSetHeader(&request.hdr, KVZP_EYE_EMSG);
      request.pEntry = entry;
      request.outputForm = 'M';
      request.pBuffers = &buffers;
      if (getFormatted(&request) == 0) fprintf(stderr, "  %s\n", text);
    }
    free(entry);
  }
}

static void PrintParserError(void) {
  PrintErrors(Parser_GetErrorCount, Parser_GetError, Parser_GetFormattedErrorMsg, 0);
}

static void PrintParmGenErrors(void) {
  PrintErrors(ParmGen_GetErrorCount, ParmGen_GetError, ParmGen_GetFormattedErrorMsg, 1);
}

/* The instance's error entries (one per refused value), formatted; handle
 * 0 reads the calling thread's entries of a failed Provider_Init. Returns
 * the number of entries read. */
static int PrintInstanceErrors(int32_t handle) {
  int16_t count = 0;
  uint32_t largest = 0;
  int read = 0;
  if (Provider_GetErrorCount(handle, &count, &largest) != 0) return 0;
  for (int16_t i = 0; i < count; ++i) {
    ECBD* entry = calloc(1, largest);
    if (entry == NULL) break;
    if (Provider_GetError(handle, entry) == 0) {
      PrintMessage(0, entry);
      ++read;
    }
    free(entry);
  }
  return read;
}

/* Parses the specification in two passes (count, then fill) and generates
 * the service request; the items stay allocated until the end. */
static int Prepare(const char* spec, Params* params, DP_KVPAIR_DEF** items, DP_SVC_DEF* svc, char* code,
                   int32_t codeBytes) {
  static DP_MC_SS text;
  text.dbmsType = 'N';
  text.codePage = 0;
  text.pMC = (char*)spec;
  memset(params, 0, sizeof *params);
  KvzpSetHeader(&params->hdr, KVZP_EYE_PRMA);
  params->cStringType = 'M';
  params->iStringBytes = (int32_t)strlen(spec);
  params->PS = &text;
  int rc = Parser_Service(params);
  if (rc != 0) {
    fprintf(stderr, "Parser_Service failed: %d\n", rc);
    PrintParserError();
    return rc;
  }
  int32_t n = params->iKeyValueUsed;
  *items = calloc((size_t)n, sizeof **items);
  if (*items == NULL) return 1;
  for (int32_t i = 0; i < n; ++i) {
    DP_KVPAIR_DEF* item = &(*items)[i];
    KvzpSetHeader(&item->hdr, KVZP_EYE_KVPA);
    item->pKey = calloc((size_t)params->iMaxKeyBytes / 2 + 1, sizeof(KVZP_WCHAR));
    item->pValue = calloc((size_t)params->iMaxValueBytes / 2 + 1, sizeof(KVZP_WCHAR));
    if (item->pKey == NULL || item->pValue == NULL) return 1;
    item->iKeyBytes = params->iMaxKeyBytes;
    item->iValueBytes = params->iMaxValueBytes;
  }
  params->pKeyValueArr = *items;
  params->iKeyValueCount = n;
  if ((rc = Parser_Service(params)) != 0) {
    fprintf(stderr, "Parser_Service failed: %d\n", rc);
    PrintParserError();
    return rc;
  }
  int32_t codeLength = 0;
  ParmGenDef request;
  memset(&request, 0, sizeof request);
  KvzpSetHeader(&request.hdr, KVZP_EYE_PGDA);
  request.pParams = params;
  request.pSvcDef = svc;
  request.pProviderCode = code;
  request.iProviderCodeBytes = codeBytes;
  request.piProviderCodeLen = &codeLength;
  if ((rc = ParmGen_Service(&request)) != 0) {
    fprintf(stderr, "ParmGen_Service failed: %d\n", rc);
    PrintParmGenErrors();
  }
  return rc;
}

static void FreeItems(DP_KVPAIR_DEF* items, int32_t n) {
  for (int32_t i = 0; items != NULL && i < n; ++i) {
    free(items[i].pKey);
    free(items[i].pValue);
  }
  free(items);
}

/* Masks the values of one column; an empty value is passed as NULL. */
static int MaskColumn(int32_t handle, const char* const* values, int count) {
  DP_FIELD_DATA_DEF* cells = calloc((size_t)count, sizeof *cells);
  DP_ROW_DEF* rows = calloc((size_t)count, sizeof *rows);
  char* out = calloc((size_t)count, CELL_BYTES);
  int rc = 1;
  if (cells == NULL || rows == NULL || out == NULL) goto done;
  for (int i = 0; i < count; ++i) {
    KvzpSetHeader(&cells[i].hdr, KVZP_EYE_DATA);
    cells[i].bSrcNull = values[i][0] == '\0';
    cells[i].srcBytes = (int32_t)strlen(values[i]);
    cells[i].pSrcBuf = (void*)values[i];
    cells[i].dstBufBytes = CELL_BYTES;
    cells[i].pDstBuf = out + (size_t)i * CELL_BYTES;
    KvzpSetHeader(&rows[i].hdr, KVZP_EYE_ROWD);
    rows[i].fieldCount = 1;
    rows[i].pFields = &cells[i];
    rows[i].pNext = i + 1 < count ? &rows[i + 1] : NULL;
  }
  DP_ROWSET_DEF set;
  memset(&set, 0, sizeof set);
  KvzpSetHeader(&set.hdr, KVZP_EYE_RWST);
  set.rowCount = count;
  set.pRowDefine = rows;
  rc = Provider_Service(handle, KVZP_METHOD_DEFAULT, NULL, &set);
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    const DP_FIELD_DATA_DEF* c = &cells[i];
    if (rc != 0) {
      printf("%-12s -> error %d\n", values[i], rc); /* the call failed: nothing was masked */
      refused = 1;
    } else if (c->bSrcNull && c->bDstNull) {
      printf("%-12s -> NULL\n", "NULL"); /* a NULL stays NULL */
    } else if (rows[i].bHasError || c->status != 0) {
      printf("%-12s -> error %d\n", values[i], c->status);
      refused = 1;
    } else
      printf("%-12s -> %.*s\n", values[i], (int)c->dstBytesWritten, (const char*)c->pDstBuf);
  }
  if (rc != 0) fprintf(stderr, "Provider_Service: %d\n", rc);
  if (rc != 0 || refused) PrintInstanceErrors(handle); /* the messages with their values */
  if (rc == 0 && refused) rc = 1; /* a value that was not masked is a failure */
done:
  free(cells);
  free(rows);
  free(out);
  return rc;
}

int main(int argc, char** argv) {
  const char* spec = argc > 1 ? argv[1] : kDefaultSpec;
  const char* const* values = argc > 2 ? (const char* const*)&argv[2] : kDefaultValues;
  int count = argc > 2 ? argc - 2 : (int)(sizeof kDefaultValues / sizeof kDefaultValues[0]);
  if (getenv("KVZPTRC") == NULL) setenv("KVZPTRC", "0", 1); /* no trace file */

  int rc = Parser_Init();
  if (rc != 0) return fprintf(stderr, "Parser_Init failed: %d\n", rc), 2;
  if ((rc = ParmGen_Init()) != 0) return fprintf(stderr, "ParmGen_Init failed: %d\n", rc), 2;
  if ((rc = Provider_FrmwInit(NULL)) != 0) return fprintf(stderr, "Provider_FrmwInit failed: %d\n", rc), 2;

  Params params;
  DP_KVPAIR_DEF* items = NULL;
  DP_SVC_DEF svc;
  memset(&svc, 0, sizeof svc);
  char code[1025] = {0};
  int exitCode = 2;
  rc = Prepare(spec, &params, &items, &svc, code, sizeof code);
  if (rc == 0) {
    int32_t handle = 0;
    rc = Provider_Init(&handle, code, (int32_t)strlen(code), &svc, 0);
    ParmGen_Clean(&svc); /* the instance keeps copies of its own */
    if (rc != 0) {
      fprintf(stderr, "Provider_Init failed: %d\n", rc);
      /* The entries hold the tokens of the text; the code alone has none. */
      if (PrintInstanceErrors(0) == 0) PrintMessage((uint32_t)rc, NULL);
    } else {
      printf("provider %s: %s\n", code, spec);
      exitCode = MaskColumn(handle, values, count) == 0 ? 0 : 1;
      if ((rc = Provider_Term(handle)) != 0) {
        fprintf(stderr, "Provider_Term failed: %d\n", rc);
        exitCode = 2;
      }
    }
  }
  FreeItems(items, params.iKeyValueUsed);
  Provider_FrmwTerm();
  ParmGen_Term();
  Parser_Term();
  return exitCode;
}
