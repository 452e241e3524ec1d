// Oracle value classes: one Oracle value with its indicator (and, for texts,
// length and character set), passed between the wrapper procedures and
// VrennMaskUDF. Both libraries carry these classes; the order of the virtual
// operations is their binary interface and must not change.
#ifndef KVZP_ORACLASS_H
#define KVZP_ORACLASS_H

#include <stdint.h>

// OraValueType codes (native numbers use their DataTypeCode).
enum OraValueType : int16_t {
  // ORA_NONE is 0, the type a default-constructed COracleData holds before any setter runs.
  ORA_NONE = 0,
  ORA_STRING = 1,
  ORA_LONG_LONG = 7,
  ORA_U_LONG_LONG = 8,
  ORA_INTEGER = 9,
  ORA_U_INTEGER = 10,
  ORA_DOUBLE = 19,
  ORA_FLOAT = 20,
  ORA_SMALLINT = 21,
  ORA_USMALLINT = 22,
  ORA_TINYINT = 23,
  ORA_UTINYINT = 24,
  ORA_NUMBER = 1001,
  ORA_DATETIME = 1002,
  ORA_DATE = 1004
};

// The code of a getter or SetString on an object of another type.
constexpr int kOraTypeMismatch = 7280;

// Holds one value as a type code, an indicator, a text length and character set, and a data
// pointer. Each value kind has a virtual setter and getter. A derived class overrides only the
// pairs of its own kind, and every other call reaches the base versions.
class COracleData {
 public:
  COracleData() = default;

  // A virtual added here or between existing ones moves every later slot, including the
  // destructor's. A library built against the old order would then call the wrong operation.
  virtual int SetString(void* data, int16_t indicator, int32_t length, int32_t charsetId, int32_t charsetForm);
  virtual int SetNumber(void* data, int16_t indicator);
  virtual int SetTinyInt(void* data, int16_t indicator);
  virtual int SetUTinyInt(void* data, int16_t indicator);
  virtual int SetSmallInt(void* data, int16_t indicator);
  virtual int SetUSmallInt(void* data, int16_t indicator);
  virtual int SetInt(void* data, int16_t indicator);
  virtual int SetUInt(void* data, int16_t indicator);
  virtual int SetLong(void* data, int16_t indicator);
  virtual int SetULong(void* data, int16_t indicator);
  virtual int SetFloat(void* data, int16_t indicator);
  virtual int SetDouble(void* data, int16_t indicator);
  virtual int SetDateTime(void* descriptor, int16_t indicator);
  virtual int SetDate(void* date, int16_t indicator);
  // Getters report through out-parameters, which leaves the int return for a code such as
  // kOraTypeMismatch.
  virtual int GetString(void** data, int16_t* indicator, int32_t* length, int32_t* charsetId,
                        int32_t* charsetForm);
  virtual int GetNumber(void** data, int16_t* indicator);
  virtual int GetTinyInt(void** data, int16_t* indicator);
  virtual int GetUTinyInt(void** data, int16_t* indicator);
  virtual int GetSmallInt(void** data, int16_t* indicator);
  virtual int GetUSmallInt(void** data, int16_t* indicator);
  virtual int GetInt(void** data, int16_t* indicator);
  virtual int GetUInt(void** data, int16_t* indicator);
  virtual int GetLong(void** data, int16_t* indicator);
  virtual int GetULong(void** data, int16_t* indicator);
  virtual int GetFloat(void** data, int16_t* indicator);
  virtual int GetDouble(void** data, int16_t* indicator);
  virtual int GetDateTime(void** descriptor, int16_t* indicator);
  virtual int GetDate(void** date, int16_t* indicator);
  // Virtual, so deleting a derived object through a COracleData pointer runs the derived
  // destructor; it takes the last virtual slot.
  virtual ~COracleData();

