// The terminal host's signal handling: every fatal signal and a stop leave the terminal as it
// was found (from prepared bytes only), a continue and a resize are noted; the handlers found
// at installation are saved and put back at the end.
#pragma once
#include "platform/host/host_only.h"

#include <termios.h>

#include <string>

namespace vpc {

// The two states of the terminal, prepared before any handler can run.
struct TerminalModes {
  int out_fd = -1;            // the terminal, for writing
  termios cooked{}, raw{};    // its settings as found, and the host's
  std::string setup;          // bytes that enter the host's modes (alternate screen, ...)
  std::string restore;        // bytes that leave them again
  std::string size_back;      // asks for the size the terminal had; sent after `restore`
                              // once the host has asked for another size
};

// Prepares the modes, saves the handlers in place and installs the terminal's (once per
// process; the modes are restored at exit too).
void install_terminal_signals(const TerminalModes& modes);
// Replaces the bytes that leave the host's modes (once the terminal's answers are known).
void set_terminal_restore(const std::string& restore);
// Puts back the handlers that were in place before.
void restore_saved_signals();

// Raw mode and the setup bytes; the terminal is then in the host's modes.
void enter_terminal_modes();
// The restore bytes and cooked mode, once, when the terminal is in the host's modes.
void leave_terminal_modes();
bool terminal_modes_active();
// The host has asked the terminal for another size: leaving the modes asks for the old one back.
void note_terminal_size_asked();

// Whether the host owns the terminal (a resume re-enters the modes only then).
void set_terminal_wanted(bool wanted);
bool terminal_wanted();

// What the handlers noted since the last look; each is cleared by taking it. Taking a resume
// (a continue) enters the host's modes again when the host owns the terminal, they are off and
// the process is in the terminal's foreground.
bool take_terminal_resize();
bool take_terminal_resume();

// Writes all of `n` bytes unless the descriptor fails (async-signal-safe: the handlers use it).
void write_raw(int fd, const char* p, size_t n);

// A child's end wakes the host's wait through the wake pipe (on) or not (off: the child
// running now is watched through its pidfd, and the signal would only interrupt that wait
// once more). On from installation.
void catch_child_ends(bool on);

// Becomes readable when a signal arrived, so that a wait in poll() ends; -1 when there is none.
int signal_wake_fd();
void drain_signal_wake();

}  // namespace vpc
