// Our own XML scanner for the streamed parts. A worksheet is a long run of small, plain
// elements; resolving them with expat costs about twice what inflating them does, while
// a scanner that looks only at what the handler asks for keeps the two passes over a
// sheet near the cost of one expat pass. It checks what the reader relies on (tag
// nesting, attribute syntax, references, UTF-8 of the texts it hands out) and refuses a
// DTD like the expat path.
#include <cstdint>
#include <string>
#include <vector>

#include "cells/text.hpp"
#include "sources/xlsx/xml.hpp"

namespace ll::sources::xlsx {
namespace {

constexpr std::size_t kMaxMarkup = std::size_t{16} << 20;  // one tag, comment or CDATA section

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appends `s` with its references resolved and line ends normalised (in an attribute
// value every blank becomes a space). False for an undefined or malformed reference.
bool append_resolved(std::string& out, std::string_view s, bool attribute) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += attribute ? ' ' : '\n';
    } else if (attribute && (c == '\n' || c == '\t')) {
      out += ' ';
    } else if (c != '&') {
      out += c;
    } else {
      const std::size_t semi = s.find(';', i + 1);
      if (semi == std::string_view::npos || semi - i > 12) return false;
      const std::string_view ref = s.substr(i + 1, semi - i - 1);
      if (ref == "lt")
        out += '<';
      else if (ref == "gt")
        out += '>';
      else if (ref == "amp")
        out += '&';
      else if (ref == "quot")
        out += '"';
      else if (ref == "apos")
        out += '\'';
      else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        std::uint32_t cp = 0;
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        for (const char d : digits) {
          std::uint32_t v;
          if (d >= '0' && d <= '9')
            v = static_cast<std::uint32_t>(d - '0');
          else if (hex && d >= 'a' && d <= 'f')
            v = static_cast<std::uint32_t>(d - 'a' + 10);
          else if (hex && d >= 'A' && d <= 'F')
            v = static_cast<std::uint32_t>(d - 'A' + 10);
          else
            return false;
          cp = cp * (hex ? 16u : 10u) + v;
          if (cp > 0x10FFFF) return false;
        }
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        append_utf8(out, cp);
      } else {
        return false;
      }
      i = semi;
    }
  }
  return true;
}

// Where a text piece cut at the end of the buffer may end: before a reference or a UTF-8
// sequence that the next chunk completes.
std::size_t safe_cut(const char* d, std::size_t from, std::size_t n) {
  std::size_t cut = n;
  for (std::size_t k = n; k > from && n - k < 12; --k) {
    if (d[k - 1] == ';') break;
    if (d[k - 1] == '&') {
      cut = k - 1;
      break;
    }
  }
  std::size_t k = cut;
  while (k > from && cut - k < 4 && (static_cast<unsigned char>(d[k - 1]) & 0xC0) == 0x80) --k;
  if (k > from && cut - k < 4) {
    const auto lead = static_cast<unsigned char>(d[k - 1]);
    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (len > 1 && cut - (k - 1) < len) cut = k - 1;
  }
  return cut;
}

bool encoding_is_utf8(std::string_view decl) {
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return true;
  std::size_t q = decl.find_first_of("\"'", at);
  if (q == std::string_view::npos) return true;
  const std::size_t close = decl.find(decl[q], q + 1);
  if (close == std::string_view::npos) return false;
  const std::string_view name = decl.substr(q + 1, close - q - 1);
  return cells::ascii_iequals(name, "utf-8") || cells::ascii_iequals(name, "utf8");
}

class Scanner {
 public:
  Scanner(std::string_view part, XmlHandler& handler) : part_(part), h_(handler) {}

  std::string buf;
  std::size_t pos = 0;
  bool unsupported = false;
  std::string error;

  // Scans buf[pos, size); keeps an incomplete token for the next chunk. False to stop.
  bool feed(bool last) {
    const char* d = buf.data();
    const std::size_t n = buf.size();
    std::size_t i = pos;
    if (!started_) {
      if (n - i < 4 && !last) return true;
      const auto b = [&](std::size_t k) { return k < n ? static_cast<unsigned char>(d[k]) : 0u; };
      if (b(i) == 0xEF && b(i + 1) == 0xBB && b(i + 2) == 0xBF) {
        i += 3;
      } else if ((b(i) == 0xFE && b(i + 1) == 0xFF) || (b(i) == 0xFF && b(i + 1) == 0xFE) ||
                 b(i) == 0 || (n - i >= 2 && b(i + 1) == 0)) {
        unsupported = true;  // UTF-16 or UTF-32: expat reads those
        return false;
      }
      started_ = true;
    }
    while (i < n) {
      if (d[i] != '<') {
        const std::size_t j = find(d, i, n, '<');
        const bool wanted = h_.collecting && depth_ > 0;  // no character data outside the root
        if (j == n && !last) {
          const std::size_t cut = wanted ? safe_cut(d, i, n) : n;
          if (wanted && !emit_text(d + i, cut - i, i)) return false;
          i = cut;
          break;
        }
        if (wanted && !emit_text(d + i, j - i, i)) return false;
        i = j;
        continue;
      }
      std::size_t next = 0;
      const Step step = markup(d, i, n, last, next);
      if (step == Step::Fail) return false;
      if (step == Step::More) {
        if (n - i > kMaxMarkup) return fault(i, "markup larger than 16 MiB");
        if (last) return fault(i, "unclosed token");
        break;
      }
      i = next;
      if (h_.stopped()) return false;
    }
    pos = i;
    if (last) {
      if (!seen_root_) return fault(i, "no element found");
      if (depth_ != 0) return fault(i, "unclosed token");
    }
    return true;
  }

