// Field definitions: the FLDDEFn items (keys 192-198) fill one DP_FIELD_DEF
// per run of items of the same FLDDEF number.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvzp_dataconv.h"
#include "kvzp_dcnv_number.h"
#include "kvzp_errentry.h"
#include "kvzp_tokens.h"
#include "kvzp_wtext.h"
#include "pg_internal.h"

namespace {

// The number n of a key "FLDDEFn:...": one digit at the seventh character
// when the eighth is ":", else two digits. 0 or 7050.
int FieldNumber(const PgItem* item, int32_t* number) {
  // For "FLDDEF3:NAME", key[7] is ':', so one digit at index 6 gives 3. For "FLDDEF12:NAME",
  // key[7] is '2', so indices 6 and 7 give 12.
  const KVZP_WCHAR* key = item->key;
  int32_t units = item->keyUnits;
  // Eight units is the shortest key that can hold "FLDDEF", one digit and the ':' after it.
  if (key == nullptr || units < 8) return KVZP_PG_RC_NOT_INTEGER;
  int32_t digits = key[7] == u':' ? 1 : 2;
  for (int32_t i = 6; i < 6 + digits; ++i)
    if (key[i] < u'0' || key[i] > u'9') return KVZP_PG_RC_NOT_INTEGER;
  int v = 0;
  // Converts the same digits just checked, starting at offset 6. A value of 0, as in "FLDDEF0:",
  // is refused along with a failed conversion.
  if (KVZPCnvWVarcharSzToInt(key, &v, 6, digits) != 0 || v <= 0) return KVZP_PG_RC_NOT_INTEGER;
  *number = v;
  return 0;
}

// Frees the inner buffer according to the recorded encoding, then the descriptor, and zeroes the
// name fields. A later name or clean-up then starts from nothing. It returns at once when there is
// no name.
void DropName(DP_FIELD_DEF* field) {
  if (field->pName == nullptr) return;
  if (field->nameEncoding == KVZP_ENC_MULTIBYTE)
    free(static_cast<DPFD_MC_SS*>(field->pName)->pMC);
  else
    free(static_cast<DPFD_WC_SS*>(field->pName)->pWC);
  free(field->pName);
  field->pName = nullptr;
  field->nameBytes = 0;
  field->nameEncoding = 0;
}

// The descriptor is attached to the field before the buffer exists. If the buffer allocation
// fails, the field holds a zeroed descriptor whose pWC is null, and DropName can still free it.
int WideName(PgRequest* req, DP_FIELD_DEF* field, const PgItem* item) {
  auto* desc = static_cast<DPFD_WC_SS*>(PgAlloc(sizeof(DPFD_WC_SS)));
  if (desc == nullptr) {
    PgRecordText(req->errors, KVZP_PG_RC_FLDNAME_DESC_NOMEM, KVZP_TOKID_COLNAME, item->value, item->valueUnits);
    return KVZP_PG_RC_FLDNAME_DESC_NOMEM;
  }
  field->pName = desc;
  field->nameEncoding = KVZP_ENC_UTF16;
  // Counts the terminator. For 5 units, nameBytes is 12 and the zeroed buffer is 14 bytes, so the
  // 10 copied bytes are followed by zero units.
  int32_t valueBytes = (item->valueUnits + 1) * 2;
  auto* buffer = static_cast<KVZP_WCHAR*>(PgAlloc(static_cast<size_t>(valueBytes) + 2));
  if (buffer == nullptr) {
    PgRecordText(req->errors, KVZP_PG_RC_FLDNAME_BUF_NOMEM, KVZP_TOKID_COLNAME, item->value, item->valueUnits);
    return KVZP_PG_RC_FLDNAME_BUF_NOMEM;
  }
  // An empty value copies nothing, and the zeroed buffer is already an empty terminated name.
  if (item->valueUnits > 0) memcpy(buffer, item->value, static_cast<size_t>(item->valueUnits) * 2);
  desc->pWC = buffer;
  field->nameBytes = valueBytes;
  return 0;
}

int MultibyteName(PgRequest* req, DP_FIELD_DEF* field, const PgItem* item) {
  auto* desc = static_cast<DPFD_MC_SS*>(PgAlloc(sizeof(DPFD_MC_SS)));
  if (desc == nullptr) {
    PgRecordText(req->errors, KVZP_PG_RC_MC_DESC_NOMEM, KVZP_TOKID_COLNAME, item->value, item->valueUnits);
    return KVZP_PG_RC_MC_DESC_NOMEM;
  }
  field->pName = desc;
  field->nameEncoding = KVZP_ENC_MULTIBYTE;
  // Up to six bytes a unit (and a terminator) hold any converted text.
  size_t bytes = (static_cast<size_t>(item->valueUnits) + 1) * 6 + 1;
  auto* buffer = static_cast<char*>(PgAlloc(bytes));
  // The conversion reads a terminated text: the item's may fill its buffer.
  auto* source = static_cast<KVZP_WCHAR*>(PgAlloc((static_cast<size_t>(item->valueUnits) + 1) * 2));
  // Both scratch buffers are freed. The descriptor stays on the field, with a null pMC, for
  // DropName to release.
  if (buffer == nullptr || source == nullptr) {
    free(buffer);
    free(source);
    PgRecordText(req->errors, KVZP_PG_RC_MC_BUF_NOMEM, KVZP_TOKID_COLNAME, item->value, item->valueUnits);
    return KVZP_PG_RC_MC_BUF_NOMEM;
  }
  desc->pMC = buffer;
  desc->dbmsType = req->mcDbmsType;
  desc->codePage = static_cast<int32_t>(req->mcCodePage);
  if (item->valueUnits > 0) memcpy(source, item->value, static_cast<size_t>(item->valueUnits) * 2);

  CodePageDesc cp;
  memset(&cp, 0, sizeof cp);
  cp.codePage = req->mcCodePage;
  cp.dbmsType = req->mcDbmsType;
  int32_t sourceLength = 0;
  int32_t written = 0;
  // One byte stays free for the terminator.
  int rc = KVZPCnvWVarcharSzToVarcharSz(source, &sourceLength, buffer, static_cast<int32_t>(bytes - 1), &written, &cp);
  free(source);
  if (rc != 0) {
    // The tokens are added only when the entry itself was added. The code page is copied into a
    // local because the token takes an address.
    if (AddErrorEntryToBlock(req->errors, 0, KVZP_PG_RC_MC_CONVERT, 2) == 0) {
      AddErrorTokenToBlock(req->errors, item->value, KVZP_DT_WCHAR, KVZP_TOKID_COLNAME, item->valueUnits * 2);
      int32_t codePage = static_cast<int32_t>(req->mcCodePage);
      AddErrorTokenToBlock(req->errors, &codePage, KVZP_DT_INTEGER, KVZP_TOKID_CODEPAGE, 0);
    }
    return KVZP_PG_RC_MC_CONVERT;
  }
  // Clamps the reported count to the capacity, so the terminator index always lies inside the
  // buffer. Unlike the UTF-16 name, nameBytes here excludes the terminator.
  if (written < 0 || static_cast<size_t>(written) > bytes - 1) written = static_cast<int32_t>(bytes - 1);
  buffer[written] = 0;
  field->nameBytes = written;
  return 0;
}

// A name as the providers compare it: in capitals unless quoted.
std::u16string ComparedName(const PgItem* item) {
  // Works on a copy, so the item's own text keeps its case. For an empty value, &name[0] is the
  // string's terminator and the size passed is 0.
  std::u16string name(item->value, static_cast<size_t>(item->valueUnits));
  UpperCaseUnlessQuotedW(&name[0], static_cast<int32_t>(name.size()));
  return name;
}

// A second NAME item of one field definition: with another name, the
// first would be left to no definition (7055); the same name again is
// taken as the name.
int SetName(PgRequest* req, DP_FIELD_DEF* field, const PgItem* item) {
  // Applies only once this field already has a name; PgFieldItem clears fieldNamed for each new
  // field. For example, unquoted "abc" then "ABC" compare equal, so the name is rebuilt from the
  // second item's text.
  if (req->fieldNamed && ComparedName(&req->fieldName) != ComparedName(item)) {
    const PgItem& first = req->fieldName;
    int32_t groupUnits = 0;
    while (groupUnits < item->keyUnits && item->key[groupUnits] != u':') ++groupUnits;
    const std::u16string names = std::u16string(first.value, static_cast<size_t>(first.valueUnits)) + u" and " +
                                 std::u16string(item->value, static_cast<size_t>(item->valueUnits));
    if (AddErrorEntryToBlock(req->errors, 0, KVZP_PG_RC_NAMED_TWICE, 2) == 0) {
      AddErrorTokenToBlock(req->errors, item->key, KVZP_DT_WCHAR, KVZP_TOKID_PARMKEY, groupUnits * 2);
      AddErrorTokenToBlock(req->errors, names.c_str(), KVZP_DT_WCHAR, KVZP_TOKID_COL_LIST,
                           static_cast<int32_t>(names.size() * 2));
    }
    return KVZP_PG_RC_NAMED_TWICE;
  }
  // Dropping first keeps a repeated same-name item from leaking the earlier descriptor and buffer.
  DropName(field);
  int rc = req->stringType == KVZP_ENC_MULTIBYTE ? MultibyteName(req, field, item) : WideName(req, field, item);
  // The name is remembered only when built, so a failed build is not treated as naming the field.
  if (rc == 0) {
    req->fieldNamed = true;
    req->fieldName = *item;
  }
  return rc;
}

int IntAttribute(PgRequest* req, const PgItem* item, int32_t* value) {
  // Errors are recorded with the value text as the token, under the converter's own code.
  int rc = PgTextToInt(item->value, item->valueUnits, 11, value);
  if (rc != 0) PgRecordText(req->errors, rc, KVZP_TOKID_PARMVALUE, item->value, item->valueUnits);
  return rc;
}

// Maps the parser's DBMS-type constant to the field's type. Any value not listed leaves the
// field's current type as it was.
uint8_t DbmsTypeChar(int32_t valueType, uint8_t unchanged) {
  switch (valueType) {
    case KVZP_PARSER_DBMSTYPE_ANY: return KVZP_DBMS_ANY;
    case KVZP_PARSER_DBMSTYPE_RDQLUW: return KVZP_DBMS_RDQ_LUW;
    case KVZP_PARSER_DBMSTYPE_RDQXVK: return KVZP_DBMS_RDQ_XVK;
    case KVZP_PARSER_DBMSTYPE_ONDREL: return KVZP_DBMS_ONDREL;
    case KVZP_PARSER_DBMSTYPE_TARNEL: return KVZP_DBMS_TARNEL;
    case KVZP_PARSER_DBMSTYPE_NONE: return KVZP_DBMS_NONE;
    case KVZP_PARSER_DBMSTYPE_ODBC: return KVZP_DBMS_ODBC;
    case KVZP_PARSER_DBMSTYPE_ORACLE: return KVZP_DBMS_ORACLE;
    case KVZP_PARSER_DBMSTYPE_SQLSERVER: return KVZP_DBMS_SQLSERVER;
    case KVZP_PARSER_DBMSTYPE_SYBASE: return KVZP_DBMS_SYBASE;
    case KVZP_PARSER_DBMSTYPE_TERADATA: return KVZP_DBMS_TERADATA;
    default: return unchanged;
  }
}

}  // namespace

