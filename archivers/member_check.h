// The members of an archive as the safekeeping judges a change: each member's header bytes,
// to tell members a change left alone from those it wrote, and a check of a member's stored
// data, unpacked in memory, against the size and checksum its header records.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/header_fields.h"
#include "archivers/lzh_index.h"
#include "archivers/safekeeping.h"
#include "archivers/shared_work.h"

namespace vpc::arc {

// An archive file's bytes, mapped read-only (read into memory where it cannot be mapped). A
// file that another program cuts short while it is mapped reads as zeros past its new end,
// instead of ending the program with a bus error; intact() then says so, and whatever was
// judged from the bytes must not be trusted.
class ArchiveBytes {
 public:
  ArchiveBytes() = default;
  ArchiveBytes(const ArchiveBytes&) = delete;
  ArchiveBytes& operator=(const ArchiveBytes&) = delete;
  ~ArchiveBytes();
  // False when the file cannot be opened and read.
  bool load(const std::string& host_path);
  std::string_view bytes() const { return view_; }
  // False once a read of the mapping found the file cut short.
  bool intact() const;
  // Maps in every page of a mapped file, so that later reads take no page faults.
  void map_in() const;

 private:
  void* map_ = nullptr;
  size_t map_size_ = 0;
  int slot_ = -1;  // where the mapping is registered for the bus error handler
  std::string copy_;
  std::string_view view_;
};

inline constexpr size_t kNowhere = static_cast<size_t>(-1);

struct StoredMember {
  std::string_view name;  // as stored, with '/' between folders (in the bytes, or in the list's own names)
  Sum sum;                // as the header records it
  // The header's bytes that do not depend on where the member lies: equal bytes in the
  // previous and the new archive are the same member with the same data. For ZIP the central
  // directory entry without its offset field (`header` and `header_tail`).
  std::string_view header, header_tail;
  std::string_view local;  // ZIP: the local header in front of the data
  std::string_view data;   // the stored bytes
  std::string_view method;  // ZIP and ARJ: the method number ("8"; "other" beyond 9); LZH: "-lh5-"
  bool encrypted = false;
  // ZIP: where the local header lies, how much data follows it and where both must end, for
  // finding the data later; kNowhere for ARJ and LZH, whose data is found with the header.
  size_t local_at = kNowhere, packed = 0, data_limit = 0;
};

struct StoredMembers {
  std::vector<StoredMember> members;  // files only, no folders, labels or chapters
  std::deque<std::string> names;      // names that are not stored as they are read (ARJ's '\\', LZH's folders)
  bool readable = false;              // every header was walked, and each member's data lies inside the file
};

// The members of the archive `bytes` one after the other, in the order they are stored, without
// a list of them: what two archives hold is compared side by side. Without data, ZIP's directory
// alone is read (members' `local` and `data` stay empty until located).
class MemberWalk {
 public:
  MemberWalk(std::string_view bytes, Format format, bool with_data = true);
  // The next member, or nullptr after the last one or where the walk failed. It and its name
  // stay as they are until the next call.
  StoredMember* next();
  // Once next() gave nullptr: whether every header was walked (each member's data inside the
  // file, with data).
  bool readable() const { return readable_; }
  // How many entries the archive says it holds, where it says (ZIP); else 0.
  size_t entries_said() const { return zip_ ? zip_->count : 0; }
  // ZIP, before the first next(): goes on after the directory's first `entries` entries, which
  // end at `at` (known to be whole, as the same bytes as another archive's walked directory).
  void skip_zip_entries(uint32_t entries, size_t at);

 private:
  std::string_view b_;
  Format format_;
  bool with_data_;
  bool done_ = false, readable_ = false;
  std::optional<ZipDirectory> zip_;
  int64_t zip_shift_ = 0;
  uint32_t zip_index_ = 0;
  std::optional<size_t> at_;  // ZIP: the next directory entry; ARJ: the next header
  std::vector<LzhMember> lzh_;
  size_t lzh_index_ = 0;
  std::string name_;  // a name not stored as it is read
  StoredMember current_;
};

// Whether `part` (a member's name, say) lies inside `bytes`, so that it stays valid as long as
// they do; an empty part always does.
bool lies_in(std::string_view part, std::string_view bytes);

// The members of the archive `bytes` in the order they are stored, as MemberWalk gives them.
StoredMembers stored_members(std::string_view bytes, Format format, bool with_data = true);
// Finds a ZIP member's local header and data in its archive's bytes; false when they are not
// where the directory says. True for a member whose data was found with it.
bool locate_data(std::string_view bytes, StoredMember& m);

// Whether two spans hold the same bytes. Long ones (megabytes of two mapped archives) are
// compared in pieces on up to 4 helper threads, which start at once: the caller does other work
// meanwhile and asks same() for the answer, which compares the pieces not yet taken as well.
class SameBytes {
 public:
  SameBytes(std::string_view a, std::string_view b);
  SameBytes(const SameBytes&) = delete;
  SameBytes& operator=(const SameBytes&) = delete;
  ~SameBytes();  // stops the comparison where it is no longer wanted
  bool same();
  // How many helper threads the comparison of two spans of `size` bytes takes.
  static size_t helpers_for(size_t size);

 private:
  std::string_view a_, b_;
  std::atomic<bool> differ_{false};
  std::unique_ptr<SharedWork> work_;  // last: given up and waited for before the rest goes
};
bool same_bytes(std::string_view a, std::string_view b);

// Whether the members' headers are byte for byte the same (where they lie aside).
bool same_header(const StoredMember& a, const StoredMember& b);

// Whether the member's data unpacks to the size and checksum of its header; nothing when its
// method is not one unpacked here (the archiver's own test must then judge it).
std::optional<bool> unpacks_to_its_sum(const StoredMember& m, Format format);

// The same check for many members, one after the other, reusing its state and buffer.
class MemberUnpacker {
 public:
  MemberUnpacker() = default;
  MemberUnpacker(const MemberUnpacker&) = delete;
  MemberUnpacker& operator=(const MemberUnpacker&) = delete;
  ~MemberUnpacker();
  std::optional<bool> unpacks_to_its_sum(const StoredMember& m, Format format);

 private:
  std::optional<bool> inflate_to_sum(std::string_view data, const Sum& sum);
  void* inflater_ = nullptr;  // libdeflate's decompressor, made on first use
  std::string out_;
};

}  // namespace vpc::arc
