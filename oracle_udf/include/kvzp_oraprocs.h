// The exported Oracle procedures of KVZPORAUdf.9.1 and ujxoraudf.9.1 and
// their function types. The libraries define the procedures against these
// declarations, and a caller that resolves one by name calls it through its
// type here, so both sides agree on every argument.
#ifndef KVZP_ORAPROCS_H
#define KVZP_ORAPROCS_H

#include <stdint.h>

#include "kvzp_export.h"
#include "kvzp_oci.h"
#include "kvzp_oraclass.h"

extern "C" {

// A text is five arguments: text, indicator, length in bytes, character-set
// id, character-set form. The specification is a text and comes last of
// the inputs; the outputs follow it.

// One text in, the masked text out (VrennMaskStr1, VrennMaskNStr1,
// VrennMaskChar1).
typedef char* KVZP_ORA_TEXT_PROC(OCIExtProcContext* ctx, char* value, int16_t valueInd, int32_t valueLength,
                                 int32_t valueCharset, int32_t valueForm, char* spec, int16_t specInd,
                                 int32_t specLength, int32_t specCharset, int32_t specForm, int16_t* resultInd,
                                 int32_t* resultLength);
// A number takes only a pointer and an indicator, with no length or character set. Only an
// indicator comes back, because the result has a fixed size.
typedef OCINumber* KVZP_ORA_NUMBER_PROC(OCIExtProcContext* ctx, OCINumber* value, int16_t valueInd, char* spec,
                                        int16_t specInd, int32_t specLength, int32_t specCharset, int32_t specForm,
                                        int16_t* resultInd);
// The same shape as the number form, but over a native double.
typedef double* KVZP_ORA_DOUBLE_PROC(OCIExtProcContext* ctx, double* value, int16_t valueInd, char* spec,
                                     int16_t specInd, int32_t specLength, int32_t specCharset, int32_t specForm,
                                     int16_t* resultInd);
// The DATE form passes the raw bytes of an Oracle DATE by pointer.
typedef unsigned char* KVZP_ORA_DATE_PROC(OCIExtProcContext* ctx, unsigned char* value, int16_t valueInd, char* spec,
                                          int16_t specInd, int32_t specLength, int32_t specCharset, int32_t specForm,
                                          int16_t* resultInd);
// VrennMaskTS1 of both libraries.
typedef OCIDateTime* KVZP_ORA_TIMESTAMP_PROC(OCIExtProcContext* ctx, OCIDateTime* value, int16_t valueInd, char* spec,
                                             int16_t specInd, int32_t specLength, int32_t specCharset, int32_t specForm,
                                             int16_t* resultInd);
// Unlike the other types, it takes count value objects through args and fills result in place. It
// returns an int rather than a pointer to the value.
typedef int KVZP_ORA_UDF_PROC(OCIExtProcContext* ctx, COracleData** args, int count, COracleData* result, int flag);

// The wrappers of more texts.
typedef char* KVZP_ORA_TEXT2_PROC(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                  char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* spec, int16_t si,
                                  int32_t sl, int32_t sc, int32_t sf, int16_t* resultInd, int32_t* resultLength);
// Each text adds five arguments. With the context, the five-part spec and the two outputs, this
// type has 1 + 3 * 5 + 5 + 2 = 23 parameters, and KVZP_ORA_TEXT6_PROC has 1 + 30 + 5 + 2 = 38. A
// caller must pass every one, in this order.
typedef char* KVZP_ORA_TEXT3_PROC(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                  char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* v3, int16_t i3,
                                  int32_t l3, int32_t c3, int32_t f3, char* spec, int16_t si, int32_t sl, int32_t sc,
                                  int32_t sf, int16_t* resultInd, int32_t* resultLength);
typedef char* KVZP_ORA_TEXT4_PROC(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                  char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* v3, int16_t i3,
                                  int32_t l3, int32_t c3, int32_t f3, char* v4, int16_t i4, int32_t l4, int32_t c4,
                                  int32_t f4, char* spec, int16_t si, int32_t sl, int32_t sc, int32_t sf,
                                  int16_t* resultInd, int32_t* resultLength);
typedef char* KVZP_ORA_TEXT5_PROC(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                  char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* v3, int16_t i3,
                                  int32_t l3, int32_t c3, int32_t f3, char* v4, int16_t i4, int32_t l4, int32_t c4,
                                  int32_t f4, char* v5, int16_t i5, int32_t l5, int32_t c5, int32_t f5, char* spec,
                                  int16_t si, int32_t sl, int32_t sc, int32_t sf, int16_t* resultInd,
                                  int32_t* resultLength);
typedef char* KVZP_ORA_TEXT6_PROC(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                  char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* v3, int16_t i3,
                                  int32_t l3, int32_t c3, int32_t f3, char* v4, int16_t i4, int32_t l4, int32_t c4,
                                  int32_t f4, char* v5, int16_t i5, int32_t l5, int32_t c5, int32_t f5, char* v6,
                                  int16_t i6, int32_t l6, int32_t c6, int32_t f6, char* spec, int16_t si, int32_t sl,
                                  int32_t sc, int32_t sf, int16_t* resultInd, int32_t* resultLength);
// A text and a number in, a number out.
typedef OCINumber* KVZP_ORA_TEXT_NUMBER_PROC(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1,
                                             int32_t f1, OCINumber* number, int16_t numberInd, char* spec, int16_t si,
                                             int32_t sl, int32_t sc, int32_t sf, int16_t* resultInd);
// Two texts in, a 32-bit integer out.
typedef int32_t* KVZP_ORA_TEXT2_INT_PROC(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1,
                                         int32_t f1, char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2,
                                         char* spec, int16_t si, int32_t sl, int32_t sc, int32_t sf,
                                         int16_t* resultInd);

// KVZPORAUdf.9.1
KVZP_EXPORT KVZP_ORA_TEXT_PROC VrennMaskStr1;
// Declaring through the typedef gives the procedure exactly the type a caller casts to. Inside
// extern "C" the name is unmangled, so dlsym finds it as "VrennMaskNStr1". A definition with other
// parameters conflicts with this declaration and fails to compile.
KVZP_EXPORT KVZP_ORA_TEXT_PROC VrennMaskNStr1;
KVZP_EXPORT KVZP_ORA_NUMBER_PROC VrennMaskNum1;
KVZP_EXPORT KVZP_ORA_DOUBLE_PROC VrennMaskDouble1;
KVZP_EXPORT KVZP_ORA_DATE_PROC VrennMaskDate1;
// One declaration serves the VrennMaskTS1 of both libraries, so both definitions must have this
// type.
KVZP_EXPORT KVZP_ORA_TIMESTAMP_PROC VrennMaskTS1;
// Takes its values as COracleData objects, so its caller and this library must share the virtual
// order of kvzp_oraclass.h.
KVZP_EXPORT KVZP_ORA_UDF_PROC VrennMaskUDF;

// ujxoraudf.9.1 (with its own VrennMaskTS1)
KVZP_EXPORT KVZP_ORA_TEXT_PROC VrennMaskChar1;
// Each name ends in its count of texts, from Str2 to Str6, and uses the text type with the same
// count.
KVZP_EXPORT KVZP_ORA_TEXT2_PROC VrennMaskStr2;
KVZP_EXPORT KVZP_ORA_TEXT3_PROC VrennMaskStr3;
KVZP_EXPORT KVZP_ORA_TEXT4_PROC VrennMaskStr4;
KVZP_EXPORT KVZP_ORA_TEXT5_PROC VrennMaskStr5;
KVZP_EXPORT KVZP_ORA_TEXT6_PROC VrennMaskStr6;
// Mixes a five-part text with a number that has only a pointer and an indicator.
KVZP_EXPORT KVZP_ORA_TEXT_NUMBER_PROC VrennMaskCharNum;
// The integer result comes back through a pointer, with an indicator but no length.
KVZP_EXPORT KVZP_ORA_TEXT2_INT_PROC VrennMaskStr2Int;

}  // extern "C"

#endif
