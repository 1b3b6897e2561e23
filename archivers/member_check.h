// The members of an archive as the safekeeping judges a change: each member's header bytes,
// to tell members a change left alone from those it wrote, and a check of a member's stored
// data, unpacked in memory, against the size and checksum its header records.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/safekeeping.h"

namespace vpc::arc {

// An archive file's bytes, mapped read-only (read into memory where it cannot be mapped).
class ArchiveBytes {
 public:
  ArchiveBytes() = default;
  ArchiveBytes(const ArchiveBytes&) = delete;
  ArchiveBytes& operator=(const ArchiveBytes&) = delete;
  ~ArchiveBytes();
  // False when the file cannot be opened and read.
  bool load(const std::string& host_path);
  std::string_view bytes() const { return view_; }

 private:
  void* map_ = nullptr;
  size_t map_size_ = 0;
  std::string copy_;
  std::string_view view_;
};

struct StoredMember {
  std::string name;       // as stored, with '/' between folders
  Sum sum;                // as the header records it
  // The header's bytes that do not depend on where the member lies: equal bytes in the
  // previous and the new archive are the same member with the same data. For ZIP the
  // central directory entry without its offset field (`header` and `header_tail`) and the
  // local header.
  std::string_view header, header_tail, local;
  std::string_view data;   // the stored bytes
  std::string method;      // ZIP and ARJ: the method number; LZH: "-lh5-"
  bool encrypted = false;
};

struct StoredMembers {
  std::vector<StoredMember> members;  // files only, no folders, labels or chapters
  bool readable = false;              // every header was walked, and each member's data lies inside the file
};

// The members of the archive `bytes` in the order they are stored.
StoredMembers stored_members(std::string_view bytes, Format format);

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
  void* inflater_ = nullptr;  // zlib's stream, made on first use
  std::string out_;
};

}  // namespace vpc::arc