  // Drops the consumed bytes so the next chunk lands behind the kept tail.
  void compact() {
    base_ += pos;
    buf.erase(0, pos);
    pos = 0;
  }

 private:
  enum class Step { Done, More, Fail };

  bool fault(std::size_t at, std::string_view what) {
    error = "Part " + std::string(part_) + " is not well-formed XML (byte " +
            std::to_string(base_ + at) + ": " + std::string(what) + ")";
    return false;
  }

  bool emit_text(const char* s, std::size_t len, std::size_t at) {
    const std::string_view raw(s, len);
    if (!cells::is_valid_utf8(raw)) return fault(at, "invalid UTF-8");
    bool plain = true;  // find_first_of would run memchr once per byte
    for (const char c : raw) plain = plain && c != '&' && c != '\r';
    if (plain) {
      h_.text(raw);
    } else {
      text_.clear();
      if (!append_resolved(text_, raw, false)) return fault(at, "undefined entity");
      h_.text(text_);
    }
    return !h_.stopped();
  }

  Step markup(const char* d, std::size_t i, std::size_t n, bool last, std::size_t& next) {
    if (n - i < 2) return Step::More;
    const char c = d[i + 1];
    if (c == '/') return end_tag(d, i, n, next);
    if (c == '?') {
      const std::size_t close = std::string_view(d + i, n - i).find("?>");
      if (close == std::string_view::npos) return Step::More;
      if (!seen_root_ && !encoding_is_utf8(std::string_view(d + i, close))) {
        unsupported = true;  // a declared 8-bit encoding: expat reads it
        return Step::Fail;
      }
      next = i + close + 2;
      return Step::Done;
    }
    if (c == '!') {
      const std::string_view rest(d + i, n - i);
      if (rest.size() < 9 && !last) return Step::More;
      if (rest.starts_with("<!--")) {
        const std::size_t close = rest.find("--", 4);
        if (close == std::string_view::npos || close + 2 >= rest.size()) return Step::More;
        if (rest[close + 2] != '>')
          return fault(i + close, "not well-formed (invalid token)"), Step::Fail;
        next = i + close + 3;
        return Step::Done;
      }
      if (rest.starts_with("<![CDATA[")) {
        const std::size_t close = rest.find("]]>", 9);
        if (close == std::string_view::npos) return Step::More;
        const std::string_view body = rest.substr(9, close - 9);
        if (h_.collecting) {
          if (!cells::is_valid_utf8(body)) return fault(i, "invalid UTF-8"), Step::Fail;
          text_.clear();
          for (std::size_t k = 0; k < body.size(); ++k) {  // line ends are normalised here too
            if (body[k] == '\r') {
              if (k + 1 < body.size() && body[k + 1] == '\n') ++k;
              text_ += '\n';
            } else {
              text_ += body[k];
            }
          }
          h_.text(text_);
        }
        next = i + close + 3;
        return Step::Done;
      }
      if (rest.starts_with("<!DOCTYPE") || rest.starts_with("<!ENTITY")) {
        error = dtd_text(part_);
        return Step::Fail;
      }
      fault(i, "not well-formed (invalid token)");
      return Step::Fail;
    }
    return start_tag(d, i, n, next);
  }

  // Tags are a few bytes long: a plain loop beats memchr's set-up cost here.
  static std::size_t find(const char* d, std::size_t from, std::size_t n, char c) {
    while (from < n && d[from] != c) ++from;
    return from;
  }

