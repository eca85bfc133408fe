#include "output/mp3workers.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/fatal.h"
#include "output/encoder.h"

// One thing to write, in order: a segment being encoded, or bytes, and
// whether the file is closed after them.
struct mp3_workers::entry {
  FILE* file = nullptr;
  std::string name;
  bool is_segment = false;
  mp3_segment segment;  // read by one worker until done
  bool done = false;
  mp3_segment_result result;  // the bytes to write
  long starts_file = -1;       // >= 0: the bytes begin a file, its Info frame at this offset
  bool close_after = false;    // the file is closed after the bytes, its Info frame filled
};

namespace {

// Segments of about 2^18 samples (24 s at 11025 Hz, 5.5 s at 48000 Hz):
// long enough that a fresh instance and the frames around a segment cost
// little, short enough to keep every worker busy.
int frames_per_segment(int frame) { return std::max(1, (1 << 18) / frame); }

}  // namespace

mp3_workers::mp3_workers(const mp3_config& config, int threads)
    : config_(config),
      frame_(mp3_frame_samples(config.samplerate)),
      segment_frames_(frames_per_segment(frame_)),
      info_(config) {
  // The workers take no signal: one that stops the run must reach the
  // reading thread, waking it from a read that waits for input.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    // Named here, before the workers are in use, so that tools (and tests)
    // tell them from other threads as soon as the run goes on.
    for (int i = 0; i < std::max(1, threads); i++) {
      threads_.emplace_back(&mp3_workers::work, this);
      pthread_setname_np(threads_.back().native_handle(), "mp3 worker");
    }
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The workers that did start are stopped before the failure goes on: a
    // thread still running when its object goes would end the process.
    stop();
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

mp3_workers::~mp3_workers() { stop(); }

void mp3_workers::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void mp3_workers::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
    if (stopping_) return;
    entry* e = todo_.front();
    todo_.pop_front();
    lock.unlock();
    mp3_segment_result r;
    try {
      r = encode_segment(config_, e->segment);
    } catch (const std::bad_alloc&) {
      // Reported, like any failure of a segment, when it is its turn.
      r.error = -1;
      r.message = "Error: Can't allocate memory to encode.\n";
    }
    lock.lock();
    e->result = std::move(r);
    e->segment.samples = {};
    e->done = true;
    done_.notify_all();
  }
}

void mp3_workers::push(std::unique_ptr<entry> e, bool is_segment) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (is_segment) {
    // The reader waits for the workers, never the other way round: until
    // the first thing to write is done, then it writes what is done. (The
    // wait is on that state, so a worker that finished before it began is
    // not missed.)
    while (segments_in_flight_ >= max_in_flight()) {
      done_.wait(lock, [this] { return order_.front()->done; });
      lock.unlock();
      write_ready(false);
      lock.lock();
    }
    segments_in_flight_++;
    todo_.push_back(e.get());
  }
  order_.push_back(std::move(e));
  lock.unlock();
  if (is_segment) work_ready_.notify_one();
}

void mp3_workers::write_ready(bool wait_for_all) {
  for (;;) {
    std::unique_ptr<entry> e;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wait_for_all) done_.wait(lock, [this] { return order_.empty() || order_.front()->done; });
      if (order_.empty() || !order_.front()->done) return;
      e = std::move(order_.front());
      order_.pop_front();
      if (e->is_segment) segments_in_flight_--;
    }
    // While draining, a failed segment leaves a gap (the frames around it
    // decode on their own) and a failed write loses only its own bytes.
    if (e->result.message != nullptr) {
      if (!draining_) fatal(e->result.message, e->result.error);
      continue;
    }
    const std::vector<unsigned char>& bytes = e->result.bytes;
    if (e->starts_file >= 0) {
      totals_ = {};
      totals_.delay = info_.delay();
      info_at_ = e->starts_file;
    }
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), e->file) != bytes.size() && !draining_)
      write_failed(bytes.size(), e->name, errno);
    if (e->is_segment) {
      totals_.add(bytes.data(), bytes.size(), e->result.frames);
      if (e->segment.keep_frames < 0) totals_.padding = e->result.padding;
    }
    if (!e->close_after) continue;
    // Written in its place, whatever mode the file was opened in.
    const std::vector<unsigned char> info = info_.make(totals_);
    if (!info.empty() && pwrite(fileno(e->file), info.data(), info.size(), info_at_) != static_cast<ssize_t>(info.size()) &&
        !draining_)
      fatal("Error: Writing to %s failed: %s. Exit.\n", e->name.c_str(), std::strerror(errno));
    if (draining_)
      std::fclose(e->file);
    else
      close_or_end(e->file, e->name);
  }
}

