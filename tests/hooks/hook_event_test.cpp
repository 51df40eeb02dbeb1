/*
 * Pins down which bodies parse_hook_event accepts and what the record then holds, using bodies
 * written in the tests and the JSON fixtures in the test data folder. A refused body gives an
 * empty optional. In an accepted one the known top-level keys fill named fields and the other keys
 * land in extra, a JSON object. An absent session_id, hook_event_name or tool_name reads as an
 * empty string, while prompt, message and title keep absent apart from empty. The fixtures are
 * also parsed with nlohmann's own parser, as a second opinion on each record.
 */
#include "hooks/hook_event.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace zindle {
namespace {

using json = nlohmann::json;

// The enclosing object adds one level: nested_arrays(126) is 127 levels deep, the most that is
// accepted, and nested_arrays(127) is 128. The innermost array is empty.
std::string nested_arrays(int levels_inside_object) {
  return "{\"deep\":" + std::string(levels_inside_object, '[') + std::string(levels_inside_object, ']') + "}";
}

struct RejectedBody {
  const char* why;
  std::string body;
};

TEST(ParseHookEvent, RejectsMalformedBodies) {
  // null is allowed for prompt but not for session_id or tool_name, so the row with prompt twice
  // as null is refused for the repeat. The last row gives its length, 18 characters and the NUL,
  // because a string built from the plain literal would end before the NUL.
  const RejectedBody cases[] = {
      {"empty body", ""},
      {"only white space", " \t\r\n"},
      {"top-level array holding a valid object", R"([{"session_id":"a"}])"},
      {"top-level string", R"("session_id")"},
      {"top-level number", "42"},
      {"top-level literal", "null"},
      {"byte order mark before the object", "\xEF\xBB\xBF{\"session_id\":\"a\"}"},
      {"form feed is not JSON white space", "\f{\"session_id\":\"a\"}"},
      {"unterminated object", R"({"session_id":"a")"},
      {"trailing comma", R"({"session_id":"a",})"},
      {"single quotes", "{'session_id':'a'}"},
      {"comment", R"({"session_id":"a" /* x */})"},
      {"second value after the object", R"({"session_id":"a"}{})"},
      {"trailing garbage", R"({"session_id":"a"} x)"},
      {"session_id null", R"({"session_id":null})"},
      {"session_id number", R"({"session_id":7})"},
      {"tool_name null", R"({"session_id":"a","tool_name":null})"},
      {"hook_event_name object", R"({"session_id":"a","hook_event_name":{}})"},
      {"prompt number", R"({"session_id":"a","prompt":1})"},
      {"message boolean", R"({"session_id":"a","message":false})"},
      {"title array", R"({"session_id":"a","title":["x"]})"},
      {"duplicate session_id, both strings", R"({"session_id":"a","session_id":"a"})"},
      {"duplicate optional key, both null", R"({"prompt":null,"prompt":null})"},
      {"duplicate named key written with an escape", R"({"title":"a","\u0074itle":"b"})"},
      {"invalid UTF-8 in a string", "{\"session_id\":\"a\xFF\"}"},
      {"overlong UTF-8 in a string", "{\"session_id\":\"\xC0\xAF\"}"},
      {"encoded surrogate in a string", "{\"session_id\":\"\xED\xA0\x80\"}"},
      {"lone surrogate escape", R"({"session_id":"\ud800"})"},
      {"raw control character in a string", "{\"session_id\":\"a\x01\"}"},
      {"invalid escape", R"({"session_id":"\q"})"},
      {"number out of double range", R"({"session_id":"a","n":1e400})"},
      {"128 levels of nesting", nested_arrays(127)},
      {"NUL after the object", std::string("{\"session_id\":\"a\"}\0", 19)},
  };
  for (const RejectedBody& c : cases) {
    EXPECT_FALSE(parse_hook_event(c.body).has_value()) << c.why;
  }
}

TEST(ParseHookEvent, AcceptsNestingUpTo127Levels) {
  const auto event = parse_hook_event(nested_arrays(126));
  ASSERT_TRUE(event.has_value());
  const json* inner = &event->extra.at("deep");
  // deep itself is the first array; each step into an element adds one, up to the empty innermost
  // array. That gives 126, and the object around them makes 127.
  int levels = 1;
  while (inner->is_array() && !inner->empty()) {
    inner = &(*inner)[0];
    ++levels;
  }
  EXPECT_EQ(levels, 126);

  // Objects count like arrays.
  std::string objects = "{";
  // One brace before the loop and 126 from it make 127 objects, the innermost one empty.
  for (int i = 1; i < 127; ++i) objects += "\"k\":{";
  objects += std::string(127, '}');
  EXPECT_TRUE(parse_hook_event(objects).has_value());
  // substr(1) drops the first brace and the prefix brings two, so this has 128 levels.
  EXPECT_FALSE(parse_hook_event("{\"k\":{" + objects.substr(1) + "}").has_value());
}

TEST(ParseHookEvent, OnlySessionIdGivesDefaultsElsewhere) {
  const auto event = parse_hook_event(R"({"session_id":"abc"})");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->session_id, "abc");
  EXPECT_EQ(event->hook_event_name, "");
  EXPECT_EQ(event->tool_name, "");
  EXPECT_FALSE(event->prompt.has_value());
  EXPECT_FALSE(event->message.has_value());
  EXPECT_FALSE(event->title.has_value());
  // With no other keys, extra is an empty object and not null.
  EXPECT_TRUE(event->extra.is_object());
  EXPECT_TRUE(event->extra.empty());
}

