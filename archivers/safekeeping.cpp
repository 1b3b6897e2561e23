// The previous archive set aside while a command changes it, the verdict on the new archive,
// and the deletion of moved files that the archive holds unchanged.
#include "archivers/safekeeping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "archivers/header_fields.h"
#include "archivers/member_check.h"
#include "archivers/member_times.h"
#include "archivers/shared_work.h"
#include "archivers/tools.h"

namespace vpc::arc {
namespace fs = std::filesystem;

namespace {

// What guarding the user's files decided goes to the error output: a command text that sends
// the tool's report to NUL (as ZEMBRA's do for each name of a list) still shows why a file was
// kept or a change refused.
void say(const ArchiveChange& c, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", c.program.c_str(), text.c_str());
}

// A name beside `archive` that no file has: ".NAME" + `suffix`, numbered when taken. One left
// by a run that was killed is kept as it is.
std::string free_name_beside(const std::string& archive, const std::string& suffix) {
  const fs::path p(archive);
  const std::string stem = (p.parent_path() / ("." + p.filename().string())).string();
  std::error_code ec;
  std::string name = stem + suffix;
  for (int n = 1; fs::exists(fs::symlink_status(name, ec)); ++n) name = stem + "." + std::to_string(n) + suffix;
  return name;
}

// The previous archive while a command changes it. An archiver that renames its new file
// over the archive leaves the previous one alone: a second link to it keeps it. One that
// writes to a path it is given writes to a new file beside the archive, which replaces the
// archive once judged good. Where no second link can be made, the previous archive is renamed
// aside and a copy takes its place for the archiver to change. Putting it back is a rename,
// so it returns exactly as it was.
class PreviousArchive {
 public:
  PreviousArchive(std::string archive, Replacing replacing) : archive_(std::move(archive)), replacing_(replacing) {
    if (replacing_ == Replacing::writes_to_target)
      work_ = free_name_beside(archive_, ".new" + fs::path(archive_).extension().string());
    else
      aside_ = free_name_beside(archive_, ".previous");
  }

  // Sets the archive aside when it exists; false (with `why`) when it could not be, the
  // archive then being where it was.
  bool set_aside(std::string& why) {
    std::error_code ec;
    existed_ = fs::exists(archive_, ec);
    if (replacing_ == Replacing::writes_to_target) {
      // The new file must be possible beside an archive there is, or nothing is tried. The
      // archiver makes that file itself: its folder is asked whether this program may add a
      // file (a read-only disk says no), without making one.
      if (!existed_) return true;
      const std::string folder = fs::path(work_).parent_path().string();
      if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        why = "cannot write beside " + archive_ + " (" + std::strerror(errno) + ")";
        return false;
      }
      return true;
    }
    if (!existed_) return true;
    if (::link(archive_.c_str(), aside_.c_str()) == 0) return true;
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

  ArchiveTarget target() const {
    const std::string from = existed_ ? archive_ : std::string();
    return {from, replacing_ == Replacing::writes_to_target ? work_ : archive_, {}};
  }
  // Where the previous archive lies during the run, and the new one after it.
  std::string previous() const { return replacing_ == Replacing::writes_to_target ? archive_ : aside_; }
  std::string written() const { return target().to; }

  // Puts the previous archive back, or removes a new archive that had none before.
  bool put_back() {
    std::error_code ec;
    if (replacing_ == Replacing::writes_to_target) {
      if (fs::symlink_status(work_, ec).type() == fs::file_type::not_found) return true;
      return fs::remove(work_, ec) && !ec;
    }
    if (!existed_) {
      if (fs::symlink_status(archive_, ec).type() == fs::file_type::not_found) return true;
      fs::remove(archive_, ec);
      return !ec;
    }
    // Where the archiver stopped before replacing the archive, both names still link the
    // previous archive: the rename leaves them so, and the second link goes.
    struct stat kept {}, now {};
    if (::stat(aside_.c_str(), &kept) == 0 && ::stat(archive_.c_str(), &now) == 0 && kept.st_dev == now.st_dev &&
        kept.st_ino == now.st_ino)
      return ::unlink(aside_.c_str()) == 0;
    fs::rename(aside_, archive_, ec);
    return !ec;
  }

