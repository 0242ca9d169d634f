#include "json.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace skvtest {

namespace {

const JsonValue kNull;
constexpr int kMaxDepth = 256;

struct Parser {
  const char *p;
  const char *begin;
  const char *end;
  std::string error;

  bool fail(const char *what) {
    if (error.empty()) error = std::string(what) + " at offset " + std::to_string(p - begin);
    return false;
  }

  void skipSpace() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  }

  bool literal(const char *word) {
    size_t n = strlen(word);
    if (static_cast<size_t>(end - p) < n || memcmp(p, word, n) != 0) return fail("bad literal");
    p += n;
    return true;
  }

  static void putUtf8(std::string &s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | cp >> 6);
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | cp >> 12);
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | cp >> 18);
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool hex4(uint32_t &out) {
    if (end - p < 4) return fail("short \\u escape");
    out = 0;
    for (int i = 0; i < 4; i++) {
      char ch = *p++;
      out <<= 4;
      if (ch >= '0' && ch <= '9') out |= static_cast<uint32_t>(ch - '0');
      else if (ch >= 'a' && ch <= 'f') out |= static_cast<uint32_t>(ch - 'a' + 10);
      else if (ch >= 'A' && ch <= 'F') out |= static_cast<uint32_t>(ch - 'A' + 10);
      else return fail("bad \\u escape");
    }
    return true;
  }

  bool string(std::string &s) {
    p++;  // opening quote
    for (;;) {
      const char *run = p;
      while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) p++;
      s.append(run, p);
      if (p >= end) return fail("unterminated string");
      char ch = *p++;
      if (ch == '"') return true;
      if (ch != '\\') return fail("control character in string");
      if (p >= end) return fail("unterminated escape");
      switch (*p++) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t lo;
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return fail("lone surrogate");
            p += 2;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo >= 0xE000) return fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return fail("lone surrogate");
          }
          putUtf8(s, cp);
          break;
        }
        default: return fail("bad escape");
      }
    }
  }

  bool number(JsonValue &v) {
    const char *start = p;
    if (p < end && *p == '-') p++;
    if (p >= end || *p < '0' || *p > '9') return fail("bad number");
    if (*p == '0') p++;
    else
      while (p < end && *p >= '0' && *p <= '9') p++;
    bool integral = true;
    if (p < end && *p == '.') {
      integral = false;
      p++;
      if (p >= end || *p < '0' || *p > '9') return fail("bad number");
      while (p < end && *p >= '0' && *p <= '9') p++;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      integral = false;
      p++;
      if (p < end && (*p == '+' || *p == '-')) p++;
      if (p >= end || *p < '0' || *p > '9') return fail("bad number");
      while (p < end && *p >= '0' && *p <= '9') p++;
    }
    v.kind = JsonValue::Number;
    if (integral && p - start <= 15) {
      // The common case in test data: short integers, parsed without strtod.
      int64_t n = 0;
      const char *q = start + (*start == '-');
      for (; q < p; q++) n = n * 10 + (*q - '0');
      v.number = static_cast<double>(*start == '-' ? -n : n);
    } else {
      std::string tmp(start, p);  // strtod needs a terminated copy
      v.number = strtod(tmp.c_str(), nullptr);
    }
    return true;
  }

  bool value(JsonValue &v, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    skipSpace();
    if (p >= end) return fail("unexpected end");
    switch (*p) {
      case '{': {
        v.kind = JsonValue::Object;
        p++;
        skipSpace();
        if (p < end && *p == '}') {
          p++;
          return true;
        }
        for (;;) {
          skipSpace();
          if (p >= end || *p != '"') return fail("expected member name");
          v.members.emplace_back();
          if (!string(v.members.back().first)) return false;
          skipSpace();
          if (p >= end || *p != ':') return fail("expected ':'");
          p++;
          if (!value(v.members.back().second, depth + 1)) return false;
          skipSpace();
          if (p < end && *p == ',') {
            p++;
            continue;
          }
          if (p < end && *p == '}') {
            p++;
            return true;
          }
          return fail("expected ',' or '}'");
        }
      }
      case '[': {
        v.kind = JsonValue::Array;
        p++;
        skipSpace();
        if (p < end && *p == ']') {
          p++;
          return true;
        }
        for (;;) {
          v.items.emplace_back();
          if (!value(v.items.back(), depth + 1)) return false;
          skipSpace();
          if (p < end && *p == ',') {
            p++;
            continue;
          }
          if (p < end && *p == ']') {
            p++;
            return true;
          }
          return fail("expected ',' or ']'");
        }
      }
      case '"': v.kind = JsonValue::String; return string(v.text);
      case 't': v.kind = JsonValue::Bool; v.boolean = true; return literal("true");
      case 'f': v.kind = JsonValue::Bool; v.boolean = false; return literal("false");
      case 'n': v.kind = JsonValue::Null; return literal("null");
      default: return number(v);
    }
  }
};

}  // namespace

const JsonValue &JsonValue::operator[](size_t i) const { return kind == Array && i < items.size() ? items[i] : kNull; }

const JsonValue *JsonValue::find(const char *key) const {
  if (kind != Object) return nullptr;
  for (const auto &m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

const JsonValue &JsonValue::operator[](const char *key) const {
  const JsonValue *v = find(key);
  return v ? *v : kNull;
}

bool JsonParse(const char *data, size_t len, JsonValue &out, std::string &error) {
  Parser ps{data, data, data + len, {}};
  out = JsonValue();
  if (!ps.value(out, 0)) {
    error = ps.error;
    return false;
  }
  ps.skipSpace();
  if (ps.p != ps.end) {
    ps.fail("trailing characters");
    error = ps.error;
    return false;
  }
  return true;
}

bool JsonParseFile(const std::string &path, JsonValue &out, std::string &error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return JsonParse(bytes.data(), bytes.size(), out, error);
}

}  // namespace skvtest
