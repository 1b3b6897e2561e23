// Commands run through the interpreter under the headless host: real host programs (small
// shell scripts in a temporary drive) started with an argument vector, resolution order and
// PATH, redirection, the built-ins, another interpreter named by COMSPEC, and the hand-back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/command.h"
#include "platform/host/headless.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"

namespace {

namespace fs = std::filesystem;

class CommandExec : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vpc-command-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directories(root + "/work/sub");
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/prog");
    fs::create_directories(root + "/d");
  }
  void TearDown() override { fs::remove_all(root); }

  // Starts the machine: C: is the temporary folder, D: a folder inside it, C:\WORK current.
  void start(std::vector<std::string> env = {}) {
    vpc::MachineConfig cfg;
    cfg.dos.host_env = {"VPC_DRIVE_C=" + root, "VPC_DRIVE_D=" + root + "/d"};
    cfg.dos.host_env.insert(cfg.dos.host_env.end(), env.begin(), env.end());
    cfg.dos.host_cwd = root + "/work";
    cfg.dos.program_host_path = root + "/prog/zembra";
    m = std::make_unique<vpc::Machine>(host, cfg);
  }

  // A host executable: a shell script with the exec bit.
  void script(const std::string& rel, const std::string& body) {
    write(rel, "#!/bin/sh\n" + body + "\n");
    ::chmod((root + "/" + rel).c_str(), 0755);
  }
  // A script that logs its name and arguments, one per line in brackets, to C:\log.txt.
  void logger(const std::string& rel, const std::string& tag) {
    script(rel, "{ printf '" + tag + "'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> " +
                    root + "/log.txt");
  }
  void write(const std::string& rel, const std::string& data) {
    std::ofstream(root + "/" + rel, std::ios::binary) << data;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(root + "/" + rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  int run(const std::string& text) { return vpc::exec_comspec(*m, "/C " + text); }
  std::string screen() { return vpc::screen_dump(*m); }
  bool on_screen(const std::string& text) { return screen().find(text) != std::string::npos; }

  std::string root;
  vpc::HeadlessHost host;
  std::unique_ptr<vpc::Machine> m;
};

TEST_F(CommandExec, ProgramGetsItsArgumentsAndItsOutputReachesTheScreen) {
  start();
  script("bin/tool", "echo \"hello from tool $#\"; exit 3");
  EXPECT_EQ(run("C:\\BIN\\TOOL one \"two words\" x|y %PATH% *.TXT a>b.txt"), 3);
  EXPECT_TRUE(on_screen("hello from tool 6")) << screen();
  ASSERT_EQ(host.children.size(), 1u);
  const vpc::ChildRun& c = host.children[0];
  EXPECT_EQ(c.program, root + "/bin/tool");
  EXPECT_EQ(std::vector<std::string>(c.argv.begin() + 1, c.argv.end()),
            (std::vector<std::string>{"one", "two words", "x|y", "%PATH%", "*.TXT", "a>b.txt"}));
  EXPECT_EQ(c.cwd, root + "/work");
  EXPECT_TRUE(c.stdout_path.empty());
  // The DOS environment in host text, with the drive map.
  auto has = [&](const std::string& e) { return std::find(c.env.begin(), c.env.end(), e) != c.env.end(); };
  EXPECT_TRUE(has("COMSPEC=C:\\COMMAND.COM"));
  EXPECT_TRUE(has("VPC_DRIVE_C=" + root));
  EXPECT_TRUE(has("VPC_DRIVE_D=" + root + "/d"));
  EXPECT_EQ(host.commands, (std::vector<std::string>{"C:\\BIN\\TOOL one \"two words\" x|y %PATH% *.TXT a>b.txt"}));
  EXPECT_FALSE(fs::exists(root + "/work/b.txt"));
}

TEST_F(CommandExec, ResolutionOrderComExeBatThenBareExecutable) {
  start();
  logger("work/tool.com", "com");
  logger("work/TOOL.EXE", "exe");
  logger("work/Tool", "bare");
  logger("bin/inner", "bat");
  write("work/TOOL.BAT", "@echo off\r\nrem a comment\r\nC:\\BIN\\INNER from-bat\r\n");
  const char* expected[] = {"com [a]\n", "exe [a]\n", "bat [from-bat]\n", "bare [a]\n"};
  const char* remove[] = {"work/tool.com", "work/TOOL.EXE", "work/TOOL.BAT", "work/Tool"};
  for (int i = 0; i < 4; ++i) {
    fs::remove(root + "/log.txt");
    run("tool a");
    EXPECT_EQ(read("log.txt"), expected[i]);
    fs::remove(root + "/" + remove[i]);
  }
  // Nothing left: the interpreter's message, nothing started.
  const size_t started = host.children.size();
  EXPECT_EQ(run("tool a"), -1);
  EXPECT_EQ(host.children.size(), started);
  EXPECT_TRUE(on_screen("Bad command or file name")) << screen();
}

TEST_F(CommandExec, ExtensionGivenAndNonExecutables) {
  start();
  logger("work/run.sh", "sh");
  write("work/plain", "not a program\n");  // no exec bit: not a host executable
  run("run.sh");
  EXPECT_EQ(read("log.txt"), "sh\n");
  EXPECT_EQ(run("plain"), -1);
  EXPECT_EQ(run("run"), -1);  // the extension is not guessed beyond .COM, .EXE, .BAT
}

TEST_F(CommandExec, CurrentDirectoryBeforePathAndPathInOrder) {
  fs::create_directories(root + "/p1");
  fs::create_directories(root + "/p2");
  start({"PATH=" + root + "/p1:" + root + "/p2"});
  EXPECT_EQ(m->dos().getenv("PATH"), "C:\\p1;C:\\p2");
  logger("p2/only2", "p2");
  logger("p1/both", "p1");
  logger("p2/both", "p2");
  run("only2");
  run("both");
  logger("work/both", "cwd");
  run("both");
  EXPECT_EQ(read("log.txt"), "p2\np1\ncwd\n");
  // The child sees PATH in host form again.
  const auto& env = host.children.back().env;
  EXPECT_NE(std::find(env.begin(), env.end(), "PATH=" + root + "/p1:" + root + "/p2"), env.end());
}

TEST_F(CommandExec, RedirectionToFilesAndToNul) {
  start();
  script("bin/say", "echo \"said $1\"");
  script("bin/cat", "/bin/cat");
  run("C:\\BIN\\SAY one >out.txt");
  run("C:\\BIN\\SAY two >> out.txt");
  EXPECT_EQ(read("work/out.txt"), "said one\nsaid two\n");
  run("C:\\BIN\\SAY three > out.txt");
  EXPECT_EQ(read("work/out.txt"), "said three\n");
  run("C:\\BIN\\SAY quiet >nul");
  run("C:\\BIN\\SAY quiet >NUL:");
  EXPECT_EQ(host.children.back().stdout_path, "/dev/null");
  EXPECT_FALSE(on_screen("said")) << screen();
  EXPECT_FALSE(fs::exists(root + "/work/nul"));
  EXPECT_FALSE(fs::exists(root + "/work/NUL"));
  write("work/in.txt", "from a file\n");
  run("C:\\BIN\\CAT <in.txt");
  EXPECT_TRUE(on_screen("from a file")) << screen();
  // A missing input file: DOS's message, nothing started.
  const size_t started = host.children.size();
  run("C:\\BIN\\CAT < missing.txt");
  EXPECT_EQ(host.children.size(), started);
  EXPECT_TRUE(on_screen("File not found")) << screen();
}

// Output redirected to what is not a file: a directory or a named pipe (with or without a
// reader) gets DOS's message at once and nothing is started; a device such as /dev/full takes
// the output and the failed writes are the program's business.
TEST_F(CommandExec, RedirectionToOddTargetsNeverHangs) {
  start();
  script("bin/say", "echo said");
  ASSERT_EQ(::mkfifo((root + "/work/pipe").c_str(), 0666), 0);
  fs::create_directories(root + "/work/dir");
  fs::create_symlink("/dev/full", root + "/work/full");
  ::alarm(20);  // a hang ends the test instead of the run
  for (const char* text : {"C:\\BIN\\SAY >pipe", "C:\\BIN\\SAY >>pipe", "C:\\BIN\\SAY >dir", "cd >pipe"}) {
    const size_t started = host.children.size();
    run("cls");
    EXPECT_EQ(run(text), 1) << text;
    EXPECT_EQ(host.children.size(), started) << text;
    EXPECT_TRUE(on_screen("File creation error")) << text << "\n" << screen();
  }
  {  // a reader waiting on the pipe does not make it a file
    const int reader = ::open((root + "/work/pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const size_t started = host.children.size();
    EXPECT_EQ(run("C:\\BIN\\SAY >pipe"), 1);
    EXPECT_EQ(host.children.size(), started);
    ::close(reader);
  }
  run("C:\\BIN\\SAY >full");
  EXPECT_EQ(host.children.back().stdout_path, root + "/work/full");
  ::alarm(0);
}

// The file created and checked for ">" is the one the command writes to: a named pipe put in
// its place before the program starts would otherwise hold the interpreter up for good.
TEST_F(CommandExec, OutputGoesToTheFileCheckedNotToWhatTookItsPlace) {
  struct SwappingHost : vpc::HeadlessHost {
    std::string target;
    int run_child(vpc::Machine& m, const vpc::ChildRun& run) override {
      ::unlink(target.c_str());
      ::mkfifo(target.c_str(), 0666);
      return HeadlessHost::run_child(m, run);
    }
  } swapping;
  swapping.target = root + "/work/out.txt";
  vpc::MachineConfig cfg;
  cfg.dos.host_env = {"VPC_DRIVE_C=" + root};
  cfg.dos.host_cwd = root + "/work";
  auto pc = std::make_unique<vpc::Machine>(swapping, cfg);
  script("bin/say", "echo said; exit 4");
  EXPECT_EQ(vpc::exec_comspec(*pc, "/C C:\\BIN\\SAY >out.txt"), 4);
  struct stat st {};
  ASSERT_EQ(::stat(swapping.target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // untouched: nobody opened it
}

TEST_F(CommandExec, CdChangesAndShowsTheCurrentDirectory) {
  start();
  EXPECT_EQ(m->dos().current_dir_text(), "C:\\work");
  run("cd sub");
  EXPECT_EQ(m->dos().current_dir_text(), "C:\\work\\sub");
  EXPECT_EQ(m->dos().host_cwd(), root + "/work/sub");
  run("cd..");
  EXPECT_EQ(m->dos().current_dir_text(), "C:\\work");
  run("CD\\");
  EXPECT_EQ(m->dos().current_dir_text(), "C:\\");
  run("cd \\work\\sub");
  run("cd");
  EXPECT_TRUE(on_screen("C:\\work\\sub")) << screen();
  // Output of cd honours redirection; nul swallows it.
  run("cd >C:\\where.txt");
  EXPECT_EQ(read("where.txt"), "C:\\work\\sub\r\n");
  run("cd >>C:\\where.txt");
  EXPECT_EQ(read("where.txt"), "C:\\work\\sub\r\nC:\\work\\sub\r\n");
  // A missing directory: DOS's message, no run-time error, nothing changed.
  EXPECT_NO_THROW(run("cd \\nothere"));
  EXPECT_TRUE(on_screen("Invalid directory")) << screen();
  EXPECT_EQ(m->dos().current_dir_text(), "C:\\work\\sub");
  // Another drive's directory changes, the current drive does not.
  fs::create_directories(root + "/d/x");
  run("cd D:\\x");
  EXPECT_EQ(m->dos().current_drive(), 2);
  EXPECT_EQ(m->dos().current_dir(3), "x");
  // A program started afterwards runs in the new directory.
  script("bin/here", "pwd > " + root + "/pwd.txt");
  run("C:\\BIN\\HERE");
  EXPECT_EQ(read("pwd.txt"), root + "/work/sub\n");
}

TEST_F(CommandExec, DriveChange) {
  start();
  fs::create_directories(root + "/d/x");
  run("cd d:x");
  run("d:");
  EXPECT_EQ(m->dos().current_drive(), 3);
  EXPECT_EQ(m->dos().current_dir_text(), "D:\\x");
  run("q:");
  EXPECT_EQ(m->dos().current_drive(), 3);
  EXPECT_TRUE(on_screen("Invalid drive")) << screen();
  run("C:");
  EXPECT_EQ(m->dos().current_drive(), 2);
}

TEST_F(CommandExec, ClsInTextModeKeepsTheAttributeAtTheCursor) {
  start();
  for (uint32_t cell = 0; cell < 80 * 25; ++cell) {
    m->poke(vpc::kColourTextSegment, cell * 2, 'X');
    m->poke(vpc::kColourTextSegment, cell * 2 + 1, 0x1E);
  }
  m->set_cursor(10, 20);
  run("cls");
  EXPECT_EQ(m->cursor_row(), 0);
  EXPECT_EQ(m->cursor_col(), 0);
  for (int row : {1, 11, 25})
    for (int col : {1, 21, 80}) {
      EXPECT_EQ(vpc::screen_char(*m, row, col), ' ');
      EXPECT_EQ(vpc::screen_attr(*m, row, col), 0x1E);
    }
}

TEST_F(CommandExec, ClsInMode12ClearsToColourZero) {
  start();
  vpc::Regs r;
  r.ax = 0x0012;
  m->int10(r);
  m->vga().fill_rect(0, 0, 639, 479, 9);
  m->teletype("text\r\n");
  run("CLS");
  EXPECT_EQ(m->vga().pixel(0, 0), 0);
  EXPECT_EQ(m->vga().pixel(320, 240), 0);
  EXPECT_EQ(m->vga().pixel(639, 479), 0);
  EXPECT_EQ(m->cursor_row(), 0);
  EXPECT_EQ(m->cursor_col(), 0);
  EXPECT_FALSE(on_screen("text"));
}

TEST_F(CommandExec, BatchFileRunsItsLinesInOrder) {
  start();
  logger("bin/a", "a");
  logger("bin/b", "b");
  write("work/JOB.BAT", "@ECHO OFF\nC:\\BIN\\A 1\n\n  @C:\\BIN\\B 2 >nul\ncd sub\nC:\\BIN\\A 3\n\x1A" "C:\\BIN\\B never\n");
  run("job");
  EXPECT_EQ(read("log.txt"), "a [1]\nb [2]\na [3]\n");
  EXPECT_EQ(m->dos().current_dir_text(), "C:\\work\\sub");
}

TEST_F(CommandExec, BatchFileThatStartsABatchFileHandsOverAndALoopEnds) {
  start();
  logger("bin/a", "a");
  write("work/ONE.BAT", "C:\\BIN\\A one\ntwo\nC:\\BIN\\A not-reached\n");
  write("work/TWO.BAT", "C:\\BIN\\A two\n");
  run("one");
  EXPECT_EQ(read("log.txt"), "a [one]\na [two]\n");
  // A batch file that starts itself is stopped after a while instead of running for ever.
  fs::remove(root + "/log.txt");
  write("work/LOOP.BAT", "C:\\BIN\\A x\nloop\n");
  run("loop");
  EXPECT_GT(read("log.txt").size(), 2 * std::string("a [x]\n").size());
}

TEST_F(CommandExec, UmlautsInNamesAndArgumentsBecomeUtf8) {
  start();
  logger("work/pr\xC3\xBC" "fe", "umlaut");  // "prüfe" on the host
  run("PR\x9A" "FE daten\x84.txt \"gr\x94\xE1" "e x\"");  // "PRÜFE datenä.txt "größe x""
  EXPECT_EQ(read("log.txt"), "umlaut [daten\xC3\xA4.txt] [gr\xC3\xB6\xC3\x9F" "e x]\n");
}

// An interpreter that cannot be found or started is run-time error 5, as a missing COMSPEC
// is, for a command and for the hand-back alike; nothing runs.
TEST_F(CommandExec, InterpreterThatCannotBeStartedIsError5) {
  for (const char* comspec : {"", "C:\\BIN\\NOSH", "C:\\BIN", "C:\\BIN\\PLAIN.TXT", "/no/such/sh"}) {
    SCOPED_TRACE(comspec);
    write("bin/plain.txt", "#!/bin/sh\necho ran\n");  // no exec bit
    host.children.clear();
    host.commands.clear();
    start({std::string("COMSPEC=") + comspec});
    try {
      run("cls");
      ADD_FAILURE() << "no error";
    } catch (const vpc::RuntimeError& e) {
      EXPECT_EQ(e.code(), 5);
    }
    try {
      vpc::exec_comspec_in_place(*m, "/C VOR @@@_@@@_@@@");
      ADD_FAILURE() << "no error in place";
    } catch (const vpc::RuntimeError& e) {
      EXPECT_EQ(e.code(), 5);
    }
    EXPECT_TRUE(host.commands.empty());
    EXPECT_TRUE(host.children.empty());
    EXPECT_FALSE(host.replaced_by);
  }
}

TEST_F(CommandExec, AnotherInterpreterGetsSlashCAndTheText) {
  script("bin/mysh", "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } > " + root + "/sh.txt; exit 7");
  start({"COMSPEC=C:\\BIN\\MYSH"});
  EXPECT_EQ(run("cd \\ >nul \"q\" \x84"), 7);
  EXPECT_EQ(read("sh.txt"), "[/C][cd \\ >nul \"q\" \xC3\xA4]\n");
  EXPECT_EQ(host.children.back().argv[0], "C:\\BIN\\MYSH");
  EXPECT_EQ(host.children.back().program, root + "/bin/mysh");
  EXPECT_EQ(m->dos().current_dir_text(), "C:\\work");  // its cd is its own business
  // Given as a host path, it is taken as one.
  start({"COMSPEC=" + root + "/bin/mysh"});
  EXPECT_EQ(run("x"), 7);
  EXPECT_EQ(host.children.back().program, root + "/bin/mysh");
  // The hand-back replaces the process with it.
  start({"COMSPEC=C:\\BIN\\MYSH"});
  vpc::exec_comspec_in_place(*m, "/C VOR @@@_@@@_@@@");
  ASSERT_TRUE(host.replaced_by);
  EXPECT_EQ(host.replaced_by->argv, (std::vector<std::string>{"C:\\BIN\\MYSH", "/C", "VOR @@@_@@@_@@@"}));
}

TEST_F(CommandExec, HandBackReplacesTheProcessWithTheProgram) {
  start();
  logger("work/VOR.EXE", "vor");
  vpc::exec_comspec_in_place(*m, "/C VOR @@@_@@@_@@@-a b >nul");
  ASSERT_TRUE(host.replaced_by);
  EXPECT_EQ(host.replaced_by->program, root + "/work/VOR.EXE");
  EXPECT_EQ(std::vector<std::string>(host.replaced_by->argv.begin() + 1, host.replaced_by->argv.end()),
            (std::vector<std::string>{"@@@_@@@_@@@-a", "b"}));
  EXPECT_EQ(host.replaced_by->stdout_path, "/dev/null");
  EXPECT_TRUE(host.children.empty());
  EXPECT_EQ(host.commands, (std::vector<std::string>{"VOR @@@_@@@_@@@-a b >nul"}));
  // A built-in in a hand-back just runs.
  host.replaced_by.reset();
  vpc::exec_comspec_in_place(*m, "/C cd sub");
  EXPECT_FALSE(host.replaced_by);
  EXPECT_EQ(m->dos().current_dir_text(), "C:\\work\\sub");
  // A batch file: its last line is the one that replaces the process.
  logger("bin/first", "first");
  write("work/sub/GO.BAT", "C:\\BIN\\FIRST\nC:\\WORK\\VOR last\n");
  vpc::exec_comspec_in_place(*m, "/C go");
  EXPECT_EQ(read("log.txt"), "first\n");
  ASSERT_TRUE(host.replaced_by);
  EXPECT_EQ(host.replaced_by->argv.back(), "last");
}

}  // namespace