  // The judged-good new archive in the archive's place, the previous one gone; false (with
  // `why`) when it could not be put there, the previous archive then being in place.
  bool install(std::string& why) {
    std::error_code ec;
    if (replacing_ == Replacing::renames_over) {
      if (existed_) fs::remove(aside_, ec);
      return true;
    }
    if (existed_) {
      // The new archive gets the permissions of the one it replaces, and the two change
      // places in one step; where the file system cannot exchange, a rename replaces it.
      struct stat st {};
      if (::stat(archive_.c_str(), &st) == 0) ::chmod(work_.c_str(), st.st_mode & 07777);
      if (::renameat2(AT_FDCWD, work_.c_str(), AT_FDCWD, archive_.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(work_.c_str());
        return true;
      }
    }
    if (::rename(work_.c_str(), archive_.c_str()) == 0) return true;
    why = "cannot put the new archive in place of " + archive_ + " (" + std::strerror(errno) + ")";
    return false;
  }

  bool existed() const { return existed_; }
  const std::string& aside() const { return aside_; }

 private:
  std::string archive_, aside_, work_;
  Replacing replacing_;
  bool existed_ = false;
};

// The size and checksum of a file, read in one go into `buffer` (in pieces of 16 MiB for a
// bigger one).
std::optional<Sum> sum_of_file(const std::string& host_path, Format format, std::string& buffer) {
  const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  constexpr size_t kPiece = 16u << 20;
  const size_t expected = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
  buffer.resize(std::max<size_t>(4096, std::min(expected + 1, kPiece)));  // + 1 sees the end in the same read
  const bool crc16 = format == Format::lzh;
  uint32_t crc = crc16 ? 0 : crc32_start();
  Sum sum;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    const std::string_view piece(buffer.data(), static_cast<size_t>(n));
    crc = crc16 ? crc16_add(static_cast<uint16_t>(crc), piece) : crc32_add(crc, piece);
    sum.size += piece.size();
  }
  ::close(fd);
  sum.crc = crc16 ? crc : crc32_end(crc);
  return sum;
}

// What identifies a file's state on the disk: a sum taken while the archiver ran holds for the
// file after it as long as these are the same.
struct FileState {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const FileState& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};
std::optional<FileState> state_of(const std::string& host_path) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The chosen files' sums. Many files are summed on a thread while the archiver runs; a file
// whose state changed meanwhile is read again once it has finished.
class ChosenSums {
 public:
  ChosenSums(const std::vector<Chosen>& chosen, Format format) : chosen_(chosen), format_(format) {}
  ~ChosenSums() {
    if (early_.joinable()) early_.join();
  }

