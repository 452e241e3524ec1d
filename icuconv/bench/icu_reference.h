// The reference of the conversion benchmarks: ICU's own converter for a code
// page (1208 UTF-8, else 1252), opened once and kept, as a caller that
// caches its converter would.
#ifndef KVZP_ICU_REFERENCE_H
#define KVZP_ICU_REFERENCE_H

#include <unicode/ucnv.h>

inline UConverter* IcuReferenceConverter(int codePage) {
  static UConverter* cnv[2] = {nullptr, nullptr};
  UConverter*& c = cnv[codePage == 1208 ? 1 : 0];
  if (c == nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    c = ucnv_open(codePage == 1208 ? "UTF-8" : "windows-1252", &status);
  }
  return c;
}

#endif
