// The hook body parser against the first one, built on nlohmann's own parser: the same
// verdict and the same record, value types included, for tricky bodies, every fixture,
// random bodies from a grammar and random corruptions of them.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "hooks/hook_event.h"
#include "support/hook_event_reference.h"

namespace zindle {
namespace {

using json = nlohmann::json;

// The body with every byte outside printable ASCII written as \xNN, for failure messages.
std::string printable(const std::string& body) {
  std::string text;
  // unsigned char matters: with a signed char, bytes from 0x80 up would be negative and index
  // outside HEX. 0xE4 gives E4 from its high half 14 and low half 4.
  for (unsigned char c : body) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      static constexpr char HEX[] = "0123456789ABCDEF";
      text += "\\x";
      text += HEX[c >> 4];
      text += HEX[c & 15];
    }
  }
  return text;
}

// Counts agreements so a test can check its random bodies were not all refused.
struct Comparison {
  int accepted = 0;
  int rejected = 0;

  bool check(const std::string& body) {
    // An exactly sized copy: a sanitizer build then catches any read past the body's end.
    const auto exact = std::make_unique<char[]>(body.size());
    std::copy(body.begin(), body.end(), exact.get());
    const auto fast = parse_hook_event(std::string_view(exact.get(), body.size()));
    const auto reference = parse_hook_event_reference(body);
    if (!same_hook_event(fast, reference)) {
      ADD_FAILURE() << "fast " << (fast ? "accepts" : "rejects") << ", reference "
                    << (reference ? "accepts" : "rejects") << ": " << printable(body);
      return false;
    }
    // Both parsers gave the same verdict by now, so the fast one's picks the counter for both.
    ++(fast ? accepted : rejected);
    return true;
  }
};

// Binary mode keeps line endings as they are in the file. A file that can't be opened reads as an
// empty string, not as an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// directory_iterator gives entries in no fixed order, so the order of the bodies can differ
// between machines, and with it the bodies that RandomCorruptions picks by index.
std::vector<std::string> fixtures() {
  std::vector<std::string> bodies;
  const auto folder = std::filesystem::path(ZINDLE_TEST_DATA) / "hooks";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    bodies.push_back(read_file(entry.path()));
  }
  return bodies;
}

// The outer object is a level too, so the body is levels + 1 deep. nested(1, '{', '}') gives
// {"session_id":"s","deep":{"k":0}}; open and close must be a matching pair for the body to be
// valid.
std::string nested(int levels, char open, char close) {
  std::string inner;
  for (int i = 0; i < levels; ++i) inner += open == '{' ? "{\"k\":" : "[";
  inner += "0";
  for (int i = 0; i < levels; ++i) inner += close;
  return "{\"session_id\":\"s\",\"deep\":" + inner + "}";
}

