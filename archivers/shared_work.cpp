// Numbered items of work taken a few at a time by the asking thread and by helper threads.
#include "archivers/shared_work.h"

#include <algorithm>
#include <deque>
#include <semaphore>
#include <system_error>
#include <thread>
#include <utility>

namespace vpc::arc {

// The helpers started ahead: each waits for a work and a worker number, takes items and ends,
// as a helper started for the work does (none is left to stop when the program ends). Made once
// and never destroyed, as threads may wait on it to the program's end.
// A semaphore wakes them: releasing it is one wake-up call, which never waits for the woken. It
// is released once for each work handed: by the asker for the first, then by each helper woken
// for the next, while any is left to wake.
struct SharedWork::Waiting {
  std::mutex mutex;
  std::counting_semaphore<> handed{0};
  std::deque<std::pair<std::shared_ptr<State>, size_t>> works;
  size_t waiting = 0;  // helpers waiting, less the works handed to them and not yet taken
  size_t to_wake = 0;  // works handed for which no helper was woken yet

  static Waiting& helpers() {
    static Waiting* const waiting = new Waiting;
    return *waiting;
  }
  void wait_for_work() {
    handed.acquire();
    std::pair<std::shared_ptr<State>, size_t> work;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      work = std::move(works.front());
      works.pop_front();
    }
    // Each helper woken wakes the next: the asker wakes one and goes on with its own part.
    wake_one();
    take_items(*work.first, work.second);
  }
  // Wakes a helper for a work handed that none was woken for yet.
  void wake_one() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (to_wake == 0) return;
      --to_wake;
    }
    handed.release();
  }
  // Hands the work to up to `helpers` waiting ones as workers 1, 2, ...; how many took it.
  size_t hand(const std::shared_ptr<State>& state, size_t helpers) {
    size_t handed_to = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      handed_to = std::min(helpers, waiting);
      for (size_t worker = 1; worker <= handed_to; ++worker) works.emplace_back(state, worker);
      waiting -= handed_to;
      to_wake += handed_to;
    }
    wake_one();
    return handed_to;
  }
};

void SharedWork::start_helpers_ahead(size_t count) {
  Waiting& w = Waiting::helpers();
  std::lock_guard<std::mutex> lock(w.mutex);
  try {
    while (w.waiting < count) {
      std::thread([&w] { w.wait_for_work(); }).detach();
      ++w.waiting;
    }
  } catch (const std::system_error&) {
    // No more threads to be had: the work starts its own, or is done by the asker.
  }
}

SharedWork::SharedWork(size_t count, size_t chunk, size_t helpers, std::function<void(size_t, size_t)> work)
    : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
  state_->count = count;
  state_->chunk = std::max<size_t>(1, chunk);
  if (helpers == 0 || count == 0) return;
  try {
    for (size_t worker = Waiting::helpers().hand(state_, helpers) + 1; worker <= helpers; ++worker)
      std::thread([s = state_, worker] { take_items(*s, worker); }).detach();
  } catch (const std::system_error&) {
    // No more threads to be had: the items are done by those there are, the asker among them.
  }
}

SharedWork::~SharedWork() {
  stop();
  wait_all_done();
}

void SharedWork::take_items(State& s, size_t worker) {
  for (;;) {
    const size_t from = s.next.fetch_add(s.chunk);
    if (from >= s.count) return;
    const size_t to = std::min(from + s.chunk, s.count);
    for (size_t item = from; item < to; ++item) s.work(item, worker);
    count_done(s, to - from);
  }
}

void SharedWork::count_done(State& s, size_t n) {
  if (n == 0) return;
  if (s.done.fetch_add(n, std::memory_order_acq_rel) + n == s.count) {
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.all_done.notify_all();
  }
}

void SharedWork::finish() {
  take_items(*state_, 0);
  wait_all_done();
}

void SharedWork::stop() {
  // Whatever no one took is given up at once; takers that come later find nothing.
  const size_t from = state_->next.exchange(state_->count);
  if (from < state_->count) count_done(*state_, state_->count - from);
}

void SharedWork::wait_all_done() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->all_done.wait(lock, [this] { return state_->done.load(std::memory_order_acquire) == state_->count; });
}

}  // namespace vpc::arc
