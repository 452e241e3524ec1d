// Wrapper procedures: more argument shapes over VrennMaskUDF. Each wraps
// its arguments in Oracle value objects and hands back the result object's
// value.
#include <cstdint>
#include <memory>
#include <vector>

#include "kvzp_export.h"
#include "kvzp_oci.h"
#include "kvzp_oraclass.h"
#include "kvzp_oraprocs.h"

namespace {

// The code VrennMaskUDF returns for a null result. Each wrapper then sets indicator -1 (and length
// 0 for texts) and returns null without reading the result object.
constexpr int kNullResult = 7281;

// One text argument as Oracle passes it.
struct Text {
  // The five members go unchanged to COracleString's constructor in this order: value, indicator,
  // length, charset, form. The wrappers fill them from each group of five parameters Oracle
  // passes.
  char* value;
  int16_t ind;
  int32_t length;
  int32_t charset;
  int32_t form;
};

using Objects = std::vector<std::unique_ptr<COracleData>>;

// The vector owns the new COracleString, so it is deleted when the wrapper's Objects goes out of
// scope. Calling order sets argument order, which is why the spec text is always added last.
void AddText(Objects* objects, const Text& t) {
  objects->emplace_back(new COracleString(t.value, t.ind, t.length, t.charset, t.form));
}

// Gathers borrowed pointers in vector order and passes them with their count. For VrennMaskStr2
// that is three pointers (v1, v2, spec) and count 3. The objects they point to are freed when the
// calling wrapper returns.
int Call(OCIExtProcContext* ctx, Objects& objects, COracleData* result) {
  std::vector<COracleData*> args;
  for (auto& o : objects) args.push_back(o.get());
  return VrennMaskUDF(ctx, args.data(), static_cast<int>(args.size()), result, 1);
}

// What a wrapper hands back: the value with indicator 0, or a null pointer
// with indicator -1, never the one without the other. A result of another
// type than the wrapper's has raised its error in VrennMaskUDF.
template <typename T>
T* Settle(int rc, void* out, int16_t* resultInd) {
  // Any one of three signs gives a null answer: a nonzero return from the getter, no value
  // pointer, or an indicator that is not 0. For example, rc 0 with a value pointer but indicator
  // -1 still returns null, and the indicator stays -1.
  if (rc != 0 || out == nullptr || *resultInd != 0) {
    *resultInd = -1;
    return nullptr;
  }
  return static_cast<T*>(out);
}

// Texts in, text out.
char* MaskTexts(OCIExtProcContext* ctx, std::initializer_list<Text> values, const Text& spec, int16_t* resultInd,
                int32_t* resultLength) {
  // The value texts go in the order given and the spec follows them. VrennMaskStr3 therefore hands
  // VrennMaskUDF four objects: v1, v2, v3, spec.
  Objects objects;
  for (const Text& t : values) AddText(&objects, t);
  AddText(&objects, spec);
  // Starts empty (no value, all zero) and is filled by VrennMaskUDF through the pointer passed in
  // Call.
  COracleString result(nullptr, 0, 0, 0, 0);
  // A null result skips the getter, and the length is zeroed along with the indicator.
  if (Call(ctx, objects, &result) == kNullResult) {
    *resultInd = -1;
    *resultLength = 0;
    return nullptr;
  }
  void* out = nullptr;
  // Reads the value, indicator and length in one call. The last two out-parameters are not
  // requested.
  int rc = result.GetString(&out, resultInd, resultLength, nullptr, nullptr);
  char* text = Settle<char>(rc, out, resultInd);
  // A null text always goes back with length 0, so Oracle never sees a length without a value.
  if (text == nullptr) *resultLength = 0;
  return text;
}

}  // namespace

