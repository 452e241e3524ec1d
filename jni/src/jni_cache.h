// The process-wide cache of Java classes, field and method ids that init0
// fills and every native method reads, the exception reporter and the
// debug log.
#ifndef KVZP_JNI_CACHE_H
#define KVZP_JNI_CACHE_H

#include <jni.h>

#include <cstdint>
#include <string>

namespace kvzp_jni {

struct JavaCache {
  jclass stringClass, integerClass, arrayListClass, exceptionClass, kvzpClass, nativeProviderClass,
      frameworkDefinitionClass, serviceDefinitionClass, operandClass, fieldDefinitionClass, rowSetClass, rowClass,
      fieldClass;
  // java/util/ArrayList
  jmethodID listInit, listAdd, listGet, listSize;
  // KVZPException: (message, code) and (message, code, formatted message)
  jmethodID exceptionInit, exceptionInitDetail;
  // KVZP
  jfieldID kvzpDebug;
  // NativeProvider: the opt-in to show values in error texts, and the
  // instance's own block (InstanceBlock)
  jfieldID nativeProviderShowValues, nativeProviderPointer;
  // FrameworkDefinition
  jfieldID frameworkPointer, frameworkOperands;
  // ServiceDefinition
  jfieldID servicePointer, serviceCopyToDestination, serviceOperands, serviceFields, serviceId;
  // InitializationOperand
  jfieldID operandPointer, operandId, operandName, operandIValue, operandSValue;
  jmethodID operandInit;
  // FieldDefinition
  jfieldID fieldDefPointer, fieldDefId, fieldDefLength, fieldDefPrecision, fieldDefScale, fieldDefCodePage,
      fieldDefDbmsType, fieldDefColumnName;
  jmethodID fieldDefInit;
  // RowSet
  jfieldID rowSetPointer, rowSetRows, rowSetHasInfo;
  // Row
  jfieldID rowPointer, rowHasError, rowFields;
  // Field
  jfieldID fieldPointer, fieldId, fieldSourceSize, fieldSource, fieldDestinationSize, fieldDestination, fieldErrorCode,
      fieldErrorMessage;
  uint8_t debug;
};

extern JavaCache g_cache;

// Writes a line of the debug log when the debug flag is set; flushed.
void DebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log function for the core routines: null while the log is off.
using DebugLogFn = void (*)(const char* format, ...);
DebugLogFn DebugLogger();

// Throws KVZPException(message, code), with the formatted message of the
// failing step when there is one; the caller returns at once after it.
void ThrowKvzp(JNIEnv* env, const char* message, int code, const std::u16string& detail = std::u16string());

// The block address in an object's "pointer" field.
template <typename T>
T* BlockOf(JNIEnv* env, jobject obj, jfieldID pointer) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(env->GetLongField(obj, pointer)));
}
inline void SetBlock(JNIEnv* env, jobject obj, jfieldID pointer, const void* block) {
  env->SetLongField(obj, pointer, static_cast<jlong>(reinterpret_cast<intptr_t>(block)));
}

// A Java string's UTF-16 units for the life of the object (none for null).
class JavaChars {
 public:
  JavaChars(JNIEnv* env, jstring s);
  ~JavaChars();
  JavaChars(const JavaChars&) = delete;
  JavaChars& operator=(const JavaChars&) = delete;
  const char16_t* units() const { return reinterpret_cast<const char16_t*>(chars_); }
  int32_t length() const { return length_; }
  bool null() const { return str_ == nullptr; }

 private:
  JNIEnv* env_;
  jstring str_;
  const jchar* chars_ = nullptr;
  int32_t length_ = 0;
};

// Whether a NativeProvider asked to see values of the data in its texts.
bool ShowValues(JNIEnv* env, jobject provider);

// A new Java string of UTF-16 units (null when it cannot be made).
jstring NewJavaString(JNIEnv* env, const std::u16string& text);

}  // namespace kvzp_jni

#endif