TEST(HookParserAgainstReference, TrickyBodies) {
  const std::string bodies[] = {
      "{}",
      " \t\r\n{ \t\r\n\"session_id\" \t\r\n: \t\r\n\"s\" \t\r\n} \t\r\n",
      R"({"session_id":"s","n":[0,-0,1,-1,9223372036854775807,-9223372036854775808,)"
      R"(9223372036854775808,-9223372036854775809,18446744073709551615,18446744073709551616]})",
      R"({"n":[0.0,-0.0,1.5,-1.5e-3,1E+2,1e-2,2.5E10,0e0,-0E-0,1e308,1.7976931348623157e308]})",
      R"({"n":[1e-400,-1e-400,4.9e-324,2.4e-324,2.5e-324,1e-320,123456789012345678901234567890]})",
      R"({"n":1.7976931348623159e308})",
      R"({"n":1e309})",
      R"({"n":-1e400})",
      R"({"n":[01]})",
      R"({"n":[1.]})",
      R"({"n":[.5]})",
      R"({"n":[1e]})",
      R"({"n":[+1]})",
      R"({"n":[-]})",
      R"({"n":[1e+]})",
      R"({"n":[0x1]})",
      R"({"n":[1.5.2]})",
      R"({"n":-01})",
      R"({"n":[NaN]})",
      R"({"n":[Infinity]})",
      R"({"n":[1 2]})",
      R"({"b":[true,false,null]})",
      R"({"b":tru})",
      R"({"b":nul})",
      R"({"b":truex})",
      R"({"b":True})",
      R"({"b":[null,]})",
      R"({"b":[,null]})",
      R"({"b":{"a":1,}})",
      R"({"s":"\u0000\u001f\u007f\u0080\u07ff\u0800\uffff\ud800\udc00\udbff\udfff"})",
      R"({"s":"\uD83D\uDE00\uABCD\uabcd"})",
      R"({"s":"\ud800"})",
      R"({"s":"\udc00"})",
      R"({"s":"\ud800\u0041"})",
      R"({"s":"\ud800\n"})",
      R"({"s":"\ud800\ud800"})",
      R"({"s":"\u12"})",
      R"({"s":"\u12G4"})",
      R"({"s":"\x41"})",
      R"({"s":"\'"})",
      R"({"s":"\)",
      R"({"s":"\u)",
      "{\"s\":\"\x7F\"}",
      "{\"s\":\"\t\"}",
      "{\"s\":\"\n\"}",
      std::string("{\"s\":\"\0\"}", 8),
      "{\"s\":\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"}",
      "{\"s\":\"\xC1\xBF\"}",
      "{\"s\":\"\xE0\x9F\xBF\"}",
      "{\"s\":\"\xED\xA0\x80\"}",
      "{\"s\":\"\xF4\x90\x80\x80\"}",
      "{\"s\":\"\xF5\x80\x80\x80\"}",
      "{\"s\":\"\x80\"}",
      "{\"s\":\"\xE4\xBD\"}",
      "{\"s\":\"\xE4\xBD\xA0",
      "{\"\xE4\xBD\xA0\":1}",
      "{\"s\":1}\xE4\xBD\xA0",
      "\xEF\xBB\xBF{}",
      "{}\xEF\xBB\xBF",
      "{\f}",
      "{}\v",
      std::string("{}\0", 3),
      R"({"session_id":"a","session_id":"b"})",
      R"({"session_id":"a","\u0073ession_id":"b"})",
      R"({"tool_name":"a","Tool_Name":"b","tool_name ":"c"})",
      R"({"title":null,"title":"x"})",
      R"({"message":"m","message":null})",
      R"({"prompt":null,"message":null,"title":null})",
      R"({"hook_event_name":null})",
      R"({"tool_name":1})",
      R"({"session_id":[]})",
      R"({"prompt":{}})",
      R"({"title":true})",
      R"({"session_id":"s","prompt":nul})",
      R"({"x":{"session_id":null,"title":5},"y":[{"prompt":[]}]})",
      R"({"x":1,"x":{"a":1},"x":[2],"x":"last"})",
      R"({"x":{"k":1,"k":{"z":2},"k":[3]}})",
      R"({"":"empty key","":"again"})",
      R"({"a" 1})",
      R"({"a":})",
      R"({:1})",
      R"({1:1})",
      R"({"a":1 "b":2})",
      R"({"a":1,,"b":2})",
      R"({"a":[1,2})",
      R"({"a":{"b":1]})",
      "{",
      "}",
      "",
      " ",
      "[]",
      "\"x\"",
      "1",
      "null",
      R"({"a":1}{"b":2})",
      R"({"a":1} 1)",
      R"({"a":1},)",
      R"({"a":/*c*/1})",
      "{'a':1}",
      nested(125, '[', ']'),
      nested(126, '[', ']'),
      nested(127, '[', ']'),
      nested(125, '{', '}'),
      nested(126, '{', '}'),
      nested(127, '{', '}'),
  };
  // EXPECT goes on after a disagreement, so one run lists every body the parsers differ on.
  Comparison comparison;
  for (const std::string& body : bodies) EXPECT_TRUE(comparison.check(body));
  for (const std::string& body : fixtures()) EXPECT_TRUE(comparison.check(body));
}

// Random bodies that are mostly valid, so that records get compared and not only verdicts:
// named and other keys (repeated too), every kind of value, escapes, UTF-8 and numbers at
// the edges of their types, nesting near the limit.
class BodyGenerator {
 public:
  explicit BodyGenerator(std::uint32_t seed) : random_(seed) {}

