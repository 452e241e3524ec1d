// Helpers of the framework tests; the block builders come from the test kit.
#ifndef KVZP_FRMW_FIXTURE_H
#define KVZP_FRMW_FIXTURE_H

#include <dlfcn.h>
#include <stdlib.h>

#include <deque>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"

namespace kvzp_test {

// Joins the build-time plug-in root with one of its subfolders, such as "full", "partial",
// "nodetails" or "nogetinfo"; each holds its own set of provider libraries.
inline std::string PluginDir(const char* sub) { return std::string(KVZP_TEST_PLUGIN_DIR) + "/" + sub; }

// rc stays -1 until Provider_Enumerate has run. names and descriptions hold one string per
// prepared entry, filled or not, because they are read back from zeroed buffers.
struct EnumerationResult {
  int rc = -1;
  std::vector<std::u16string> names, descriptions;
  std::vector<DP_PROVIDER_INFO_DEF> entries;
};

// Enumerates into `count` UTF-16 entries of 102 and 514 bytes.
inline EnumerationResult Enumerate(int16_t count) {
  // Each name buffer has 51 units and each description buffer 257, with the byte sizes given as
  // 102 and 514, so this relies on KVZP_WCHAR being two bytes. Because the buffers start zeroed,
  // an entry the framework leaves alone reads back as an empty string.
  EnumerationResult r;
  r.entries.resize(static_cast<size_t>(count));
  std::vector<std::vector<KVZP_WCHAR>> names(count, std::vector<KVZP_WCHAR>(51, 0)),
      descs(count, std::vector<KVZP_WCHAR>(257, 0));
  std::vector<DP_PROVIDER_INFO_BUFFERS> bufs(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    bufs[i] = {names[i].data(), descs[i].data()};
    r.entries[i].nameBufBytes = 102;
    r.entries[i].descBufBytes = 514;
    // The entry points into bufs, which is local to this function.
    r.entries[i].pBuffers = &bufs[i];
  }
  DP_PROVIDER_LIST_DEF req{};
  KvzpSetHeader(&req.hdr, "PLST");
  req.outputForm = 'W';
  req.pProviders = r.entries.data();
  // Provider_Enumerate takes the count by pointer; its value after the call is not read here.
  int16_t n = count;
  r.rc = Provider_Enumerate(&req, &n);
  for (int i = 0; i < count; ++i) {
    r.names.emplace_back(names[i].data());
    r.descriptions.emplace_back(descs[i].data());
    // bufs and the name and description vectors die when this function returns, so the pointer is
    // cleared before the entries are handed back in r.
    r.entries[i].pBuffers = nullptr;
  }
  return r;
}

// With RTLD_NOLOAD, dlopen returns a handle only for a library already in the process and loads
// nothing. The handle it returns still adds a reference, so dlclose drops it again.
inline bool LibraryLoaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

}  // namespace kvzp_test

#endif