  // Inline and non-virtual, so these accessors add no vtable slot. Each setter stores its value
  // without checking and returns 0.
  int16_t GetType() const { return type; }
  int16_t GetIndicator() const { return indicator; }
  int32_t GetLength() const { return length; }
  int32_t GetCharsetId() const { return charsetId; }
  int32_t GetCharsetForm() const { return charsetForm; }
  int SetType(int16_t v) { type = v; return 0; }
  int SetIndicator(int16_t v) { indicator = v; return 0; }
  int SetLength(int32_t v) { length = v; return 0; }
  int SetCharsetId(int32_t v) { charsetId = v; return 0; }
  int SetCharsetForm(int32_t v) { charsetForm = v; return 0; }

 protected:
  // Holds an OraValueType code.
  int16_t type = 0;
  int16_t indicator = 0;
  int32_t length = 0;
  int32_t charsetId = 0;
  int32_t charsetForm = 0;
  void* data = nullptr;
};

// Overrides the numeric setters and getters only, so text and date calls on a number reach the
// base versions.
class COracleNumber : public COracleData {
 public:
  COracleNumber() = default;
  // One per value kind: the type is given by the constructor's caller.
  COracleNumber(void* value, int16_t ind, int16_t valueType = ORA_NUMBER);

  int SetNumber(void* data, int16_t indicator) override;
  int SetTinyInt(void* data, int16_t indicator) override;
  int SetUTinyInt(void* data, int16_t indicator) override;
  int SetSmallInt(void* data, int16_t indicator) override;
  int SetUSmallInt(void* data, int16_t indicator) override;
  int SetInt(void* data, int16_t indicator) override;
  int SetUInt(void* data, int16_t indicator) override;
  int SetLong(void* data, int16_t indicator) override;
  int SetULong(void* data, int16_t indicator) override;
  int SetFloat(void* data, int16_t indicator) override;
  int SetDouble(void* data, int16_t indicator) override;
  int GetNumber(void** data, int16_t* indicator) override;
  int GetTinyInt(void** data, int16_t* indicator) override;
  int GetUTinyInt(void** data, int16_t* indicator) override;
  int GetSmallInt(void** data, int16_t* indicator) override;
  int GetUSmallInt(void** data, int16_t* indicator) override;
  int GetInt(void** data, int16_t* indicator) override;
  int GetUInt(void** data, int16_t* indicator) override;
  int GetLong(void** data, int16_t* indicator) override;
  int GetULong(void** data, int16_t* indicator) override;
  int GetFloat(void** data, int16_t* indicator) override;
  int GetDouble(void** data, int16_t* indicator) override;
  ~COracleNumber() override;

 private:
  int Set(int16_t valueType, void* value, int16_t ind);
  int Get(int16_t wanted, int16_t alsoWanted, void** value, int16_t* ind);
};

// Overrides only the text pair. The five parts of a text (pointer, indicator, length,
// character-set id and form) map onto the fields the base class already stores.
class COracleString : public COracleData {
 public:
  COracleString() = default;
  COracleString(void* text, int16_t ind, int32_t len, int32_t csId, int32_t csForm);

  int SetString(void* data, int16_t indicator, int32_t length, int32_t charsetId, int32_t charsetForm) override;
  int GetString(void** data, int16_t* indicator, int32_t* length, int32_t* charsetId,
                int32_t* charsetForm) override;
  ~COracleString() override;
};

// A default-constructed object is tagged ORA_DATETIME but has no value. The class overrides both
// the descriptor pair and the DATE pair.
class COracleDateTime : public COracleData {
 public:
  COracleDateTime() { type = ORA_DATETIME; }
  COracleDateTime(void* descriptor, int16_t ind);
  // An Oracle DATE (7 bytes); the tag tells it from the descriptor form.
  struct DateTag {};
  // The tag is needed because both constructors would otherwise take (void*, int16_t). Passing
  // DateTag{} selects the DATE form.
  COracleDateTime(void* oraDate, int16_t ind, DateTag);

  int SetDateTime(void* descriptor, int16_t indicator) override;
  int SetDate(void* date, int16_t indicator) override;
  int GetDateTime(void** descriptor, int16_t* indicator) override;
  int GetDate(void** date, int16_t* indicator) override;
  ~COracleDateTime() override;

 private:
  // Kept apart from the inherited data pointer, and private, so only COracleDateTime's own members
  // reach it.
  void* date = nullptr;
};

#endif
