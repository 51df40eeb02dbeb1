// The sub-commands of zindle-render. Each returns the process exit code:
// 0 on success, 1 when the picture could not be written, 2 for a usage error.
#pragma once

#include <string>
#include <vector>

namespace zindle::render_tool {

using Arguments = std::vector<std::string>;

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const Arguments& arguments);
  const char* (*usage)();
};

// Defined once per sub-command file and listed in main.cpp.
extern const Command CANVAS_DEMO_COMMAND;
extern const Command FIGURE_COMMAND;
extern const Command PET_COMMAND;
extern const Command MENU_COMMAND;

}  // namespace zindle::render_tool
