// Signals while the terminal view owns a terminal: a signal that ends the
// program puts the terminal back as it was first, and a change of the
// window's size is noted for the next drawing.
#pragma once
#include <termios.h>

#include <string>

namespace host {

// What a signal handler restores: the modes of up to two terminal
// descriptors, and a string written to out_fd that leaves the full-screen
// mode (normal attributes, cursor shown, the shell's screen back).
struct TerminalRestore {
  int fds[2] = {-1, -1};
  termios modes[2] = {};
  int out_fd = -1;
  std::string leave_sequence;
};

// Install the handlers for SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT and
// SIGWINCH. A signal the program ignores stays ignored. A handler that was
// there before is called instead (the program's own orderly end then ends
// the view); where there was none, the terminal is restored and the signal
// then takes its default course.
void InstallViewSignalHandlers();
void RemoveViewSignalHandlers();

// What the end signals restore (from now on; until Disarm).
void ArmTerminalRestore(const TerminalRestore& restore);
void DisarmTerminalRestore();

// True once after the window's size changed.
bool TakeWindowResized();

}  // namespace host
