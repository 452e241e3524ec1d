// Native methods of com.zqt.wub.kvzp.KVZP and NativeProvider, the cache of
// Java ids, the exception reporter and the debug log.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "jni_cache.h"
#include "jni_core.h"
#include "kvzp_codepage_text.h"
#include "kvzp_hostkit.h"
#include "kvzp_dataconv.h"
#include "kvzp_provider.h"

namespace kvzp_jni {

// Native entry points of the KVZP and NativeProvider Java classes, built around one process-wide
// cache of global class references, field ids and method ids. init0 fills the cache from three
// tables, and destroy0 empties it. The entry points that read a Java object's block test a cached
// id first, so they do nothing while the cache is empty. A parse converts the Java specification
// to 8-bit text, runs KVZPParseParameters and hangs a new ServiceBlock on the definition object.
// initializeProvider0 starts an instance and keeps an InstanceBlock copy on the NativeProvider;
// serviceProvider0 runs ServiceRows against that copy, and terminateProvider0 ends the instance
// and frees the copy. Failures become KVZPExceptions through ThrowKvzp, whose detail text comes
// from the error lists the failing step wrote.
JavaCache g_cache;

// The framework's "Datatype not supported".
constexpr int kDatatypeNotSupported = 49;

// Prints only while the debug flag that init0 read from the KVZP object is set. It flushes stdout
// after every line so that each line shows at once.
void DebugLine(const char* format, ...) {
  if (!g_cache.debug) return;
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

// Hands the log to the core functions as a function pointer. When debug is off it returns null,
// and the core then skips formatting its lines altogether.
DebugLogFn DebugLogger() { return g_cache.debug ? &DebugLine : nullptr; }

// Builds the exception from the cached class and constructors. The three-argument constructor is
// used only for a non-empty detail, and only when that text could be made as a Java string;
// otherwise the two-argument constructor runs. Every local reference it creates is deleted before
// the throw.
void ThrowKvzp(JNIEnv* env, const char* message, int code, const std::u16string& detail) {
  if (env->ExceptionCheck()) return;  // one already pending goes first
  jclass cls = g_cache.exceptionClass;
  jmethodID init = g_cache.exceptionInit;
  jmethodID initDetail = g_cache.exceptionInitDetail;
  jclass local = nullptr;
  if (cls == nullptr) {  // after destroy0
    // After ResetCache the cache holds no class, so the class is found here as a local reference.
    // If it is missing, the pending NoClassDefFoundError becomes the only exception.
    local = env->FindClass("com/zqt/wub/kvzp/KVZPException");
    if (local == nullptr) return;
    cls = local;
    init = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;I)V");
    if (init == nullptr) return;
    initDetail = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;ILjava/lang/String;)V");
    // Clears the NoSuchMethodError of a missing detail constructor, so the two-argument
    // constructor can still build and throw the exception.
    if (initDetail == nullptr) env->ExceptionClear();
  }
  jstring text = env->NewStringUTF(message);
  if (text == nullptr) return;
  jstring formatted = !detail.empty() && initDetail != nullptr ? NewJavaString(env, detail) : nullptr;
  auto ex = static_cast<jthrowable>(formatted != nullptr ? env->NewObject(cls, initDetail, text, code, formatted)
                                                         : env->NewObject(cls, init, text, code));
  env->DeleteLocalRef(text);
  if (formatted != nullptr) env->DeleteLocalRef(formatted);
  if (local != nullptr) env->DeleteLocalRef(local);
  if (ex != nullptr) env->Throw(ex);
}

// A null string, or chars the VM cannot hand out, leaves a length of 0. Callers that loop to
// length() then loop over nothing.
JavaChars::JavaChars(JNIEnv* env, jstring s) : env_(env), str_(s) {
  if (s == nullptr) return;
  length_ = env->GetStringLength(s);
  chars_ = env->GetStringChars(s, nullptr);
  if (chars_ == nullptr) length_ = 0;
}

// Releases only chars that were actually obtained, on the string they came from.
JavaChars::~JavaChars() {
  if (chars_ != nullptr) env_->ReleaseStringChars(str_, chars_);
}

