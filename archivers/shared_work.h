// Work split into numbered items that the asking thread and helper threads take a few at a time:
// the asker never waits for a helper to start, which can take milliseconds where the machine's
// processors sleep; a helper that comes late finds the items taken and ends on its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace vpc::arc {

class SharedWork {
 public:
  // Starts up to `helpers` threads (fewer when no more can be had) that take `chunk` of the
  // `count` items at a time and do each through work(item, worker), worker being 0 for the
  // asking thread and 1 to `helpers` for the others; `work` must stay valid until finish() or
  // the destructor returned.
  SharedWork(size_t count, size_t chunk, size_t helpers, std::function<void(size_t, size_t)> work);
  SharedWork(const SharedWork&) = delete;
  SharedWork& operator=(const SharedWork&) = delete;
  // Leaves the items no one took undone and waits for those in hand.
  ~SharedWork();

  // Takes items here as well until none is left, then waits until every one is done.
  void finish();
  // Starts helper threads ahead of the work, while there is time (an archiver running), until
  // `count` wait: a SharedWork hands its items to waiting ones first and starts threads only for
  // the rest. Each helps with one work.
  static void start_helpers_ahead(size_t count);
  // From now on no item is taken; those in hand are still done.
  void stop();

 private:
  struct State {
    std::function<void(size_t, size_t)> work;
    size_t count = 0, chunk = 1;
    std::atomic<size_t> next{0};  // the first item no one took
    std::atomic<size_t> done{0};  // items done, or given up by stop()
    std::mutex mutex;
    std::condition_variable all_done;
  };
  struct Waiting;
  static void take_items(State& s, size_t worker);
  static void count_done(State& s, size_t n);
  void wait_all_done();

  std::shared_ptr<State> state_;
};

}  // namespace vpc::arc
