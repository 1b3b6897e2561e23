// Keeping the user's files while an archiver changes an archive: the previous archive kept
// until the new one tests good, and a move that deletes only the files the archive holds
// unchanged (same size and checksum).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vpc::arc {

// A file's original size and checksum, as an archive header records it: CRC-32 for ZIP and
// ARJ, CRC-16 for LZH.
struct Sum {
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const Sum&) const = default;
};
enum class Format { zip, arj, lzh };
using StoredSums = std::map<std::string, Sum>;  // by dos_name_key of the member name

// The size and checksum (the one `format` records) of a host file's bytes; nothing when it
// cannot be read.
std::optional<Sum> file_sum(const std::string& host_path, Format format);
// The members of the archive at `host_path` with their sums; nothing when it cannot be read
// to its end.
std::optional<StoredSums> archive_sums(const std::string& host_path, Format format);

// A file handed to the archiver: where it lies and the member name it is stored under.
struct Chosen {
  std::string host;
  std::string stored;
};

// Where a run of the archiver reads the previous archive from (empty when there is none) and
// writes the changed one to, and the safekeeping's own work to do while the archiver runs
// (handed to run_tool; done again it costs next to nothing).
struct ArchiveTarget {
  std::string from;
  std::string to;
  std::function<void()> meanwhile;
};

// How an archiver puts a changed archive in place.
enum class Replacing {
  // It writes a new file and renames it over the archive (arj, jlha): a second link keeps the
  // previous archive meanwhile. `to` is the archive itself, and so is `from` when there is one.
  renames_over,
  // It writes the changed archive to the path it is given (zip --out), which takes the
  // archive's place only once it is judged good. `to` is a new file beside the archive.
  writes_to_target,
};

// One command that changes an archive, and how to judge its result.
struct ArchiveChange {
  std::string program;            // for messages: "arj", "lha", "pkzip"
  std::string archive;            // host path
  bool move = false;              // delete the chosen files once they are verified
  std::vector<Chosen> chosen;     // what the command stores
  bool every_chosen_stored = true;  // false when the archiver itself picks among them
  Format format = Format::zip;
  Replacing replacing = Replacing::renames_over;
  int failure_status = 2;
  std::function<int(const ArchiveTarget&)> run;  // the archiver's runs; their status
  // The archiver's test of the archive at a path: asked for only when a member the change
  // wrote is packed in a way that is not unpacked here.
  std::function<bool(const std::string&)> test;
};

// Runs `change.run` with the previous archive set aside, then decides by the status and the
// members: those the change left as they were (the same header and stored bytes) stand; every
// other one must unpack to its recorded size and checksum, each chosen file must be stored as
// it is on the disk, and no member of the previous archive may be missing. On any failure the
// previous archive is put back exactly as it was (a new one that had no predecessor is
// removed) and nothing is deleted; on success the previous archive goes and a move deletes the
// chosen files whose stored copy matches them. Every failure is said on standard output as
// "PROGRAM: ...". Returns 0, 1 when a moved file had to stay, or `failure_status`.
int change_archive(const ArchiveChange& change);

}  // namespace vpc::arc
