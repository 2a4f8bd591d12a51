// kvamake: the authoring tool's entry point.
#include <unistd.h>

#include <iostream>

#include "cli.h"

int main(int argc, char **argv) {
  return kvamake::RunCommandLine(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
