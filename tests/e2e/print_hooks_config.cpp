// Prints the hooks configuration that the menu copies, for the port ZINDLE_PORT gives, so
// the end-to-end tests hand the real Claude Code CLI exactly that text.
#include <cstdio>
#include <string>

#include "app/hooks_config.h"
#include "base/runtime_config.h"

int main() {
  const std::string text = zindle::hooks_config_text(zindle::read_port());
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
