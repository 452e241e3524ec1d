// Internal interface of the data conversion library: descriptor access, the
// bridges to the code-page converters and the selection rule between them
// and the library's own UTF-8 codec. Not installed; for the library's
// sources only.
#ifndef DCNV_INTERNAL_H
#define DCNV_INTERNAL_H

#include <cstdint>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_wchar.h"

// ---- Descriptor access (a null descriptor is code page 0, UTF-8) ----

inline uint32_t DcnvCodePage(const CodePageDesc* desc) { return desc != nullptr ? desc->codePage : 0u; }
inline uint8_t DcnvDbmsType(const CodePageDesc* desc) { return desc != nullptr ? desc->dbmsType : 0u; }
inline ConvertBlock* DcnvConvertBlock(const CodePageDesc* desc) {
  return desc != nullptr ? desc->pConvertBlock : nullptr;
}
// True when single-byte text of this descriptor is UTF-8 (the own codec).
inline bool DcnvIsUtf8(const CodePageDesc* desc) { return DcnvCodePage(desc) == 0u; }

// A cleared descriptor for a code page and database type (texts outside a field).
inline CodePageDesc DcnvMakeDesc(uint32_t codePage, uint8_t dbmsType) {
  CodePageDesc d{};
  d.codePage = codePage;
  d.dbmsType = dbmsType;
  return d;
}

// Units of a UTF-16 text up to its zero unit.
inline int32_t DcnvWideLength(const KVZP_WCHAR* text) { return static_cast<int32_t>(KvzpWideLength(text)); }

// ---- Bridges to the code-page converters ----
// Both need the environment library and the converters running (someone's
// KVZPInitDataConversion or the framework's start). Sizes are in bytes; the
// output length receives code units (to UTF-16) or bytes (to single-byte)
// as the converters count them. 0, 1610, -1, 1609 or a code of the
// environment library.
int MultibyteToWideByCodePage(const CodePageDesc* desc, const char* source, int32_t sourceBytes,
                              KVZP_WCHAR* destination, int32_t destinationBytes, int32_t* outputUnits);
int WideToMultibyteByCodePage(const CodePageDesc* desc, const KVZP_WCHAR* source, int32_t sourceBytes,
                              char* destination, int32_t destinationBytes, int32_t* outputBytes);

// ---- Codec cores ----
// As Convert16To8 / Convert8To16, and also report what was really written
// (the complete characters before the first that did not fit), while
// *needed gets the exported function's output length. Either pointer may
// be null.
int DcnvUtf16ToUtf8(char* destination, int32_t destinationBytes, const KVZP_WCHAR* source,
                    int32_t sourceUnits, int32_t* needed, int32_t* written);
int DcnvUtf8ToUtf16(KVZP_WCHAR* destination, int32_t destinationUnits, const char* source,
                    int32_t sourceBytes, int32_t* needed, int32_t* written);
// As DcnvUtf16ToUtf8 over a text that ends at its zero unit, read in one
// pass; *sourceUnits (may be null) receives the text's length in code units.
int DcnvUtf16SzToUtf8(char* destination, int32_t destinationBytes, const KVZP_WCHAR* source, int32_t* needed,
                      int32_t* written, int32_t* sourceUnits);

// ---- Selection rule ----
// Single-byte text of the descriptor's code page to UTF-16: the codec for
// code page 0, else the bridge. Capacity in code units. *outputUnits as the
// chosen conversion reports it (with the codec's 1609: what the whole text
// needs); *writtenUnits (may be null) what is really in the destination.
int DcnvMultibyteToWide(const CodePageDesc* desc, const char* source, int32_t sourceBytes,
                        KVZP_WCHAR* destination, int32_t destinationUnits, int32_t* outputUnits,
                        int32_t* writtenUnits);
// UTF-16 to single-byte text of the descriptor's code page. Capacity in bytes.
int DcnvWideToMultibyte(const CodePageDesc* desc, const KVZP_WCHAR* source, int32_t sourceUnits,
                        char* destination, int32_t destinationBytes, int32_t* outputBytes,
                        int32_t* writtenBytes);
// The same for a UTF-16 text that ends at its zero unit (not empty); the
// codec reads it in one pass, the bridge after measuring it. *sourceUnits
// receives the text's length in code units.
int DcnvWideSzToMultibyte(const CodePageDesc* desc, const KVZP_WCHAR* source, char* destination,
                          int32_t destinationBytes, int32_t* outputBytes, int32_t* writtenBytes,
                          int32_t* sourceUnits);

#endif
