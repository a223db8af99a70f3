/*
 * Runs the job in a loop on its own thread, pausing in a wait that a stop request cuts short.
 */
#include "common/repeating_thread.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace ovrel {

RepeatingThread::RepeatingThread(std::chrono::milliseconds interval, Job job)
    : thread_([interval, job = std::move(job)](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any woken;
          while (!stop.stop_requested()) {
              // The interval counts from the job's end, so runs never overlap.
              job(stop);
              std::unique_lock lock(mutex);
              // Nothing signals the condition: only the interval or the stop
              // ends the wait.
              woken.wait_for(lock, stop, interval, [] { return false; });
          }
      }) {}

RepeatingThread::~RepeatingThread() { stop(); }

void RepeatingThread::stop() {
    // No longer joinable after the first join, so the destructor may follow an explicit stop().
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

}  // namespace ovrel