TEST(ParseHookEvent, FillsNamedFieldsAndKeepsTheRestInExtra) {
  // The expected text lists the keys in another order than the body does, as nlohmann's objects
  // sort them by byte: Session_Id before alpha before zeta. 18446744073709551615 is the largest
  // unsigned 64-bit integer and must come back digit for digit.
  const auto event = parse_hook_event(
      " \r\n\t{\"zeta\":[1,{\"a\":null}],\"hook_event_name\":\"PreToolUse\",\"prompt\":null,"
      "\"title\":\"T\",\"message\":\"\",\"tool_name\":\"Bash\",\"session_id\":\"\","
      "\"Session_Id\":\"other\",\"alpha\":{\"x\":true,\"y\":-2.5,\"z\":18446744073709551615,"
      "\"session_id\":5}}"
      "\n ");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->hook_event_name, "PreToolUse");
  EXPECT_EQ(event->tool_name, "Bash");
  EXPECT_EQ(event->session_id, "");  // empty is valid here; the endpoint refuses it
  EXPECT_FALSE(event->prompt.has_value());
  EXPECT_EQ(event->message, std::optional<std::string>(""));
  EXPECT_EQ(event->title, std::optional<std::string>("T"));
  // Named keys never reach extra; a key that differs only in case is another key, and so
  // is a named key inside a nested object.
  EXPECT_EQ(event->extra.dump(), R"({"Session_Id":"other","alpha":{"session_id":5,"x":true,"y":-2.5,)"
                                 R"("z":18446744073709551615},)"
                                 R"("zeta":[1,{"a":null}]})");
}

// The later value replaces the earlier one whole, even one of another type, and nested objects
// follow the same rule. Repeating a named key is refused instead.
TEST(ParseHookEvent, RepeatedOtherKeysKeepTheLastValue) {
  const auto event = parse_hook_event(R"({"session_id":"s","cwd":{"a":1},"cwd":"/b","n":{"k":1,"k":[2]}})");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->extra.dump(), R"({"cwd":"/b","n":{"k":[2]}})");
}

TEST(ParseHookEvent, DecodesEscapesAndKeepsTextExactly) {
  // The raw string leaves the escapes for the parser to decode. The surrogate pair becomes a
  // single character of four UTF-8 bytes, and the spaces at both ends stay.
  const auto event = parse_hook_event(R"({"session_id":"  a\"b\\c\/\n\t\u00e9\ud83d\ude00 ","prompt":"中文"})");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->session_id, "  a\"b\\c/\n\t\xC3\xA9\xF0\x9F\x98\x80 ");
  EXPECT_EQ(event->prompt, std::optional<std::string>("中文"));
}

TEST(HookEventExtraText, GivesOnlyStringValues) {
  const auto event = parse_hook_event(R"({"session_id":"s","transcript_path":"/t.jsonl","n":5,"z":null})");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->extra_text("transcript_path"), std::optional<std::string>("/t.jsonl"));
  EXPECT_FALSE(event->extra_text("n").has_value());
  EXPECT_FALSE(event->extra_text("z").has_value());
  EXPECT_FALSE(event->extra_text("missing").has_value());
  EXPECT_FALSE(HookEvent{}.extra_text("transcript_path").has_value());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ParseHookEvent, ParsesEveryHookFixture) {
  const std::filesystem::path folder = std::filesystem::path(ZINDLE_TEST_DATA) / "hooks";
  int parsed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string body = read_file(entry.path());
    const auto event = parse_hook_event(body);
    ASSERT_TRUE(event.has_value()) << entry.path();
    // The record holds exactly what the body holds.
    json expected = json::parse(body);
    EXPECT_EQ(event->hook_event_name, expected.value("hook_event_name", ""));
    EXPECT_EQ(event->session_id, expected.value("session_id", ""));
    EXPECT_EQ(event->tool_name, expected.value("tool_name", ""));
    // What is left after taking out the six named keys must equal extra, so a key lost or added by
    // the parser shows up here.
    for (const char* key : {"hook_event_name", "session_id", "tool_name", "prompt", "message", "title"}) {
      expected.erase(key);
    }
    EXPECT_EQ(event->extra, expected) << entry.path();
    EXPECT_FALSE(event->session_id.empty()) << entry.path();
    ++parsed;
  }
  // The exact count fails the test when the folder is empty, where the loop would check nothing,
  // and must be raised with each fixture added.
  EXPECT_EQ(parsed, 15);

  const auto prompt = parse_hook_event(read_file(folder / "user_prompt_submit.json"));
  ASSERT_TRUE(prompt.has_value());
  EXPECT_EQ(prompt->prompt, std::optional<std::string>("  fix the\nlogin page please  "));
  const auto notice = parse_hook_event(read_file(folder / "notification_with_title.json"));
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->title, std::optional<std::string>("Claude Code"));
  EXPECT_EQ(notice->message, std::optional<std::string>("Claude needs your permission to use Bash"));
  const auto from_the_cli = parse_hook_event(read_file(folder / "notification_permission.json"));
  ASSERT_TRUE(from_the_cli.has_value());
  EXPECT_EQ(from_the_cli->title, std::nullopt) << "the CLI sends no title";
}

}  // namespace
}  // namespace zindle
