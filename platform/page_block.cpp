// A reserved block whose pages are prepared in runs (anonymous mapping, populated on request).
#include "platform/page_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, and nothing is lost
#endif

namespace vpc {

PageBlock::PageBlock(size_t bytes) : size_(bytes) {
  void* p = ::mmap(nullptr, std::max<size_t>(bytes, 1), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
}

PageBlock::~PageBlock() { ::munmap(data_, std::max<size_t>(size_, 1)); }

void PageBlock::prepare(size_t bytes) {
  static const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  bytes = std::min(bytes, size_);
  if (bytes <= prepared_) return;
  const size_t from = prepared_ / kPage * kPage;
  const size_t to = std::min((bytes + kPage - 1) / kPage * kPage, (size_ + kPage - 1) / kPage * kPage);
  ::madvise(data_ + from, to - from, MADV_POPULATE_WRITE);
  prepared_ = std::min(to, size_);
}

}  // namespace vpc