// Passes the UTF-16 units straight through, because char16_t and jchar are both 16-bit units. On
// failure the result is null and an OutOfMemoryError is pending.
jstring NewJavaString(JNIEnv* env, const std::u16string& text) {
  return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

namespace {

// Pairs a JNI class name with a pointer-to-member slot in JavaCache. This lets init0 fill every
// slot and ResetCache delete every reference by walking one table.
struct ClassEntry {
  const char* name;
  jclass JavaCache::*slot;
};

// Each lookup names its class through one of these slots, so this table must be filled before
// kFields and kMethods are read, which is the order init0 uses.
const ClassEntry kClasses[] = {
    {"java/lang/String", &JavaCache::stringClass},
    {"java/lang/Integer", &JavaCache::integerClass},
    {"java/util/ArrayList", &JavaCache::arrayListClass},
    {"com/zqt/wub/kvzp/KVZPException", &JavaCache::exceptionClass},
    {"com/zqt/wub/kvzp/KVZP", &JavaCache::kvzpClass},
    {"com/zqt/wub/kvzp/NativeProvider", &JavaCache::nativeProviderClass},
    {"com/zqt/wub/kvzp/internal/FrameworkDefinition", &JavaCache::frameworkDefinitionClass},
    {"com/zqt/wub/kvzp/internal/ServiceDefinition", &JavaCache::serviceDefinitionClass},
    {"com/zqt/wub/kvzp/internal/InitializationOperand", &JavaCache::operandClass},
    {"com/zqt/wub/kvzp/internal/FieldDefinition", &JavaCache::fieldDefinitionClass},
    {"com/zqt/wub/kvzp/RowSet", &JavaCache::rowSetClass},
    {"com/zqt/wub/kvzp/Row", &JavaCache::rowClass},
    {"com/zqt/wub/kvzp/Field", &JavaCache::fieldClass},
};

// One instance field to look up: the cache slot of its class, its name, its JNI type signature and
// the slot that receives its id.
struct FieldEntry {
  jclass JavaCache::*cls;
  const char* name;
  const char* signature;
  jfieldID JavaCache::*slot;
};

// A field missing from its Java class, or one whose signature differs, fails init0 and leaves the
// cache empty.
const FieldEntry kFields[] = {
    {&JavaCache::kvzpClass, "debug", "Z", &JavaCache::kvzpDebug},
    {&JavaCache::nativeProviderClass, "showValues", "Z", &JavaCache::nativeProviderShowValues},
    {&JavaCache::nativeProviderClass, "pointer", "J", &JavaCache::nativeProviderPointer},
    {&JavaCache::frameworkDefinitionClass, "pointer", "J", &JavaCache::frameworkPointer},
    {&JavaCache::frameworkDefinitionClass, "initializationOperands", "Ljava/util/ArrayList;",
     &JavaCache::frameworkOperands},
    {&JavaCache::serviceDefinitionClass, "pointer", "J", &JavaCache::servicePointer},
    {&JavaCache::serviceDefinitionClass, "copyToDestination", "Z", &JavaCache::serviceCopyToDestination},
    {&JavaCache::serviceDefinitionClass, "initializationOperands", "Ljava/util/ArrayList;",
     &JavaCache::serviceOperands},
    {&JavaCache::serviceDefinitionClass, "fieldDefinitions", "Ljava/util/ArrayList;", &JavaCache::serviceFields},
    {&JavaCache::serviceDefinitionClass, "serviceId", "Ljava/lang/String;", &JavaCache::serviceId},
    {&JavaCache::operandClass, "pointer", "J", &JavaCache::operandPointer},
    {&JavaCache::operandClass, "parameterId", "I", &JavaCache::operandId},
    {&JavaCache::operandClass, "parameterName", "Ljava/lang/String;", &JavaCache::operandName},
    {&JavaCache::operandClass, "iValue", "I", &JavaCache::operandIValue},
    {&JavaCache::operandClass, "sValue", "Ljava/lang/String;", &JavaCache::operandSValue},
    {&JavaCache::fieldDefinitionClass, "pointer", "J", &JavaCache::fieldDefPointer},
    {&JavaCache::fieldDefinitionClass, "id", "I", &JavaCache::fieldDefId},
    {&JavaCache::fieldDefinitionClass, "length", "I", &JavaCache::fieldDefLength},
    {&JavaCache::fieldDefinitionClass, "precision", "I", &JavaCache::fieldDefPrecision},
    {&JavaCache::fieldDefinitionClass, "scale", "I", &JavaCache::fieldDefScale},
    {&JavaCache::fieldDefinitionClass, "codePage", "I", &JavaCache::fieldDefCodePage},
    {&JavaCache::fieldDefinitionClass, "dbmsType", "I", &JavaCache::fieldDefDbmsType},
    {&JavaCache::fieldDefinitionClass, "columnName", "Ljava/lang/String;", &JavaCache::fieldDefColumnName},
    {&JavaCache::rowSetClass, "pointer", "J", &JavaCache::rowSetPointer},
    {&JavaCache::rowSetClass, "rows", "[Lcom/zqt/wub/kvzp/Row;", &JavaCache::rowSetRows},
    {&JavaCache::rowSetClass, "rowSetHasInfo", "Z", &JavaCache::rowSetHasInfo},
    {&JavaCache::rowClass, "pointer", "J", &JavaCache::rowPointer},
    {&JavaCache::rowClass, "hasError", "Z", &JavaCache::rowHasError},
    {&JavaCache::rowClass, "fields", "[Lcom/zqt/wub/kvzp/Field;", &JavaCache::rowFields},
    {&JavaCache::fieldClass, "pointer", "J", &JavaCache::fieldPointer},
    {&JavaCache::fieldClass, "id", "I", &JavaCache::fieldId},
    {&JavaCache::fieldClass, "sourceSize", "I", &JavaCache::fieldSourceSize},
    {&JavaCache::fieldClass, "source", "Ljava/lang/Object;", &JavaCache::fieldSource},
    {&JavaCache::fieldClass, "destinationSize", "I", &JavaCache::fieldDestinationSize},
    {&JavaCache::fieldClass, "destination", "Ljava/lang/Object;", &JavaCache::fieldDestination},
    {&JavaCache::fieldClass, "errorCode", "I", &JavaCache::fieldErrorCode},
    {&JavaCache::fieldClass, "errorMessage", "Ljava/lang/String;", &JavaCache::fieldErrorMessage},
};

// One method to look up, laid out like FieldEntry: class slot, name, JNI signature and the slot
// that receives its id.
struct MethodEntry {
  jclass JavaCache::*cls;
  const char* name;
  const char* signature;
  jmethodID JavaCache::*slot;
};

// Holds both exception constructors, so ThrowKvzp can throw from the cache while init0's results
// stand.
const MethodEntry kMethods[] = {
    {&JavaCache::arrayListClass, "<init>", "()V", &JavaCache::listInit},
    {&JavaCache::arrayListClass, "add", "(Ljava/lang/Object;)Z", &JavaCache::listAdd},
    {&JavaCache::arrayListClass, "get", "(I)Ljava/lang/Object;", &JavaCache::listGet},
    {&JavaCache::arrayListClass, "size", "()I", &JavaCache::listSize},
    {&JavaCache::exceptionClass, "<init>", "(Ljava/lang/String;I)V", &JavaCache::exceptionInit},
    {&JavaCache::exceptionClass, "<init>", "(Ljava/lang/String;ILjava/lang/String;)V", &JavaCache::exceptionInitDetail},
    {&JavaCache::operandClass, "<init>", "()V", &JavaCache::operandInit},
    {&JavaCache::fieldDefinitionClass, "<init>", "()V", &JavaCache::fieldDefInit},
};

}  // namespace

// The instance's opt-in to see values of the data in its error texts.
bool ShowValues(JNIEnv* env, jobject provider) {
  // Returns false for a null provider and after ResetCache, since the field id is then null, so
  // value tokens stay hidden.
  return provider != nullptr && g_cache.nativeProviderShowValues != nullptr &&
         env->GetBooleanField(provider, g_cache.nativeProviderShowValues) == JNI_TRUE;
}

namespace {

// Deletes the class references and clears every id, so that the readiness
// tests stop all calls until the next init0.
void ResetCache(JNIEnv* env) {
  // Deletes every global class reference before the memset. Zeroing alone would leak them. The
  // memset also clears every id and the debug flag.
  for (size_t i = sizeof kClasses / sizeof kClasses[0]; i-- > 0;) {
    jclass& cls = g_cache.*(kClasses[i].slot);
    if (cls != nullptr) env->DeleteGlobalRef(cls);
  }
  memset(&g_cache, 0, sizeof g_cache);
}

}  // namespace

}  // namespace kvzp_jni

