/* The parser's public headers compile as C. */
#include "kvzp_kvpair.h"
#include "kvzp_parser.h"

int KvzpParserHeadersCompileAsC(void) {
  Params p = {0};
  DP_KVPAIR_DEF item = {0};
  ParmGenDef request = {0};
  request.pParams = &p;
  p.pKeyValueArr = &item;
  return (int)sizeof(request) + p.iKeyValueCount;
}
