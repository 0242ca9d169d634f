// A small JSON reader for test data (reference vectors and the like).
//
// JsonDoc parses a whole document into one flat array of nodes (children of
// an array or object stored contiguously), so large files parse quickly even
// in sanitizer builds.  JsonRef is a light handle into a document; lookups of
// missing members or out-of-range items yield a null handle, so chains like
// doc.root()["initial"]["ram"][0] never fail.  Numbers are doubles (exact for
// integers up to 2^53); strings are decoded (\uXXXX to UTF-8, surrogate pairs
// joined); objects keep their members in document order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skvtest {

enum class JsonKind : uint8_t { Null, Bool, Number, String, Array, Object };

struct JsonNode {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  uint32_t first = 0;  // Array/Object: index of the first child; String: offset in the text pool
  uint32_t count = 0;  // Array/Object: number of children; String: length in bytes
  uint32_t key = 0, keyLen = 0;  // member name in the text pool (children of objects)
  double number = 0;
};

class JsonDoc;

class JsonRef {
 public:
  JsonRef() = default;
  JsonRef(const JsonDoc *doc, const JsonNode *node) : doc_(doc), node_(node) {}

  JsonKind kind() const { return node_ ? node_->kind : JsonKind::Null; }
  bool isNull() const { return kind() == JsonKind::Null; }
  bool isNumber() const { return kind() == JsonKind::Number; }
  bool isString() const { return kind() == JsonKind::String; }
  bool isArray() const { return kind() == JsonKind::Array; }
  bool isObject() const { return kind() == JsonKind::Object; }
  size_t size() const { return isArray() || isObject() ? node_->count : 0; }

  JsonRef operator[](size_t i) const;        // array item or object member by position
  JsonRef operator[](int i) const { return i < 0 ? JsonRef() : (*this)[static_cast<size_t>(i)]; }
  JsonRef operator[](std::string_view key) const;  // object member by name
  JsonRef operator[](const char *key) const { return (*this)[std::string_view(key)]; }

  bool boolean() const { return node_ && node_->boolean; }
  double number() const { return node_ ? node_->number : 0; }
  int64_t asInt() const { return static_cast<int64_t>(number()); }
  std::string_view text() const;  // empty unless a string
  std::string_view key() const;   // member name, for children of objects

  // Range over the children: for (JsonRef item : array) ...
  struct Iterator {
    const JsonDoc *doc;
    const JsonNode *node;
    JsonRef operator*() const { return JsonRef(doc, node); }
    Iterator &operator++() {
      node++;
      return *this;
    }
    bool operator!=(const Iterator &o) const { return node != o.node; }
  };
  Iterator begin() const;
  Iterator end() const;

 private:
  const JsonDoc *doc_ = nullptr;
  const JsonNode *node_ = nullptr;
};

class JsonDoc {
 public:
  // Parses a whole document (trailing white space allowed).  On failure
  // returns false and `error()` holds a message with the byte offset.
  bool Parse(std::string_view text);
  bool ParseFile(const std::string &path);
  JsonRef root() const { return nodes_.empty() ? JsonRef() : JsonRef(this, &nodes_[0]); }
  const std::string &error() const { return error_; }

 private:
  friend class JsonRef;
  friend struct JsonParser;
  std::vector<JsonNode> nodes_;  // nodes_[0] is the root
  std::string pool_;             // decoded strings and member names
  std::string error_;
};

}  // namespace skvtest
