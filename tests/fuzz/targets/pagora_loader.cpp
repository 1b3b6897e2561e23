// PAGORA's loading of a text file and its command line: any bytes give at least one page of
// lines in display form, never more than the line store holds, and a start offset on the text.
// The first line of the input is the command tail, the rest the file's bytes.
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "pagora/loader.h"
#include "platform/host/headless.h"
#include "tests/fuzz/targets/check.h"
#include "uikit/screen.h"

namespace {

struct Rig {
  vpc::HeadlessHost host;
  std::string dir;
  std::unique_ptr<vpc::Machine> m;
  std::unique_ptr<pagora::State> s;

  Rig() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/pagora-fuzz-XXXXXX";
    fuzz::check(::mkdtemp(templ.data()) != nullptr, "a scratch folder for the text file");
    dir = templ;
    vpc::MachineConfig cfg;
    cfg.dos.host_env = {"VPC_DRIVE_C=" + dir};
    cfg.dos.host_cwd = dir;
    cfg.dos.program_host_path = dir + "/pagora";
    m = std::make_unique<vpc::Machine>(host, cfg);
    s = std::make_unique<pagora::State>(*m);
    kit::kitinit(s->kit);
  }
  ~Rig() {
    ::unlink((dir + "/TEXT.TXT").c_str());
    ::rmdir(dir.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  const std::string_view input = fuzz::bytes_of(data, size);
  const size_t cut = std::min(input.find('\n'), size);
  const std::string_view tail = input.substr(0, cut);
  const std::string_view text = input.substr(std::min(cut + 1, size));

  const pagora::TailWords words = pagora::split_tail(tail);
  fuzz::check(words.file_name.size() + words.second.size() + words.third.size() <= tail.size(),
              "the tail's words are text of the tail");
  const int offset = pagora::parse_start_offset(words.second);
  fuzz::check(offset >= 0, "a start offset is never negative");

  std::ofstream(rig.dir + "/TEXT.TXT", std::ios::binary | std::ios::trunc) << text;
  pagora::State& s = *rig.s;
  s.file_name = "TEXT.TXT";
  s.start_offset = offset;
  const pagora::LoadResult r = pagora::load_text(s);
  fuzz::check(s.line_count >= pagora::kPageLines && s.line_count <= pagora::kMaxLines, "a page to a full store of lines");
  if (r == pagora::LoadResult::Loaded) {
    fuzz::check(s.start_offset >= 0 && s.start_offset <= s.line_count - pagora::kPageLines, "the start lies on the text");
    for (int n = 1; n <= s.line_count; ++n)
      fuzz::check(s.line_store[static_cast<size_t>(n)].size() == pagora::kLineWidth, "lines are in display form");
  }
  return 0;
}
