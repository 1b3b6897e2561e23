// arj: takes ARJ's DOS command lines and does the work with Debian's arj, matching names
// case-insensitively itself and keeping self-extracting archives self-extracting.
#include <cstdio>
#include <cstdlib>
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

namespace {

bool ends_with_exe(const std::string& host) {
  const std::string ext = std::filesystem::path(host).extension().string();
  return ext.size() == 4 && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'x' && (ext[3] | 0x20) == 'e';
}

// Switches every run gets: no questions, and for an .exe archive the stub is kept.
std::vector<std::string> common_switches(const ArjCommand& cmd, const DosContext& ctx, bool exe_archive) {
  std::vector<std::string> s{"-y"};
  if (exe_archive) s.push_back("-je");
  s.insert(s.end(), cmd.pass.begin(), cmd.pass.end());
  if (cmd.work_dir) {
    const auto r = ctx.resolve(*cmd.work_dir);
    if (r) s.push_back("-w" + (r->host.back() == '/' ? r->host : r->host + "/"));
  }
  return s;
}

using Batches = std::map<std::string, std::vector<std::string>>;

// arj stores the names as given, without their folders under -e.
bool stores_bare_names(const ArjCommand& cmd) {
  bool bare_names = false;
  for (const auto& s : cmd.pass) bare_names |= s == "-e" || s == "-E";
  return bare_names;
}

// Freshen and update: the names of `by_base` that are to be stored, at the two-second steps of
// DOS file times; members spelled otherwise than the names that replace them go to `respelled`.
Batches refresh_selection(const Batches& by_base, const std::map<std::string, TimedMember>& members, char command,
                          const ArjCommand& cmd, std::vector<std::string>& respelled) {
  const bool bare_names = stores_bare_names(cmd);
  Batches chosen;
  for (const auto& [base, names] : by_base)
    for (const std::string& rel : names) {
      const FoundFile file{base, rel};
      if (refresh_picks(command, members, file.stored(!bare_names), file_mtime(file.host()), respelled))
        chosen[base].push_back(rel);
    }
  return chosen;
}

int pack(const ArjCommand& cmd, const DosContext& ctx, const std::string& arj) {
  const std::string word = with_default_extension(cmd.archive, cmd.self_extracting ? ".exe" : ".arj");
  const auto archive = ctx.resolve(word);
  if (!archive) {
    std::printf("Can't find drive of %s\n", cmd.archive.c_str());
    return 2;
  }
  const bool exe_archive = ends_with_exe(archive->host);
  const std::vector<std::string> words = cmd.names.empty() ? std::vector<std::string>{"*.*"} : cmd.names;
  const Expansion found = expand_files(ctx, words, cmd.recurse);
  // Grouped by the folder the names are stored from; arj a on a name at the top of its
  // folder that begins with a dot never ends, so such names are left out. arj matches every
  // name it gets as a pattern of its own (*, ? and [ sets) and has no way to turn that off: a
  // host file named with one of them would bring in (and on m delete) files that were not
  // chosen, so it is left out.
  Batches by_base;
  for (const FoundFile& f : found.files) {
    if (f.rel[0] == '.') {
      std::printf("Skipped %s: a name beginning with a dot cannot be packed at the top level\n", f.rel.c_str());
      continue;
    }
    if (f.rel.find_first_of("*?[") != std::string::npos) {
      std::printf("Skipped %s: a name with *, ? or [ cannot be packed, arj would take it for a wildcard\n",
                  f.rel.c_str());
      continue;
    }
    by_base[f.base].push_back(f.rel);
  }
  if (by_base.empty()) {
    for (const auto& w : found.unmatched) std::printf("Can't find %s\n", w.c_str());
    std::printf("     0 file(s)\n");
    return 1;
  }
  char command = cmd.command;
  std::vector<std::string> respelled;
  if (command == 'f' || command == 'u') {
    std::string bytes;
    const bool exists = read_file(archive->host, bytes);
    const MemberTimes times = exists ? read_arj_times(bytes) : MemberTimes{{}, true};
    if (!exists && command == 'f') {
      std::printf("Can't open %s\n", archive->host.c_str());
      return 0;
    }
    // arj itself would take an odd second as newer: the files are chosen here and stored
    // with a, which replaces members. An archive we cannot read is left to arj.
    if (times.readable) {
      by_base = refresh_selection(by_base, members_by_dos_name(times.members), command, cmd, respelled);
      if (by_base.empty()) {
        std::printf("     0 file(s)\n");
        return 0;
      }
      command = 'a';
    }
  }
  // A move is an add: the originals go only once the new archive holds them unchanged.
  if (command == 'm') command = 'a';
  const bool bare_names = stores_bare_names(cmd);
  ArchiveChange change;
  change.program = "arj";
  change.archive = archive->host;
  change.format = Format::arj;
  change.move = cmd.command == 'm';
  change.every_chosen_stored = command == 'a';  // else arj itself picks the newer files
  for (const auto& [base, names] : by_base)
    for (const std::string& rel : names) {
      const FoundFile file{base, rel};
      change.chosen.push_back({file.host(), file.stored(!bare_names)});
    }
  change.run = [&](const ArchiveTarget& target) {
    int status = 0;
    for (const auto& [base, names] : by_base) {
      std::vector<std::string> args{std::string(1, command)};
      const auto sw = common_switches(cmd, ctx, exe_archive);
      args.insert(args.end(), sw.begin(), sw.end());
      args.push_back(archive->host);
      append_file_args(args, names);
      status = std::max(status, run_tool(arj, args, base, false, target.meanwhile));
    }
    // A member whose name differed only in case is the same DOS file: its old copy goes.
    if (status == 0 && !respelled.empty()) {
      std::vector<std::string> args{"d", "-y"};
      if (exe_archive) args.push_back("-je");
      args.push_back(archive->host);
      args.push_back("--");  // member names, never switches
      args.insert(args.end(), respelled.begin(), respelled.end());
      status = run_tool(arj, args, ctx.cwd);
    }
    return status;
  };
  change.test = [&](const std::string& path) { return run_tool(arj, {"t", "-y", path}, ctx.cwd, true) == 0; };
  return change_archive(change);
}

// arj y -je A: a self-extracting copy A.exe beside A.arj (arj converts only an archive that
// already carries the new name; its -je1 stub does not run here, so the full one is used).
int make_self_extracting(const ArjCommand& cmd, const DosContext& ctx, const std::string& arj) {
  const std::string source_word = with_default_extension(cmd.archive, ".arj");
  const auto source = ctx.resolve(source_word);
  const auto target = ctx.resolve(with_extension(source_word, ".exe"));
  if (!source || !target) {
    std::printf("Can't find drive of %s\n", cmd.archive.c_str());
    return 2;
  }
  std::string bytes;
  if (!read_file(source->host, bytes)) {
    std::printf("Can't open %s\n", source->host.c_str());
    return 2;
  }
  if (!write_file(target->host, bytes, false)) {
    std::printf("Can't create %s\n", target->host.c_str());
    return 2;
  }
  std::vector<std::string> args{"y"};
  const auto sw = common_switches(cmd, ctx, true);
  args.insert(args.end(), sw.begin(), sw.end());
  args.push_back(target->host);
  return run_tool(arj, args, ctx.cwd);
}

// Whether d or r, as given, has nothing to do on the archive, judged from its headers: d names
// no member it holds, r finds no member stored with a folder. arj is then not started and the
// archive keeps its members, names and contents (arj r would only restamp its headers).
bool nothing_to_do(const ArjCommand& cmd, const std::string& host) {
  if ((cmd.command != 'd' && cmd.command != 'r') || !cmd.pass.empty() || cmd.work_dir) return false;
  ArchiveBytes bytes;  // mapped: the headers alone are read
  if (!bytes.load(host)) return false;
  const MemberTimes archive = read_arj_times(bytes.bytes());
  if (!archive.readable) return false;
  const bool nothing = cmd.command == 'd' ? deletes_nothing(archive.members, cmd.names) : !any_stored_path(archive.members);
  return nothing && bytes.intact();  // an archive cut short meanwhile goes to the tool
}

// Commands on an existing archive: d, r, t, l, v, x, e and y without conversion.
int on_archive(const ArjCommand& cmd, const DosContext& ctx, const std::string& arj) {
  const auto archive = ctx.resolve(with_default_extension(cmd.archive, ".arj"));
  if (!archive) {
    std::printf("Can't find drive of %s\n", cmd.archive.c_str());
    return 2;
  }
  if (nothing_to_do(cmd, archive->host)) {
    std::printf("     0 file(s)\n");
    return 0;
  }
  const bool changes = cmd.command == 'd' || cmd.command == 'r' || cmd.command == 'y';
  std::vector<std::string> args{std::string(1, cmd.command)};
  const auto sw = common_switches(cmd, ctx, changes && ends_with_exe(archive->host));
  args.insert(args.end(), sw.begin(), sw.end());
  args.push_back(archive->host);
  args.insert(args.end(), cmd.names.begin(), cmd.names.end());
  return run_tool(arj, args, ctx.cwd);
}

}  // namespace

int main(int argc, char** argv) {
  const auto start =
      start_program("arj", "arj <command> [-switches] <archive> [names...]", parse_arj(arguments(argc, argv)));
  if (!start) return 2;
  const auto& [cmd, ctx] = *start;
  // arj turns times into local time three times for every member it copies, and with TZ unset
  // the C library looks at /etc/localtime again on each call. The same zone named once is read
  // once: a 200-member add takes 2 ms less. A TZ of the user's stays as it is.
  ::setenv("TZ", ":/etc/localtime", 0);
  const std::string arj = find_tool("arj");
  if (arj.empty()) {
    std::printf("arj: Debian's arj is not installed\n");
    return 127;
  }
  switch (cmd.command) {
    case 'a': case 'm': case 'u': case 'f':
      return pack(cmd, ctx, arj);
    case 'y':
      if (cmd.self_extracting) return make_self_extracting(cmd, ctx, arj);
      return on_archive(cmd, ctx, arj);
    default:
      return on_archive(cmd, ctx, arj);
  }
}
