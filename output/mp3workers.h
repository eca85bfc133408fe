// Parallel MP3 encoding. The rendered samples of each chapter are cut into
// segments (see segments.h) that worker threads encode at once, each on an
// instance of its own; the calling thread writes the encoded segments, and
// everything else for the files, strictly in the order it was handed over,
// so more than one chapter may be in flight while the files still come out
// as one writer would make them.
//
// Threads: the calling thread owns the files and the cutting; the workers
// touch only the queue, under its lock, and the segment they took, which
// the caller does not touch until it is marked done.
#ifndef DITSMITH_OUTPUT_MP3WORKERS_H_
#define DITSMITH_OUTPUT_MP3WORKERS_H_

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/infoframe.h"
#include "output/segments.h"

class mp3_workers {
 public:
  // Starts threads (>= 1) workers encoding with config. Throws
  // std::system_error when a thread cannot be started, with none left
  // running.
  mp3_workers(const mp3_config& config, int threads);
  // Stops the workers; what is still queued is dropped (call finish first).
  ~mp3_workers();
  mp3_workers(const mp3_workers&) = delete;
  mp3_workers& operator=(const mp3_workers&) = delete;

  // From now on the samples go to file (opened for writing; name for
  // messages). A new file starts with head and the placeholder of its Info
  // frame, and a stream of its own; a continued one (the chapters before
  // are in it, and file stands at its end) goes on as after a flush.
  void begin_file(FILE* file, const std::string& name, std::vector<unsigned char> head, bool continued = false);

  // Adds count samples to the file's stream. May wait for the workers when
  // enough is in flight, and writes what is ready. Ends the run (status 1)
  // on an encoder error or a failed write.
  void add(const short* samples, int count);

  // Completes the file's stream (flushed), then writes tail, fills the
  // file's Info frame with the totals of all its chapters and closes the
  // file, once everything before it is written; does not wait for that.
  void end_file(std::vector<unsigned char> tail);

  // Like end_file without a tail: the stream so far is completed and
  // written, nothing is added after it (an interrupted chapter).
  void cut_file();

  // Waits until everything handed over is written and every file ended is
  // closed. Ends the run (status 1) on an encoder error or a failed write.
  void finish();

  // The run is ending on an error: cuts the file being written (as
  // cut_file), then writes everything handed over and closes every file,
  // as far as the files take it. Errors from here on end nothing: the one
  // that ends the run has been reported.
  void drain();

  // Segments handed to the workers and not yet written, at most: one for
  // each worker and one waiting, so a worker that is done finds the next.
  int max_in_flight() const { return static_cast<int>(threads_.size()) + 1; }

 private:
  struct entry;

  void stop();
  void dispatch(int keep_frames);
  void push(std::unique_ptr<entry> e, bool is_segment);
  void write_ready(bool wait_for_all);
  void work();

  const mp3_config config_;
  const int frame_;           // samples a frame
  const int segment_frames_;  // frames a segment keeps

  // The caller's: the file being written and its samples not yet handed on.
  FILE* file_ = nullptr;
  std::string name_;
  bool stream_start_ = true;    // no segment of the file handed on yet
  bool continued_ = false;      // the chapter continues a file
  std::vector<short> pending_;  // pre-roll, then samples of the next segments
  int pending_preroll_ = 0;     // samples of pre-roll at the front of pending_
  bool draining_ = false;       // errors are no longer reported (drain)

  // The writer's (the caller's as well): the Info frame and the totals of
  // the file being written.
  const mp3_info_frame info_;
  mp3_totals totals_;
  long info_at_ = 0;  // where the file's Info frame stands

  // Shared, under mutex_.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable done_;
  std::deque<std::unique_ptr<entry>> order_;  // everything to write, in order
  std::deque<entry*> todo_;                   // segments no worker took yet
  int segments_in_flight_ = 0;
  bool stopping_ = false;

  std::vector<std::thread> threads_;
};

#endif
