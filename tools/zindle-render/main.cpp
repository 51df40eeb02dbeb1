// zindle-render: draws Zindle's pictures to PNG files without any display.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace zindle::render_tool {
namespace {

// The help lists the commands in this order. A command missing here still links but cannot be run.
const Command* const COMMANDS[] = {
    // Sub-commands are added here as their modules land.
    &CANVAS_DEMO_COMMAND,
    &FIGURE_COMMAND,
    &PET_COMMAND,
    &MENU_COMMAND,
};

void print_help() {
  std::printf("usage: zindle-render COMMAND [OPTIONS]\n\ncommands:\n");
  for (const Command* command : COMMANDS) std::printf("  %-12s %s\n", command->name, command->summary);
  std::printf("\n'zindle-render COMMAND --help' describes a command's options.\n");
}

}  // namespace
}  // namespace zindle::render_tool

int main(int argc, char** argv) {
  using namespace zindle::render_tool;
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    print_help();
    // Running without arguments prints the same help but counts as a usage error.
    return argc < 2 ? 2 : 0;
  }
  for (const Command* command : COMMANDS) {
    if (std::strcmp(argv[1], command->name) != 0) continue;
    // argc is at least 2 here, so the range is valid, and empty when only the command was named.
    Arguments arguments(argv + 2, argv + argc);
    for (const std::string& argument : arguments) {
      // Help wins wherever it stands, before anything is checked or drawn, even in the place of a
      // value as in "--out -h".
      if (argument == "--help" || argument == "-h") {
        std::printf("%s", command->usage());
        return 0;
      }
    }
    return command->run(arguments);
  }
  std::fprintf(stderr, "zindle-render: unknown command '%s' (see zindle-render --help)\n", argv[1]);
  return 2;
}
