// A call on a thread of its own that ends with the test: its result is taken
// once the thread has been joined, so nothing the call owns (a last reference,
// a framework's end) runs on it after the test. A call that has not returned
// within its limit is a hang: the test fails and the process ends at once,
// since a thread left behind would race the process's exit.
#ifndef KVZP_TEST_THREAD_H
#define KVZP_TEST_THREAD_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace kvzp_test {

template <class R>
class ThreadCall {
 public:
  template <class F>
  explicit ThreadCall(F call, std::string what = "the call", std::chrono::seconds limit = std::chrono::seconds(60))
      : what_(std::move(what)), limit_(limit) {
    std::packaged_task<R()> task(std::move(call));
    result_ = task.get_future();
    thread_ = std::thread(std::move(task));
  }
  ThreadCall(const ThreadCall&) = delete;
  ThreadCall& operator=(const ThreadCall&) = delete;
  // A test that leaves early (a failed ASSERT) still waits for its thread.
  ~ThreadCall() {
    if (thread_.joinable()) End();
  }

  // The call's result, after its thread has ended.
  R Get() {
    if (thread_.joinable()) End();
    return result_.get();
  }

 private:
  void End() {
    if (result_.wait_for(limit_) != std::future_status::ready) {
      const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
      std::fflush(stdout);
      std::fprintf(stderr, "FAILED %s.%s: %s did not return within %lld s; ending the process\n",
                   test != nullptr ? test->test_suite_name() : "?", test != nullptr ? test->name() : "?",
                   what_.c_str(), static_cast<long long>(limit_.count()));
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
    thread_.join();
  }

  std::string what_;
  std::chrono::seconds limit_;
  std::future<R> result_;
  std::thread thread_;
};

// Runs `call` on a thread of its own and answers its result (see ThreadCall).
template <class F>
auto CallWithin(F call, std::string what = "the call", std::chrono::seconds limit = std::chrono::seconds(60)) {
  using R = std::invoke_result_t<F>;
  return ThreadCall<R>(std::move(call), std::move(what), limit).Get();
}

}  // namespace kvzp_test

#endif  // KVZP_TEST_THREAD_H