int PgFieldItem(PgRequest* req, const PgItem* item) {
  int32_t number = 0;
  if (FieldNumber(item, &number) != 0) {
    PgRecordText(req->errors, KVZP_PG_RC_NOT_INTEGER, KVZP_TOKID_PARMVALUE, item->key, item->keyUnits);
    return KVZP_PG_RC_NOT_INTEGER;
  }
  // A new definition starts whenever the number differs from the current one. FLDDEF1, FLDDEF2,
  // FLDDEF1 therefore builds three fields, not two.
  if (number != req->fieldNumber || req->field == nullptr) {
    // The service definition counts its fields in 16 bits.
    if (req->fieldCount >= INT16_MAX) {
      PgRecordText(req->errors, KVZP_PG_RC_BAD_INDEX, KVZP_TOKID_PARMKEY, item->key, item->keyUnits);
      return KVZP_PG_RC_BAD_INDEX;
    }
    auto* field = static_cast<DP_FIELD_DEF*>(PgAlloc(KVZP_PG_FIELD_BYTES));
    if (field == nullptr) {
      PgRecordText(req->errors, KVZP_PG_RC_FIELD_NOMEM, KVZP_TOKID_PARMKEY, item->key, item->keyUnits);
      return KVZP_PG_RC_FIELD_NOMEM;
    }
    KvzpSetHeader(&field->hdr, KVZP_EYE_FLDA);
    // The first field becomes the head of svc->pFields; later ones are linked after lastField, the
    // chain's tail.
    if (req->lastField == nullptr)
      req->svc->pFields = field;
    else
      req->lastField->pNext = field;
    req->lastField = field;
    req->field = field;
    req->fieldNumber = number;
    // Clearing fieldNamed keeps the new field's first NAME from being compared with the previous
    // field's name.
    req->fieldNamed = false;
    ++req->fieldCount;
  }
  DP_FIELD_DEF* field = req->field;
  int32_t v = 0;
  int rc = 0;
  switch (item->keyId) {
    case KVZP_PARSER_PARAM_FLDDEF_CODEPAGE:
      if ((rc = IntAttribute(req, item, &v)) == 0) field->codePage = static_cast<uint32_t>(v);
      break;
    case KVZP_PARSER_PARAM_FLDDEF_DATATYPE:
      // The data type comes from the parser's value type, not from the item's text.
      field->dataType = static_cast<int16_t>(item->valueType);
      break;
    case KVZP_PARSER_PARAM_FLDDEF_DBMSTYPE:
      field->dbmsType = DbmsTypeChar(item->valueType, field->dbmsType);
      break;
    case KVZP_PARSER_PARAM_FLDDEF_LENGTH:
      if ((rc = IntAttribute(req, item, &v)) == 0) field->length = v;
      break;
    case KVZP_PARSER_PARAM_FLDDEF_PRECISION:
      if ((rc = IntAttribute(req, item, &v)) == 0) field->precision = v;
      break;
    case KVZP_PARSER_PARAM_FLDDEF_SCALE:
      if ((rc = IntAttribute(req, item, &v)) == 0) {
        // The scale is 16 bits: a larger value is no scale.
        if (v < INT16_MIN || v > INT16_MAX) {
          PgRecordText(req->errors, KVZP_PG_RC_NOT_INTEGER, KVZP_TOKID_PARMVALUE, item->value, item->valueUnits);
          rc = KVZP_PG_RC_NOT_INTEGER;
        } else {
          field->scale = static_cast<int16_t>(v);
        }
      }
      break;
    case KVZP_PARSER_PARAM_FLDDEF_NAME:
      rc = SetName(req, field, item);
      break;
    // Other FLDDEF keys change nothing and return 0.
    default:
      break;
  }
  // On failure the field stays linked in the chain, so freeing the chains also releases any
  // partial name.
  return rc;
}