  // One append per draw, so that every compiler draws in the same order.
  std::string body() {
    std::string text = white_space();
    text += "{";
    const int members = below(8);
    for (int i = 0; i < members; ++i) {
      if (i > 0) text += ",";
      text += white_space();
      text += key();
      text += white_space();
      text += ":";
      text += white_space();
      // 2 is the level an array or object would take here, as the body's own object is level 1.
      text += value(2);
      text += white_space();
    }
    text += "}";
    text += white_space();
    return text;
  }

  // The output of mt19937 is fixed by the standard, but that of a standard distribution isn't, so
  // the plain remainder keeps a seed's bodies the same with every library. The bound must not be
  // 0.
  std::uint32_t below(std::uint32_t bound) { return random_() % bound; }

 private:
  std::string pick(const std::vector<std::string>& choices) {
    return choices[below(static_cast<std::uint32_t>(choices.size()))];
  }

  // White space comes out in 4 of 15 calls on average: one call in three picks, and one of the
  // five picks is empty.
  std::string white_space() { return below(3) == 0 ? pick({" ", "\n  ", "\t", "\r\n", ""}) : ""; }

  std::string key() {
    // Half the keys come from a short list, so repeats are common. A repeated named key gets the
    // body refused, and the escaped form of title counts as a repeat of the plain one; a repeated
    // cwd is accepted, the last value winning.
    if (below(2) == 0) {
      return pick({R"("session_id")", R"("hook_event_name")", R"("tool_name")", R"("prompt")", R"("message")",
                   R"("title")", R"("\u0074itle")", R"("Session_Id")", R"("transcript_path")", R"("cwd")", R"("cwd")",
                   R"("")"});
    }
    return string_value();
  }

  // Each piece is whole in itself: a surrogate pair or a multi-byte UTF-8 character is never split
  // between pieces, so any run of them is a valid string.
  std::string string_value() {
    std::string text = "\"";
    const int pieces = below(6);
    for (int i = 0; i < pieces; ++i) {
      text += pick({"a",
                    "Zz 09",
                    "~\x7F",
                    "\\\"",
                    "\\\\",
                    "\\/",
                    "\\b",
                    "\\f",
                    "\\n",
                    "\\r",
                    "\\t",
                    "\\u0000",
                    "\\u00e9",
                    "\\u4e2d",
                    "\\uFFFF",
                    "\\ud83d\\ude00",
                    "\\uDBFF\\uDFFF",
                    "\xC3\xA9",
                    "\xE4\xB8\xAD\xE6\x96\x87",
                    "\xF0\x9F\x98\x80",
                    "\xEF\xBF\xBF",
                    "\xF4\x8F\xBF\xBF",
                    "session_id"});
    }
    return text + "\"";
  }

  std::string number() {
    // Half the numbers come from a list of edges, among them the limits of signed and unsigned
    // 64-bit integers, one step past them, and doubles near the top and bottom of their range.
    if (below(2) == 0) {
      return pick({"0",
                   "-0",
                   "0.0",
                   "-0.0",
                   "1",
                   "-1",
                   "9223372036854775807",
                   "-9223372036854775808",
                   "9223372036854775808",
                   "-9223372036854775809",
                   "18446744073709551615",
                   "18446744073709551616",
                   "1e308",
                   "1e-308",
                   "4.9e-324",
                   "2e-324",
                   "1e-400",
                   "0.1",
                   "1E2",
                   "1e+2",
                   "1.25E-2",
                   "123456789.123456789e-5",
                   "-2.5e+3"});
    }
    std::string text = below(2) == 0 ? "-" : "";
    text += std::to_string(below(100000));
    if (below(2) == 0) {
      text += ".";
      text += std::to_string(below(1000));
    }
    if (below(3) == 0) {
      text += pick({"e", "E", "e+", "e-", "E-"});
      // Exponents run to 399, so some numbers, such as 5e350, overflow a double and get the whole
      // body refused.
      text += std::to_string(below(400));
    }
    return text;
  }

