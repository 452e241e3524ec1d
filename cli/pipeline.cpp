/*
 * Masks jobs either inline on the reading thread, with one masker that writes straight to the
 * output, or on one worker thread per masker. The reader fills current_, and Submit hands it to
 * the worker queue_ under mutex_ while also keeping it in inflight_ in input order. Workers mask
 * the jobs and set done under the lock. WriteOldest waits for the front job, writes it and
 * recycles it through free_, so output order follows input order whatever order workers finish in.
 * The destructor stops and joins the workers.
 */
#include "pipeline.h"

#include <stdio.h>

namespace kvzp_mask {

namespace {

// Keeps what an exception on a masking thread said; nothing leaves the thread.
void Thrown(Job* job, const char* what) {
  try {
    // Copying the text can itself throw; then only the out-of-memory flag is kept, so nothing
    // escapes the worker.
    job->thrown = what;
  } catch (...) {
    job->outOfMemory = true;
  }
}

}  // namespace

Pipeline::Pipeline(const Host& host, size_t columns, const std::vector<int32_t>& handles, Output& out)
    : host_(host), out_(out), jobRows_(host.batchRows) {
  for (int32_t h : handles) maskers_.emplace_back(new Masker(host, columns, h));
  if (maskers_.size() == 1) maskers_[0]->SetDirect(&out);
  // On several threads a small batch alone costs more in handing it over
  // than in masking it: a worker gets whole batches of about kShareRows rows
  // at once (fewer where the cells take a large room), each still its own
  // provider call.
  int64_t room = 0;
  for (const Field& f : host.fields) room += f.room;
  size_t share = kShareRows;
  // Caps a job's cells near kBatchRoomBytes: if kBatchRoomBytes / room is 250, share becomes 250
  // rows instead of 1000.
  if (room > 0) share = static_cast<size_t>(std::min<int64_t>(share, std::max<int64_t>(1, kBatchRoomBytes / room)));
  // Rounds down to whole batches: with batchRows 300 and share 1000, jobRows_ is 900, three
  // provider calls per job; a swap keeps one batch per job.
  if (maskers_.size() > 1 && !host.swap && host.batchRows < share) jobRows_ = share / host.batchRows * host.batchRows;
  current_ = NewJob();
}

bool Pipeline::Start(std::string* why) {
  if (maskers_.size() == 1) return true;
  for (auto& m : maskers_) {
    try {
      threads_.emplace_back(&Pipeline::Work, this, m.get());
    } catch (const std::exception& e) {
      *why = "cannot start masking thread " + std::to_string(threads_.size() + 1) + " of " +
             std::to_string(maskers_.size()) + ": " + e.what();
      return false;
    }
  }
  return true;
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
    // No worker exists here, so done needs no lock.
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
  // At most twice as many jobs as threads stay outstanding; past that the reader writes the
  // oldest, bounding memory.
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
  // callRows is batchRows only for a job of several batches, else 0; jobRows_ is fixed before the
  // first NewJob.
  jobs_.back()->callRows = jobRows_ > host_.batchRows ? host_.batchRows : 0;
  return jobs_.back().get();
}

void Pipeline::Work(Masker* masker) {
  for (;;) {
    Job* job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // An empty queue here means stop_ was set; queued jobs are all masked before a worker
      // returns.
      if (queue_.empty()) return;
      job = queue_.front();
      queue_.pop_front();
    }
    try {
      masker->Process(*job);
    } catch (const std::bad_alloc&) {
      job->outOfMemory = true;
    } catch (const std::exception& e) {
      Thrown(job, e.what());
    } catch (...) {
      Thrown(job, "an unknown exception");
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
  // A job stopped by a refusal, exception or lack of memory writes only its finished calls,
  // reports its lines and fails the run.
  if (job.refusedRc != 0 || job.outOfMemory || !job.thrown.empty()) {
    // The calls before the one that stopped the job are written.
    out_.Write(job.out.substr(0, job.whole));
    const std::string lines = job.batch.Lines(host_, job.first, job.end);
    if (job.outOfMemory)
      fprintf(stderr, "kvzp_mask: %s: out of memory; the run stops\n", lines.c_str());
    else if (!job.thrown.empty())
      fprintf(stderr, "kvzp_mask: %s: %s; the run stops\n", lines.c_str(), job.thrown.c_str());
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