  void start_early() {
    if (chosen_.size() < kEarlyFrom) return;
    try {
      early_ = std::thread([this] {
        sums_.resize(chosen_.size());
        states_.resize(chosen_.size());
        std::string buffer;
        for (size_t i = 0; i < chosen_.size(); ++i) {
          states_[i] = state_of(chosen_[i].host);
          sums_[i] = states_[i] ? sum_of_file(chosen_[i].host, format_, buffer) : std::nullopt;
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: the files are summed when the sums are asked for.
    }
  }

  // Readies the files to be checked again: the early sums are waited for.
  void settle() {
    if (settled_) return;
    settled_ = true;
    if (early_.joinable()) {
      early_.join();
      summed_early_ = true;
    } else {
      sums_.assign(chosen_.size(), std::nullopt);
    }
  }

  // File `i` summed as it is now: one summed early is read again only when its state changed
  // meanwhile. After settle(); different files may be taken on different threads at once.
  void recheck(size_t i, std::string& buffer) {
    if (!summed_early_ || !states_[i] || !(state_of(chosen_[i].host) == *states_[i]))
      sums_[i] = sum_of_file(chosen_[i].host, format_, buffer);
  }
  void rechecked() { rechecked_ = true; }

  // The sums as the files are now.
  const std::vector<std::optional<Sum>>& now() {
    if (!rechecked_) {
      settle();
      std::string buffer;
      for (size_t i = 0; i < chosen_.size(); ++i) recheck(i, buffer);
      rechecked_ = true;
    }
    return sums_;
  }

  size_t size() const { return chosen_.size(); }

 private:
  static constexpr size_t kEarlyFrom = 32;
  const std::vector<Chosen>& chosen_;
  Format format_;
  std::thread early_;
  bool settled_ = false, summed_early_ = false, rechecked_ = false;
  std::vector<std::optional<Sum>> sums_;
  std::vector<std::optional<FileState>> states_;
};

// The previous archive's members: mapped before the change and kept mapped while the archiver
// runs (it writes a new file and leaves this one alone), and listed meanwhile, each member's
// data looked for, so that the judgement after the run walks the new archive alone.
struct PreviousMembers {
  ArchiveBytes bytes;
  bool mapped = false;  // there is a previous archive and its bytes are at hand
  StoredMembers list;
  std::vector<bool> data_found;  // for each listed member: its data lies where its header says
  bool listed = false;
  bool known = false;  // the previous archive was read to its end
  // ZIP: the directory (the members' part ends where it begins), and whether every member's
  // local header and data were found where it says, the first of them at `zip_first_local`.
  std::optional<ZipDirectory> zip_dir;
  bool zip_all_located = false;
  size_t zip_first_local = SIZE_MAX;

  // Maps in every page and lists the members, once.
  void read(Format format) {
    if (listed || !mapped) return;
    listed = true;
    bytes.map_in();
    list = stored_members(bytes.bytes(), format, false);
    known = list.readable;
    if (format == Format::zip) zip_dir = zip_directory(bytes.bytes());
    zip_all_located = known && zip_dir;
    data_found.reserve(list.members.size());
    for (StoredMember& m : list.members) {
      data_found.push_back(locate_data(bytes.bytes(), m));
      zip_all_located = zip_all_located && data_found.back() && m.local_at != kNowhere;
      if (m.local_at != kNowhere) zip_first_local = std::min(zip_first_local, m.local_at);
    }
  }
};

// A member the archiver copied is the previous one only with the same header and the same
// stored bytes (compared where both archives are mapped anyway); else it is checked as new.
bool kept_as_it_was(std::string_view before_bytes, const StoredMember& o, std::string_view after_bytes,
                    StoredMember& m) {
  if (!same_header(o, m)) return false;
  StoredMember was = o;
  return locate_data(before_bytes, was) && locate_data(after_bytes, m) && was.data == m.data;
}

// ZIP: whether the new directory begins with the previous one byte for byte, the members'
// offsets counted from the same place in both: each previous member then has the same header
// and its local header at the same place.
bool directory_kept(std::string_view before_bytes, const ZipDirectory& before, std::string_view after_bytes,
                    const ZipDirectory& after) {
  const auto shift = [](const ZipDirectory& d) { return static_cast<int64_t>(d.at) - static_cast<int64_t>(d.offset); };
  const size_t size = before.end - before.at;
  return shift(after) == shift(before) && after.at >= before.at && after.count >= before.count &&
         size <= after.end - after.at && before_bytes.substr(before.at, size) == after_bytes.substr(after.at, size);
}

// What the comparison of the new archive with the previous one found.
struct Comparison {
  bool all_kept = false;                     // every previous member is there, as it was
  std::vector<const StoredMember*> changed;  // the members the change wrote or changed
  size_t members = 0;                        // how many the new archive holds
  std::deque<StoredMember> written;          // the side-by-side walk's copies of the changed ones
  std::deque<std::string> names;             // their names that are not stored as they are read
  StoredMembers after;                       // every member, listed when needed
  bool listed = false;
};

// The usual change keeps every previous member in its place and adds members after them: the two
// archives are walked side by side, and nothing is listed. True when the previous archive, read
// to its end, holds exactly the first members of the new one, each with the same name, header
// and stored bytes, the new archive was read to its end and each later member's data lies where
// its header says; those later members are then the changed ones. False in any other case, which
// the full comparison judges.
//
// Members that lie at the same place in both archives are compared in one span over all of them
// (an ARJ archive's main header, which the tool writes anew, lies before it): where it is the
// same, each ZIP member's local header and data are the same bytes in both, and are then looked
// for in the previous archive alone. Where the span differs (in the gaps between members, say),
// they are compared one by one. For ZIP, the previous archive's part before its directory is
// compared with the same part of the new one on threads while the directories are walked: that
// span holds all the ZIP members.
bool kept_in_place_and_appended(const PreviousMembers& before, std::string_view after_bytes, Format format,
                                Comparison& out) {
  if (!before.known) return false;
  const std::string_view before_bytes = before.bytes.bytes();
  const std::optional<ZipDirectory>& before_dir = before.zip_dir;
  const size_t early_span = before_dir && before_dir->at <= after_bytes.size() ? before_dir->at : 0;
  SameBytes early(before_bytes.substr(0, early_span), after_bytes.substr(0, early_span));
  MemberWalk new_walk(after_bytes, format, false);
  const std::vector<StoredMember>& old = before.list.members;
  size_t next_old = 0;  // the previous member the next new one must be
  size_t count = 0;
  // Previous ZIP members whose local header is at the same place in the new archive, with the
  // data limits of the two archives.
  std::vector<const StoredMember*> placed;
  bool all_placed = false;  // every previous member is, without a list of them
  size_t before_limit = 0, after_limit = 0;
  // Members whose data was found with their header (ARJ, LZH) at the same offset in both.
  std::vector<std::pair<std::string_view, std::string_view>> in_place;
  size_t span_from = SIZE_MAX, span = 0;  // where the first of them starts and the last ends
  // ZIP: where the new directory begins with the previous one byte for byte and the members'
  // offsets are counted from the same place, every previous member has the same header and lies
  // in the same place: the walk goes on after those entries.
  const std::optional<ZipDirectory> after_dir =
      before_dir && before.zip_all_located ? zip_directory(after_bytes) : std::nullopt;
  if (after_dir) {
    const ZipDirectory previous_dir = before_dir.value_or(ZipDirectory{});
    if (directory_kept(before_bytes, previous_dir, after_bytes, *after_dir)) {
      new_walk.skip_zip_entries(previous_dir.count, after_dir->at + (previous_dir.end - previous_dir.at));
      all_placed = true;
      next_old = count = old.size();
      if (!old.empty()) {
        before_limit = span = previous_dir.at;
        after_limit = after_dir->at;
        span_from = before.zip_first_local;
      }
    }
  }
  while (StoredMember* m = new_walk.next()) {
    ++count;
    if (next_old < old.size()) {
      const StoredMember* o = &old[next_old];
      if (!before.data_found[next_old++] || o->name != m->name || !same_header(*o, *m)) return false;
      if (o->local_at != kNowhere && o->local_at == m->local_at && o->data_limit <= m->data_limit &&
          (placed.empty() || (o->data_limit == before_limit && m->data_limit == after_limit))) {
        placed.push_back(o);
        before_limit = o->data_limit;
        after_limit = m->data_limit;
        span_from = std::min(span_from, o->local_at);
        span = std::max(span, before_limit);
      } else {
        const StoredMember& was = *o;
        if (!locate_data(after_bytes, *m)) return false;
        const bool mapped_data = !was.data.empty() && lies_in(was.data, before_bytes) && lies_in(m->data, after_bytes);
        const size_t at = mapped_data ? static_cast<size_t>(was.data.data() - before_bytes.data()) : 0;
        if (mapped_data && at == static_cast<size_t>(m->data.data() - after_bytes.data())) {
          in_place.emplace_back(was.data, m->data);
          span_from = std::min(span_from, at);
          span = std::max(span, at + was.data.size());
        } else if (was.data != m->data) {
          return false;
        }
      }
      continue;
    }
    if (!locate_data(after_bytes, *m)) return false;
    StoredMember& w = out.written.emplace_back(*m);
    if (!lies_in(m->name, after_bytes)) w.name = out.names.emplace_back(m->name);
  }
  if (next_old < old.size() || !new_walk.readable()) return false;
  const bool same_span = span_from >= span || (span <= early_span && early.same()) ||
                         (span <= before_bytes.size() && span <= after_bytes.size() &&
                          same_bytes(before_bytes.substr(span_from, span - span_from),
                                     after_bytes.substr(span_from, span - span_from)));
  if (!same_span)
    for (const auto& [was, now] : in_place)
      if (was != now) return false;
  // A placed member's local header and data lie below the previous archive's limit, which the
  // new one's does not undercut: within the same span, found in the previous archive they are
  // found in the new one, as the same bytes.
  if (!same_span) {
    StoredMember now;
    now.data_limit = after_limit;
    const auto same_in_new = [&](const StoredMember& was) {
      now.local_at = was.local_at;
      now.packed = was.packed;
      return locate_data(after_bytes, now) && was.data == now.data;
    };
    if (all_placed && !std::all_of(old.begin(), old.end(), same_in_new)) return false;
    for (const StoredMember* was : placed)
      if (!same_in_new(*was)) return false;
  }
  out.all_kept = true;
  for (const StoredMember& w : out.written) out.changed.push_back(&w);
  out.members = count;
  return true;
}

// The members the change wrote or changed: every member of `after` whose header or stored
// bytes differ from the previous archive's member of that name, or that has none. Members mostly
// keep their order, so each is first compared with the one at its own place. `all_kept` says
// whether every previous member is still there, as it was.
std::vector<const StoredMember*> changed_members(const PreviousMembers& before, StoredMembers& after,
                                                 std::string_view after_bytes, bool& all_kept) {
  std::vector<const StoredMember*> changed;
  const std::vector<StoredMember>& old = before.list.members;
  std::unordered_map<std::string_view, const StoredMember*> by_name;
  size_t kept_in_place = 0;
  for (size_t i = 0; i < after.members.size(); ++i) {
    StoredMember& m = after.members[i];
    if (before.known && i < old.size() && old[i].name == m.name &&
        kept_as_it_was(before.bytes.bytes(), old[i], after_bytes, m)) {
      ++kept_in_place;
      continue;
    }
    // Once every previous member was found in its place, the rest are new (no lookup).
    if (before.known && kept_in_place < old.size()) {
      if (by_name.empty())
        for (const StoredMember& o : old) by_name.emplace(o.name, &o);
      const auto o = by_name.find(m.name);
      if (o != by_name.end() && kept_as_it_was(before.bytes.bytes(), *o->second, after_bytes, m)) continue;
    }
    // Its data is looked for now; one that is not where its header says fails at once.
    if (!locate_data(after_bytes, m)) {
      all_kept = false;
      return {&m};
    }
    changed.push_back(&m);
  }
  all_kept = kept_in_place == old.size();
  return changed;
}

// Checks the members in memory, many on up to 7 helper threads besides this one; `unpacked` is
// false when some member's packing is not unpacked here. Returns the first member that fails,
// or nothing. The same threads sum the chosen files as they are now, when `sums` is given.
const StoredMember* unpack_check(const std::vector<const StoredMember*>& members, Format format, bool& unpacked,
                                 ChosenSums* sums) {
  constexpr size_t kPerHelper = 64, kChunk = 16;
  const size_t files = sums ? sums->size() : 0;
  const size_t items = members.size() + files;
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t helpers = std::min({size_t{7}, cores - 1, items / kPerHelper});
  std::vector<MemberUnpacker> unpackers(helpers + 1);  // one for each worker
  std::vector<std::string> buffers(helpers + 1);
  std::atomic<size_t> first_failed{members.size()};
  std::atomic<bool> not_unpacked{false};
  if (sums) sums->settle();
  SharedWork work(items, kChunk, helpers, [&](size_t item, size_t worker) {
    if (item >= members.size()) {
      sums->recheck(item - members.size(), buffers[worker]);
      return;
    }
    const std::optional<bool> good = unpackers[worker].unpacks_to_its_sum(*members[item], format);
    if (!good) {
      not_unpacked = true;
    } else if (!*good) {
      size_t first = first_failed.load();
      while (item < first && !first_failed.compare_exchange_weak(first, item)) {
      }
    }
  });
  work.finish();
  if (sums) sums->rechecked();
  unpacked = !not_unpacked;
  return first_failed < members.size() ? members[first_failed] : nullptr;
}

// Why the archive's member does not hold `f` as it is on the disk now, or empty when it does.
std::string copy_problem(const StoredMember* m, const Chosen& f, const std::optional<Sum>& now) {
  if (!m) return "the new archive lacks " + f.stored;
  if (!now) return "cannot read " + f.stored + " again to check its copy";
  if (!(*now == m->sum)) return "the copy of " + f.stored + " differs from the file";
  return {};
}

// The members by DOS name (the last of a name wins, as the archivers' own listings show).
std::unordered_map<std::string, const StoredMember*> by_dos_name(const std::vector<StoredMember>& members) {
  std::unordered_map<std::string, const StoredMember*> out;
  for (const StoredMember& m : members) out[dos_name_key(m.name)] = &m;
  return out;
}

// Empty when the archives judged from their mapped bytes stayed as they were read; else why not.
std::string changed_while_read(const ArchiveBytes& written, const PreviousMembers& before) {
  if (!written.intact()) return "the new archive was cut short while it was checked";
  if (before.known && !before.bytes.intact()) return "the previous archive was cut short while it was checked";
  return {};
}

// Why the changed archive is not to be kept, or empty when it is.
std::string verdict(const ArchiveChange& c, int status, const PreviousArchive& previous, PreviousMembers& before,
                    ChosenSums& sums) {
  std::error_code ec;
  if (status != 0) return "the archiver failed (status " + std::to_string(status) + ")";
  const std::string written = previous.written();
  if (!fs::is_regular_file(written, ec)) return "no archive was written";
  ArchiveBytes bytes;
  if (!bytes.load(written)) return "the new archive cannot be read";
  Comparison cmp;
  auto list_after = [&] {
    if (!cmp.listed) cmp.after = stored_members(bytes.bytes(), c.format, false);
    cmp.listed = true;
  };
  before.read(c.format);
  if (!kept_in_place_and_appended(before, bytes.bytes(), c.format, cmp)) {
    cmp = Comparison{};
    list_after();
    if (!cmp.after.readable) return "the new archive fails its test";
    cmp.changed = changed_members(before, cmp.after, bytes.bytes(), cmp.all_kept);
    cmp.members = cmp.after.members.size();
  }
  std::unordered_map<std::string, const StoredMember*> everyone;  // by DOS name, made when needed
  auto all_by_dos_name = [&]() -> const std::unordered_map<std::string, const StoredMember*>& {
    if (everyone.empty()) {
      list_after();
      everyone = by_dos_name(cmp.after.members);
    }
    return everyone;
  };
  if (before.known && !cmp.all_kept) {
    // A previous member that is gone must have been replaced by one of its DOS name.
    for (const StoredMember& o : before.list.members)
      if (!all_by_dos_name().count(dos_name_key(o.name))) return "the new archive lost " + std::string(o.name);
  }
  bool unpacked = true;
  if (const StoredMember* bad = unpack_check(cmp.changed, c.format, unpacked, c.every_chosen_stored ? &sums : nullptr))
    return "the new archive fails its test (" + std::string(bad->name) + ")";
  if (!unpacked && !c.test(written)) return "the new archive fails its test";
  if (cmp.members == 0 && c.format == Format::lzh) return "the new archive fails its test";
  if (!c.every_chosen_stored) return changed_while_read(bytes, before);
  // Each chosen file among the members the change wrote, by the name it is stored under, else
  // by its DOS name among all.
  std::unordered_map<std::string_view, const StoredMember*> written_ones;
  for (const StoredMember* m : cmp.changed) written_ones[m->name] = m;
  const std::vector<std::optional<Sum>>& now = sums.now();
  for (size_t i = 0; i < c.chosen.size(); ++i) {
    const StoredMember* m = nullptr;
    if (const auto w = written_ones.find(c.chosen[i].stored); w != written_ones.end()) {
      m = w->second;
    } else {
      const auto& all = all_by_dos_name();
      if (const auto e = all.find(dos_name_key(c.chosen[i].stored)); e != all.end()) m = e->second;
    }
    const std::string problem = copy_problem(m, c.chosen[i], now[i]);
    if (!problem.empty()) return problem;
  }
  return changed_while_read(bytes, before);
}

// Deletes the moved files, each after checking once more that the archive holds it as it is
// now; returns how many had to stay.
size_t delete_verified(const ArchiveChange& c) {
  ArchiveBytes bytes;
  StoredMembers members;
  if (bytes.load(c.archive)) members = stored_members(bytes.bytes(), c.format, false);
  const auto by_name = by_dos_name(members.members);
  size_t kept = 0;
  std::string buffer;
  for (const Chosen& f : c.chosen) {
    const auto m = by_name.find(dos_name_key(f.stored));
    const StoredMember* member = members.readable && m != by_name.end() ? m->second : nullptr;
    if (!copy_problem(member, f, sum_of_file(f.host, c.format, buffer)).empty() || !bytes.intact()) {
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
  std::string buffer;
  return sum_of_file(host_path, format, buffer);
}

std::optional<StoredSums> archive_sums(const std::string& host_path, Format format) {
  ArchiveBytes bytes;
  if (!bytes.load(host_path)) return std::nullopt;
  const StoredMembers members = stored_members(bytes.bytes(), format);
  if (!members.readable || !bytes.intact()) return std::nullopt;
  StoredSums sums;
  for (const StoredMember& m : members.members) sums[dos_name_key(m.name)] = m.sum;
  return sums;
}

int change_archive(const ArchiveChange& c) {
  PreviousArchive previous(c.archive, c.replacing);
  std::string why;
  if (!previous.set_aside(why)) {
    say(c, why + ": nothing was changed");
    return c.failure_status;
  }
  PreviousMembers before;
  before.mapped = previous.existed() && before.bytes.load(previous.previous());
  ChosenSums sums(c.chosen, c.format);
  if (c.every_chosen_stored) sums.start_early();
  // While the archiver runs, the previous archive is read: its pages mapped in, as the judgement
  // will read all of them, and its members listed; the threads that will compare a ZIP archive's
  // members part with the new archive's are started, as many as that comparison takes (a thread
  // left waiting would hold up the program's end).
  ArchiveTarget target = previous.target();
  target.meanwhile = [&] {
    before.read(c.format);
    SharedWork::start_helpers_ahead(SameBytes::helpers_for(before.zip_dir ? before.zip_dir->at : 0));
  };
  const int status = c.run(target);
  why = verdict(c, status, previous, before, sums);
  if (why.empty() && !previous.install(why)) {
    previous.put_back();
    say(c, why + ", the previous archive is kept as it was, no file was deleted");
    return c.failure_status;
  }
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
  if (c.move && delete_verified(c) > 0) return 1;
  return 0;
}

}  // namespace vpc::arc