  // level is the nesting level that an array or object would take at this spot. Past 120 just the
  // kinds 0 to 3 are drawn, which hold no further values, so the recursion ends. It tends to end
  // far sooner: 4 of 9 kinds recurse, with 1.5 values on average, which makes 2/3 of a value for
  // each one.
  std::string value(int level) {
    const std::uint32_t kind = below(level > 120 ? 4 : 9);
    switch (kind) {
      case 0:
      case 1: return string_value();
      case 2: return number();
      case 3: return pick({"true", "false", "null"});
      case 4:
      case 5: {
        std::string text = "[";
        const int items = below(4);
        for (int i = 0; i < items; ++i) {
          if (i > 0) text += ",";
          text += white_space();
          text += value(level + 1);
        }
        text += white_space();
        return text + "]";
      }
      case 6:
      case 7: {
        std::string text = "{";
        const int members = below(4);
        for (int i = 0; i < members; ++i) {
          if (i > 0) text += ",";
          // Nested keys come from the same list, but here a named key is an ordinary one: it may
          // repeat and hold a value of any kind.
          text += key();
          text += ":";
          text += value(level + 1);
        }
        return text + "}";
      }
      default: {
        // A run of nesting that can cross the limit.
        const std::size_t levels = below(130);
        return std::string(levels, '[') + "1" + std::string(levels, ']');
      }
    }
  }

  // One stream feeds each draw, so adding or removing a draw anywhere changes the bodies after it.
  std::mt19937 random_;
};

TEST(HookParserAgainstReference, RandomBodiesFromAGrammar) {
  BodyGenerator generator(20240611);
  Comparison comparison;
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(comparison.check(generator.body()));
  // The grammar makes both kinds often, so both paths were compared.
  EXPECT_GT(comparison.accepted, 2000);
  EXPECT_GT(comparison.rejected, 2000);
}

// Bytes that matter to the grammar, for the corruptions.
constexpr char INTERESTING[] = "{}[]\":,\\/ \t\n\r-+.eE0129tfnulrsuU\x7F\x80\xBF\xC3\xE4\xED\xF0\xF4\xFF";

std::string corrupt(std::string body, BodyGenerator& random) {
  // One to three changes, each made to the result of the one before.
  const int changes = 1 + random.below(3);
  for (int i = 0; i < changes; ++i) {
    // Lies inside the body, or is 0 when it is empty, so that insert, substr and resize below get
    // a valid position.
    const std::size_t at = body.empty() ? 0 : random.below(static_cast<std::uint32_t>(body.size()));
    // One byte in eight can have any value, NUL included; the others come from INTERESTING, whose
    // closing NUL the - 1 leaves out.
    const char byte =
        random.below(8) == 0 ? static_cast<char>(random.below(256)) : INTERESTING[random.below(sizeof INTERESTING - 1)];
    switch (random.below(5)) {
      case 0:
        if (!body.empty()) body[at] = byte;
        break;
      case 1: body.insert(at, 1, byte); break;
      case 2:
        if (!body.empty()) body.erase(at, 1 + random.below(3));
        break;
      // Repeats up to 11 bytes in place: in "abc", two bytes at 1 give "abcbc". This can double a
      // bracket, a digit or a whole short member.
      case 3: body.insert(at, body.substr(at, random.below(12))); break;
      // Cuts the body short at a random point, which can leave it empty; the changes that follow
      // must cope with that.
      default: body.resize(at); break;
    }
  }
  return body;
}

TEST(HookParserAgainstReference, RandomCorruptions) {
  BodyGenerator random(7);
  std::vector<std::string> seeds = fixtures();
  for (int i = 0; i < 200; ++i) seeds.push_back(random.body());
  Comparison comparison;
  for (int i = 0; i < 30000; ++i) {
    const std::string& seed = seeds[random.below(static_cast<std::uint32_t>(seeds.size()))];
    ASSERT_TRUE(comparison.check(corrupt(seed, random)));
  }
  // Acceptances need a floor because a body that both parsers refuse compares verdicts alone,
  // while an accepted one compares the records too.
  EXPECT_GT(comparison.accepted, 1000);
}

}  // namespace
}  // namespace zindle
