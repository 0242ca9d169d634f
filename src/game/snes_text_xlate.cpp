// Translation-table engine.  Sections: the state and its records; the
// language chain, text encoding and the known forms of a patch; the three
// apply passes; the table reader; the `_c` interface.
//
// Tables are third-party files: every address check is done in 64 bits so
// an address near 2^32 cannot wrap past the end of the memory it names.
#include "game/snes_text_xlate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "machine/cart.h"
#include "platform/fs.h"
#include "machine/snes.h"
#include "util/mod_text.h"
#include "util/run_stop.h"
#include "util/text_util.h"
#include "util/work_steps.h"
#include "ppu/ppu.h"

namespace {

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------
struct GlyphMapping {
  std::string text;   // one UTF-8 character; a longer text never matches
  std::string bytes;  // the game's codes for it
};

// One language's text encoded once after loading: glyphs never change
// while a table is loaded, so the frame hook need not encode again.
struct Encoded {
  bool ok = false;
  std::string bytes;
  std::string error;
};

struct Patch {
  std::string kind;  // the section that made it
  uint32_t address = 0;
  std::string src;
  std::map<std::string, std::string> native;
  std::map<std::string, std::string> texts;
  uint32_t guard_address = 0;
  std::string guard;
  std::map<std::string, Encoded> encoded;  // texts after encoding
  // The bytes for the language last asked for, found down its chain once
  // per change of language: the RAM pass looks at every patch each frame.
  const std::string *target = nullptr;
};

struct State {
  std::string table;
  std::string default_lang = "en";
  std::string language = "off";
  std::map<std::string, std::string> fallbacks;
  std::string last_error;
  std::vector<GlyphMapping> glyphs;
  // Each glyph's text to its bytes (the first mapping of a text), built
  // once the table is read.
  std::unordered_map<std::string, size_t> glyph_at;
  std::vector<Patch> rom_patches, ram_patches, vram_patches;
  std::string targets_lang;  // the language the patches' targets are for
  bool targets_known = false;
  bool loaded = false;
  bool language_dirty = true;
  bool vram_dirty = true;
  uint64_t ram_applies = 0, rom_applies = 0, vram_applies = 0;
};

State &state() {
  static State s;
  return s;
}

uint64_t s_vram_reports;

constexpr uint64_t kWorkRamBytes = 0x20000;
constexpr uint64_t kVramBytes = 0x10000;
constexpr int kMaxChain = 8;

// ---------------------------------------------------------------------------
// Languages, encoding, known forms
// ---------------------------------------------------------------------------
std::vector<std::string> language_chain(const State &s, std::string x) {
  if (x.empty()) x = s.default_lang;
  std::vector<std::string> chain;
  while (int(chain.size()) < kMaxChain) {
    if (x == "off") break;
    bool seen = false;
    for (const std::string &c : chain) seen = seen || c == x;
    if (seen) break;
    chain.push_back(x);
    auto it = s.fallbacks.find(x);
    if (it == s.fallbacks.end()) break;
    x = it->second;
  }
  return chain;
}

bool encode_text(const State &s, const std::string &text, std::string &out, std::string &error) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    uint8_t c = uint8_t(text[i]);
    size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + n > text.size()) n = 1;
    std::string ch = text.substr(i, n);
    i += n;
    WorkStep();
    auto found = s.glyph_at.find(ch);
    if (found != s.glyph_at.end()) out += s.glyphs[found->second].bytes;
    else if (n == 1 && c < 0x80) out += ch;
    else {
      error = "missing glyph mapping for '" + QuotedText(ch) + "'";
      return false;
    }
  }
  return true;
}

// False when a stop asked of the run ended the work.
bool encode_patches(State &s, std::vector<Patch> &patches) {
  for (size_t i = 0; i < patches.size(); i++) {
    if (i % 4096 == 4095 && RunStopAsked()) return false;
    for (const auto &t : patches[i].texts) {
      Encoded &e = patches[i].encoded[t.first];
      e.ok = encode_text(s, t.second, e.bytes, e.error);
    }
  }
  return true;
}

// The bytes a patch should hold for the languages of a chain, in order;
// an encoding failure is reported and the next language tried.
const std::string *patch_native_target(State &s, const Patch &p, const std::vector<std::string> &chain) {
  for (const std::string &l : chain) {
    auto n = p.native.find(l);
    if (n != p.native.end()) return &n->second;
    auto e = p.encoded.find(l);
    if (e == p.encoded.end()) continue;
    if (e->second.ok) return &e->second.bytes;
    s.last_error = e->second.error;
  }
  return nullptr;
}

