/*
 * Parses JSON text into one flat node array and one string pool, and reads them back through
 * JsonRef. JsonDoc::Parse drives a JsonParser down the text; strings are decoded straight into the
 * pool, and nodes refer to text and children by offset and count. Node 0 is the root and the
 * children of a container lie side by side, so JsonRef can index them directly. The first error
 * ends the parse and empties the document. A JsonRef points into its document, so parsing again
 * makes earlier refs and text views stale.
 */
#include "json.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace skvtest {

namespace {
// Bounds the recursion of value(), so deep nesting gives an error instead of exhausting the stack.
// The root has depth 0: a value at depth 256 still parses, one at 257 fails.
constexpr int kMaxDepth = 256;
}

// Recursive descent.  Children are gathered on a scratch stack while their
// container is open, then moved as one block to the end of the node array.
struct JsonParser {
  const char *p, *begin, *end;
  JsonDoc &doc;
  // Shared by all open containers. Each notes the size at its start as its mark, and an inner
  // container removes its own nodes before the outer one pushes again, so whatever lies above the
  // mark belongs to the innermost.
  std::vector<JsonNode> scratch;
  std::string error;

  bool fail(const char *what) {
    // Keeps the first message only. It returns false so that callers can fail and return in one
    // statement.
    if (error.empty()) error = std::string(what) + " at offset " + std::to_string(p - begin);
    return false;
  }

  void skipSpace() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  }

  bool literal(const char *word) {
    size_t n = strlen(word);
    // The length test comes first because the text need not be terminated. What follows the word
    // is left to the caller: "truex" reads as true and then fails on the x.
    if (static_cast<size_t>(end - p) < n || memcmp(p, word, n) != 0) return fail("bad literal");
    p += n;
    return true;
  }

  // Appends one code point as UTF-8: 0x20AC becomes E2 82 AC.
  void putUtf8(uint32_t cp) {
    std::string &s = doc.pool_;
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

  // Decodes a string into the pool; `off`/`len` locate it there.
  bool string(uint32_t &off, uint32_t &len) {
    std::string &s = doc.pool_;
    off = static_cast<uint32_t>(s.size());
    p++;  // opening quote
    for (;;) {
      // Ordinary characters are copied a run at a time. The unsigned cast keeps bytes from 0x80
      // up, as in UTF-8 text, from counting as control characters where char is signed.
      const char *run = p;
      while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) p++;
      s.append(run, p);
      if (p >= end) return fail("unterminated string");
      char ch = *p++;
      if (ch == '"') break;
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
          // Code points above 0xFFFF come as two escapes: D83D DE00 gives 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600. Either half alone is an error.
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
          putUtf8(cp);
          break;
        }
        default: return fail("bad escape");
      }
    }
    len = static_cast<uint32_t>(s.size() - off);
    return true;
  }

  bool number(JsonNode &v) {
    const char *start = p;
    if (p < end && *p == '-') p++;
    if (p >= end || *p < '0' || *p > '9') return fail("bad number");
    // A leading zero ends the integer part, so 012 reads as 0 and the caller then rejects the 12.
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
    v.kind = JsonKind::Number;
    // Fifteen characters, sign included, fit int64_t and stay below 2^53, so the conversion to
    // double is exact.
    if (integral && p - start <= 15) {
      // The common case in test data: short integers, parsed without strtod.
      int64_t n = 0;
      for (const char *q = start + (*start == '-'); q < p; q++) n = n * 10 + (*q - '0');
      v.number = static_cast<double>(*start == '-' ? -n : n);
    } else {
      std::string tmp(start, p);  // strtod needs a terminated copy
      v.number = strtod(tmp.c_str(), nullptr);
    }
    return true;
  }

  // Moves the children gathered since `mark` to the node array.
  void close(JsonNode &v, size_t mark) {
    // Inner containers close first, so their blocks come earlier. For [1,[2,3]] the nodes 2 and 3
    // take slots 1 and 2, then 1 and the inner array take 3 and 4, and the root gets first 3,
    // count 2.
    v.first = static_cast<uint32_t>(doc.nodes_.size());
    v.count = static_cast<uint32_t>(scratch.size() - mark);
    doc.nodes_.insert(doc.nodes_.end(), scratch.begin() + static_cast<std::ptrdiff_t>(mark), scratch.end());
    scratch.resize(mark);
  }

  // Parses one value into `v` (its children go to the node array).
  bool value(JsonNode &v, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    skipSpace();
    if (p >= end) return fail("unexpected end");
    switch (*p) {
      case '{':
      case '[': {
        bool object = *p == '{';
        char closer = object ? '}' : ']';
        v.kind = object ? JsonKind::Object : JsonKind::Array;
        p++;
        size_t mark = scratch.size();
        skipSpace();
        // Only an empty container may close here. After a comma another child is required, so [1,]
        // fails.
        if (p < end && *p == closer) {
          p++;
          close(v, mark);
          return true;
        }
        for (;;) {
          // A local, since the recursion below can grow and move both node vectors.
          JsonNode child;
          if (object) {
            skipSpace();
            if (p >= end || *p != '"') return fail("expected member name");
            if (!string(child.key, child.keyLen)) return false;
            skipSpace();
            if (p >= end || *p != ':') return fail("expected ':'");
            p++;
          }
          if (!value(child, depth + 1)) return false;
          scratch.push_back(child);
          skipSpace();
          if (p < end && *p == ',') {
            p++;
            continue;
          }
          if (p < end && *p == closer) {
            p++;
            close(v, mark);
            return true;
          }
          return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
        }
      }
      // A string has no children, so first and count hold its offset and length in the pool
      // instead.
      case '"': v.kind = JsonKind::String; return string(v.first, v.count);
      case 't': v.kind = JsonKind::Bool; v.boolean = true; return literal("true");
      case 'f': v.kind = JsonKind::Bool; v.boolean = false; return literal("false");
      case 'n': v.kind = JsonKind::Null; return literal("null");
      // Any other character lands here, so stray text is reported as a bad number.
      default: return number(v);
    }
  }
};