void mp3_workers::begin_file(FILE* file, const std::string& name, std::vector<unsigned char> head, bool continued) {
  file_ = file;
  name_ = name;
  stream_start_ = !continued;
  continued_ = continued;
  pending_.clear();
  pending_preroll_ = 0;
  auto e = std::make_unique<entry>();
  e->file = file;
  e->name = name;
  if (!continued) {
    e->starts_file = static_cast<long>(head.size());
    const std::vector<unsigned char> placeholder = info_.make({});
    head.insert(head.end(), placeholder.begin(), placeholder.end());
  }
  e->result.bytes = std::move(head);
  e->done = true;
  push(std::move(e), false);
  write_ready(false);
}

void mp3_workers::dispatch(int keep_frames) {
  auto e = std::make_unique<entry>();
  e->file = file_;
  e->name = name_;
  e->is_segment = true;
  e->segment.preroll_frames = pending_preroll_ / frame_;
  e->segment.keep_frames = keep_frames;
  e->segment.stream_start = stream_start_;
  e->segment.after_flush = continued_;
  if (keep_frames < 0) {
    e->segment.samples = std::move(pending_);
    pending_.clear();
    pending_preroll_ = 0;
  } else {
    // The next segment starts where this one ends, with its own pre-roll;
    // the samples from there on stay for it.
    const std::size_t segment = static_cast<std::size_t>(keep_frames) * frame_;
    const std::size_t preroll = static_cast<std::size_t>(kPrerollFrames) * frame_;
    const std::size_t lookahead = static_cast<std::size_t>(kLookaheadFrames) * frame_;
    const auto next = pending_.begin() + static_cast<long>(pending_preroll_ + segment - preroll);
    std::vector<short> rest;
    rest.reserve(preroll + segment + lookahead);
    rest.assign(next, pending_.end());
    pending_.resize(static_cast<std::size_t>(pending_preroll_) + segment + lookahead);
    e->segment.samples = std::move(pending_);
    pending_ = std::move(rest);
    pending_preroll_ = static_cast<int>(preroll);
  }
  push(std::move(e), true);
  stream_start_ = false;
}

void mp3_workers::add(const short* samples, int count) {
  const std::size_t segment = static_cast<std::size_t>(segment_frames_) * frame_;
  const std::size_t lookahead = static_cast<std::size_t>(kLookaheadFrames) * frame_;
  // Taken a segment at a time, so a long word never gathers here whole.
  while (count > 0) {
    const std::size_t full = static_cast<std::size_t>(pending_preroll_) + segment + lookahead;
    const int take = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count), full - pending_.size()));
    pending_.insert(pending_.end(), samples, samples + take);
    samples += take;
    count -= take;
    if (pending_.size() == full) dispatch(segment_frames_);
  }
  write_ready(false);
}

void mp3_workers::end_file(std::vector<unsigned char> tail) {
  dispatch(-1);
  auto e = std::make_unique<entry>();
  e->file = file_;
  e->name = name_;
  e->result.bytes = std::move(tail);
  e->done = true;
  e->close_after = true;
  push(std::move(e), false);
  file_ = nullptr;
  write_ready(false);
}

void mp3_workers::cut_file() { end_file({}); }

void mp3_workers::finish() { write_ready(true); }

void mp3_workers::drain() {
  draining_ = true;
  if (file_ != nullptr) cut_file();
  write_ready(true);
}
