// Numbered items of work taken a few at a time by the asking thread and by helper threads.
#include "archivers/shared_work.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace vpc::arc {

SharedWork::SharedWork(size_t count, size_t chunk, size_t helpers, std::function<void(size_t, size_t)> work)
    : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
  state_->count = count;
  state_->chunk = std::max<size_t>(1, chunk);
  try {
    for (size_t worker = 1; worker <= helpers; ++worker)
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
