/*
 * Reads and checks the parts of a mod manifest that do not depend on the package type. The key
 * functions turn a key and its raw value text into a record field through the ModText parsers, and
 * the line reader's templates in the header call them. They judge a value by itself; rules that
 * span several keys, such as a default against its type and range, wait for the completion checks,
 * because the keys of a section may come in any order.
 */
#include "util/mod_rules.h"
#include "util/text_util.h"

namespace ModRules {

using ModText::parse_bool;
using ModText::parse_int;
using ModText::parse_string;

// Dots are refused just at the two ends, so "a..b" passes; an upper-case letter or a byte above
// 127 fails the whole id.
bool valid_id(const std::string &text) {
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (unsigned char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

bool fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

bool validate_option_value(const Option &option, const std::string &value, std::string *message) {
  switch (option.type) {
    case OptionType::boolean:
      if (value == "true" || value == "false") return true;
      return fail(message, QuotedText(option.label) + " must be true or false");
    // An option with no choices declared fails here for any value.
    case OptionType::choice:
      for (const OptionChoice &c : option.choices)
        if (c.value == value) return true;
      return fail(message, QuotedText(option.label) + " has an unknown choice");
    case OptionType::integer: break;
  }
  // The range tests run before the step test, so the difference is not negative, and step > 0
  // guards the remainder against a zero divisor. With min 2, max 10 and step 3, 8 passes (6 % 3 is
  // 0), while 9 misses the step and 11 the range.
  int64_t v;
  // value - min in unsigned arithmetic: both may lie anywhere in the signed
  // range, and the signed difference could overflow.
  if (parse_int(value, v) && option.min <= v && v <= option.max && option.step > 0 &&
      (uint64_t(v) - uint64_t(option.min)) % uint64_t(option.step) == 0)
    return true;
  return fail(message, QuotedText(option.label) + " is outside its allowed range");
}

// A known key with a bad value gives 0, not -1, so the caller stops there instead of trying its
// other keys.
int string_key(const StringKey *keys, size_t count, const std::string &key, const std::string &value) {
  for (size_t i = 0; i < count; i++)
    if (key == keys[i].key) return parse_string(value, *keys[i].field) ? 1 : 0;
  return -1;
}

int format_key(int32_t &format_version, const std::string &key, const std::string &value) {
  std::string s;
  if (key == "format_version") {
    int64_t v;
    if (!parse_int(value, v) || v != 1) return 0;
    format_version = 1;
    return 1;
  }
  // The bool result converts to the 1 or 0 of the int convention.
  if (key == "resolver") return parse_string(value, s) && s == "declarative";
  if (key == "save_compatibility") return parse_string(value, s);
  return -1;
}

int size_key(int64_t &size, bool &required, const std::string &key, const std::string &value) {
  if (key == "size") {
    int64_t v;
    // Parsed into a local first, so a refused size leaves the field as it was.
    if (!parse_int(value, v) || v <= 0) return 0;
    size = v;
    return 1;
  }
  if (key == "required") return parse_bool(value, required);
  return -1;
}

bool target_key(Target &target, const std::string &key, const std::string &value) {
  if (key == "game_id") return parse_string(value, target.game_id);
  if (key == "rom_sha256") return parse_string(value, target.rom_sha256);
  return false;
}

bool option_key(Option &o, const std::string &key, const std::string &value) {
  const StringKey keys[] = {{"feature", &o.feature},
                            {"id", &o.id},
                            {"label", &o.label},
                            {"description", &o.description},
                            {"group", &o.group}};
  const int r = string_key(keys, key, value);
  // A -1 must not be returned as it is: converted to bool it would read as success.
  if (r >= 0) return r == 1;
  std::string s;
  if (key == "type") {
    if (!parse_string(value, s)) return false;
    if (s == "boolean") o.type = OptionType::boolean;
    else if (s == "choice") o.type = OptionType::choice;
    else if (s == "integer") o.type = OptionType::integer;
    else return false;
    return true;
  }
  if (key == "default") {
    bool b;
    int64_t v;
    // The quoted form is tried first, so "5" and 5 both end as the text 5. The type may not be
    // known yet; check_options holds the text against it later.
    if (parse_string(value, s)) o.default_value = s;
    else if (parse_bool(value, b)) o.default_value = b ? "true" : "false";
    else if (parse_int(value, v)) o.default_value = std::to_string(v);  // 007 becomes 7
    else return false;
    return true;
  }
  if (key == "min") return parse_int(value, o.min);
  if (key == "max") return parse_int(value, o.max);
  if (key == "step") return parse_int(value, o.step);
  return false;
}

bool choice_key(OptionChoice &choice, const std::string &key, const std::string &value) {
  if (key == "value") return parse_string(value, choice.value);
  if (key == "label") return parse_string(value, choice.label);
  return false;
}

bool plugin_key(PendingPlugin &plugin, const std::string &key, const std::string &value) {
  if (key == "feature") return parse_string(value, plugin.feature);
  if (key == "id") return parse_string(value, plugin.id);
  return false;
}

bool unsupported_section(const std::string &name, std::string *error) {
  return fail(error, "unsupported manifest section [[" + QuotedText(name) + "]]");
}

}  // namespace ModRules
