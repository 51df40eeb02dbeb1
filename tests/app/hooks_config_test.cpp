/*
 * Pins down the exact JSON text that hooks_config_text builds for a port. The expected text is
 * spelled out once as a constant, and the expectation for a second port is derived from it by
 * replacement, so nothing but the port may differ. A parsed copy is checked for its events and the
 * order of its matchers. The README is read from the source folder at run time and must carry the
 * same text, so a change to the generated text has to be made in the constant and in the README
 * too.
 */
#include "app/hooks_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace zindle {
namespace {

// The text for the default port, exactly as Claude Code's settings take it.
const std::string HOOKS_48291 = R"({
  "hooks": {
    "Notification": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:48291/state"
          }
        ],
        "matcher": "permission_prompt|elicitation_dialog|agent_needs_input"
      }
    ],
    "PermissionRequest": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:48291/state"
          }
        ],
        "matcher": "*"
      }
    ],
    "PostToolUse": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:48291/state"
          }
        ],
        "matcher": "*"
      }
    ],
    "PostToolUseFailure": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:48291/state"
          }
        ],
        "matcher": "*"
      }
    ],
    "PreToolUse": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:48291/state"
          }
        ],
        "matcher": "AskUserQuestion|ExitPlanMode"
      },
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:48291/state"
          }
        ],
        "matcher": "*"
      }
    ],
    "Stop": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:48291/state"
          }
        ],
        "matcher": "*"
      }
    ],
    "StopFailure": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:48291/state"
          }
        ],
        "matcher": "*"
      }
    ],
    "UserPromptSubmit": [
      {
        "hooks": [
          {
            "type": "http",
            "url": "http://127.0.0.1:48291/state"
          }
        ],
        "matcher": "*"
      }
    ]
  }
})";

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match everywhere and the loop
// would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(HooksConfig, ExactTextForTheDefaultAndAnotherPort) {
  EXPECT_EQ(hooks_config_text(48291), HOOKS_48291);
  EXPECT_EQ(hooks_config_text(48291), hooks_config_text(48291)) << "built afresh, the same every time";
  EXPECT_EQ(hooks_config_text(50000), replace_all(HOOKS_48291, ":48291/", ":50000/"));
}

TEST(HooksConfig, EightEventsAndTheQuestionToolsFirst) {
  const nlohmann::json config = nlohmann::json::parse(hooks_config_text(48291));
  // Counts the keys below "hooks", so PreToolUse counts once although it holds two entries.
  EXPECT_EQ(config.at("hooks").size(), 8u);
  const nlohmann::json& pre_tool_use = config.at("hooks").at("PreToolUse");
  // Fatal on purpose, because indexing a const JSON array past its end is undefined.
  ASSERT_EQ(pre_tool_use.size(), 2u);
  EXPECT_EQ(pre_tool_use[0].at("matcher"), "AskUserQuestion|ExitPlanMode");
  EXPECT_EQ(pre_tool_use[1].at("matcher"), "*");
}

TEST(HooksConfig, TheReadmeShowsTheSameSnippet) {
  std::ifstream readme(ZINDLE_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "README.md beside the sources";
  std::stringstream text;
  text << readme.rdbuf();
  const std::string readme_text = text.str();
  // The fence and the first two lines together pick out the hooks snippet, so another JSON block
  // in the README is passed over.
  const std::string opening = "```json\n{\n  \"hooks\": {";
  const std::size_t start = readme_text.find(opening);
  ASSERT_NE(start, std::string::npos) << "the README's hooks snippet";
  const std::size_t body = start + std::string("```json\n").size();
  // The search starts behind the opening fence, and the newline before the closing one stays out
  // of the comparison, as the generated text ends with its brace.
  const std::size_t end = readme_text.find("\n```", body);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(readme_text.substr(body, end - body), hooks_config_text(48291));
}

}  // namespace
}  // namespace zindle