  // Element names are short: comparing inline saves a memcmp call per end tag.
  static bool same(const std::string& a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < b.size(); ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

  void push_attr(XmlAttr a) {
    if (attr_count_ < attrs_.size())
      attrs_[attr_count_] = a;
    else
      attrs_.push_back(a);
    ++attr_count_;
  }

  Step end_tag(const char* d, std::size_t i, std::size_t n, std::size_t& next) {
    const std::size_t close = find(d, i + 2, n, '>');
    if (close == n) return Step::More;
    std::string_view name(d + i + 2, close - i - 2);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    if (depth_ == 0 || !same(stack_[depth_ - 1], name))
      return fault(i, "mismatched tag"), Step::Fail;
    --depth_;
    h_.end(name);
    next = close + 1;
    return Step::Done;
  }

  // One pass over the tag; an incomplete tag is parsed again once the next chunk is in.
  Step start_tag(const char* d, std::size_t i, std::size_t n, std::size_t& next) {
    const auto invalid = [&](std::size_t at) {
      fault(at, "not well-formed (invalid token)");
      return Step::Fail;
    };
    std::size_t p = i + 1;
    while (p < n && !is_space(d[p]) && d[p] != '/' && d[p] != '>') {
      if (d[p] == '<' || d[p] == '"' || d[p] == '\'' || d[p] == '=') return invalid(p);
      ++p;
    }
    if (p == n) return Step::More;
    const std::string_view name(d + i + 1, p - i - 1);
    if (name.empty()) return invalid(i);
    if (depth_ == 0 && seen_root_) return fault(i, "junk after document element"), Step::Fail;

    attr_count_ = 0;
    scratch_.clear();
    resolved_.clear();
    bool self_closing = false;
    for (;;) {
      while (p < n && is_space(d[p])) ++p;
      if (p == n) return Step::More;
      if (d[p] == '>') break;
      if (d[p] == '/') {
        if (p + 1 == n) return Step::More;
        if (d[p + 1] != '>') return invalid(p);
        self_closing = true;
        ++p;
        break;
      }
      const std::size_t name_at = p;
      while (p < n && d[p] != '=' && !is_space(d[p]) && d[p] != '>' && d[p] != '/' && d[p] != '<')
        ++p;
      const std::string_view attr(d + name_at, p - name_at);
      while (p < n && is_space(d[p])) ++p;
      if (p == n) return Step::More;
      if (attr.empty() || d[p] != '=') return invalid(p);
      ++p;
      while (p < n && is_space(d[p])) ++p;
      if (p == n) return Step::More;
      if (d[p] != '"' && d[p] != '\'') return invalid(p);
      const char quote = d[p];
      const std::size_t value_at = p + 1;
      bool plain = true;
      std::size_t q = value_at;
      for (; q < n && d[q] != quote; ++q) {
        const char c = d[q];
        if (c == '<') return invalid(q);
        if (c == '&' || c == '\r' || c == '\n' || c == '\t') plain = false;
      }
      if (q == n) return Step::More;
      const std::string_view raw(d + value_at, q - value_at);
      p = q + 1;
      if (plain) {
        push_attr(XmlAttr{attr, raw});
      } else {
        const std::size_t from = scratch_.size();
        if (!append_resolved(scratch_, raw, true))
          return fault(value_at, "undefined entity"), Step::Fail;
        resolved_.push_back({attr_count_, from, scratch_.size() - from});
        push_attr(XmlAttr{attr, {}});
      }
    }
    for (const Resolved& r : resolved_)
      attrs_[r.index].value = std::string_view(scratch_).substr(r.from, r.size);
    seen_root_ = true;
    h_.start(name, std::span<const XmlAttr>(attrs_.data(), attr_count_));
    if (self_closing) {
      if (!h_.stopped()) h_.end(name);
    } else {
      if (stack_.size() <= depth_)
        stack_.emplace_back(name);
      else
        stack_[depth_].assign(name);
      ++depth_;
    }
    next = p + 1;
    return Step::Done;
  }

  struct Resolved {
    std::size_t index, from, size;
  };

  std::string_view part_;
  XmlHandler& h_;
  bool started_ = false, seen_root_ = false;
  std::uint64_t base_ = 0;  // offset in the part of buf[0]
  std::vector<std::string> stack_;
  std::size_t depth_ = 0;
  std::vector<XmlAttr> attrs_;  // the first attr_count_ belong to the current tag
  std::size_t attr_count_ = 0;
  std::vector<Resolved> resolved_;
  std::string scratch_, text_;
};

}  // namespace

Status stream_part_scanner(const ZipPackage& zip, std::string_view name, XmlHandler& handler,
                           bool& unsupported) {
  Scanner scanner(name, handler);
  std::size_t held = 0;
  const Status streamed = zip.stream(
      name,
      [&](std::size_t n) {
        scanner.compact();
        held = scanner.buf.size();
        scanner.buf.resize(held + n);
        return scanner.buf.data() + held;
      },
      [&](std::size_t filled, bool last) {
        scanner.buf.resize(held + filled);
        return scanner.feed(last);
      });
  unsupported = scanner.unsupported;
  if (unsupported) return {};
  if (!scanner.error.empty()) return fail(std::move(scanner.error));
  if (!handler.error.empty()) return fail(std::move(handler.error));
  return streamed;
}

}  // namespace ll::sources::xlsx
