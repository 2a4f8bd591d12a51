// kvamake's command line: subcommands, messages and exit codes.
#pragma once
#include <ostream>

namespace kvamake {

constexpr int kExitOk = 0, kExitError = 1, kExitUsage = 2;

// Runs kvamake with its arguments; results go to `out`, messages to `err`.
// `errIsTerminal` allows colour and the progress bar (NO_COLOR turns off
// the colour, TERM=dumb both). Returns the exit code.
int RunCommandLine(int argc, const char *const *argv, std::ostream &out, std::ostream &err, bool errIsTerminal);

}  // namespace kvamake