using namespace kvzp_jni;

extern "C" {

// Resets first, so a second init0 does not leak the references of the first one. Any class, field
// or method that cannot be found resets the whole cache with the Java error pending, so no
// half-filled cache is ever left.
JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_KVZP_init0(JNIEnv* env, jobject self) {
  ResetCache(env);
  for (const ClassEntry& c : kClasses) {
    jclass local = env->FindClass(c.name);
    if (local == nullptr) {  // NoClassDefFoundError is pending
      ResetCache(env);
      return;
    }
    g_cache.*(c.slot) = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
  }
  for (const FieldEntry& f : kFields) {
    g_cache.*(f.slot) = env->GetFieldID(g_cache.*(f.cls), f.name, f.signature);
    if (g_cache.*(f.slot) == nullptr) {  // NoSuchFieldError is pending
      ResetCache(env);
      return;
    }
  }
  for (const MethodEntry& m : kMethods) {
    g_cache.*(m.slot) = env->GetMethodID(g_cache.*(m.cls), m.name, m.signature);
    if (g_cache.*(m.slot) == nullptr) {
      ResetCache(env);
      return;
    }
  }
  // Debug is read only after every id is in place, so the line below is the first one that can
  // print.
  g_cache.debug = env->GetBooleanField(self, g_cache.kvzpDebug) ? 1 : 0;
  DebugLine("init0: cache filled\n");
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_KVZP_destroy0(JNIEnv* env, jobject) {
  DebugLine("destroy0: deleting the class references\n");
  ResetCache(env);
}

// Returns silently when the cache is empty. A null definition throws before any conversion is
// done.
JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_KVZP_parseKVZPSyntaxString(JNIEnv* env, jobject, jstring spec,
                                                                        jobject definition) {
  if (g_cache.servicePointer == nullptr) return;
  if (definition == nullptr) {
    ThrowKvzp(env, "parseKVZPSyntaxString KVZPParseParameters failed", -1);
    return;
  }
  // Four bytes per unit hold any text; a 512-byte buffer serves the short ones.
  char local[512];
  std::vector<char> allocated;
  char* text = local;
  {
    JavaChars units(env, spec);
    const int32_t n = units.length();
    // For example, 127 units need 509 bytes and use the stack buffer, while 128 units need 513
    // bytes and go to the heap.
    const size_t need = 4 * static_cast<size_t>(n) + 1;
    if (need > sizeof local) {
      try {
        allocated.resize(need);
      } catch (const std::bad_alloc&) {
        ThrowKvzp(env, "parseKVZPSyntaxString malloc failed", -1);
        return;
      }
      text = allocated.data();
    }
    // The conversion may write at most need-1 bytes, so the zeroed buffer always ends in a
    // terminator that strlen below can find.
    memset(text, 0, need);
    int rc = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (units.units()[i] == 0) rc = 22;  // a zero unit would end the text early
    }
    int32_t written = 0;
    // With no units the text stays empty and the parse still runs on it.
    if (rc == 0 && n > 0)
      rc = Convert16To8(text, static_cast<int32_t>(need - 1), reinterpret_cast<const KVZP_WCHAR*>(units.units()), n,
                        &written);
    DebugLine("parseKVZPSyntaxString: Convert16To8 result is %d, %d bytes\n", rc, written);
    if (rc != 0) {
      ThrowKvzp(env, "parseKVZPSyntaxString conversion failed", rc);
      return;
    }
  }
  // The JavaChars scope has closed by this point, so the Java string's chars are already released
  // before the parse runs.
  ServiceBlock* block = NewServiceBlock();
  if (block == nullptr) {
    ThrowKvzp(env, "parseKVZPSyntaxString malloc failed", -1);
    return;
  }
  char code[kProviderCodeBytes] = {};
  DebugLine("parseKVZPSyntaxString: Invoking 'KVZPParseParameters'...\n");
  // The length is measured with strlen on the converted text, so it is the number of bytes the
  // conversion wrote.
  int rc = KVZPParseParameters(text, static_cast<int32_t>(strlen(text)), 65001, 'N', &block->def, code, sizeof code,
                               DebugLogger());
  DebugLine("parseKVZPSyntaxString: Result is %d\n", rc);
  if (rc != 0) {
    // Only the new block is freed on failure. The definition object keeps its earlier block,
    // because the block is replaced only after success.
    FreeServiceBlock(block);
    ThrowKvzp(env, "parseKVZPSyntaxString KVZPParseParameters failed", rc, FailureText(ErrorSource::kParse, rc));
    return;
  }
  // Marks the generated operand and field chains as the block's own, so freeing the block frees
  // them until a Java object takes them over.
  block->ownsOperands = block->ownsFields = 1;
  // Each UTF-16 unit comes from at least one UTF-8 byte, so a string of the byte count is large
  // enough. The clamp keeps the resize within 0 and that size; for example, a name of 3 bytes
  // holding one two-byte character shrinks to 2 units.
  std::u16string id(strlen(code), u'\0');
  int32_t units = 0;
  if (!id.empty()) {
    Convert8To16(reinterpret_cast<KVZP_WCHAR*>(&id[0]), static_cast<int32_t>(id.size()), code,
                 static_cast<int32_t>(id.size()), &units);
    id.resize(static_cast<size_t>(units < 0 ? 0 : (units > static_cast<int32_t>(id.size()) ? id.size() : units)));
  }
  jstring serviceId = NewJavaString(env, id);
  // The new block is freed and the old block stays attached, so the definition is unchanged while
  // the OutOfMemoryError is thrown.
  if (serviceId == nullptr) {  // OutOfMemoryError is pending
    FreeServiceBlock(block);
    return;
  }
  // The earlier block is freed only now that its replacement and the id string both exist. Then
  // the object's pointer moves to the new block.
  FreeServiceBlock(BlockOf<ServiceBlock>(env, definition, g_cache.servicePointer));
  SetBlock(env, definition, g_cache.servicePointer, block);
  DebugLine("parseKVZPSyntaxString: 'DP_SVC_DEF' at 0x%16.16llX\n",
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)));
  env->SetObjectField(definition, g_cache.serviceId, serviceId);
  env->DeleteLocalRef(serviceId);
}

