// Member headers of ZIP, ARJ and LZH archives with the spans of their data, and the in-memory
// check of a member's data: stored bytes as they are, deflated ones through libdeflate, LZH-packed
// ones (LZH -lh5- to -lh7-, ARJ methods 1 to 3) through our own decoder.
#include "archivers/member_check.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "archivers/header_fields.h"
#include "archivers/lzh_index.h"
#include "archivers/lzh_unpack.h"
#include "archivers/tools.h"

namespace vpc::arc {

namespace {

// The mappings a bus error may hit: a page of a mapped file beyond the file's end (someone cut
// the file short) is replaced by a page of zeros and the mapping marked, so that the read goes
// on and the reader finds the bytes damaged; a bus error anywhere else keeps its usual end.
struct MappedRange {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> size{0};
  std::atomic<bool> cut{false};
};
constexpr int kMappedRanges = 16;
MappedRange g_mapped[kMappedRanges];
size_t g_page_size = 4096;
struct sigaction g_bus_before;

void on_bus_error(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (MappedRange& r : g_mapped) {
    const uintptr_t start = r.start.load();
    if (start == 0 || at < start || at >= start + r.size.load()) continue;
    void* page = reinterpret_cast<void*>(at & ~(static_cast<uintptr_t>(g_page_size) - 1));
    if (::mmap(page, g_page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
    r.cut.store(true);
    return;
  }
  // Not one of ours: the handler that was there before, or the default end of the program
  // when the access is made again.
  if (g_bus_before.sa_flags & SA_SIGINFO) {
    if (g_bus_before.sa_sigaction) return g_bus_before.sa_sigaction(signal, info, context);
  } else if (g_bus_before.sa_handler != SIG_DFL && g_bus_before.sa_handler != SIG_IGN) {
    return g_bus_before.sa_handler(signal);
  }
  ::signal(SIGBUS, SIG_DFL);
}

int register_mapping(void* start, size_t size) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    g_page_size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = on_bus_error;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_bus_before);
  });
  for (int i = 0; i < kMappedRanges; ++i) {
    uintptr_t free_slot = 0;
    if (g_mapped[i].start.compare_exchange_strong(free_slot, reinterpret_cast<uintptr_t>(start))) {
      g_mapped[i].cut.store(false);
      g_mapped[i].size.store(size);
      return i;
    }
  }
  return -1;
}

}  // namespace

ArchiveBytes::~ArchiveBytes() {
  if (slot_ >= 0) {
    g_mapped[slot_].size.store(0);
    g_mapped[slot_].start.store(0);
  }
  if (map_) ::munmap(map_, map_size_);
}

bool ArchiveBytes::intact() const { return slot_ < 0 || !g_mapped[slot_].cut.load(); }

void ArchiveBytes::map_in() const {
  // One read a page; a page past a cut end reads as zeros and marks the bytes as not intact.
  if (!map_) return;
  const volatile char* p = static_cast<const char*>(map_);
  for (size_t at = 0; at < map_size_; at += g_page_size) (void)p[at];
}

bool ArchiveBytes::load(const std::string& host_path) {
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // Mapped only where a cut-short file can be caught; else read, as below.
    const int slot = p != MAP_FAILED ? register_mapping(p, static_cast<size_t>(st.st_size)) : -1;
    if (slot >= 0) {
      map_ = p;
      map_size_ = static_cast<size_t>(st.st_size);
      slot_ = slot;
      view_ = std::string_view(static_cast<const char*>(p), map_size_);
      ::close(fd);
      return true;
    }
    if (p != MAP_FAILED) ::munmap(p, static_cast<size_t>(st.st_size));
  }
  ::close(fd);
  if (regular && st.st_size == 0) {
    view_ = {};
    return true;
  }
  if (!read_file(host_path, copy_)) return false;
  view_ = copy_;
  return true;
}

namespace {

// A method number as text, without making a string for each member.
std::string_view method_text(uint32_t number) {
  static constexpr std::string_view kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  return number < 10 ? kDigits[number] : std::string_view("other");
}

}  // namespace

bool locate_data(std::string_view b, StoredMember& m) {
  if (m.local_at == kNowhere) return !m.data.empty() || m.packed == 0;  // found along with the header
  const size_t at = m.local_at;
  if (at + 30 > m.data_limit || u32(b, at) != 0x04034b50) return false;
  const size_t data_at = at + 30 + u16(b, at + 26) + u16(b, at + 28);
  if (data_at + m.packed > m.data_limit) return false;
  m.local = b.substr(at, data_at - at);
  m.data = b.substr(data_at, m.packed);
  return true;
}

