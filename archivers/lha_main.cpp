// lha: takes LHA's DOS command lines; packs with Debian's jlha, tests and lists with lhasa,
// and does itself what jlha lacks: wildcards, freshen, the .lzh default and self-extraction.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "archivers/commands.h"
#include "archivers/dos_files.h"
#include "archivers/lzh_index.h"
#include "archivers/member_times.h"
#include "archivers/safekeeping.h"
#include "archivers/startup.h"
#include "archivers/tools.h"

using namespace vpc::arc;

namespace {

// The shell stub in front of a self-extracting archive: lhasa finds the archive behind it.
constexpr std::string_view kStub =
    "#!/bin/sh\n"
    "# Self-extracting archive: unpacks its files into the current folder.\n"
    "command -v lhasa >/dev/null 2>&1 || { echo 'lhasa is needed to unpack this archive' >&2; exit 1; }\n"
    "exec lhasa xf \"$0\"\n";

// jlha stores member names in Latin-1 unless told otherwise, and lhasa writes a stored name back
// byte for byte: names beyond ASCII then come back as other host names, and update and freshen
// miss them. The Java program is therefore started as Debian's jlha wrapper starts it, with the
// names stored as UTF-8, the host's own text; without the jar the wrapper is used as it is.
int run_jlha(const std::vector<std::string>& args, const std::string& cwd) {
  static const std::string kJar = "/usr/share/java/jlhafrontend.jar";
  const std::string java = find_tool("java");
  std::error_code ec;
  if (java.empty() || !std::filesystem::is_regular_file(kJar, ec)) return run_named_tool("jlha", args, cwd);
  std::vector<std::string> full{"-Dlha.encoding=UTF-8", "-jar", kJar};
  full.insert(full.end(), args.begin(), args.end());
  return run_tool(java, full, cwd);
}

// Those of `old_names` whose counterpart in `new_names` is a member of the archive at `path`.
std::vector<std::string> stored_ones(const std::string& path, const std::vector<std::string>& old_names,
                                     const std::vector<std::string>& new_names) {
  std::vector<std::string> out;
  std::string bytes;
  if (old_names.empty() || !read_file(path, bytes)) return out;
  std::set<std::string> members;
  for (const LzhMember& m : read_lzh(bytes).members) members.insert(m.name);
  for (size_t i = 0; i < old_names.size(); ++i)
    if (members.count(new_names[i])) out.push_back(old_names[i]);
  return out;
}

// Whether the archive at `path` passes lhasa's test of every member's CRC and holds members
// under intact headers.
bool tests_good(const std::string& path, const std::string& cwd) {
  std::string bytes;
  if (!read_file(path, bytes)) return false;
  const LzhIndex index = read_lzh(bytes);
  return index.intact && !index.members.empty() && run_named_tool("lhasa", {"t", path}, cwd, true) == 0;
}

// Work of one jlha run: the folder it runs in and the names it stores from there.
struct Batch {
  std::string cwd;
  std::vector<std::string> names;
};

int pack(const LhaCommand& cmd, const DosContext& ctx) {
  const auto archive = ctx.resolve(with_default_extension(cmd.archive, ".lzh"));
  if (!archive) {
    std::printf("Can't find drive of %s\n", cmd.archive.c_str());
    return 2;
  }
  const std::vector<std::string> words = cmd.names.empty() ? std::vector<std::string>{"*.*"} : cmd.names;
  const Expansion found = expand_files(ctx, words, cmd.recurse);

  // Members already in the archive, by DOS name, for update and freshen.
  std::vector<TimedMember> listed;
  std::string bytes;
  if ((cmd.command == 'u' || cmd.command == 'f') && read_file(archive->host, bytes))
    for (const LzhMember& m : read_lzh(bytes).members) listed.push_back({m.name, m.mtime});
  const std::map<std::string, TimedMember> members = members_by_dos_name(listed);

  std::map<std::string, Batch> batches;  // by folder
  std::vector<std::string> respelled;    // members whose files now bear a name in other case,
  std::vector<std::string> respellings;  // and those names, in the same order
  std::vector<Chosen> chosen;
  size_t count = 0;
  for (const FoundFile& f : found.files) {
    // Without x, members are stored by name alone: jlha runs in the file's own folder.
    const std::string stored = f.stored(cmd.store_paths);
    const std::string run_dir = stored == f.rel ? f.base : std::filesystem::path(f.host()).parent_path().string();
    // Update and freshen store only newer files, at the two-second steps of DOS file times.
    const bool refresh = cmd.command == 'u' || cmd.command == 'f';
    const size_t respelled_before = respelled.size();
    if (refresh && !refresh_picks(cmd.command, members, stored, file_mtime(f.host()), respelled)) continue;
    if (respelled.size() > respelled_before) respellings.push_back(stored);
    Batch& b = batches[run_dir];
    b.cwd = run_dir;
    b.names.push_back(stored);
    chosen.push_back({f.host(), stored});
    ++count;
  }
  if (count == 0) {
    for (const auto& w : found.unmatched) std::printf("%s: no such file\n", w.c_str());
    std::printf("No files to %s.\n", cmd.command == 'f' || cmd.command == 'u' ? "update" : "pack");
    return found.files.empty() ? 1 : 0;
  }
  // jlha keeps the previous archive as NAME.bak, over any file of that name: a file there is
  // set aside during the run and put back afterwards. jlha's own copy goes once the archive
  // under its name tests good (the new one, or the previous one put back).
  const std::string backup = std::filesystem::path(archive->host).replace_extension(".bak").string();
  const std::string aside = backup + ".lha-aside";
  std::error_code ec;
  const bool backup_existed = std::filesystem::exists(backup);
  if (backup_existed) std::filesystem::rename(backup, aside, ec);
  // A move is an add: the originals go only once the new archive holds them unchanged.
  const std::string jlha_command = cmd.command == 'a' || cmd.command == 'm' ? "a" : "u";
  ArchiveChange change;
  change.program = "lha";
  change.archive = archive->host;
  change.format = Format::lzh;
  change.move = cmd.command == 'm';
  change.chosen = std::move(chosen);
  change.run = [&](const ArchiveTarget&) {
    int status = 0;
    for (const auto& [dir, batch] : batches) {
      // jlha takes every word after the archive as a name, so names go as they are (a "./"
      // would be stored with them).
      std::vector<std::string> args{jlha_command, archive->host};
      args.insert(args.end(), batch.names.begin(), batch.names.end());
      status = std::max(status, run_jlha(args, batch.cwd));
    }
    // A member whose name differed only in case is the same DOS file: its old copy goes (jlha
    // deletes members by their exact stored names), once the archive holds the new name.
    const std::vector<std::string> superseded = stored_ones(archive->host, respelled, respellings);
    if (status == 0 && !superseded.empty()) {
      std::vector<std::string> args{"d", archive->host};
      // jlha has no end of its options: a member name beginning with '-' is not handed to it
      // (its old spelling stays rather than reaching jlha as an option).
      for (const auto& name : superseded)
        if (name[0] != '-') args.push_back(name);
      if (args.size() > 2) status = run_jlha(args, ctx.cwd);
    }
    return status;
  };
  change.test = [&](const std::string& path) { return tests_good(path, ctx.cwd); };
  const int status = change_archive(change);
  if (std::filesystem::exists(backup) && (status != change.failure_status || tests_good(archive->host, ctx.cwd)))
    std::filesystem::remove(backup, ec);
  if (backup_existed && !std::filesystem::exists(backup)) std::filesystem::rename(aside, backup, ec);
  return status;
}

// Test: lhasa checks the CRC of every member; the header walk makes sure the file holds an
// archive at all (lhasa passes a file without members).
int test(const LhaCommand& cmd, const DosContext& ctx) {
  const auto archive = ctx.resolve(with_default_extension(cmd.archive, ".lzh"));
  std::string bytes;
  if (!archive || !read_file(archive->host, bytes)) {
    std::printf("%s: cannot open\n", cmd.archive.c_str());
    return 2;
  }
  const int status = run_named_tool("lhasa", {"t", archive->host}, ctx.cwd);
  const LzhIndex index = read_lzh(bytes);
  if (!index.intact) {
    std::printf("%s: damaged archive (%s)\n", cmd.archive.c_str(), index.problem.c_str());
    return 2;
  }
  if (index.members.empty()) {
    std::printf("%s: no files in the archive\n", cmd.archive.c_str());
    return 2;
  }
  return status;
}

// s: N.lzh becomes the program N.exe, a shell stub followed by the archive.
int self_extracting(const LhaCommand& cmd, const DosContext& ctx) {
  const std::string source_word = with_default_extension(cmd.archive, ".lzh");
  const auto source = ctx.resolve(source_word);
  const auto target = ctx.resolve(with_extension(source_word, ".exe"));
  std::string bytes;
  if (!source || !target || !read_file(source->host, bytes)) {
    std::printf("%s: cannot open\n", source_word.c_str());
    return 2;
  }
  const LzhIndex index = read_lzh(bytes);
  if (!index.intact || index.members.empty()) {
    std::printf("%s: not an archive with files\n", source_word.c_str());
    return 2;
  }
  if (!write_file(target->host, std::string(kStub) + bytes, true)) {
    std::printf("%s: cannot write\n", target->host.c_str());
    return 2;
  }
  std::printf("%s: self-extracting archive made (%zu files)\n", with_extension(source_word, ".exe").c_str(),
              index.members.size());
  return 0;
}

int with_lhasa(const LhaCommand& cmd, const DosContext& ctx) {
  const auto archive = ctx.resolve(with_default_extension(cmd.archive, ".lzh"));
  if (!archive) {
    std::printf("Can't find drive of %s\n", cmd.archive.c_str());
    return 2;
  }
  const std::string letters = cmd.command == 'x' || cmd.command == 'e' ? std::string(1, cmd.command) + "f"
                                                                         : std::string(1, cmd.command);
  std::vector<std::string> args{letters, archive->host};
  args.insert(args.end(), cmd.names.begin(), cmd.names.end());
  return run_named_tool("lhasa", args, ctx.cwd);
}

}  // namespace

int main(int argc, char** argv) {
  const auto start =
      start_program("lha", "lha <command> [/switches] <archive> [files...]", parse_lha(arguments(argc, argv)));
  if (!start) return 2;
  const auto& [cmd, ctx] = *start;
  switch (cmd.command) {
    case 'a': case 'm': case 'u': case 'f':
      return pack(cmd, ctx);
    case 't':
      return test(cmd, ctx);
    case 's':
      return self_extracting(cmd, ctx);
    default:
      return with_lhasa(cmd, ctx);
  }
}