// Every patch's target for lang, once per change of language: the RAM
// pass looks at every patch each frame.
void resolve_targets(State &s, const std::string &lang) {
  if (s.targets_known && s.targets_lang == lang) return;
  const std::vector<std::string> chain =
      lang.empty() || lang == "off" ? std::vector<std::string>() : language_chain(s, lang);
  for (std::vector<Patch> *list : {&s.rom_patches, &s.ram_patches, &s.vram_patches})
    for (Patch &p : *list) p.target = patch_native_target(s, p, chain);
  s.targets_lang = lang;
  s.targets_known = true;
}

bool same(const uint8_t *m, size_t n, const std::string &v) { return v.size() == n && memcmp(m, v.data(), n) == 0; }

bool patch_matches_any_target(const Patch &p, const uint8_t *m, size_t n) {
  if (same(m, n, p.src)) return true;
  for (const auto &v : p.native)
    if (same(m, n, v.second)) return true;
  for (const auto &e : p.encoded)
    if (e.second.ok && same(m, n, e.second.bytes)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Apply passes
// ---------------------------------------------------------------------------
void rom_pass(State &s) {
  for (const Patch &p : s.rom_patches) {
    if (!g_snes) break;
    Cart *cart = g_snes->cart;
    if (!cart || !cart->rom || p.src.empty()) continue;
    size_t n = p.src.size();
    if (uint64_t(p.address) + n > cart->romSize) continue;
    const std::string *target = p.target;
    if (!target) target = &p.src;  // no translation: undo
    if (target->size() != n) continue;
    uint8_t *m = cart->rom + p.address;
    if (patch_matches_any_target(p, m, n) && !same(m, n, *target)) {
      memcpy(m, target->data(), n);
      s.rom_applies++;
    }
  }
  s.language_dirty = false;
}

void ram_pass(State &s) {
  for (const Patch &p : s.ram_patches) {
    if (!g_snes) break;
    uint8_t *ram = g_snes->ram;
    if (!ram || p.src.empty()) continue;
    size_t n = p.src.size();
    uint32_t offset = p.address >= 0x7E0000 && p.address <= 0x7FFFFF ? p.address & 0x1FFFF : p.address;
    if (uint64_t(offset) + n > kWorkRamBytes) continue;
    const std::string *target = p.target;
    if (!target || target->size() != n) continue;  // RAM patches are never undone
    uint8_t *m = ram + offset;
    if (patch_matches_any_target(p, m, n) && !same(m, n, *target)) {
      memcpy(m, target->data(), n);
      s.ram_applies++;
    }
  }
}

uint8_t vram_byte(const Ppu *ppu, uint32_t a) {
  uint16_t w = ppu->vram[a >> 1];
  return uint8_t(a & 1 ? w >> 8 : w);
}

void vram_pass(State &s) {
  std::vector<uint8_t> cur;
  for (const Patch &p : s.vram_patches) {
    Ppu *ppu = g_ppu;
    if (!ppu) break;
    size_t n = p.src.size();
    if (!n || uint64_t(p.address) + n > kVramBytes) continue;
    const std::string *target = p.target;
    if (!target || target->size() != n) continue;
    cur.resize(n);
    for (size_t i = 0; i < n; i++) cur[i] = vram_byte(ppu, uint32_t(p.address + i));
    if (p.guard.empty()) {
      if (!patch_matches_any_target(p, cur.data(), n)) continue;
    } else {
      if (uint64_t(p.guard_address) + p.guard.size() > kVramBytes) continue;
      bool guarded = true;
      for (size_t i = 0; i < p.guard.size() && guarded; i++)
        guarded = vram_byte(ppu, uint32_t(p.guard_address + i)) == uint8_t(p.guard[i]);
      if (!guarded) continue;
    }
    if (same(cur.data(), n, *target)) continue;
    // Straight into VRAM, not through the data port: no report comes back.
    for (size_t i = 0; i < n; i++) {
      uint32_t a = uint32_t(p.address + i);
      uint16_t &w = ppu->vram[a >> 1];
      uint8_t b = uint8_t((*target)[i]);
      w = a & 1 ? uint16_t((w & 0x00FF) | b << 8) : uint16_t((w & 0xFF00) | b);
    }
    ppu->vramChanges++;  // VRAM did change for whoever watches the counter
    s.vram_applies++;
  }
  s.vram_dirty = false;
}

// ---------------------------------------------------------------------------
// Table reader
// ---------------------------------------------------------------------------
const char kSpace[] = " \t\n\v\f\r";

// The table's strings must escape every double quote inside them.
bool parse_string(const std::string &v, std::string &out) { return ModText::parse_string_all_escaped(v, out); }

bool parse_hex(const std::string &v, std::string &out) {
  std::string content;
  if (!parse_string(v, content)) return false;
  std::string digits;
  for (char c : content)
    if (!strchr(kSpace, c) && c != '-' && c != ':' && c != '_') digits += c;
  if (digits.size() % 2) return false;
  std::string r;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = HexDigitValue(digits[i]), lo = HexDigitValue(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    r += char(hi << 4 | lo);
  }
  out = r;
  return true;
}

// Bare decimal, or hexadecimal after 0x; a whole 32-bit unsigned value.
bool parse_number(const std::string &v, uint32_t &out) {
  int base = 10;
  size_t i = 0;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= v.size()) return false;
  uint64_t n = 0;
  for (; i < v.size(); i++) {
    int d = HexDigitValue(v[i]);
    if (d < 0 || d >= base) return false;
    n = n * uint64_t(base) + uint64_t(d);
    if (n > 0xFFFFFFFFu) return false;
  }
  out = uint32_t(n);
  return true;
}

bool ends_with(const std::string &t, const char *suffix) {
  size_t n = strlen(suffix);
  return t.size() >= n && t.compare(t.size() - n, n, suffix) == 0;
}

void top_level_key(State &s, const std::string &key, const std::string &value) {
  std::string str;
  if (!parse_string(value, str)) return;
  if (key == "default_lang") s.default_lang = str;
  else if (key.size() > 9 && key.compare(0, 9, "fallback_") == 0) s.fallbacks[key.substr(9)] = str;
  else if (key.size() > 9 && ends_with(key, "_fallback")) s.fallbacks[key.substr(0, key.size() - 9)] = str;
}

void glyph_key(GlyphMapping &g, const std::string &key, const std::string &value) {
  if (key == "char" || key == "utf8") parse_string(value, g.text);
  else if (key == "hex" || key == "bytes_hex") parse_hex(value, g.bytes);
}

// Rules in order; a value without the form a rule asks for goes on to the
// next rule, so at worst it becomes the text of the language the whole key
// names.
void patch_key(Patch &p, const std::string &key, const std::string &value) {
  uint32_t n;
  std::string b;
  if ((key == "address" || key == "addr") && parse_number(value, n)) p.address = n;
  else if ((key == "src_hex" || key == "source_hex") && parse_hex(value, b)) p.src = b;
  else if (key == "guard_address" && parse_number(value, n)) p.guard_address = n;
  else if (key == "guard_hex" && parse_hex(value, b)) p.guard = b;
  else if (ends_with(key, "_hex") && parse_hex(value, b)) p.native[key.substr(0, key.size() - 4)] = b;
  else if (parse_string(value, b)) p.texts[key] = b;
}

int parse_table(State &s, std::istream &in) {
  enum { kTop, kGlyph, kPatch, kIgnored } section = kTop;
  std::vector<Patch> *list = nullptr;
  std::string raw;
  for (long number = 1; std::getline(in, raw); number++) {
    WorkStep();
    // A stop asked of the run ends the reading: the start is ending.
    if (number % 4096 == 0 && RunStopAsked()) {
      s.last_error = "the translation table was not read: the run is stopping";
      return 0;
    }
    std::string name, value;  // a header's name; a key line's key and value
    const ModText::LineKind kind = ModText::split_line(raw, name, value);
    if (kind == ModText::LineKind::empty) continue;
    if (kind == ModText::LineKind::header) {
      list = nullptr;
      if (name.empty()) section = kTop;
      else if (name == "glyph") {
        section = kGlyph;
        s.glyphs.emplace_back();
      } else if (name == "rom_patch") list = &s.rom_patches;
      else if (name == "ram_patch" || name == "entry" || name == "glyph_label") list = &s.ram_patches;
      else if (name == "vram_patch") list = &s.vram_patches;
      else section = kIgnored;
      if (list) {
        section = kPatch;
        list->emplace_back();
        list->back().kind = name;
      }
      continue;
    }
    if (kind == ModText::LineKind::other) {
      s.last_error = "invalid translation line " + std::to_string(number);
      return 0;
    }
    const std::string &key = name;
    switch (section) {
      case kTop: top_level_key(s, key, value); break;
      case kGlyph: glyph_key(s.glyphs.back(), key, value); break;
      case kPatch: patch_key(list->back(), key, value); break;
      case kIgnored: break;
    }
  }
  std::vector<GlyphMapping> kept;
  for (GlyphMapping &g : s.glyphs)
    if (!g.text.empty() && !g.bytes.empty()) kept.push_back(std::move(g));
  s.glyphs.swap(kept);
  for (size_t i = 0; i < s.glyphs.size(); i++) s.glyph_at.emplace(s.glyphs[i].text, i);  // the first of a text
  if (!encode_patches(s, s.rom_patches) || !encode_patches(s, s.ram_patches) || !encode_patches(s, s.vram_patches)) {
    s.last_error = "the translation table was not read: the run is stopping";
    return 0;
  }
  return 1;
}

// Common tail of both loaders: the state is fresh, the table parsed from in.
int finish_init(State &s, const char *language, std::istream &in) {
  s.language = language && *language ? language : "off";
  if (!parse_table(s, in)) return 0;
  s.loaded = true;
  s.vram_dirty = true;
  return 1;
}

// JSON strings escape the same five bytes as the mod files' quoted strings.
void json_escape(std::string &out, const std::string &t) { ModText::append_escaped(out, t); }

void json_member(std::string &out, const char *name, const std::string &value) {
  out += ",\"";
  out += name;
  out += "\":\"";
  json_escape(out, value);
  out += '"';
}

void json_member(std::string &out, const char *name, uint64_t value) {
  out += ",\"";
  out += name;
  out += "\":";
  out += std::to_string(value);
}

void copy_cut(const std::string &t, char *buffer, int size) {
  size_t n = t.size() < size_t(size - 1) ? t.size() : size_t(size - 1);
  memcpy(buffer, t.data(), n);
  buffer[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------
int snes_text_xlate_init_c(const char *path, const char *language) {
  State &s = state();
  try {
    s = State();
    if (!path || !*path) {
      s.last_error = "missing translation table path";
      return 0;
    }
    s.table = path;
    // Only a regular file of a bounded size: a folder, a FIFO that would
    // stall the start, a device or an oversized file is refused at once
    // with the reason.
    std::string bytes, reason;
    if (!platform_fs_read_file(path, kXlateTableMaxBytes, "a translation table", &bytes, &reason)) {
      s.language = language && *language ? language : "off";
      s.last_error = std::string("cannot open translation table: ") + path + ": " + reason;
      return 0;
    }
    std::istringstream in(std::move(bytes));
    return finish_init(s, language, in);
  } catch (const std::bad_alloc &) {
    s = State();
    s.last_error = "out of memory reading the translation table";
    return 0;
  }
}

int snes_text_xlate_init_text_c(const char *name, const char *text, size_t size, const char *language) {
  State &s = state();
  try {
    s = State();
    s.table = name ? name : "";
    std::istringstream in(std::string(text ? text : "", text ? size : 0));
    return finish_init(s, language, in);
  } catch (const std::bad_alloc &) {
    s = State();
    s.last_error = "out of memory reading the translation table";
    return 0;
  }
}

void snes_text_xlate_shutdown_c() { state() = State(); }

void snes_text_xlate_set_language_c(const char *language) {
  State &s = state();
  s.language = language && *language ? language : "off";
  s.language_dirty = true;
  s.vram_dirty = true;
}

void snes_text_xlate_on_frame_c() {
  State &s = state();
  if (!s.loaded) return;
  std::string lang = s.language.empty() ? s.default_lang : s.language;
  resolve_targets(s, lang);
  if (s.language_dirty) rom_pass(s);
  ram_pass(s);
  if (s.vram_dirty) vram_pass(s);
}

void snes_text_xlate_on_vram_write_c(uint32_t) {
  s_vram_reports++;
  State &s = state();
  if (s.loaded) s.vram_dirty = true;
}

const char *snes_text_xlate_last_error_c() { return state().last_error.c_str(); }

int snes_text_xlate_debug_json_c(const char *command, char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const State &s = state();
  std::string out;
  if (!command || strcmp(command, "stats") == 0) {
    std::vector<std::string> chain = language_chain(s, s.language);
    std::string effective = !chain.empty() ? chain.back() : !s.language.empty() ? s.language : s.default_lang;
    out = "{\"ok\":true";
    json_member(out, "language", s.language);
    json_member(out, "effective_language", effective);
    json_member(out, "table", s.table);
    json_member(out, "rom_patches", uint64_t(s.rom_patches.size()));
    json_member(out, "ram_patches", uint64_t(s.ram_patches.size()));
    json_member(out, "vram_patches", uint64_t(s.vram_patches.size()));
    json_member(out, "glyphs", uint64_t(s.glyphs.size()));
    json_member(out, "language_fallbacks", uint64_t(s.fallbacks.size()));
    json_member(out, "rom_applies", s.rom_applies);
    json_member(out, "ram_applies", s.ram_applies);
    json_member(out, "vram_applies", s.vram_applies);
    out += '}';
  } else {
    out = "{\"ok\":false";
    json_member(out, "error", std::string("unsupported xlate command"));
    out += '}';
  }
  copy_cut(out, buffer, size);
  return int(out.size());
}

void snes_text_xlate_identity_c(char *buffer, int size) {
  if (!buffer || size <= 0) return;
  const State &s = state();
  copy_cut(s.loaded && !s.language.empty() ? s.language : std::string("off"), buffer, size);
}

uint64_t snes_text_xlate_vram_reports_for_tests() { return s_vram_reports; }
