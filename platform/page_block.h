// A block of memory reserved whole and made ready a run of pages at a time: each page a
// program first touches one by one costs a fault of its own, several times what the kernel
// takes to prepare the same pages in one request.
#pragma once
#include <cstddef>

namespace vpc {

class PageBlock {
 public:
  explicit PageBlock(size_t bytes);  // reserved, untouched; std::bad_alloc when refused
  ~PageBlock();
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;

  char* data() const { return data_; }
  size_t size() const { return size_; }
  // Makes the first `bytes` ready for writing in one request, from where the last request
  // ended. Only a saving: where the kernel cannot, the pages come as they are touched.
  void prepare(size_t bytes);
  size_t prepared() const { return prepared_; }

 private:
  char* data_;
  size_t size_;
  size_t prepared_ = 0;
};

}  // namespace vpc
