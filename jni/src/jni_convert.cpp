// toC, toJava and free of the Java objects that mirror the caller blocks:
// FrameworkDefinition, ServiceDefinition, InitializationOperand,
// FieldDefinition (package internal), RowSet, Row and Field.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "jni_cache.h"
#include "jni_core.h"
#include "kvzp_retcodes.h"

namespace kvzp_jni {
namespace {

// The blocks of a Java list's or array's elements, in order. Refuses a
// missing element, one whose toC has not run, one listed twice and more
// elements than the count can hold, with an exception.
template <typename Node>
bool CollectBlocks(JNIEnv* env, jobject container, bool isList, jfieldID elementPointer, int32_t maxCount,
                   const char* owner, const char* element, std::vector<Node*>* out) {
  // Starts from an empty vector, so a null container is no error: its owner gets an empty chain
  // and a count of zero.
  out->clear();
  if (container == nullptr) return true;
  // isList picks the Java call: ArrayList.size() for the lists of the definitions, the array
  // length for the arrays of RowSet and Row.
  jint size = isList ? env->CallIntMethod(container, g_cache.listSize)
                     : env->GetArrayLength(static_cast<jobjectArray>(container));
  // Any JNI call that throws leaves its Java exception pending, and that exception is what the
  // caller sees.
  if (env->ExceptionCheck()) return false;
  std::string what = std::string(owner) + " - ";
  // maxCount is the width of the owner's count field, INT16_MAX or INT32_MAX. Without this check,
  // 32768 operands would cast to an int16 count of -32768.
  if (size > maxCount) {
    ThrowKvzp(env, (what + "too many " + element + " elements").c_str(), -1);
    return false;
  }
  // A block listed twice would break the chain. For [A,B,A], the links go A→B, then B→A, then
  // A→null, so the chain holds A alone while the count says 3.
  std::unordered_set<Node*> seen;
  for (jint i = 0; i < size; ++i) {
    jobject item = isList ? env->CallObjectMethod(container, g_cache.listGet, i)
                          : env->GetObjectArrayElement(static_cast<jobjectArray>(container), i);
    if (env->ExceptionCheck()) return false;
    // A null element and an element whose pointer field is still zero both mean its toC has not
    // run, and both are refused the same way.
    Node* node = item != nullptr ? BlockOf<Node>(env, item, elementPointer) : nullptr;
    // The local reference is dropped on each pass so that long arrays do not fill the JNI local
    // reference table.
    if (item != nullptr) env->DeleteLocalRef(item);
    if (node == nullptr) {
      ThrowKvzp(env, (what + element + " " + std::to_string(i) + " has no native block").c_str(), -1);
      return false;
    }
    if (!seen.insert(node).second) {
      ThrowKvzp(env, (what + element + " " + std::to_string(i) + " is listed twice").c_str(), -1);
      return false;
    }
    out->push_back(node);
  }
  return true;
}

// Links the nodes in order, the last one ending the chain.
template <typename Node>
Node* LinkChain(const std::vector<Node*>& nodes) {
  // Every node's pNext is overwritten, so any chain these nodes were in before is replaced.
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i]->pNext = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
  return nodes.empty() ? nullptr : nodes[0];
}

jobject ObjectField(JNIEnv* env, jobject obj, jfieldID id) { return env->GetObjectField(obj, id); }

const char kNoMemory[] = "native memory exhausted";

// The object's block, made (zeroed, with its eye-catcher) when it has
// none; null with an exception when memory runs out.
template <typename T>
T* EnsureBlock(JNIEnv* env, jobject self, jfieldID pointer, const char* eye) {
  // A block that already exists is reused. Its owned texts stay in place, and the setters that run
  // after this replace them.
  T* block = BlockOf<T>(env, self, pointer);
  if (block != nullptr) return block;
  // calloc zeroes the block, so pNext and every text pointer start out null.
  block = static_cast<T*>(calloc(1, sizeof(T)));
  if (block == nullptr) {
    ThrowKvzp(env, kNoMemory, -1);
    return nullptr;
  }
  KvzpSetHeader(&block->hdr, eye);
  SetBlock(env, self, pointer, block);
  return block;
}

// Releases a block that owns nothing else, once.
void FreeBlock(JNIEnv* env, jobject self, jfieldID pointer) {
  // A null field id means init0 has not filled the cache; the entry points of this file check this
  // before any other work.
  if (pointer == nullptr) return;
  void* block = BlockOf<void>(env, self, pointer);
  if (block == nullptr) return;
  // Only the block itself is freed. The elements it links are owned by their own Java objects and
  // are freed through them.
  free(block);
  // The pointer is zeroed so that a second free finds nothing and does nothing.
  SetBlock(env, self, pointer, nullptr);
}

// A Java list or array linked as a chain of its elements' blocks; false
// with an exception when it cannot be.
template <typename Node>
bool LinkElements(JNIEnv* env, jobject self, jfieldID container, bool isList, jfieldID elementPointer, int32_t maxCount,
                  const char* owner, const char* element, Node** head, size_t* count) {
  jobject items = env->GetObjectField(self, container);
  std::vector<Node*> nodes;
  bool ok = CollectBlocks(env, items, isList, elementPointer, maxCount, owner, element, &nodes);
  if (items != nullptr) env->DeleteLocalRef(items);
  // On failure, *head and *count keep the caller's values. Callers run this before they touch
  // their block, so a refused list leaves an existing block as it was.
  if (!ok) return false;
  *head = LinkChain(nodes);
  *count = nodes.size();
  return true;
}

// Sets a String field from UTF-16 text and drops the local reference.
void SetStringField(JNIEnv* env, jobject obj, jfieldID id, const std::u16string& text) {
  jstring s = NewJavaString(env, text);
  // When no string can be made, the field keeps its earlier value.
  if (s == nullptr) return;
  env->SetObjectField(obj, id, s);
  env->DeleteLocalRef(s);
}

// A new Java object of the class holding the node, appended to the list.
// null, or the message of the step that failed (the node stays unowned).
const char* WrapNode(JNIEnv* env, jobject list, jclass cls, jmethodID init, jfieldID pointer, void* node,
                     const char* noObject, const char* notAdded) {
  jobject obj = env->NewObject(cls, init);
  if (obj == nullptr) {
    // The pending exception is cleared so that the caller can throw its own KVZPException through
    // ThrowKvzp; JNI allows few calls while an exception is pending.
    env->ExceptionClear();
    return noObject;
  }
  // The pointer is set before the add, so the list never holds an object without its node.
  SetBlock(env, obj, pointer, node);
  jboolean added = env->CallBooleanMethod(list, g_cache.listAdd, obj);
  if (env->ExceptionCheck() || !added) {
    env->ExceptionClear();
    // The pointer is zeroed so that freeing the discarded object cannot release the node, which
    // stays in the block's chain.
    SetBlock(env, obj, pointer, nullptr);
    env->DeleteLocalRef(obj);
    return notAdded;
  }
  env->DeleteLocalRef(obj);
  return nullptr;
}

}  // namespace
}  // namespace kvzp_jni

