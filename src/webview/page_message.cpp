/*
 * Turns the raw text of a page message into a PageCall, or into nothing when it must stay
 * unanswered. read_page_message first parses the text as it is, then with lone surrogates
 * replaced, and last looks for just the id behind the token. On parsed messages the token is
 * checked before the id and the command, so a wrong token ends the reading whatever else the
 * message holds.
 */
#include "webview/page_message.hpp"

#include <charconv>

namespace ll::webview {
namespace {

using nlohmann::json;

// The code unit of "\uXXXX" at `at`, if the text holds one there.
std::optional<unsigned> unit_at(std::string_view s, std::size_t at) {
  // The subtraction is unsigned, so `at` must not pass the end. The callers keep to this: they ask
  // at i, or at i + 6 once six characters have matched at i.
  if (s.size() - at < 6 || s.substr(at, 2) != "\\u") return std::nullopt;
  unsigned v = 0;
  const char* first = s.data() + at + 2;
  const auto [end, ec] = std::from_chars(first, first + 4, v, 16);
  if (ec != std::errc() || end != first + 4) return std::nullopt;
  return v;
}

bool is_high(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// When the whole message cannot be parsed, the id is still found where the page script puts
// it: right behind the token, which no one else knows.
std::optional<std::int64_t> id_behind_token(std::string_view message, std::string_view token) {
  const std::string head = "{\"token\":" + json(std::string(token)).dump() + ",\"id\":";
  if (!message.starts_with(head)) return std::nullopt;
  std::int64_t id = 0;
  const char* first = message.data() + head.size();
  const char* last = message.data() + message.size();
  const auto [end, ec] = std::from_chars(first, last, id);
  // A delimiter must follow the digits, so 12.5 is not taken for 12, and a message cut off inside
  // the number gives no id.
  if (ec != std::errc() || end == last || (*end != ',' && *end != '}')) return std::nullopt;
  return id;
}

}  // namespace

std::string replace_lone_surrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_string = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    // A backslash as the very last character has nothing to pair with and is copied as it stands.
    if (c != '\\' || i + 1 >= s.size()) {
      out += c;
      ++i;
      continue;
    }
    const auto unit = unit_at(s, i);
    if (!unit) {  // another escape: copied whole, so that \\u is not taken for \u
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (is_high(*unit)) {
      const auto next = unit_at(s, i + 6);
      if (next && is_low(*next)) {
        out.append(s.substr(i, 12));
        i += 12;
        continue;
      }
    }
    // The replacement has six characters like the escape it replaces, so the output keeps the
    // input's length and the reserved space suffices.
    out.append(is_high(*unit) || is_low(*unit) ? std::string_view("\\ufffd") : s.substr(i, 6));
    i += 6;
  }
  return out;
}

std::optional<PageCall> read_page_message(std::string_view message, std::string_view token) {
  json call = json::parse(message, nullptr, false);
  if (call.is_discarded() && message.find("\\u") != std::string_view::npos) {
    call = json::parse(replace_lone_surrogates(message), nullptr, false);
  }
  if (call.is_discarded()) {
    const auto id = id_behind_token(message, token);
    if (!id) return std::nullopt;
    return PageCall{*id, {}, json::object(), "Invalid call: the message is not valid JSON"};
  }
  if (!call.is_object()) return std::nullopt;
  const auto t = call.find("token");
  if (t == call.end() || !t->is_string() || t->get_ref<const std::string&>() != token)
    return std::nullopt;
  const auto id = call.find("id");
  if (id == call.end() || !id->is_number_integer()) return std::nullopt;

  PageCall out;
  out.id = id->get<std::int64_t>();
  const auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) {
    out.error = "Invalid call: no command name";
    return out;
  }
  out.cmd = cmd->get<std::string>();
  // Without "args" the empty object stays; a value of another type is passed on unchecked.
  if (const auto args = call.find("args"); args != call.end()) out.args = std::move(*args);
  return out;
}

}  // namespace ll::webview