JsonRef JsonRef::operator[](size_t i) const {
  // Object members can be reached by position as well; key() then gives the name.
  if (!(isArray() || isObject()) || i >= node_->count) return JsonRef();
  return JsonRef(doc_, &doc_->nodes_[node_->first + i]);
}

JsonRef JsonRef::operator[](std::string_view key) const {
  if (!isObject()) return JsonRef();
  // A linear search in document order: of duplicate names the first one wins.
  for (uint32_t i = 0; i < node_->count; i++) {
    const JsonNode &m = doc_->nodes_[node_->first + i];
    if (std::string_view(doc_->pool_).substr(m.key, m.keyLen) == key) return JsonRef(doc_, &m);
  }
  return JsonRef();
}

JsonRef::Iterator JsonRef::begin() const {
  // An empty container's first may equal the size of the node array, so no element must be
  // addressed.
  if (size() == 0) return {doc_, nullptr};
  return {doc_, &doc_->nodes_[node_->first]};
}

JsonRef::Iterator JsonRef::end() const {
  if (size() == 0) return {doc_, nullptr};
  return {doc_, &doc_->nodes_[node_->first] + node_->count};
}

std::string_view JsonRef::text() const {
  if (!isString()) return {};
  return std::string_view(doc_->pool_).substr(node_->first, node_->count);
}

std::string_view JsonRef::key() const {
  if (!node_) return {};
  return std::string_view(doc_->pool_).substr(node_->key, node_->keyLen);
}

bool JsonDoc::Parse(std::string_view text) {
  nodes_.clear();
  pool_.clear();
  error_.clear();
  nodes_.reserve(text.size() / 4);
  JsonParser ps{text.data(), text.data(), text.data() + text.size(), *this, {}, {}};
  nodes_.emplace_back();  // the root's slot; children follow it
  // Parsed outside the array, because adding children can move it, and copied into slot 0 at the
  // end.
  JsonNode root;
  bool ok = ps.value(root, 0);
  if (ok) {
    ps.skipSpace();
    // The text must be a single value: "1 2" fails here.
    if (ps.p != ps.end) ok = ps.fail("trailing characters");
  }
  if (!ok) {
    error_ = ps.error;
    nodes_.clear();
    pool_.clear();
    return false;
  }
  nodes_[0] = root;
  return true;
}

bool JsonDoc::ParseFile(const std::string &path) {
  // Cleared here as well, because a failed read returns before Parse could drop the old tree.
  nodes_.clear();
  std::string bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (f) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    bool bad = ferror(f) != 0;
    fclose(f);
    // From here f only tells whether the read worked; the stream is already closed.
    if (bad) f = nullptr;
  }
  if (!f) {
    error_ = "cannot read " + path;
    return false;
  }
  return Parse(bytes);
}

}  // namespace skvtest