using namespace kvzp_jni;

extern "C" {

// ---- FrameworkDefinition ----

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_FrameworkDefinition_toC(JNIEnv* env, jobject self) {
  if (g_cache.frameworkPointer == nullptr) return;
  DebugLine("FrameworkDefinition_toC: Populating 'DP_FRMW_PARAMS_DEF' from 'FrameworkDefinition'...\n");
  DP_INIT_OP_DEF* operands = nullptr;
  size_t count = 0;
  // The limit is INT16_MAX because operandCount is an int16_t.
  if (!LinkElements(env, self, g_cache.frameworkOperands, true, g_cache.operandPointer, INT16_MAX,
                    "FrameworkDefinition", "InitializationOperand", &operands, &count))
    return;
  // Operand nodes belong to their InitializationOperand objects, and this block only links them.
  // That is why free releases just the block.
  auto* block = EnsureBlock<DP_FRMW_PARAMS_DEF>(env, self, g_cache.frameworkPointer, KVZP_EYE_FRPA);
  if (block == nullptr) return;
  block->operandCount = static_cast<int16_t>(count);
  block->pOperands = operands;
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_FrameworkDefinition_toJava(JNIEnv*, jobject) {}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_FrameworkDefinition_free(JNIEnv* env, jobject self) {
  FreeBlock(env, self, g_cache.frameworkPointer);
}

// ---- ServiceDefinition ----

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_ServiceDefinition_toC(JNIEnv* env, jobject self) {
  if (g_cache.servicePointer == nullptr) return;
  DebugLine("ServiceDefinition_toC: Populating 'DP_SVC_DEF' from 'ServiceDefinition'...\n");
  DP_INIT_OP_DEF* operands = nullptr;
  DP_FIELD_DEF* fields = nullptr;
  size_t operandCount = 0, fieldCount = 0;
  // Both lists are checked before the block is touched. If either fails, the block keeps its
  // earlier definitions.
  if (!LinkElements(env, self, g_cache.serviceOperands, true, g_cache.operandPointer, INT16_MAX, "ServiceDefinition",
                    "InitializationOperand", &operands, &operandCount) ||
      !LinkElements(env, self, g_cache.serviceFields, true, g_cache.fieldDefPointer, INT16_MAX, "ServiceDefinition",
                    "FieldDefinition", &fields, &fieldCount))
    return;
  // This is a ServiceBlock made by NewServiceBlock, not EnsureBlock, because it also carries the
  // ownsOperands and ownsFields flags.
  auto* block = BlockOf<ServiceBlock>(env, self, g_cache.servicePointer);
  if (block == nullptr) {
    block = NewServiceBlock();
    if (block == nullptr) {
      ThrowKvzp(env, kNoMemory, -1);
      return;
    }
    SetBlock(env, self, g_cache.servicePointer, block);
  }
  // Chains of a parse that no Java object took over are replaced: free them.
  FreeOwnedChains(block);
  // FreeOwnedChains cleared both ownership flags, so the chains linked here stay owned by their
  // Java objects when the block is freed.
  block->def.bCopyToDest = env->GetBooleanField(self, g_cache.serviceCopyToDestination) ? 1 : 0;
  block->def.operandCount = static_cast<int16_t>(operandCount);
  block->def.pOperands = operands;
  block->def.fieldCount = static_cast<int16_t>(fieldCount);
  block->def.pFields = fields;
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_ServiceDefinition_toJava(JNIEnv* env, jobject self) {
  if (g_cache.servicePointer == nullptr) return;
  auto* block = BlockOf<ServiceBlock>(env, self, g_cache.servicePointer);
  if (block == nullptr) return;
  DebugLine("ServiceDefinition_toJava: Populating 'ServiceDefinition' from 'DP_SVC_DEF'...\n");
  env->SetBooleanField(self, g_cache.serviceCopyToDestination, block->def.bCopyToDest ? JNI_TRUE : JNI_FALSE);
  // Each generated node goes to one Java object, which owns it from then on.
  if (block->ownsOperands) {
    // With no Java list, the block keeps owning its chain and releases it at free or at the next
    // toC.
    jobject list = ObjectField(env, self, g_cache.serviceOperands);
    if (list == nullptr) return;
    int16_t handed = 0;
    // handed counts the nodes already wrapped, which are now owned by Java objects.
    for (DP_INIT_OP_DEF* node = block->def.pOperands; node != nullptr; node = node->pNext, ++handed) {
      const char* fault = WrapNode(env, list, g_cache.operandClass, g_cache.operandInit, g_cache.operandPointer, node,
                                   "InitializationOperand constructor failed",
                                   "ServiceDefinition - add to InitializationOperand list failed");
      if (fault != nullptr) {
        // The nodes handed over leave the block's chain; the rest stay its own.
        block->def.pOperands = node;
        block->def.operandCount = static_cast<int16_t>(block->def.operandCount - handed);
        env->DeleteLocalRef(list);
        ThrowKvzp(env, fault, -1);
        return;
      }
    }
    // From here on the Java objects free the nodes. pOperands still points at them, so the
    // definition can still be read.
    block->ownsOperands = 0;
    env->DeleteLocalRef(list);
  }
  if (block->ownsFields) {
    jobject list = ObjectField(env, self, g_cache.serviceFields);
    if (list == nullptr) return;
    jint size = env->CallIntMethod(list, g_cache.listSize);
    if (env->ExceptionCheck()) return;
    // Generated field definitions are handed over only to an empty list. When the list already
    // holds elements, ownsFields stays set and the block keeps and releases its own chain.
    if (size == 0) {
      int16_t handed = 0;
      for (DP_FIELD_DEF* node = block->def.pFields; node != nullptr; node = node->pNext, ++handed) {
        const char* fault =
            WrapNode(env, list, g_cache.fieldDefinitionClass, g_cache.fieldDefInit, g_cache.fieldDefPointer, node,
                     "FieldDefinition constructor failed", "ServiceDefinition - add to FieldDefinition list failed");
        if (fault != nullptr) {
          block->def.pFields = node;
          block->def.fieldCount = static_cast<int16_t>(block->def.fieldCount - handed);
          env->DeleteLocalRef(list);
          ThrowKvzp(env, fault, -1);
          return;
        }
      }
      block->ownsFields = 0;
    }
    env->DeleteLocalRef(list);
  }
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_ServiceDefinition_free(JNIEnv* env, jobject self) {
  if (g_cache.servicePointer == nullptr) return;
  auto* block = BlockOf<ServiceBlock>(env, self, g_cache.servicePointer);
  if (block == nullptr) return;
  // This releases only the chains the block still owns; nodes handed to Java objects are left
  // alone.
  FreeServiceBlock(block);
  SetBlock(env, self, g_cache.servicePointer, nullptr);
}

// ---- InitializationOperand ----

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_InitializationOperand_toC(JNIEnv* env, jobject self) {
  if (g_cache.operandPointer == nullptr) return;
  DebugLine("InitializationOperand_toC: Populating 'DP_INIT_OP_DEF' from 'InitializationOperand'...\n");
  auto* op = EnsureBlock<DP_INIT_OP_DEF>(env, self, g_cache.operandPointer, KVZP_EYE_OPRA);
  if (op == nullptr) return;
  // Only the low 16 bits are kept; for example, 0x10005 becomes 5.
  op->operandId = static_cast<uint16_t>(env->GetIntField(self, g_cache.operandId) & 0xFFFF);
  auto name = static_cast<jstring>(ObjectField(env, self, g_cache.operandName));
  bool ok = true;
  // A null name keeps any name the block already holds. FieldDefinition's toC, by contrast, clears
  // its name on null.
  if (name != nullptr) {
    {
      // The inner scope releases the characters before the string's local reference is deleted.
      JavaChars units(env, name);
      ok = SetOperandName(op, units.units(), units.length());
    }
    env->DeleteLocalRef(name);
  }
  auto value = static_cast<jstring>(ObjectField(env, self, g_cache.operandSValue));
  // When the name could not be stored, the value is left alone and the call throws for lack of
  // memory.
  if (ok) {
    JavaChars units(env, value);
    // A non-null string wins: it is stored as a UTF-16 value. Only a null string stores iValue as
    // an integer value.
    ok = SetOperandValue(op, value != nullptr ? units.units() : nullptr, units.length(),
                         env->GetIntField(self, g_cache.operandIValue));
  }
  if (value != nullptr) env->DeleteLocalRef(value);
  // The setters fail only when an allocation fails, hence the memory message.
  if (!ok) ThrowKvzp(env, kNoMemory, -1);
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_InitializationOperand_toJava(JNIEnv* env, jobject self) {
  if (g_cache.operandPointer == nullptr) return;
  auto* op = BlockOf<DP_INIT_OP_DEF>(env, self, g_cache.operandPointer);
  if (op == nullptr) return;
  DebugLine("InitializationOperand_toJava: Populating 'InitializationOperand' from 'DP_INIT_OP_DEF'...\n");
  env->SetIntField(self, g_cache.operandId, op->operandId);
  std::u16string text;
  // A name the block cannot yield leaves the Java field unchanged, and so does a string value.
  if (OperandName(op, &text)) SetStringField(env, self, g_cache.operandName, text);
  if (op->valueKind == KVZP_OPVAL_INT) {
    env->SetIntField(self, g_cache.operandIValue, op->value.iValue);
  } else if (OperandString(op, &text)) {
    SetStringField(env, self, g_cache.operandSValue, text);
  }
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_InitializationOperand_free(JNIEnv* env, jobject self) {
  if (g_cache.operandPointer == nullptr) return;
  auto* op = BlockOf<DP_INIT_OP_DEF>(env, self, g_cache.operandPointer);
  if (op == nullptr) return;
  FreeOperand(op);
  SetBlock(env, self, g_cache.operandPointer, nullptr);
}

// ---- FieldDefinition ----

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_FieldDefinition_toC(JNIEnv* env, jobject self) {
  if (g_cache.fieldDefPointer == nullptr) return;
  DebugLine("FieldDefinition_toC: Populating 'DP_FIELD_DEF' from 'FieldDefinition'...\n");
  auto* field = EnsureBlock<DP_FIELD_DEF>(env, self, g_cache.fieldDefPointer, KVZP_EYE_FLDA);
  if (field == nullptr) return;
  // dataType and scale are cut to 16 bits. dbmsType keeps its low 8 bits, so 0x141 becomes 0x41.
  field->dataType = static_cast<int16_t>(env->GetIntField(self, g_cache.fieldDefId));
  field->length = env->GetIntField(self, g_cache.fieldDefLength);
  field->precision = env->GetIntField(self, g_cache.fieldDefPrecision);
  field->scale = static_cast<int16_t>(env->GetIntField(self, g_cache.fieldDefScale));
  // A negative Java int is kept as its bit pattern. toJava casts it back to jint, so the value
  // makes the round trip unchanged.
  field->codePage = static_cast<uint32_t>(env->GetIntField(self, g_cache.fieldDefCodePage));
  field->dbmsType = static_cast<uint8_t>(env->GetIntField(self, g_cache.fieldDefDbmsType) & 0xFF);
  auto name = static_cast<jstring>(ObjectField(env, self, g_cache.fieldDefColumnName));
  bool ok;
  {
    JavaChars units(env, name);
    // A null column name frees any old name and leaves nameBytes at 0.
    ok = SetFieldName(field, name != nullptr ? units.units() : nullptr, units.length());
  }
  if (name != nullptr) env->DeleteLocalRef(name);
  if (!ok) ThrowKvzp(env, kNoMemory, -1);
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_FieldDefinition_toJava(JNIEnv* env, jobject self) {
  if (g_cache.fieldDefPointer == nullptr) return;
  auto* field = BlockOf<DP_FIELD_DEF>(env, self, g_cache.fieldDefPointer);
  if (field == nullptr) return;
  DebugLine("FieldDefinition_toJava: Populating 'FieldDefinition' from 'DP_FIELD_DEF'...\n");
  env->SetIntField(self, g_cache.fieldDefId, field->dataType);
  env->SetIntField(self, g_cache.fieldDefLength, field->length);
  env->SetIntField(self, g_cache.fieldDefPrecision, field->precision);
  env->SetIntField(self, g_cache.fieldDefScale, field->scale);
  env->SetIntField(self, g_cache.fieldDefCodePage, static_cast<jint>(field->codePage));
  env->SetIntField(self, g_cache.fieldDefDbmsType, field->dbmsType);
  std::u16string name;
  if (FieldName(field, &name)) SetStringField(env, self, g_cache.fieldDefColumnName, name);
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_internal_FieldDefinition_free(JNIEnv* env, jobject self) {
  if (g_cache.fieldDefPointer == nullptr) return;
  auto* field = BlockOf<DP_FIELD_DEF>(env, self, g_cache.fieldDefPointer);
  if (field == nullptr) return;
  // The node is cut from its chain before the generator releases it, so no other definition is
  // freed with it.
  FreeFieldDefinition(field);
  SetBlock(env, self, g_cache.fieldDefPointer, nullptr);
}

// ---- RowSet ----

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_RowSet_toC(JNIEnv* env, jobject self) {
  if (g_cache.rowSetPointer == nullptr) return;
  DebugLine("RowSet_toC: Populating 'DP_ROWSET_DEF' from 'RowSet'...\n");
  DP_ROW_DEF* rows = nullptr;
  size_t count = 0;
  // Rows come from an array and may number up to INT32_MAX, the range of rowCount.
  if (!LinkElements(env, self, g_cache.rowSetRows, false, g_cache.rowPointer, INT32_MAX, "RowSet", "Row", &rows,
                    &count))
    return;
  auto* block = EnsureBlock<DP_ROWSET_DEF>(env, self, g_cache.rowSetPointer, KVZP_EYE_RWST);
  if (block == nullptr) return;
  block->rowCount = static_cast<int32_t>(count);
  block->pRowDefine = rows;
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_RowSet_toJava(JNIEnv*, jobject) {}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_RowSet_free(JNIEnv* env, jobject self) {
  // Only the row set block is freed; each Row owns its own block.
  FreeBlock(env, self, g_cache.rowSetPointer);
}

// ---- Row ----

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_Row_toC(JNIEnv* env, jobject self) {
  if (g_cache.rowPointer == nullptr) return;
  DebugLine("Row_toC: Populating 'DP_ROW_DEF' from 'Row'...\n");
  DP_FIELD_DATA_DEF* cells = nullptr;
  size_t count = 0;
  // The cell chain uses each CellBlock's address as the address of its cell, and the core code's
  // BlockOfCell casts back on that.
  if (!LinkElements(env, self, g_cache.rowFields, false, g_cache.fieldPointer, INT16_MAX, "Row", "Field", &cells,
                    &count))
    return;
  auto* row = EnsureBlock<DP_ROW_DEF>(env, self, g_cache.rowPointer, KVZP_EYE_ROWD);
  if (row == nullptr) return;
  row->bHasError = env->GetBooleanField(self, g_cache.rowHasError) ? 1 : 0;
  row->fieldCount = static_cast<int16_t>(count);
  row->pFields = cells;
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_Row_toJava(JNIEnv* env, jobject self) {
  if (g_cache.rowPointer == nullptr) return;
  auto* row = BlockOf<DP_ROW_DEF>(env, self, g_cache.rowPointer);
  if (row == nullptr) return;
  // Only the row's error flag flows back; the cells return through each Field's own toJava.
  env->SetBooleanField(self, g_cache.rowHasError, row->bHasError ? JNI_TRUE : JNI_FALSE);
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_Row_free(JNIEnv* env, jobject self) {
  FreeBlock(env, self, g_cache.rowPointer);
}

// ---- Field ----

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_Field_toC(JNIEnv* env, jobject self) {
  if (g_cache.fieldPointer == nullptr) return;
  auto* block = BlockOf<CellBlock>(env, self, g_cache.fieldPointer);
  if (block == nullptr) {
    block = NewCellBlock();
    if (block == nullptr) {
      ThrowKvzp(env, kNoMemory, -1);
      return;
    }
    SetBlock(env, self, g_cache.fieldPointer, block);
  }
  DP_FIELD_DATA_DEF& cell = block->cell;
  const auto dataType = static_cast<int16_t>(env->GetIntField(self, g_cache.fieldId));
  // Each toC starts a fresh cell. Reserving clears refused, serviced and any spill, and zeroes or
  // reallocates the buffer to the Java source size; a negative size counts as 0.
  if (!ReserveSource(block, env->GetIntField(self, g_cache.fieldSourceSize))) {
    ThrowKvzp(env, kNoMemory, -1);
    return;
  }
  jobject source = ObjectField(env, self, g_cache.fieldSource);
  cell.bSrcNull = source == nullptr ? 1 : 0;
  // A message from an earlier call does not belong to this one.
  FreeMessage(block);
  block->outcome = kCellUntouched;
  block->dataType = dataType;  // also for a NULL, which a swap may replace by a value
  // The status the caller gave is kept. StoreLonger saves it, and MeasureInCodePages restores it
  // when a value it had refused fits its column's code page after all.
  cell.status = env->GetIntField(self, g_cache.fieldErrorCode);
  int rc = 0;
  if (source == nullptr) {
    // A NULL records only its data type; RefuseMismatchedCells decides later whether a NULL in a
    // textless column is refused.
    rc = StoreSource(block, dataType, SourceKind::kNull, nullptr, 0);
  } else if (env->IsInstanceOf(source, g_cache.stringClass)) {
    JavaChars units(env, static_cast<jstring>(source));
    rc = StoreSource(block, dataType, SourceKind::kString, units.units(), units.length());
  } else {
    // An object that is not a String is refused as unsupported, unless its field's type carries no
    // text, which StoreSource refuses first.
    rc = StoreSource(block, dataType, SourceKind::kOther, nullptr, 0);
  }
  if (source != nullptr) env->DeleteLocalRef(source);
  // A nonzero rc can be undone later. For example, "héllo" in a VARCHAR field of source size 4 has
  // 2 bytes of room but needs 6 in UTF-8, so it is spilled and refused with KVZP_RC_TRUNCATED
  // until its code page is measured.
  if (rc == 0) return;
  // A refused value fails its cell alone: the cell carries the code and
  // its text, nothing of the value, and the other cells go on.
  block->outcome = kCellFailed;
  cell.status = rc;
  DebugLine("Field_toC: the value is refused with %d\n", rc);
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_Field_toJava(JNIEnv* env, jobject self) {
  if (g_cache.fieldPointer == nullptr) return;
  auto* block = BlockOf<CellBlock>(env, self, g_cache.fieldPointer);
  if (block == nullptr) return;
  DP_FIELD_DATA_DEF& cell = block->cell;
  // The status is always written back, even for a cell the provider left untouched.
  env->SetIntField(self, g_cache.fieldErrorCode, cell.status);
  // The type is read from the Java field again, and the stored text is decoded by it.
  const auto dataType = static_cast<int16_t>(env->GetIntField(self, g_cache.fieldId));
  std::u16string value;
  switch (block->outcome) {
    case kCellValue:
      // This fails for a textless type, or when the bytes written in the column's code page are
      // not text of that page.
      if (LoadResult(block, dataType, &value)) {
        SetStringField(env, self, g_cache.fieldSource, value);
      } else {
        env->SetObjectField(self, g_cache.fieldSource, nullptr);  // a value Java cannot take
      }
      break;
    case kCellNull:
    case kCellFailed:
      env->SetObjectField(self, g_cache.fieldSource, nullptr);
      break;
    case kCellKept:  // the source value, kept as the user asked
    default:
      // When the stored value cannot be read as text, the Java source field keeps what it holds.
      if (cell.bSrcNull) {
        env->SetObjectField(self, g_cache.fieldSource, nullptr);
      } else if (LoadValue(block, dataType, &value)) {
        SetStringField(env, self, g_cache.fieldSource, value);
      }
      break;
  }
  // The message is handed over once and then freed, and the destination is cleared for a failed
  // cell.
  if (cell.status != 0 && block->message != nullptr) {
    SetStringField(env, self, g_cache.fieldErrorMessage, std::u16string(reinterpret_cast<const char16_t*>(block->message)));
    FreeMessage(block);
    env->SetObjectField(self, g_cache.fieldDestination, nullptr);
  } else if (block->serviced) {
    // The text of an earlier call is not this one's (and may show its value).
    env->SetObjectField(self, g_cache.fieldErrorMessage, nullptr);
  }
  // serviced is set only by PrepareRows. A second toJava before the next service call therefore
  // leaves the error message as the first one set it.
  block->serviced = 0;
}

JNIEXPORT void JNICALL Java_com_zqt_wub_kvzp_Field_free(JNIEnv* env, jobject self) {
  if (g_cache.fieldPointer == nullptr) return;
  auto* block = BlockOf<CellBlock>(env, self, g_cache.fieldPointer);
  if (block == nullptr) return;
  // This frees the source, destination and paged buffers, the spill (zeroed first), the message
  // and the block.
  FreeCellBlock(block);
  SetBlock(env, self, g_cache.fieldPointer, nullptr);
}

}  // extern "C"