extern "C" {

// One text value plus the spec. Every text parameter group is value, indicator, length, charset,
// form, and the result's indicator and length are written through the last two pointers.
KVZP_EXPORT char* VrennMaskChar1(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                 char* spec, int16_t si, int32_t sl, int32_t sc, int32_t sf, int16_t* resultInd,
                                 int32_t* resultLength) {
  return MaskTexts(ctx, {{v1, i1, l1, c1, f1}}, {spec, si, sl, sc, sf}, resultInd, resultLength);
}

// Two text values, then the spec, as three objects in that order.
KVZP_EXPORT char* VrennMaskStr2(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* spec, int16_t si,
                                int32_t sl, int32_t sc, int32_t sf, int16_t* resultInd, int32_t* resultLength) {
  return MaskTexts(ctx, {{v1, i1, l1, c1, f1}, {v2, i2, l2, c2, f2}}, {spec, si, sl, sc, sf}, resultInd,
                   resultLength);
}

KVZP_EXPORT char* VrennMaskStr3(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* v3, int16_t i3,
                                int32_t l3, int32_t c3, int32_t f3, char* spec, int16_t si, int32_t sl, int32_t sc,
                                int32_t sf, int16_t* resultInd, int32_t* resultLength) {
  return MaskTexts(ctx, {{v1, i1, l1, c1, f1}, {v2, i2, l2, c2, f2}, {v3, i3, l3, c3, f3}}, {spec, si, sl, sc, sf},
                   resultInd, resultLength);
}

KVZP_EXPORT char* VrennMaskStr4(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* v3, int16_t i3,
                                int32_t l3, int32_t c3, int32_t f3, char* v4, int16_t i4, int32_t l4, int32_t c4,
                                int32_t f4, char* spec, int16_t si, int32_t sl, int32_t sc, int32_t sf,
                                int16_t* resultInd, int32_t* resultLength) {
  return MaskTexts(ctx, {{v1, i1, l1, c1, f1}, {v2, i2, l2, c2, f2}, {v3, i3, l3, c3, f3}, {v4, i4, l4, c4, f4}},
                   {spec, si, sl, sc, sf}, resultInd, resultLength);
}

KVZP_EXPORT char* VrennMaskStr5(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* v3, int16_t i3,
                                int32_t l3, int32_t c3, int32_t f3, char* v4, int16_t i4, int32_t l4, int32_t c4,
                                int32_t f4, char* v5, int16_t i5, int32_t l5, int32_t c5, int32_t f5, char* spec,
                                int16_t si, int32_t sl, int32_t sc, int32_t sf, int16_t* resultInd,
                                int32_t* resultLength) {
  return MaskTexts(ctx,
                   {{v1, i1, l1, c1, f1}, {v2, i2, l2, c2, f2}, {v3, i3, l3, c3, f3}, {v4, i4, l4, c4, f4},
                    {v5, i5, l5, c5, f5}},
                   {spec, si, sl, sc, sf}, resultInd, resultLength);
}

KVZP_EXPORT char* VrennMaskStr6(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1, int32_t f1,
                                char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2, char* v3, int16_t i3,
                                int32_t l3, int32_t c3, int32_t f3, char* v4, int16_t i4, int32_t l4, int32_t c4,
                                int32_t f4, char* v5, int16_t i5, int32_t l5, int32_t c5, int32_t f5, char* v6,
                                int16_t i6, int32_t l6, int32_t c6, int32_t f6, char* spec, int16_t si, int32_t sl,
                                int32_t sc, int32_t sf, int16_t* resultInd, int32_t* resultLength) {
  return MaskTexts(ctx,
                   {{v1, i1, l1, c1, f1}, {v2, i2, l2, c2, f2}, {v3, i3, l3, c3, f3}, {v4, i4, l4, c4, f4},
                    {v5, i5, l5, c5, f5}, {v6, i6, l6, c6, f6}},
                   {spec, si, sl, sc, sf}, resultInd, resultLength);
}

// Argument order is text, number, spec. The number keeps its own indicator and is typed
// ORA_NUMBER. The result is a number, so only an indicator is returned, with no length.
KVZP_EXPORT OCINumber* VrennMaskCharNum(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1,
                                        int32_t f1, OCINumber* number, int16_t numberInd, char* spec, int16_t si,
                                        int32_t sl, int32_t sc, int32_t sf, int16_t* resultInd) {
  Objects objects;
  AddText(&objects, {v1, i1, l1, c1, f1});
  objects.emplace_back(new COracleNumber(number, numberInd, ORA_NUMBER));
  AddText(&objects, {spec, si, sl, sc, sf});
  COracleNumber result(nullptr, 0, ORA_NUMBER);
  if (Call(ctx, objects, &result) == kNullResult) {
    *resultInd = -1;
    return nullptr;
  }
  void* out = nullptr;
  int rc = result.GetNumber(&out, resultInd);
  return Settle<OCINumber>(rc, out, resultInd);
}

// Two texts and the spec. The result object is typed ORA_INTEGER and read with GetInt, so the
// answer is an int32_t pointer with only an indicator.
KVZP_EXPORT int32_t* VrennMaskStr2Int(OCIExtProcContext* ctx, char* v1, int16_t i1, int32_t l1, int32_t c1,
                                      int32_t f1, char* v2, int16_t i2, int32_t l2, int32_t c2, int32_t f2,
                                      char* spec, int16_t si, int32_t sl, int32_t sc, int32_t sf,
                                      int16_t* resultInd) {
  Objects objects;
  AddText(&objects, {v1, i1, l1, c1, f1});
  AddText(&objects, {v2, i2, l2, c2, f2});
  AddText(&objects, {spec, si, sl, sc, sf});
  COracleNumber result(nullptr, 0, ORA_INTEGER);
  if (Call(ctx, objects, &result) == kNullResult) {
    *resultInd = -1;
    return nullptr;
  }
  void* out = nullptr;
  int rc = result.GetInt(&out, resultInd);
  return Settle<int32_t>(rc, out, resultInd);
}

// One timestamp with its indicator, then the spec. The result is a COracleDateTime read with
// GetDateTime and settled like the other wrappers.
KVZP_EXPORT OCIDateTime* VrennMaskTS1(OCIExtProcContext* ctx, OCIDateTime* value, int16_t valueInd, char* spec,
                                      int16_t si, int32_t sl, int32_t sc, int32_t sf, int16_t* resultInd) {
  Objects objects;
  objects.emplace_back(new COracleDateTime(value, valueInd));
  AddText(&objects, {spec, si, sl, sc, sf});
  COracleDateTime result(nullptr, 0);
  if (Call(ctx, objects, &result) == kNullResult) {
    *resultInd = -1;
    return nullptr;
  }
  void* out = nullptr;
  int rc = result.GetDateTime(&out, resultInd);
  return Settle<OCIDateTime>(rc, out, resultInd);
}

}  // extern "C"
