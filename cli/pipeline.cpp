#include "pipeline.h"

#include <stdio.h>

namespace kvzp_mask {

Pipeline::Pipeline(const Host& host, size_t columns, const std::vector<int32_t>& handles, Output& out)
    : host_(host), out_(out) {
  for (int32_t h : handles) maskers_.emplace_back(new Masker(host, columns, h));
  current_ = NewJob();
  if (maskers_.size() == 1) maskers_[0]->SetDirect(&out);
  if (maskers_.size() > 1)
    for (auto& m : maskers_) threads_.emplace_back(&Pipeline::Work, this, m.get());
}

Pipeline::~Pipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool Pipeline::Submit() {
  if (current_->batch.Rows() == 0) return true;
  if (threads_.empty()) {
    maskers_[0]->Process(*current_);
    current_->done = true;
    bool ok = Write(*current_);
    current_->Clear();
    return ok;
  }
  inflight_.push_back(current_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(current_);
  }
  work_.notify_one();
  current_ = NewJob();
  while (inflight_.size() > 2 * threads_.size())
    if (!WriteOldest()) return false;
  return true;
}

bool Pipeline::Finish() {
  if (!Submit()) return false;
  while (!inflight_.empty())
    if (!WriteOldest()) return false;
  return true;
}

Job* Pipeline::NewJob() {
  if (!free_.empty()) {
    Job* j = free_.back();
    free_.pop_back();
    return j;
  }
  jobs_.emplace_back(new Job);
  return jobs_.back().get();
}

void Pipeline::Work(Masker* masker) {
  for (;;) {
    Job* job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = queue_.front();
      queue_.pop_front();
    }
    try {
      masker->Process(*job);
    } catch (const std::bad_alloc&) {
      job->outOfMemory = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->done = true;
    }
    done_.notify_all();
  }
}

bool Pipeline::WriteOldest() {
  Job* job = inflight_.front();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [job] { return job->done; });
  }
  inflight_.pop_front();
  bool ok = Write(*job);
  job->Clear();
  free_.push_back(job);
  return ok;
}

bool Pipeline::Write(const Job& job) {
  if (!job.messages.empty()) fputs(job.messages.c_str(), stderr);
  failed_ |= job.failed;
  if (job.refusedRc != 0 || job.outOfMemory) {
    const std::string lines = job.batch.Lines(host_);
    if (job.outOfMemory)
      fprintf(stderr, "kvzp_mask: %s: out of memory; the run stops\n", lines.c_str());
    else if (!job.refusedText.empty())
      fprintf(stderr, "kvzp_mask: Provider_Service on %s failed: %s\n", lines.c_str(), job.refusedText.c_str());
    else
      PrintFrameworkMessage(("Provider_Service on " + lines).c_str(), job.refusedRc);
    return false;
  }
  out_.Write(job.out);
  return out_.Error() == 0;
}

}  // namespace kvzp_mask
