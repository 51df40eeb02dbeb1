/*
 * Turns a fixed table of hook events into JSON, with one entry per row grouped under its event
 * name.
 */
#include "app/hooks_config.h"

#include <string_view>

#include <nlohmann/json.hpp>

namespace zindle {
namespace {

struct HookRow {
  std::string_view event;
  std::string_view matcher;
};

// In the order of building: it fixes the order of the two PreToolUse entries.
constexpr HookRow HOOK_ROWS[] = {
    {"UserPromptSubmit", "*"},
    {"PreToolUse", "AskUserQuestion|ExitPlanMode"},
    {"PreToolUse", "*"},
    {"PermissionRequest", "*"},
    {"Notification", "permission_prompt|elicitation_dialog|agent_needs_input"},
    {"PostToolUse", "*"},
    {"PostToolUseFailure", "*"},
    {"Stop", "*"},
    {"StopFailure", "*"},
};

}  // namespace

std::string hooks_config_text(std::uint16_t port) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/state";
  nlohmann::json hooks = nlohmann::json::object();
  for (const HookRow& row : HOOK_ROWS) {
    nlohmann::json entry = {{"hooks", nlohmann::json::array({{{"type", "http"}, {"url", url}}})},
                            {"matcher", row.matcher}};
    // Indexing a new event name yields null, and push_back turns null into an array. PreToolUse
    // has two rows, so its array gets two entries, the one for the two named tools before the one
    // for "*".
    hooks[std::string(row.event)].push_back(std::move(entry));
  }
  return nlohmann::json{{"hooks", std::move(hooks)}}.dump(2);
}

}  // namespace zindle
