// A user-written lookup data source that calls the framework on the
// lookup's own handle from inside its GetData, that is from inside the
// lookup's Service call (CACHE=NO reads the source for every key): each
// call is answered at once, refused with the busy code, and the Service call
// masks its rows as it would alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kvzp_provider.h"
#include "kvzp_test_thread.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

enum class Inner { kGetInfo3584, kGetInfoDestFields, kService, kGetErrorCount, kGetError, kTermErrors, kTerm };

std::atomic<int> gInner{0};
std::atomic<int> gInside{0}, gBusy{0}, gOther{0}, gLastOther{0};

void CallBack(int32_t handle) {
  ++gInside;
  int rc = -1;
  switch (static_cast<Inner>(gInner.load())) {
    case Inner::kGetInfo3584: {
      char buffer[64];
      int32_t size = sizeof buffer;
      rc = Provider_GetInfo(handle, 3584, buffer, &size);
      break;
    }
    case Inner::kGetInfoDestFields: {
      int16_t fields[4];
      int32_t size = sizeof fields;
      rc = Provider_GetInfo(handle, KVZP_INFO_DEST_FIELDS, fields, &size);
      break;
    }
    case Inner::kService: {
      Rows rows(std::vector<std::vector<std::string>>{{"N1", "x"}});
      rc = Provider_Service(handle, KVZP_METHOD_DEFAULT, nullptr, rows.Set());
      if (rows.Processed(0)) rc = -3;
      break;
    }
    case Inner::kGetErrorCount: {
      int16_t count = 0;
      uint32_t largest = 0;
      rc = Provider_GetErrorCount(handle, &count, &largest);
      break;
    }
    case Inner::kGetError: {
      ECBD entry{};
      rc = Provider_GetError(handle, &entry);
      break;
    }
    case Inner::kTermErrors:
      rc = Provider_TermErrors(handle);
      break;
    case Inner::kTerm:
      rc = Provider_Term(handle);
      break;
  }
  if (rc == KVZP_RC_INSTANCE_BUSY) {
    ++gBusy;
  } else {
    ++gOther;
    gLastOther = rc;
  }
}

TEST(Reentry, CallsOnTheLookupFromInsideItsDataSourceAreAnsweredAtOnce) {
  void* lib = dlopen("FakeLdsCallback", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  auto set = reinterpret_cast<void (*)(void (*)(int32_t))>(dlsym(lib, "FakeLdsSetCallback"));
  ASSERT_NE(nullptr, set);
  auto runner = std::make_unique<SpecRunner>();
  ASSERT_EQ(0, runner->StartRc());
  set(CallBack);
  const std::u16string spec =
      u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\", ID=CITIES, LIB=FakeLdsCallback, CACHE=NO, "
      u"FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)";
  for (Inner inner : {Inner::kGetInfo3584, Inner::kGetInfoDestFields, Inner::kService, Inner::kGetErrorCount,
                      Inner::kGetError, Inner::kTermErrors, Inner::kTerm}) {
    SCOPED_TRACE(static_cast<int>(inner));
    gInner = static_cast<int>(inner);
    gInside = gBusy = gOther = 0;
    gLastOther = 0;
    // On a thread of its own, so that a wait on the caller's own thread
    // shows as a hang (the process ends) rather than stopping the run.
    const SpecResult r = CallWithin(
        [&] { return runner->Run(spec, std::vector<std::vector<std::string>>{{"N2", "a"}, {"N7", "b"}}); },
        "the lookup");
    ASSERT_TRUE(r.Ok()) << r.initRc << " " << r.serviceRc;
    EXPECT_EQ(0, r.termRc);
    ASSERT_EQ(2u, r.rows.size());
    EXPECT_EQ("R1C1", r.rows[0][1]);
    EXPECT_EQ("R1C1", r.rows[1][1]);
    EXPECT_GE(gInside.load(), 2) << "the data source was not read for each key";
    EXPECT_EQ(gInside.load(), gBusy.load()) << "answered " << gLastOther.load();
  }
  set(nullptr);
  runner.reset();
  dlclose(lib);
}

}  // namespace