MemberWalk::MemberWalk(std::string_view bytes, Format format, bool with_data)
    : b_(bytes), format_(format), with_data_(with_data) {
  switch (format_) {
    case Format::zip:
      zip_ = zip_directory(b_);
      if (!zip_) {
        done_ = true;
        break;
      }
      // Offsets are measured from the directory's real place: a stub in front of the archive
      // moves every member by the same amount, whether or not the stored offsets allow for it.
      zip_shift_ = static_cast<int64_t>(zip_->at) - static_cast<int64_t>(zip_->offset);
      at_ = zip_->at;
      break;
    case Format::arj:
      at_ = arj_first_header(b_);
      break;
    case Format::lzh: {
      LzhIndex index = read_lzh(b_);
      if (index.intact) lzh_ = std::move(index.members);
      else done_ = true;
      break;
    }
  }
}

StoredMember* MemberWalk::next() {
  constexpr uint8_t kArjBinary = 0, kArjText = 1;
  while (!done_) {
    StoredMember& m = current_;
    m = StoredMember{};
    if (format_ == Format::zip) {
      if (zip_index_ == zip_->count) {
        readable_ = *at_ == zip_->end;
        break;
      }
      const size_t at = *at_;
      const std::optional<size_t> next = zip_entry_end(b_, *zip_, at);
      if (!next) break;
      at_ = next;
      ++zip_index_;
      m.name = b_.substr(at + 46, u16(b_, at + 28));
      m.sum = {u32(b_, at + 24), u32(b_, at + 16)};
      m.header = b_.substr(at, 42);
      m.header_tail = b_.substr(at + 46, *next - at - 46);
      m.method = method_text(u16(b_, at + 10));
      m.encrypted = (u16(b_, at + 8) & 1) != 0;
      const int64_t local = static_cast<int64_t>(u32(b_, at + 42)) + zip_shift_;
      m.local_at = local >= 0 && static_cast<size_t>(local) < zip_->at ? static_cast<size_t>(local) : kNowhere;
      m.packed = u32(b_, at + 20);
      m.data_limit = zip_->at;
      if (with_data_ && !locate_data(b_, m)) break;
      if (!m.name.empty() && m.name.back() != '/') return &m;
    } else if (format_ == Format::arj) {
      if (!at_) break;
      const std::optional<ArjHeader> h = arj_header(b_, *at_);
      if (!h) break;
      if (h->basic.empty()) {  // the end mark
        readable_ = true;
        break;
      }
      at_ = h->next;
      const uint8_t type = static_cast<uint8_t>(h->basic[6]);
      if (type != kArjBinary && type != kArjText) continue;  // folders, labels, chapters
      const std::string_view rest = h->basic.substr(static_cast<uint8_t>(h->basic[0]));
      m.name = rest.substr(0, rest.find('\0'));
      if (m.name.find('\\') != std::string_view::npos) {
        name_.assign(m.name);
        for (char& c : name_)
          if (c == '\\') c = '/';
        m.name = name_;
      }
      m.sum = {u32(h->basic, 16), u32(h->basic, 20)};
      m.header = h->basic;
      m.data = b_.substr(h->data_at, h->packed);
      m.method = method_text(static_cast<uint8_t>(h->basic[5]));
      m.encrypted = (static_cast<uint8_t>(h->basic[4]) & 0x01) != 0;
      return &m;
    } else {
      if (lzh_index_ == lzh_.size()) {
        readable_ = true;
        break;
      }
      const LzhMember& l = lzh_[lzh_index_++];
      if (l.method == "-lhd-") continue;  // a folder
      m.name = l.name;
      m.sum = {l.size, l.crc};
      m.header = b_.substr(l.header_at, l.header_size);
      m.data = b_.substr(l.data_at, l.packed);
      m.method = b_.substr(l.header_at + 2, 5);
      return &m;
    }
  }
  done_ = true;
  return nullptr;
}

void MemberWalk::skip_zip_entries(uint32_t entries, size_t at) {
  if (!zip_ || done_) return;
  if (entries > zip_->count || at > zip_->end) {
    done_ = true;
    return;
  }
  zip_index_ = entries;
  at_ = at;
}

bool lies_in(std::string_view part, std::string_view bytes) {
  return part.empty() || (part.data() >= bytes.data() && part.data() + part.size() <= bytes.data() + bytes.size());
}

