// Oracle numbers, dates and timestamps to and from field values.
#include <cstdio>
#include <cstring>

#include "kvzp_dcnv_number.h"
#include "kvzp_retcodes.h"
#include "oraudf_internal.h"

namespace oraudf {

namespace {

// Bytes of a DECIMAL_PKD field without a precision.
constexpr int32_t kUnsetPrecisionBytes = 16;

// The model that bounds every packed decimal going back to Oracle: as many
// integer digits as a NUMBER holds (a packed value's text has no point).
constexpr char kPackedModel[] = "99999999999999999999999999999999999999";
// The check keeps the model exactly kNumberDigits long, 38 nines, so its length passed to
// OCINumberFromText stays in step.
static_assert(sizeof kPackedModel - 1 == kNumberDigits, "one 9 a digit");

// Every OCI failure in the number conversions goes through here: Oracle's text goes into the
// buffer, the message is flagged ready, and the code is always kRcNumberConversion.
int OracleFailure(char* errorBuffer, int32_t errorBytes, uint8_t* messageReady) {
  OracleErrorText(errorBuffer, errorBytes);
  if (messageReady != nullptr) *messageReady = 1;
  return kRcNumberConversion;
}

// Only the code page and database type are set; every other FLDI field is zero for the
// packed-decimal converters.
FLDI CodePage(const kvzp_host::CodePage& page) {
  FLDI d;
  std::memset(&d, 0, sizeof d);
  d.codePage = page.codePage;
  d.dbmsType = page.dbmsType;
  return d;
}

}  // namespace

void OracleErrorText(char* errorBuffer, int32_t errorBytes) {
  // An absent or empty buffer means no text is wanted, so the error handle is not read at all.
  if (errorBuffer == nullptr || errorBytes <= 0) return;
  std::memset(errorBuffer, 0, static_cast<size_t>(errorBytes));
  sb4 code = 0;
  // Record 1 of the error handle of the current call's Handles() is read; the copy stops at
  // errorBytes - 1, so the zero left by the memset ends it.
  if (OCIErrorGet(Handles().err, 1, nullptr, &code, reinterpret_cast<OraText*>(errorBuffer),
                  static_cast<ub4>(errorBytes), OCI_HTYPE_ERROR) != OCI_SUCCESS) {
    std::strncpy(errorBuffer, "ORA-?????: no error text", static_cast<size_t>(errorBytes) - 1);
  }
}

int32_t PackedFieldBytes(const DP_FIELD_DEF* field) {
  // Two digits a byte plus a sign nibble: precision 7 gives 7/2+1 = 4 bytes (8 nibbles), precision
  // 8 gives 5; no precision gives 16.
  return field->precision > 0 ? field->precision / 2 + 1 : kUnsetPrecisionBytes;
}

int OraNumberToField(OCIError* err, const OCINumber* number, const DP_FIELD_DEF* field,
                     const kvzp_host::CodePage& page, void* destination, int32_t destinationBytes, int32_t* written,
                     char* errorBuffer, int32_t errorBytes, uint8_t* messageReady) {
  // The outputs are reset first, so every early return leaves written at 0 and no message flagged
  // unless one is set.
  if (messageReady != nullptr) *messageReady = 0;
  *written = 0;
  // Integer cases only choose width and sign and break out to the shared OCINumberToInt call
  // below; the real, packed and default cases return inside the switch.
  uword length = 0, flag = OCI_NUMBER_SIGNED;
  switch (field->dataType) {
    case KVZP_DT_LONG_LONG: length = 8; break;
    case KVZP_DT_U_LONG_LONG: length = 8; flag = OCI_NUMBER_UNSIGNED; break;
    case KVZP_DT_INTEGER: length = 4; break;
    case KVZP_DT_U_INTEGER: length = 4; flag = OCI_NUMBER_UNSIGNED; break;
    case KVZP_DT_SMALLINT: length = 2; break;
    case KVZP_DT_USMALLINT: length = 2; flag = OCI_NUMBER_UNSIGNED; break;
    case KVZP_DT_TINYINT: length = 1; break;
    case KVZP_DT_UTINYINT: length = 1; flag = OCI_NUMBER_UNSIGNED; break;
    case KVZP_DT_DOUBLE:
    case KVZP_DT_FLOAT: {
      uword size = field->dataType == KVZP_DT_DOUBLE ? 8 : 4;
      // Too small a destination fails with kRcNumberConversion but no message text.
      if (destinationBytes < static_cast<int32_t>(size)) return kRcNumberConversion;
      if (OCINumberToReal(err, number, size, destination) != OCI_SUCCESS) {
        return OracleFailure(errorBuffer, errorBytes, messageReady);
      }
      *written = static_cast<int32_t>(size);
      return 0;
    }
    case KVZP_DT_DECIMAL_PKD: {
      char text[100] = {};
      // One byte is held back so that text[size] below can always end the string.
      ub4 size = sizeof text - 1;
      if (OCINumberToText(err, number, reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0, &size,
                          reinterpret_cast<OraText*>(text)) != OCI_SUCCESS) {
        return OracleFailure(errorBuffer, errorBytes, messageReady);
      }
      text[size] = 0;
      int32_t digits = 0;
      // Only digits count, not the sign or the point: "-123.45" gives 5.
      for (const char* c = text; *c != 0; ++c) digits += *c >= '0' && *c <= '9' ? 1 : 0;
      // The field holds PRECISION digits, or as many as its bytes without one.
      const int32_t most = field->precision > 0 ? field->precision : 2 * PackedFieldBytes(field) - 1;
      // With precision 5 the limit is 5; with no precision it is 2 * 16 - 1 = 31.
      if (digits > most) {
        // The message is written and flagged only when a buffer exists, yet KVZP_RC_TRUNCATED is
        // returned either way.
        if (errorBuffer != nullptr && errorBytes > 0) {
          std::snprintf(errorBuffer, static_cast<size_t>(errorBytes),
                        "KVZP0000: Error %d: the number has more digits than its DECIMAL_PKD field holds (%d)",
                        KVZP_RC_TRUNCATED, static_cast<int>(most));
          if (messageReady != nullptr) *messageReady = 1;
        }
        return KVZP_RC_TRUNCATED;
      }
      int32_t len = static_cast<int32_t>(std::strlen(text));
      FLDI cp = CodePage(page);
      // The converter reads len bytes of the text and reports the packed length it wrote through
      // written.
      return KVZPCnvVarcharSzToDecPkd(text, &len, destination, destinationBytes, written, &cp);
    }
    default:
      // Any other field type is refused with the same code as a failed conversion.
      return kRcNumberConversion;
  }
  if (destinationBytes < static_cast<int32_t>(length)) return kRcNumberConversion;
  // For example, KVZP_DT_USMALLINT reaches here with length 2 and OCI_NUMBER_UNSIGNED.
  if (OCINumberToInt(err, number, length, flag, destination) != OCI_SUCCESS) {
    return OracleFailure(errorBuffer, errorBytes, messageReady);
  }
  *written = static_cast<int32_t>(length);
  return 0;
}

int FieldToOraNumber(OCIError* err, const void* value, int32_t bytes, const DP_FIELD_DEF* field,
                     const kvzp_host::CodePage& page, OCINumber* number, char* errorBuffer, int32_t errorBytes,
                     uint8_t* messageReady) {
  if (messageReady != nullptr) *messageReady = 0;
  // bytes is read only by the packed case; every other type is read at its fixed width, whatever
  // bytes says.
  sword s;
  switch (field->dataType) {
    case KVZP_DT_LONG_LONG: s = OCINumberFromInt(err, value, 8, OCI_NUMBER_SIGNED, number); break;
    case KVZP_DT_U_LONG_LONG: s = OCINumberFromInt(err, value, 8, OCI_NUMBER_UNSIGNED, number); break;
    case KVZP_DT_INTEGER: s = OCINumberFromInt(err, value, 4, OCI_NUMBER_SIGNED, number); break;
    case KVZP_DT_U_INTEGER: s = OCINumberFromInt(err, value, 4, OCI_NUMBER_UNSIGNED, number); break;
    case KVZP_DT_SMALLINT: s = OCINumberFromInt(err, value, 2, OCI_NUMBER_SIGNED, number); break;
    case KVZP_DT_USMALLINT: s = OCINumberFromInt(err, value, 2, OCI_NUMBER_UNSIGNED, number); break;
    case KVZP_DT_TINYINT: s = OCINumberFromInt(err, value, 1, OCI_NUMBER_SIGNED, number); break;
    case KVZP_DT_UTINYINT: s = OCINumberFromInt(err, value, 1, OCI_NUMBER_UNSIGNED, number); break;
    case KVZP_DT_DOUBLE: s = OCINumberFromReal(err, value, 8, number); break;
    case KVZP_DT_FLOAT: s = OCINumberFromReal(err, value, 4, number); break;
    case KVZP_DT_DECIMAL_PKD: {
      char text[42] = {};
      int32_t len = bytes;
      int32_t out = 0;
      FLDI cp = CodePage(page);
      int rc = KVZPCnvDecPkdToVarcharSz(value, &len, text, sizeof text, &out, &cp);
      // A packed value of all zero digits makes the converter answer a code instead of text, so
      // the text becomes "0".
      if (rc == KVZP_DCNV_RC_ZERO_VALUE) {
        // No digit but zeros: the number 0.
        text[0] = '0';
        out = 1;
        rc = 0;
      }
      // Other converter codes go back unchanged, with no message flagged.
      if (rc != 0) return rc;
      s = OCINumberFromText(err, reinterpret_cast<const OraText*>(text), static_cast<ub4>(out),
                            reinterpret_cast<const OraText*>(kPackedModel), sizeof kPackedModel - 1, nullptr, 0,
                            number);
      break;
    }
    default:
      // Here an unknown type answers kRcUnsupportedType, not the kRcNumberConversion of the
      // reverse direction.
      return kRcUnsupportedType;
  }
  if (s != OCI_SUCCESS) return OracleFailure(errorBuffer, errorBytes, messageReady);
  return 0;
}

int OraDateToKvzpDate(const unsigned char* oraDate, KVZPDate* date) {
  // Century and year are each stored plus 100: bytes 120 and 124 give 12000 + 124 - 10100 = 2024.
  // Only the first four bytes are read, so the time is ignored.
  date->year = static_cast<int16_t>(oraDate[0] * 100 + oraDate[1] - 10100);
  date->month = oraDate[2];
  date->day = oraDate[3];
  return 0;
}

int KvzpDateToOraDate(const KVZPDate* date, unsigned char* oraDate) {
  // The reverse of the reading above: 2024 gives 20 + 100 = 120 and 24 + 100 = 124.
  oraDate[0] = static_cast<unsigned char>(date->year / 100 + 100);
  oraDate[1] = static_cast<unsigned char>(date->year % 100 + 100);
  oraDate[2] = static_cast<unsigned char>(date->month & 0xFF);
  oraDate[3] = static_cast<unsigned char>(date->day & 0xFF);
  // Midnight: hour, minute and second are stored plus one.
  oraDate[4] = 1;
  oraDate[5] = 1;
  oraDate[6] = 1;
  return 0;
}

int DateTimeToKvzpTs(const OCIDateTime* descriptor, KVZPTS* ts, char* errorBuffer, int32_t errorBytes,
                     uint8_t* messageReady) {
  if (messageReady != nullptr) *messageReady = 0;
  // The struct is zeroed first, so every field not assigned below stays 0.
  std::memset(ts, 0, sizeof *ts);
  sb2 y = 0;
  ub1 mo = 0, d = 0, h = 0, mi = 0, s = 0;
  ub4 fraction = 0;
  const OracleHandles& oh = Handles();
  // The date is read first; if it fails, the time is never read.
  if (OCIDateTimeGetDate(oh.env, oh.err, descriptor, &y, &mo, &d) != OCI_SUCCESS ||
      OCIDateTimeGetTime(oh.env, oh.err, const_cast<OCIDateTime*>(descriptor), &h, &mi, &s, &fraction) !=
          OCI_SUCCESS) {
    OracleErrorText(errorBuffer, errorBytes);
    if (messageReady != nullptr) *messageReady = 1;
    return 7272;  // Oracle date not converted
  }
  ts->year = y;
  ts->month = mo;
  ts->day = d;
  ts->hour = h;
  ts->minute = mi;
  ts->second = s;
  return 0;
}

int KvzpTsToDateTime(const DP_FIELD_DEF* field, const void* value, OCIDateTime* descriptor, char* errorBuffer,
                     int32_t errorBytes, uint8_t* messageReady) {
  if (messageReady != nullptr) *messageReady = 0;
  KVZPTS ts;
  std::memset(&ts, 0, sizeof ts);
  // Only the leading sizeof(KVZPDate) bytes are copied for a date, so the hour, minute and second
  // stay 0 (midnight).
  if (field->dataType == KVZP_DT_ODBC_DATE) {
    std::memcpy(&ts, value, sizeof(KVZPDate));
  } else if (field->dataType == KVZP_DT_ODBC_TIMESTAMP) {
    std::memcpy(&ts, value, sizeof ts);
  } else {
    // Other field types return 0 and leave the descriptor untouched.
    return 0;
  }
  const OracleHandles& oh = Handles();
  // Fractional seconds are 0 and no time zone is given (null, length 0).
  if (OCIDateTimeConstruct(oh.env, oh.err, descriptor, ts.year, static_cast<ub1>(ts.month), static_cast<ub1>(ts.day),
                           static_cast<ub1>(ts.hour), static_cast<ub1>(ts.minute), static_cast<ub1>(ts.second), 0,
                           nullptr, 0) != OCI_SUCCESS) {
    OracleErrorText(errorBuffer, errorBytes);
    if (messageReady != nullptr) *messageReady = 1;
    return 7274;  // masked date-time not stored
  }
  return 0;
}

}  // namespace oraudf
