// Call messages as the page script sends them (JSON.stringify of {token, id, cmd, args}).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview/page_message.hpp"

namespace ll::webview {
namespace {

using nlohmann::json;

constexpr const char* kToken = "0123abcd";

// The fragment is pasted in unchecked, so a case can pass broken JSON and still carry the right
// token ahead of the damage.
std::string message(const std::string& rest) {
  return std::string("{\"token\":\"") + kToken + "\"," + rest + "}";
}

// A message with the right token and an integer id must give a result, even if it cannot be run,
// so that the page's call gets its answer. Without either of them there is no result at all.
TEST(PageMessage, EveryCallWithAnIdIsAnsweredOnce) {
  // The expected args are compared just for cases with an empty error; in the others they are
  // fillers.
  struct Case {
    const char* name;
    std::string message;
    std::optional<std::int64_t> id;  // nothing: not answered
    std::string error;               // empty: the call is made
    json args;
  };
  const Case cases[] = {
      {"plain call",
       message(R"("id":3,"cmd":"x","args":{"path":"a.csv"})"),
       3,
       "",
       {{"path", "a.csv"}}},
      {"no args", message(R"("id":4,"cmd":"x")"), 4, "", json::object()},
      {"lone high surrogate",
       message(R"("id":5,"cmd":"x","args":{"path":"a\ud83d.csv"})"),
       5,
       "",
       {{"path", "a\xEF\xBF\xBD.csv"}}},
      {"lone low surrogate, upper-case hex",
       message(R"("id":6,"cmd":"x","args":{"p":"\uDE00"})"),
       6,
       "",
       {{"p", "\xEF\xBF\xBD"}}},
      {"high then high then pair",
       message(R"("id":7,"cmd":"x","args":{"p":"\ud83d\ud83d\ude00"})"),
       7,
       "",
       {{"p", "\xEF\xBF\xBD\xF0\x9F\x98\x80"}}},
      {"surrogate at the end of a text",
       message(R"("id":8,"cmd":"x","args":{"p":["\ud800"]})"),
       8,
       "",
       {{"p", {"\xEF\xBF\xBD"}}}},
      {"escaped backslash before u",
       message(R"("id":9,"cmd":"x","args":{"p":"\\ud83d","q":"\ud83d"})"),
       9,
       "",
       {{"p", "\\ud83d"}, {"q", "\xEF\xBF\xBD"}}},
      {"surrogate in a key",
       message(R"("id":10,"cmd":"x","args":{"\udc00":1})"),
       10,
       "",
       {{"\xEF\xBF\xBD", 1}}},
      {"not JSON", message(R"("id":11,"cmd":"x","args":{"p":)"), 11,
       "Invalid call: the message is not valid JSON", json::object()},
      {"broken UTF-8", message("\"id\":12,\"cmd\":\"x\",\"args\":{\"p\":\"\xFF\"}"), 12,
       "Invalid call: the message is not valid JSON", json::object()},
      {"no command name", message(R"("id":13,"args":{})"), 13, "Invalid call: no command name",
       json::object()},
      {"command not a text", message(R"("id":14,"cmd":7)"), 14, "Invalid call: no command name",
       json::object()},
      {"wrong token", R"({"token":"other","id":1,"cmd":"x"})", std::nullopt, "", {}},
      {"wrong token, not JSON", R"({"token":"other","id":1,"cmd":)", std::nullopt, "", {}},
      {"no token", R"({"id":1,"cmd":"x"})", std::nullopt, "", {}},
      {"no id", message(R"("cmd":"x")"), std::nullopt, "", {}},
      {"id not an integer", message(R"("id":"1","cmd":"x")"), std::nullopt, "", {}},
      {"not an object", "[1,2]", std::nullopt, "", {}},
      {"empty", "", std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    const auto got = read_page_message(c.message, kToken);
    // Stops the test on a mismatch, so below this point both the result and the expected id hold a
    // value and can be dereferenced.
    ASSERT_EQ(got.has_value(), c.id.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->id, *c.id) << c.name;
    EXPECT_EQ(got->error, c.error) << c.name;
    // A refused call is judged by its id and error alone; cmd and args matter just when the call
    // is to be made.
    if (c.error.empty()) {
      EXPECT_EQ(got->cmd, "x") << c.name;
      EXPECT_EQ(got->args, c.args) << c.name;
    }
  }
}

}  // namespace
}  // namespace ll::webview