// A null definition, or an empty cache, passes a null block to Provider_FrmwInit.
JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_KVZP_initializeFramework0(JNIEnv* env, jobject, jobject definition) {
  DP_FRMW_PARAMS_DEF* block = nullptr;
  if (definition != nullptr && g_cache.frameworkPointer != nullptr)
    block = BlockOf<DP_FRMW_PARAMS_DEF>(env, definition, g_cache.frameworkPointer);
  DebugLine("initializeFramework0: Invoking 'Provider_FrmwInit'...\n");
  int rc = Provider_FrmwInit(block);
  DebugLine("initializeFramework0: Result is %d\n", rc);
  if (rc != 0) ThrowKvzp(env, "Provider_FrmwInit failed", rc, FailureText(ErrorSource::kFramework, rc));
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_KVZP_terminateFramework0(JNIEnv* env, jobject) {
  DebugLine("terminateFramework0: Invoking 'Provider_FrmwTerm'...\n");
  int rc = Provider_FrmwTerm();
  DebugLine("terminateFramework0: Result is %d\n", rc);
  if (rc != 0) ThrowKvzp(env, "Provider_FrmwTerm failed", rc, FailureText(ErrorSource::kFramework, rc));
}

// Returns handle 0 without an exception when the cache is empty.
JNIEXPORT jint JNICALL Java_com_zqt_wub_kvzp_NativeProvider_initializeProvider0(JNIEnv* env, jobject self, jstring id,
                                                                                jobject definition,
                                                                                jboolean allowSecond) {
  if (g_cache.servicePointer == nullptr) return 0;
  char code[kProviderCodeBytes] = {};
  int32_t codeLength = 0;
  if (id != nullptr) {
    JavaChars units(env, id);
    int rc = 0;
    for (int32_t i = 0; i < units.length(); ++i) {
      if (units.units()[i] == 0) rc = 22;
    }
    // The whole name and a terminator must fit.
    if (rc == 0)
      rc = Convert16To8(code, sizeof code - 1, reinterpret_cast<const KVZP_WCHAR*>(units.units()), units.length(),
                        &codeLength);
    if (rc != 0) {
      ThrowKvzp(env, "initializeProvider0 service id conversion failed", rc);
      return 0;
    }
  }
  ServiceBlock* block =
      definition != nullptr ? BlockOf<ServiceBlock>(env, definition, g_cache.servicePointer) : nullptr;
  // Single-byte text goes to the provider in its field's code page, which
  // must hold it.
  std::string unfit;
  // A non-negative position names a single-byte text field whose code page cannot hold its text.
  // That field's text becomes the detail, and the failure is thrown before any instance starts.
  if (block != nullptr && kvzp_host::UnfitTextField(block->def.pFields, block->def.fieldCount, &unfit) >= 0) {
    std::u16string detail;
    kvzp_host::AppendUtf16(unfit.data(), unfit.size(), &detail);
    ThrowKvzp(env, "Provider_Init failed", KVZP_DCNV_RC_NO_CONVERTER, detail);
    return 0;
  }
  int32_t handle = 0;
  DebugLine("initializeProvider0: Invoking 'Provider_Init'...\n");
  // The instance always writes into destinations of the binding's own, so
  // that only what the provider wrote can come back as a masked value.
  uint8_t copy = 0;
  if (block != nullptr) {
    copy = block->def.bCopyToDest;
    block->def.bCopyToDest = 1;
  }
  int rc = Provider_Init(&handle, id != nullptr ? code : nullptr, codeLength, block != nullptr ? &block->def : nullptr,
                         allowSecond ? 1 : 0);
  // The flag is restored whether Provider_Init succeeded or not, so the Java definition keeps the
  // user's setting.
  if (block != nullptr) block->def.bCopyToDest = copy;
  DebugLine("initializeProvider0: Result is %d, handle 0x%8.8X\n", rc, static_cast<unsigned>(handle));
  if (rc != 0) {
    ThrowKvzp(env, "Provider_Init failed", rc, FailureText(ErrorSource::kFramework, rc, 0, ShowValues(env, self)));
    return 0;
  }
  // A column written in a type that carries no text could only come back
  // null without a failure: such a specification is refused here.
  std::u16string column;
  if (TextlessOutput(handle, block != nullptr ? &block->def : nullptr, &column) >= 0) {
    FailureText(ErrorSource::kFramework, 0, handle);  // the instance's entries go with it
    // No handle reaches Java on this path, so the instance is ended here after its error entries
    // have been read.
    Provider_Term(handle);
    ThrowKvzp(env, "Provider_Init failed", kDatatypeNotSupported,
              CatalogueText(kDatatypeNotSupported) + u": field " + column);
    return 0;
  }
  // The service calls read the instance's own copy of what they need of
  // the definition, never the definition, which other threads may store.
  std::u16string serviceId;
  // Built from the bytes the conversion wrote; with a null id it stays empty.
  kvzp_host::AppendUtf16(code, static_cast<size_t>(codeLength), &serviceId);
  InstanceBlock* own = NewInstanceBlock(block != nullptr ? &block->def : nullptr, MovesValuesBetweenRows(serviceId));
  if (own == nullptr) {
    FailureText(ErrorSource::kFramework, 0, handle);
    Provider_Term(handle);
    ThrowKvzp(env, "native memory exhausted", -1);
    return 0;
  }
  // Any copy kept by an earlier start of this provider object is freed before the new copy takes
  // its place.
  FreeInstanceBlock(BlockOf<InstanceBlock>(env, self, g_cache.nativeProviderPointer));
  SetBlock(env, self, g_cache.nativeProviderPointer, own);
  return handle;
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_NativeProvider_serviceProvider0(JNIEnv* env, jobject self, jint handle,
                                                                             jobject definition, jobject rowSet) {
  // Returns silently when the cache is empty. A missing row set or a missing row chain throws with
  // -1 before the service runs.
  if (g_cache.servicePointer == nullptr) return;
  ServiceBlock* block =
      definition != nullptr ? BlockOf<ServiceBlock>(env, definition, g_cache.servicePointer) : nullptr;
  DP_ROWSET_DEF* rows = rowSet != nullptr ? BlockOf<DP_ROWSET_DEF>(env, rowSet, g_cache.rowSetPointer) : nullptr;
  if (rows == nullptr) {
    ThrowKvzp(env, "pDpRowSetDef is NULL", -1);
    return;
  }
  if (rows->pRowDefine == nullptr) {
    ThrowKvzp(env, "pDpRowDefine is NULL", -1);
    return;
  }
  DebugLine("serviceProvider0: Invoking 'Provider_Service'...\n");
  const bool show = ShowValues(env, self);
  // The instance's copy is used when there is one. Without a copy, for example after
  // terminateProvider0, the definition's block serves instead, and the row-moving test reads the
  // serviceId from the Java object.
  auto* own = self != nullptr ? BlockOf<InstanceBlock>(env, self, g_cache.nativeProviderPointer) : nullptr;
  bool moves = own != nullptr && own->movesValues;
  if (own == nullptr && definition != nullptr) {
    auto id = static_cast<jstring>(env->GetObjectField(definition, g_cache.serviceId));
    if (id != nullptr) {
      {
        JavaChars units(env, id);
        // When the string's chars cannot be had, units() is null and the rows count as not moving
        // values.
        moves = units.units() != nullptr &&
                MovesValuesBetweenRows(std::u16string(units.units(), static_cast<size_t>(units.length())));
      }
      env->DeleteLocalRef(id);
    }
  }
  DP_SVC_DEF* svc = own != nullptr ? &own->def : (block != nullptr ? &block->def : nullptr);
  std::u16string failure;
  int rc = ServiceRows(handle, svc, rows, DebugLogger(), show, moves, &failure);
  // -2 is reported only through the row set's rowSetHasInfo flag and throws nothing. kRowsNotReady
  // means the rows could not be readied for lack of memory. Any other non-zero code prefers the
  // text of the instance's own entry for that code, else the formatted failure text.
  if (rc == -2) {
    env->SetBooleanField(rowSet, g_cache.rowSetHasInfo, JNI_TRUE);
  } else if (rc == kRowsNotReady) {
    ThrowKvzp(env, "native memory exhausted", -1);
  } else if (rc != 0) {
    ThrowKvzp(env, "Provider_Service failed", rc,
              !failure.empty() ? failure : FailureText(ErrorSource::kFramework, rc, handle, show));
  }
}

// The instance copy is freed and the pointer cleared even when Provider_Term fails, so a later
// service call falls back to the definition. The failure is thrown only after that.
JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_NativeProvider_terminateProvider0(JNIEnv* env, jobject self,
                                                                               jint handle) {
  DebugLine("terminateProvider0: Invoking 'Provider_Term'...\n");
  int rc = Provider_Term(handle);
  DebugLine("terminateProvider0: Result is %d\n", rc);
  if (self != nullptr && g_cache.nativeProviderPointer != nullptr) {
    FreeInstanceBlock(BlockOf<InstanceBlock>(env, self, g_cache.nativeProviderPointer));
    SetBlock(env, self, g_cache.nativeProviderPointer, nullptr);
  }
  if (rc != 0)
    ThrowKvzp(env, "Provider_Term failed", rc, FailureText(ErrorSource::kFramework, rc, handle, ShowValues(env, self)));
}

}  // extern "C"
