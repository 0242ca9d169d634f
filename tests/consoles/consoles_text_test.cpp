// The line reader every other console's bindings store reads its file
// with, tried through each store on real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "consoles/consoles_local.h"
#include "consoles/gb_binds.h"
#include "consoles/genesis_binds.h"
#include "consoles/n64_binds.h"
#include "consoles/nes_binds.h"
#include "consoles/psx_binds.h"
#include "consoles_fixture.h"

namespace {

using constest::Put;

// One store as the table drives it: the probed input's row sets it to
// code 9 (its default is another code), and `change` writes a change of
// some other input to the file, which rewrites what the store keeps.
struct Store {
  const char *name;
  size_t buffer;        // the store's line buffer, LF and NUL included
  const char *section;  // the line opening the probed player's rows; "" for none
  const char *other;    // a line opening another player's rows; "" for none
  const char *row;
  int32_t fallback;  // the probed input's default
  int32_t (*load)(const char *path);
  void (*change)(const char *path);
};

int32_t N64Up(const char *path) {
  int kind = 0, value = 0;
  ovu_n64_binds_get(path, 0, 4, 0, &kind, &value);
  return kind == 1 ? value : -kind;
}

const Store kStores[] = {
    {"nes", 256, "[player1]", "[player2]", "up = F", 82,
     [](const char *p) { return ovu_nes_binds_init(p), ovu_nes_binds_get(p, 0, 0); },
     [](const char *p) { ovu_nes_binds_set(p, 0, 4, 30); }},
    {"psx", 256, "[player1]", "[player2]", "triangle = F", 4,
     [](const char *p) { return ovu_psx_binds_init(p), ovu_psx_binds_get(p, 0, 4); },
     [](const char *p) { ovu_psx_binds_set(p, 0, 6, 30); }},
    {"genesis", 512, "[input.p1]", "[input.p2]", "key.Up = 9", 82,
     [](const char *p) { return ovu_genesis_binds_init(p), ovu_genesis_binds_get_key(p, 0, 0); },
     [](const char *p) { ovu_genesis_binds_set_key(p, 0, 4, 30); }},
    {"gb", 256, "", "", "keyboard.up.0=key:9", 82,
     [](const char *p) { return ovu_gb_binds_init(p), ovu_gb_binds_get_slot(p, 0, 0); },
     [](const char *p) { ovu_gb_binds_set_slot(p, 4, 0, 30); }},
    {"n64", 256, "", "", "kb.DPAD_UP.0=key:9", 82, [](const char *p) { return ovu_n64_binds_init(p), N64Up(p); },
     [](const char *p) { ovu_n64_binds_set(p, 0, 0, 0, 1, 30); }},
};

// The consoles' files write a key as kbi_code_name does and read it back
// through their own reader: every code comes back as itself.
TEST(ConsoleReaders, EveryKeyReadsBackAsItsOwnCode) {
  char buffer[16];
  for (int32_t code = 1; code <= 517; code++) {
    if (code == 512) continue;
    const char *text = cons_code_name(code, 1, buffer, sizeof buffer);
    EXPECT_EQ(cons_name_to_code(text, kConsMouseAliases), code) << text;
  }
  EXPECT_EQ(cons_name_to_code("Scancode158", 0), 158);
  EXPECT_EQ(cons_name_to_code("Return", 0), 40);
}

// A line longer than the buffer is one line: what follows its first
// buffer - 1 bytes is neither a row nor a section, and the line after it
// is read again.
TEST(ConsoleReaders, TheRestOfALongLineIsNoRowNorSection) {
  struct Layout {
    const char *name;
    std::string (*text)(const Store &s);
    bool row_read;
  } layouts[] = {
      {"a row after a long comment's first buffer",
       [](const Store &s) { return "#" + std::string(s.buffer - 2, 'x') + s.row + "\n"; }, false},
      {"another player's section after a long comment's first buffer",
       [](const Store &s) {
         return "#" + std::string(s.buffer - 2, 'x') + s.other + "\n" + s.row + "\n";
       },
       true},
      {"the line after a comment many buffers long",
       [](const Store &s) { return "#" + std::string(3 * s.buffer, 'x') + "\n" + s.row + "\n"; }, true},
      {"the line after a comment holding a NUL byte",
       [](const Store &s) { return std::string("#\0x\n", 4) + s.row + "\n"; }, true},
  };
  for (const Store &s : kStores)
    for (const Layout &l : layouts) {
      skvtest::TempDir dir;
      const std::string path = dir.file("binds");
      const std::string head = s.section[0] ? std::string(s.section) + "\n" : "";
      Put(path, head + l.text(s));
      const int32_t want = l.row_read ? 9 : s.fallback;
      EXPECT_EQ(s.load(path.c_str()), want) << s.name << ": " << l.name;
      // Nor is a row that was not read written back as one.
      s.change(path.c_str());
      EXPECT_EQ(s.load(path.c_str()), want) << s.name << ": " << l.name << ", after a change";
    }
}

}  // namespace
