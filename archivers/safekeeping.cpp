// The previous archive set aside while a command changes it, the verdict on the new archive,
// and the deletion of moved files that the archive holds unchanged.
#include "archivers/safekeeping.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "archivers/header_fields.h"
#include "archivers/lzh_index.h"
#include "archivers/member_times.h"
#include "archivers/tools.h"

namespace vpc::arc {
namespace fs = std::filesystem;

namespace {

void say(const ArchiveChange& c, const std::string& text) {
  std::printf("%s: %s\n", c.program.c_str(), text.c_str());
  std::fflush(stdout);
}

// The previous archive, renamed aside while a copy of it takes its place for the archiver to
// change; putting it back is a rename, so it returns exactly as it was.
class PreviousArchive {
 public:
  explicit PreviousArchive(std::string archive) : archive_(std::move(archive)) {
    // A name no file has: one left by a run that was killed is a previous archive too.
    const fs::path p(archive_);
    const std::string stem = (p.parent_path() / ("." + p.filename().string() + ".previous")).string();
    std::error_code ec;
    aside_ = stem;
    for (int n = 1; fs::exists(fs::symlink_status(aside_, ec)); ++n)
      aside_ = stem + "." + std::to_string(n);
  }

  // Sets the archive aside when it exists; false (with `why`) when it could not be, the
  // archive then being where it was.
  bool set_aside(std::string& why) {
    std::error_code ec;
    existed_ = fs::exists(archive_, ec);
    if (!existed_) return true;
    fs::rename(archive_, aside_, ec);
    if (ec) {
      why = "cannot set " + archive_ + " aside (" + ec.message() + ")";
      return false;
    }
    fs::copy_file(aside_, archive_, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      why = "cannot copy " + archive_ + " for the change (" + ec.message() + ")";
      std::error_code ignored;
      fs::remove(archive_, ignored);
      fs::rename(aside_, archive_, ignored);
      return false;
    }
    return true;
  }

  // Puts the previous archive back, or removes a new archive that had none before.
  bool put_back() {
    std::error_code ec;
    if (!existed_) {
      if (fs::symlink_status(archive_, ec).type() == fs::file_type::not_found) return true;
      fs::remove(archive_, ec);
      return !ec;
    }
    fs::rename(aside_, archive_, ec);
    return !ec;
  }

  void drop() {
    std::error_code ec;
    if (existed_) fs::remove(aside_, ec);
  }

  bool existed() const { return existed_; }
  const std::string& aside() const { return aside_; }

 private:
  std::string archive_, aside_;
  bool existed_ = false;
};

// Why the archive's members do not hold `f` as it is on the disk now, or empty when they do.
std::string copy_problem(const StoredSums& members, const Chosen& f, Format format) {
  const auto m = members.find(dos_name_key(f.stored));
  if (m == members.end()) return "the new archive lacks " + f.stored;
  const std::optional<Sum> now = file_sum(f.host, format);
  if (!now) return "cannot read " + f.stored + " again to check its copy";
  if (!(*now == m->second)) return "the copy of " + f.stored + " differs from the file";
  return {};
}

// Why the changed archive is not to be kept, or empty when it is. Each chosen file must be
// stored as it is on the disk (size and checksum), unless the archiver picked among them.
std::string verdict(const ArchiveChange& c, int status) {
  std::error_code ec;
  if (status != 0) return "the archiver failed (status " + std::to_string(status) + ")";
  if (!fs::is_regular_file(c.archive, ec)) return "no archive was written";
  if (!c.test()) return "the new archive fails its test";
  if (!c.every_chosen_stored) return {};
  const std::optional<StoredSums> members = archive_sums(c.archive, c.format);
  if (!members) return "the new archive cannot be read";
  for (const Chosen& f : c.chosen) {
    const std::string problem = copy_problem(*members, f, c.format);
    if (!problem.empty()) return problem;
  }
  return {};
}

// Deletes the moved files, each after checking once more that the archive holds it as it is
// now; returns how many had to stay.
size_t delete_verified(const ArchiveChange& c) {
  const std::optional<StoredSums> members = archive_sums(c.archive, c.format);
  size_t kept = 0;
  for (const Chosen& f : c.chosen) {
    if (!members || !copy_problem(*members, f, c.format).empty()) {
      say(c, "kept " + f.stored + ": the archive holds no copy of it as it is now");
      ++kept;
      continue;
    }
    std::error_code ec;
    if (!fs::remove(f.host, ec) && ec) say(c, "cannot delete " + f.stored + " (" + ec.message() + ")");
  }
  return kept;
}

}  // namespace

std::optional<Sum> file_sum(const std::string& host_path, Format format) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return std::nullopt;
  const bool crc16 = format == Format::lzh;
  Sum s;
  uint32_t crc = crc16 ? 0 : crc32_start();
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::string_view chunk(buffer.data(), static_cast<size_t>(in.gcount()));
    crc = crc16 ? crc16_add(static_cast<uint16_t>(crc), chunk) : crc32_add(crc, chunk);
    s.size += chunk.size();
  }
  if (in.bad()) return std::nullopt;
  s.crc = crc16 ? crc : crc32_end(crc);
  return s;
}

std::optional<StoredSums> archive_sums(const std::string& host_path, Format format) {
  std::string bytes;
  if (!read_file(host_path, bytes)) return std::nullopt;
  StoredSums sums;
  if (format == Format::lzh) {
    const LzhIndex index = read_lzh(bytes);
    if (!index.intact) return std::nullopt;
    for (const LzhMember& m : index.members) sums[dos_name_key(m.name)] = {m.size, m.crc};
    return sums;
  }
  const MemberTimes members = format == Format::zip ? read_zip_times(bytes) : read_arj_times(bytes);
  if (!members.readable) return std::nullopt;
  for (const TimedMember& m : members.members) sums[dos_name_key(m.name)] = {m.size, m.crc};
  return sums;
}

int change_archive(const ArchiveChange& c) {
  PreviousArchive previous(c.archive);
  std::string why;
  if (!previous.set_aside(why)) {
    say(c, why + ": nothing was changed");
    return c.failure_status;
  }
  const int status = c.run();
  why = verdict(c, status);
  if (!why.empty()) {
    if (!previous.put_back()) {
      say(c, why + (previous.existed() ? "; the previous archive could not be put back and lies in " + previous.aside()
                                       : "; the unfinished new archive could not be removed") +
                 ", no file was deleted");
      return c.failure_status;
    }
    say(c, why + ": " + (previous.existed() ? "the previous archive is kept as it was" : "no archive was kept") +
               ", no file was deleted");
    return c.failure_status;
  }
  previous.drop();
  if (c.move && delete_verified(c) > 0) return 1;
  return 0;
}

}  // namespace vpc::arc
