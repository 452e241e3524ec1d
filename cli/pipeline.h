// Masks batches on the reading thread or on one thread per provider
// instance, and writes them out in input order.
#ifndef KVZP_MASK_PIPELINE_H
#define KVZP_MASK_PIPELINE_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "host.h"
#include "masker.h"
#include "output.h"

namespace kvzp_mask {

// Masks jobs on the calling thread with one instance, or on one thread per
// instance; output and messages go out in input order.
class Pipeline {
 public:
  Pipeline(const Host& host, size_t columns, const std::vector<int32_t>& handles, Output& out);
  ~Pipeline();
  // Starts the masking threads (none with one instance); false, with why,
  // when one cannot start (those started end with the pipeline).
  bool Start(std::string* why);
  Batch& Current() { return current_->batch; }
  // Rows to read before Submit: a batch, or on several threads as many
  // batches as make up a worker's share.
  size_t JobRows() const { return jobRows_; }
  bool Failed() const { return failed_; }

  // Hands the current batch on; false when the output or the provider failed.
  bool Submit();
  // Submits what is left and writes everything (the run may go on after).
  bool Finish();

 private:
  static constexpr size_t kShareRows = 1000;

  Job* NewJob();
  void Work(Masker* masker);
  bool WriteOldest();
  bool Write(const Job& job);

  const Host& host_;
  Output& out_;
  std::vector<std::unique_ptr<Masker>> maskers_;
  std::vector<std::unique_ptr<Job>> jobs_;
  std::vector<Job*> free_;
  std::deque<Job*> inflight_;  // in input order
  Job* current_ = nullptr;
  bool failed_ = false;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Job*> queue_;
  bool stop_ = false;
  size_t jobRows_;
};

}  // namespace kvzp_mask

#endif
