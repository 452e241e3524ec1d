// The text of a failure for Oracle: from the instance's error list, the
// parser's or the generator's, or the catalogue by number.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <new>
#include <utility>
#include <vector>

#include "kvzp_errhandler.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_hidevalues.h"
#include "kvzp_types.h"
#include "oraudf_internal.h"

namespace oraudf {

namespace {

constexpr int32_t kSourceBytes = 523;
constexpr int32_t kBodyBytes = 1587;

enum class List { kNone, kInstance, kParser, kGenerator };

int Count(List list, uint32_t handle, int16_t* count, uint32_t* largest) {
  int32_t size = 0;
  int rc;
  switch (list) {
    case List::kInstance: return Provider_GetErrorCount(static_cast<int32_t>(handle), count, largest);
    case List::kParser: rc = Parser_GetErrorCount(count, &size); break;
    default: rc = ParmGen_GetErrorCount(count, &size); break;
  }
  *largest = static_cast<uint32_t>(size);
  return rc;
}

int Get(List list, uint32_t handle, ECBD* record) {
  switch (list) {
    case List::kInstance: return Provider_GetError(static_cast<int32_t>(handle), record);
    case List::kParser: return Parser_GetError(record);
    default: return ParmGen_GetError(record);
  }
}

int Format(List list, EMSG* request) {
  switch (list) {
    case List::kInstance: return Provider_GetFormattedErrorMsg(request);
    case List::kParser: return Parser_GetFormattedErrorMsg(request);
    default: return ParmGen_GetFormattedErrorMsg(request);
  }
}

// A formatting call over an entry whose value tokens are hidden.
int FormatHidden(List list, EMSG* request, ECBD* entry) {
  KvzpHiddenValues hidden(entry, u"<value>");
  if (list == List::kNone) return GetFormattedErrorMsg(request);
  return Format(list, request);
}

}  // namespace

namespace {

// The entries of a framework list (an instance's, or the calling thread's
// for handle 0), oldest first, each in a buffer of its own. The list is
// read until it is empty, whatever count it reports.
std::vector<std::unique_ptr<uint64_t[]>> TakeInstanceEntries(uint32_t handle) {
  std::vector<std::unique_ptr<uint64_t[]>> entries;
  int16_t count = 0;
  uint32_t largest = 0;
  if (Provider_GetErrorCount(static_cast<int32_t>(handle), &count, &largest) != 0 || largest == 0) return entries;
  size_t bytes = largest > KVZP_ECBD_SIZE(1) ? largest : KVZP_ECBD_SIZE(1);
  for (;;) {
    std::unique_ptr<uint64_t[]> buffer(new (std::nothrow) uint64_t[(bytes + 7) / 8]());
    if (!buffer) break;
    ECBD* entry = reinterpret_cast<ECBD*>(buffer.get());
    std::memcpy(entry->hdr.eyeCatcher, "ECBD", 4);
    entry->hdr.version = 21;
    if (Provider_GetError(static_cast<int32_t>(handle), entry) != 0) break;
    entries.push_back(std::move(buffer));
  }
  return entries;
}

void FixedMessage(MaskCall* call, const char* text) {
  if (call->errorBuffer == nullptr || call->errorBufferBytes <= 0) return;
  std::snprintf(call->errorBuffer, static_cast<size_t>(call->errorBufferBytes), "%s", text);
  call->messageReady = 1;
}

// The message of a value the provider could not convert (-1), by what
// its field holds: text, or a number, a date or a time of the field's type.
void NotConverted(MaskCall* call, const DP_FIELD_DEF* field) {
  const int16_t type = field != nullptr ? field->dataType : static_cast<int16_t>(KVZP_DT_CHAR);
  if (!kvzp_settle_detail::IsNumberType(type)) {
    FixedMessage(call, "KVZP0000: Error -1: the value could not be converted: it is not valid text in its "
                       "character set (ill-formed UTF-8 or a lone UTF-16 surrogate)");
    return;
  }
  const bool dateOrTime = type == KVZP_DT_ODBC_DATE || type == KVZP_DT_ODBC_TIME || type == KVZP_DT_ODBC_TIMESTAMP;
  const char* name = DataTypeName(type);
  char text[160];
  std::snprintf(text, sizeof text, "KVZP0000: Error -1: the %s could not be converted: it is not a valid %s value",
                dateOrTime ? "date or time" : "number", name != nullptr ? name : "field");
  FixedMessage(call, text);
}

}  // namespace

int SettleRow(MaskCall* call, int served) {
  std::vector<std::unique_ptr<uint64_t[]>> entries = TakeInstanceEntries(call->handle);
  auto entry = [&](int32_t row, int32_t code) -> ECBD* {
    ECBD* fallback = nullptr;
    for (auto& b : entries) {
      ECBD* e = reinterpret_cast<ECBD*>(b.get());
      if (e->rowNumber != row) continue;
      if (code != 0 && e->returnCode == code) return e;
      if (fallback == nullptr && code == 0) fallback = e;
    }
    return fallback;
  };
  auto raise = [&](int code, ECBD* e) {
    if (e != nullptr &&
        FormatMaskError(0, e->returnCode, call->errorBuffer, call->errorBufferBytes, call->codePage, e) == 0) {
      call->messageReady = 1;
      return code;
    }
    // The catalogue's message for the code.
    if (FormatMaskError(0, code, call->errorBuffer, call->errorBufferBytes, call->codePage, nullptr) == 0) {
      call->messageReady = 1;
      return code;
    }
    return code;
  };
  if (served != 0 && served != -2) {
    ECBD* e = entry(0, served);
    if (e == nullptr && !entries.empty()) e = reinterpret_cast<ECBD*>(entries.front().get());
    return raise(served, e);
  }
  const DP_ROW_DEF* row = call->row;
  DP_FIELD_DATA_DEF* dst = call->destinationNode->cell;
  switch (SettleDestination(*row, *dst, *call->destinationField)) {
    case Settled::kValue:
      return 0;
    case Settled::kNull:
      dst->bDstNull = 1;
      return 0;
    case Settled::kKept:
      // The cell's own source, whole, as the user asked.
      if (dst->pDstBuf != nullptr && dst->srcBytes >= 0 && dst->srcBytes <= dst->dstBufBytes) {
        std::memmove(dst->pDstBuf, dst->pSrcBuf, static_cast<size_t>(dst->srcBytes));
        dst->dstBytesWritten = dst->srcBytes;
        return 0;
      }
      FixedMessage(call, "KVZP0000: The kept value does not fit its destination");
      return kRcSettled;
    case Settled::kFailed:
      break;
  }
  if (row->bProcessed == 0) {
    FixedMessage(call, "KVZP0000: The provider did not process the row");
    return kRcSettled;
  }
  if (row->bHasError == 0 && (KvzpIsEmptyCopiedCode(dst->status) || KvzpIsBlankCopiedCode(dst->status))) {
    FixedMessage(call, "KVZP0000: The provider passed the value through as empty or blank, but it is neither");
    return kRcSettled;
  }
  // The failing cell's own entry, else the row's.
  for (int i = 0; i < row->fieldCount; ++i) {
    const DP_FIELD_DATA_DEF* c = &row->pFields[i];
    if (c->status == -1) {
      // The catalogue has no text for -1: the provider's conversion of the value failed.
      NotConverted(call, FieldAt(call->serviceRequest, i));
      return kRcSettled;
    }
    if (c->status != 0) return raise(c->status, entry(1, c->status));
  }
  if (row->bHasError != 0) {
    ECBD* e = entry(1, 0);
    if (e != nullptr) return raise(e->returnCode, e);
    FixedMessage(call, "KVZP0000: The row failed");
    return kRcSettled;
  }
  FixedMessage(call, "KVZP0000: The provider wrote no value");
  return kRcSettled;
}

int FormatMaskError(uint32_t handle, int code, char* buffer, int32_t size, int32_t codePage, ECBD* record) {
  if (buffer == nullptr || size <= 0) return kRcNoErrorRecord;
  std::memset(buffer, 0, static_cast<size_t>(size));
  char source[kSourceBytes] = {};
  char body[kBodyBytes] = {};
  KVZP_MSG_BUFFERS_M buffers;
  std::memset(&buffers, 0, sizeof buffers);
  buffers.dbmsType = 0;
  buffers.codePage = codePage;
  buffers.sourceBytes = kSourceBytes;
  buffers.textBytes = size;
  buffers.bodyBytes = kBodyBytes;
  buffers.pSource = source;
  buffers.pText = buffer;
  buffers.pBody = body;
  EMSG request;
  std::memset(&request, 0, sizeof request);
  std::memcpy(request.hdr.eyeCatcher, "EMSG", 4);
  request.hdr.version = 21;
  request.outputForm = KVZP_ENC_MULTIBYTE;
  request.pBuffers = &buffers;

  List list = List::kNone;
  if (handle >= 0x10000000u) {
    list = List::kInstance;
  } else if (code >= 7089 && code <= 7188) {
    list = List::kParser;
  } else if (code >= 7039 && code <= 7088) {
    list = List::kGenerator;
  }
  if (list == List::kNone && record == nullptr) {
    // A failed start leaves its entries with the calling thread: each one's
    // message, in order and once (a data source failure names the source,
    // the table and the client's diagnostic in one entry, its code in another).
    std::string text;
    for (auto& b : TakeInstanceEntries(0)) {
      ECBD* e = reinterpret_cast<ECBD*>(b.get());
      request.returnCode = static_cast<uint32_t>(e->returnCode);
      request.pEntry = e;
      std::memset(buffer, 0, static_cast<size_t>(size));
      if (FormatHidden(List::kNone, &request, e) != 0 || buffer[0] == 0) continue;
      std::string one(buffer, strnlen(buffer, static_cast<size_t>(size)));
      if (text.find(one) != std::string::npos) continue;
      text += (text.empty() ? "" : "; ") + one;
    }
    std::memset(buffer, 0, static_cast<size_t>(size));
    if (!text.empty()) {
      // Cut to the buffer at a character's start.
      size_t n = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size) - 1;
      while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      std::memcpy(buffer, text.data(), n);
      return 0;
    }
  }
  if (list != List::kNone) {
    int16_t count = 0;
    uint32_t largest = 0;
    int rc = Count(list, handle, &count, &largest);
    if (rc != 0) return rc;
    // The count is 16-bit: a list of 65536 entries answers 0.
    if (count != 0 || largest != 0) {
      size_t bytes = largest > KVZP_ECBD_SIZE(1) ? largest : KVZP_ECBD_SIZE(1);
      ECBD* entry = static_cast<ECBD*>(std::calloc(1, bytes));
      if (entry == nullptr) return kRcNoErrorRecord;
      std::memcpy(entry->hdr.eyeCatcher, "ECBD", 4);
      entry->hdr.version = 21;
      rc = Get(list, handle, entry);
      if (rc != 0 && count == 0) {
        std::free(entry);  // empty after all: the catalogue's message below
        entry = nullptr;
      } else if (rc == 0) {
        request.returnCode = static_cast<uint32_t>(entry->returnCode);
        request.pEntry = entry;
        rc = FormatHidden(list, &request, entry);
      }
      // The rest of the list is dropped, so the next failure starts afresh.
      while (entry != nullptr && rc == 0) {
        std::memset(entry, 0, bytes);
        std::memcpy(entry->hdr.eyeCatcher, "ECBD", 4);
        entry->hdr.version = 21;
        if (Get(list, handle, entry) != 0) break;
      }
      if (entry != nullptr) {
        std::free(entry);
        return rc;
      }
    }
  }
  request.returnCode = static_cast<uint32_t>(code);
  request.pEntry = record;
  return FormatHidden(List::kNone, &request, record);
}

}  // namespace oraudf
