/*
 * Splits manifest lines into headers and key/value pairs, and converts between value text and
 * strings, booleans, integers and requirement lists. split_line cuts the comment and trims before
 * it classifies a line, but leaves the value raw, quotes included; the parse functions then decode
 * it and return false when it does not fit. On the writing side quote_toml escapes with the same
 * set of sequences that unquote decodes, so its result reads back as the same text.
 */
#include "util/mod_text.h"

#include "util/text_util.h"

namespace ModText {

static bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trim(const std::string &text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) b++;
  while (e > b && is_space(text[e - 1])) e--;
  return text.substr(b, e - b);
}

// Quotes are tracked so that a # inside a string stays: a = "x#y" # note is cut at the second #.
// Inside a string a backslash also skips the next character, so \" does not end it.
std::string strip_comment(const std::string &line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (c == '"') in_string = !in_string;
    else if (in_string && c == '\\') i++;
    else if (!in_string && c == '#') return line.substr(0, i);
  }
  return line;
}

LineKind split_line(const std::string &raw, std::string &first, std::string &second) {
  const std::string line = trim(strip_comment(raw));
  if (line.empty()) return LineKind::empty;
  // The size test must come first: on a one-character line size() - 2 would wrap round and compare
  // would throw. The shortest header, [[]], gives an empty name.
  if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
    first = trim(line.substr(2, line.size() - 4));
    return LineKind::header;
  }
  // The first = splits the line, so a quoted value may hold further ones.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return LineKind::other;
  first = trim(line.substr(0, eq));
  second = trim(line.substr(eq + 1));
  return LineKind::pair;
}

// Sets out once the whole text has decoded, so a failed parse leaves the caller's value untouched.
static bool unquote(const std::string &raw, std::string &out, bool bare_quote_ok) {
  const std::string text = trim(raw);
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  std::string s;
  const size_t end = text.size() - 1;  // the closing quote
  for (size_t i = 1; i < end; i++) {
    char c = text[i];
    if (c == '"' && !bare_quote_ok) return false;
    if (c != '\\') {
      s += c;
      continue;
    }
    if (++i >= end) return false;  // a backslash would escape the closing quote
    switch (text[i]) {
      case '"': s += '"'; break;
      case '\\': s += '\\'; break;
      case 'n': s += '\n'; break;
      case 'r': s += '\r'; break;
      case 't': s += '\t'; break;
      default: return false;
    }
  }
  out = std::move(s);
  return true;
}

// A bare quote inside is kept: "a"b" reads as a"b here, while parse_string_all_escaped refuses it.
bool parse_string(const std::string &text, std::string &out) { return unquote(text, out, true); }

bool parse_string_all_escaped(const std::string &text, std::string &out) { return unquote(text, out, false); }

bool parse_bool(const std::string &raw, bool &out) {
  const std::string text = trim(raw);
  if (text == "true") out = true;
  else if (text == "false") out = false;
  else return false;
  return true;
}

bool parse_int(const std::string &raw, int64_t &out) {
  const std::string text = trim(raw);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Refuses empty text and a lone sign.
  if (i >= text.size()) return false;
  // Accumulate as a negative number so INT64_MIN fits.
  int64_t v = 0;
  for (; i < text.size(); i++) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const int d = c - '0';
    // Tests that v * 10 - d stays in range before computing it. At v = -922337203685477580 a digit
    // 8 gives exactly INT64_MIN and passes; a 9 moves the limit to -922337203685477579 and is
    // refused.
    if (v < (INT64_MIN + d) / 10) return false;
    v = v * 10 - d;
  }
  if (!negative) {
    // 9223372036854775808 without a minus gets this far, but has no positive int64_t to become.
    if (v == INT64_MIN) return false;
    v = -v;
  }
  out = v;
  return true;
}

static std::string trim_blanks(const std::string &text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) b++;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) e--;
  return text.substr(b, e - b);
}

// Each piece must be two non-empty parts round a single slash: "a/b, c/d" gives two entries, while
// "a/", "a/b/c" and the empty piece after a trailing comma make the result false. The old list is
// gone even then, and the well-formed pieces are still added.
bool parse_requirements(const std::string &text, std::vector<std::string> &list) {
  list.clear();
  bool ok = true;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(',', start);
    const std::string piece =
        trim_blanks(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    const size_t slash = piece.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= piece.size() ||
        piece.find('/', slash + 1) != std::string::npos)
      ok = false;
    else
      list.push_back(piece);
    if (at == std::string::npos) return ok;
    start = at + 1;
  }
}

void append_escaped(std::string &out, const std::string &text) {
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
}

std::string quote_toml(const std::string &text) {
  std::string out = "\"";
  append_escaped(out, text);
  out += '"';
  return out;
}

// Upper-case digits are refused, so a digest has one accepted spelling.
bool valid_sha256(const std::string &text) {
  if (text.size() != 64) return false;
  for (unsigned char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string hex_lower(const uint8_t *bytes, size_t count) {
  std::string s(count * 2, '0');
  // HexBytes ends with a terminator, which lands on the string's own.
  HexBytes(bytes, count, s.data(), false);
  return s;
}

}  // namespace ModText
