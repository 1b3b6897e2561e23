// pkzip: takes PKZIP's DOS command lines and packs with Info-ZIP zip, whose switches differ:
// the files are matched here (case ignored, recursing for -r), paths kept only with -p.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "archivers/commands.h"
#include "archivers/dos_files.h"
#include "archivers/member_check.h"
#include "archivers/member_times.h"
#include "archivers/safekeeping.h"
#include "archivers/startup.h"
#include "archivers/tools.h"

using namespace vpc::arc;

int main(int argc, char** argv) {
  const auto start =
      start_program("pkzip", "pkzip [-options] <archive> [files...]", parse_pkzip(arguments(argc, argv)));
  if (!start) return 16;
  const auto& [cmd, ctx] = *start;
  const auto archive = ctx.resolve(with_default_extension(cmd.archive, ".zip"));
  if (!archive) {
    std::printf("pkzip: can't find drive of %s\n", cmd.archive.c_str());
    return 16;
  }
  if (cmd.action == 'd') {
    // Names that no member carries: zip would find nothing and leave the archive as it is.
    // The names alone are read, from the archive's directory.
    ArchiveBytes bytes;
    if (bytes.load(archive->host)) {
      const StoredMembers stored = stored_members(bytes.bytes(), Format::zip, false);
      std::vector<TimedMember> named;
      for (const StoredMember& m : stored.members) named.push_back({std::string(m.name)});
      if (stored.readable && deletes_nothing(named, cmd.names) && bytes.intact()) {
        for (const auto& name : cmd.names) std::printf("\tzip warning: name not matched: %s\n", name.c_str());
        std::printf("Nothing to do!\n");
        return 12;
      }
    }
    std::vector<std::string> args{"-d", archive->host};
    args.insert(args.end(), cmd.names.begin(), cmd.names.end());
    return run_named_tool("zip", args, ctx.cwd);
  }
  if (cmd.action == 'v') return run_named_tool("unzip", {"-v", archive->host}, ctx.cwd);

  const std::vector<std::string> words = cmd.names.empty() ? std::vector<std::string>{"*.*"} : cmd.names;
  const Expansion found = expand_files(ctx, words, cmd.recurse);
  if (found.files.empty()) {
    for (const auto& w : found.unmatched) std::printf("pkzip: no file matches %s\n", w.c_str());
    std::printf("Nothing to do!\n");
    return 12;
  }
  std::map<std::string, std::vector<std::string>> by_base;
  std::vector<std::string> respelled;
  bool refresh_by_zip = cmd.action == 'u' || cmd.action == 'f';
  if (refresh_by_zip) {
    // zip takes an odd second as newer: the files are chosen here, at the two-second steps of
    // DOS file times, and stored by plain adding, which replaces members. An archive we
    // cannot read is left to zip.
    std::string bytes;
    const bool exists = read_file(archive->host, bytes);
    const MemberTimes times = exists ? read_zip_times(bytes) : MemberTimes{{}, true};
    if (times.readable) {
      refresh_by_zip = false;
      const auto members = members_by_dos_name(times.members);
      for (const FoundFile& f : found.files)
        if (refresh_picks(cmd.action, members, f.stored(cmd.store_paths), file_mtime(f.host()), respelled))
          by_base[f.base].push_back(f.rel);
      if (by_base.empty()) {
        std::printf("Nothing to do!\n");
        return 12;
      }
    }
  }
  if (by_base.empty())
    for (const FoundFile& f : found.files) by_base[f.base].push_back(f.rel);

  // A move is an add: the originals go only once the new archive holds them unchanged.
  std::vector<std::string> options;
  if (refresh_by_zip) options.push_back(cmd.action == 'u' ? "-u" : "-f");
  if (!cmd.store_paths) options.push_back("-j");
  if (cmd.temp_dir)
    if (const auto temp = ctx.resolve(*cmd.temp_dir)) options.insert(options.end(), {"-b", temp->host});
  const bool existed = std::filesystem::exists(archive->host);
  ArchiveChange change;
  change.program = "pkzip";
  change.archive = archive->host;
  change.format = Format::zip;
  change.move = cmd.action == 'm';
  change.every_chosen_stored = !refresh_by_zip;
  change.failure_status = 16;
  change.replacing = Replacing::writes_to_target;
  for (const auto& [base, names] : by_base)
    for (const std::string& rel : names) {
      const FoundFile file{base, rel};
      change.chosen.push_back({file.host(), file.stored(cmd.store_paths)});
    }
  change.run = [&](const ArchiveTarget& target) {
    int status = 0;
    // The first run reads the previous archive and writes the new one; the later ones change
    // the new one.
    std::string from = target.from;
    for (const auto& [base, names] : by_base) {
      std::vector<std::string> args = options;
      if (!from.empty()) args.insert(args.end(), {"--out", target.to});
      args.push_back(from.empty() ? target.to : from);
      append_file_args(args, names);
      status = std::max(status, run_named_tool("zip", args, base, false, target.meanwhile));
      from.clear();
    }
    // A member whose name differed only in case is the same DOS file: its old copy goes.
    if (status == 0 && !respelled.empty()) {
      std::vector<std::string> args{"-q", "-d", "-nw", target.to, "--"};  // member names, never options
      args.insert(args.end(), respelled.begin(), respelled.end());
      status = run_named_tool("zip", args, ctx.cwd);
    }
    return status;
  };
  change.test = [&](const std::string& path) { return run_named_tool("unzip", {"-tqq", path}, ctx.cwd, true) == 0; };
  const int status = change_archive(change);
  // zip writes a new archive through a private temporary file when given -b: give it the
  // permissions any new file gets.
  if (!existed && std::filesystem::exists(archive->host)) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(archive->host.c_str(), 0666 & ~mask);
  }
  return status;
}
