// A small JSON reader for test data (reference vectors and the like).
// The whole document becomes a tree of JsonValue; objects keep their members
// in document order.  Numbers are kept as double (exact for integers up to
// 2^53), strings are decoded (\uXXXX to UTF-8, surrogate pairs joined).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skvtest {

struct JsonValue {
  enum Kind : uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;                                        // String
  std::vector<JsonValue> items;                            // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object

  bool isNull() const { return kind == Null; }
  bool isNumber() const { return kind == Number; }
  bool isArray() const { return kind == Array; }
  bool isObject() const { return kind == Object; }
  size_t size() const { return kind == Array ? items.size() : kind == Object ? members.size() : 0; }
  const JsonValue &operator[](size_t i) const;       // a Null value when out of range
  const JsonValue &operator[](int i) const { return i < 0 ? (*this)[size_t(-1)] : (*this)[size_t(i)]; }
  const JsonValue &operator[](const char *key) const;  // a Null value when absent
  const JsonValue *find(const char *key) const;       // null when absent
  int64_t asInt() const { return static_cast<int64_t>(number); }
};

// Parses a whole document (trailing white space allowed).  On failure returns
// false and sets `error` to a message with the byte offset.
bool JsonParse(const char *data, size_t len, JsonValue &out, std::string &error);
bool JsonParseFile(const std::string &path, JsonValue &out, std::string &error);

}  // namespace skvtest
