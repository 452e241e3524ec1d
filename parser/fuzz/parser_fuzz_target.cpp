// Fuzz target over Parser_Service: both passes as a host runs them, a
// filling pass with small buffers, and the error list.
//
// Input: the first byte picks the form of the text, the second the size of
// the small buffers; the rest is the text:
//   mode 0: each byte one UTF-16 unit (keywords from a dictionary stay whole)
//   mode 1: byte pairs as UTF-16 units in machine order
//   mode 2: multibyte, UTF-8 (code page 0)
//   mode 3: as mode 0, with a leading run of text kept as its own line
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_fuzz.h"
#include "kvzp_kvpair.h"
#include "kvzp_parser.h"

namespace {

struct Items {
  std::vector<DP_KVPAIR_DEF> items;
  std::vector<std::vector<KVZP_WCHAR>> keys;
  std::vector<std::vector<KVZP_WCHAR>> values;

  void Make(int32_t n, int32_t keyBytes, int32_t valueBytes) {
    items.assign(static_cast<size_t>(n), DP_KVPAIR_DEF{});
    // Exactly the sizes given, so that any write beyond them is caught.
    keys.assign(static_cast<size_t>(n), std::vector<KVZP_WCHAR>(static_cast<size_t>(keyBytes > 0 ? keyBytes / 2 : 0)));
    values.assign(static_cast<size_t>(n),
                  std::vector<KVZP_WCHAR>(static_cast<size_t>(valueBytes > 0 ? valueBytes / 2 : 0)));
    for (int32_t i = 0; i < n; ++i) {
      DP_KVPAIR_DEF& item = items[static_cast<size_t>(i)];
      KvzpSetHeader(&item.hdr, KVZP_EYE_KVPA);
      item.pKey = keys[static_cast<size_t>(i)].empty() ? nullptr : keys[static_cast<size_t>(i)].data();
      item.iKeyBytes = keyBytes;
      item.pValue = values[static_cast<size_t>(i)].empty() ? nullptr : values[static_cast<size_t>(i)].data();
      item.iValueBytes = valueBytes;
    }
  }
};

bool Terminated(const KVZP_WCHAR* text, int32_t bytes) {
  for (int32_t i = 0; i < bytes / 2; ++i)
    if (text[i] == 0) return true;
  return false;
}

void DrainErrors(int rc) {
  int16_t count = 0;
  int32_t largest = 0;
  if (Parser_GetErrorCount(&count, &largest) != 0) return;
  if (rc == KVZP_PRS_RC_PARSE_ERROR) KVZP_FUZZ_CHECK(count >= 1);
  for (int16_t i = 0; i < count; ++i) {
    std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 1);
    KVZP_FUZZ_CHECK(Parser_GetError(reinterpret_cast<ECBD*>(buffer.data())) == 0);
  }
}

void Run(Params& p, int smallKeyBytes, int smallValueBytes) {
  const int counted = Parser_Service(&p);
  KVZP_FUZZ_CHECK(counted == 0 || counted == KVZP_PRS_RC_PARSE_ERROR || counted == KVZP_PRS_RC_CONVERSION ||
                  counted == KVZP_PRS_RC_BAD_LENGTH);
  DrainErrors(counted);
  if (counted != 0 && counted != KVZP_PRS_RC_PARSE_ERROR) return;
  const int32_t n = p.iKeyValueUsed;
  const int32_t maxKey = p.iMaxKeyBytes;
  const int32_t maxValue = p.iMaxValueBytes;
  KVZP_FUZZ_CHECK(n >= 0);
  if (n == 0 || n > 4096 || maxKey > (1 << 20) || maxValue > (1 << 20)) return;

  // Filling with the counted sizes: nothing is cut and nothing is lost.
  Items full;
  full.Make(n, maxKey, maxValue);
  p.pKeyValueArr = full.items.data();
  p.iKeyValueCount = n;
  const int filled = Parser_Service(&p);
  DrainErrors(filled);
  KVZP_FUZZ_CHECK(p.iKeyValueUsed <= n);
  if (counted == 0) KVZP_FUZZ_CHECK(p.iKeyValueUsed >= 1);
  for (int32_t i = 0; i < p.iKeyValueUsed; ++i) {
    const DP_KVPAIR_DEF& item = full.items[static_cast<size_t>(i)];
    KVZP_FUZZ_CHECK(item.iStatus == 0);
    KVZP_FUZZ_CHECK(item.iKeyOutBytes <= maxKey && item.iValueOutBytes <= maxValue);
    KVZP_FUZZ_CHECK(Terminated(item.pKey, maxKey) && Terminated(item.pValue, maxValue));
  }

  // Filling with small buffers: cut items, sizes still whole.
  Items small;
  small.Make(n, smallKeyBytes, smallValueBytes);
  p.pKeyValueArr = small.items.data();
  p.iKeyValueCount = n;
  p.iKeyValueUsed = 0;
  const int cut = Parser_Service(&p);
  DrainErrors(cut);
  for (int32_t i = 0; i < p.iKeyValueUsed; ++i) {
    const DP_KVPAIR_DEF& a = full.items[static_cast<size_t>(i)];
    const DP_KVPAIR_DEF& b = small.items[static_cast<size_t>(i)];
    KVZP_FUZZ_CHECK(a.iKeyId == b.iKeyId && a.iValueType == b.iValueType);
    KVZP_FUZZ_CHECK(a.iKeyOutBytes == b.iKeyOutBytes && a.iValueOutBytes == b.iValueOutBytes);
    const bool keyCut = b.iKeyOutBytes > smallKeyBytes;
    const bool valueCut = b.iValueOutBytes > smallValueBytes;
    const int status = keyCut && valueCut ? 7100 : keyCut ? 7101 : valueCut ? 7102 : 0;
    KVZP_FUZZ_CHECK(b.iStatus == status);
  }
  p.pKeyValueArr = nullptr;
  p.iKeyValueCount = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int started = Parser_Init();
  if (started != 0 || size < 2 || size > 64 * 1024) return 0;
  const int mode = data[0] % 4;
  const int smallKeyBytes = data[1] % 24;
  const int smallValueBytes = (data[1] / 24) % 24;
  data += 2;
  size -= 2;

  Params p{};
  KvzpSetHeader(&p.hdr, KVZP_EYE_PRMA);
  DP_WC_SS wc{};
  DP_MC_SS mc{};
  std::vector<KVZP_WCHAR> units;
  std::vector<char> bytes;
  switch (mode) {
    case 0:
    case 3:
      units.assign(data, data + size);
      if (mode == 3 && !units.empty()) units[units.size() / 2] = u'\n';
      break;
    case 1:
      units.resize(size / 2);
      if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
      break;
    default:
      bytes.assign(data, data + size);
      break;
  }
  if (mode == 2) {
    if (bytes.empty()) return 0;
    mc.pMC = bytes.data();
    p.cStringType = KVZP_ENC_MULTIBYTE;
    p.iStringBytes = static_cast<int32_t>(bytes.size());
    p.PS = &mc;
  } else {
    if (units.empty()) return 0;
    wc.pWC = units.data();
    p.cStringType = KVZP_ENC_UTF16;
    p.iStringBytes = static_cast<int32_t>(units.size() * 2);
    p.PS = &wc;
  }
  Run(p, smallKeyBytes, smallValueBytes);
  return 0;
}