StoredMembers stored_members(std::string_view bytes, Format format, bool with_data) {
  StoredMembers out;
  MemberWalk walk(bytes, format, with_data);
  out.members.reserve(walk.entries_said());
  while (StoredMember* m = walk.next()) {
    if (!lies_in(m->name, bytes)) m->name = out.names.emplace_back(m->name);
    out.members.push_back(*m);
  }
  out.readable = walk.readable();
  return out;
}

namespace {
// Spans of two pieces of this many bytes or more are compared on threads besides the asking one,
// a step at a time.
constexpr size_t kSpanPerThread = 1u << 20, kSpanStep = 256u << 10;
}  // namespace

size_t SameBytes::helpers_for(size_t size) {
  return size < 2 * kSpanPerThread ? 0 : std::min<size_t>(4, size / kSpanPerThread);
}

SameBytes::SameBytes(std::string_view a, std::string_view b) : a_(a), b_(b) {
  if (a_.size() != b_.size() || helpers_for(a_.size()) == 0) return;
  const size_t steps = (a_.size() + kSpanStep - 1) / kSpanStep;
  // Each step is compared on its own; once one differs, the rest are left.
  work_ = std::make_unique<SharedWork>(steps, 1, helpers_for(a_.size()),
                                       [this](size_t step, size_t) {
                                         if (differ_.load(std::memory_order_relaxed)) return;
                                         const size_t at = step * kSpanStep;
                                         const size_t size = std::min(kSpanStep, a_.size() - at);
                                         if (a_.substr(at, size) != b_.substr(at, size)) differ_.store(true);
                                       });
}

SameBytes::~SameBytes() = default;  // the work left is given up, what is in hand is waited for

bool SameBytes::same() {
  if (!work_) return a_ == b_;
  work_->finish();
  return !differ_.load();
}

bool same_bytes(std::string_view a, std::string_view b) { return SameBytes(a, b).same(); }

bool same_header(const StoredMember& a, const StoredMember& b) {
  return a.header == b.header && a.header_tail == b.header_tail;
}

std::optional<bool> unpacks_to_its_sum(const StoredMember& m, Format format) {
  MemberUnpacker unpacker;
  return unpacker.unpacks_to_its_sum(m, format);
}

MemberUnpacker::~MemberUnpacker() {
  if (inflater_) ::libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(inflater_));
}

std::optional<bool> MemberUnpacker::inflate_to_sum(std::string_view data, const Sum& sum) {
  if (!inflater_) inflater_ = ::libdeflate_alloc_decompressor();
  if (!inflater_) return std::nullopt;
  // The whole member is unpacked in one call; one byte more than its size shows data that
  // unpacks longer.
  out_.resize(sum.size + 1);
  size_t produced = 0;
  const libdeflate_result r = ::libdeflate_deflate_decompress(static_cast<libdeflate_decompressor*>(inflater_),
                                                              data.data(), data.size(), out_.data(), out_.size(),
                                                              &produced);
  if (r != LIBDEFLATE_SUCCESS || produced != sum.size) return false;
  return crc32(std::string_view(out_.data(), produced)) == sum.crc;
}

std::optional<bool> MemberUnpacker::unpacks_to_its_sum(const StoredMember& m, Format format) {
  if (m.encrypted || m.data.size() > (1u << 31) || m.sum.size > (1u << 31)) return std::nullopt;
  if (format == Format::lzh) {
    if (m.method == "-lh0-" || m.method == "-lz4-")
      return m.data.size() == m.sum.size && crc16_add(0, m.data) == m.sum.crc;
    const std::optional<bool> unpacked = lzh_unpack(m.data, m.method, static_cast<uint32_t>(m.sum.size), out_);
    if (!unpacked) return std::nullopt;
    return *unpacked && crc16_add(0, out_) == m.sum.crc;
  }
  if (format == Format::arj) {
    if (m.method == "0") return m.data.size() == m.sum.size && crc32(m.data) == m.sum.crc;
    const std::optional<bool> unpacked = arj_unpack(m.data, m.method, static_cast<uint32_t>(m.sum.size), out_);
    if (!unpacked) return std::nullopt;
    return *unpacked && crc32(out_) == m.sum.crc;
  }
  if (m.method == "0") return m.data.size() == m.sum.size && crc32(m.data) == m.sum.crc;
  if (m.method == "8") return inflate_to_sum(m.data, m.sum);
  return std::nullopt;
}

}  // namespace vpc::arc
