// The launcher model's path setters against real files and folders under
// nested scratch folders: a path is stored and used whole, or refused with
// the notice of its setting and the setting left as it was; never cut.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_model.h"
#include "support/test_support.h"

namespace {

using Config = OvraneLauncherCConfig;

// Answers only for a card file that exists under the whole name given.
int InspectExisting(const char *path, OvraneLauncherCMemoryCardInfo *info) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  info->formatted = 1;
  return 1;
}

struct Setter {
  const char *name;
  const char *setting;  // its path notice's key
  const char *console;
  bool folder;  // the path names a folder, else a file
  std::function<void(LauncherModel *, const char *)> set;
  std::function<const char *(LauncherModel *)> field;
  size_t capacity;
  // Whether the model used the stored path (read the file it names); null:
  // storing is all it does.
  std::function<bool(LauncherModel *)> used;
};

TEST(LauncherPathFields, EveryPathSetterHoldsAPathWholeOrRefusesIt) {
  OvraneLauncherCSettings s{};
  const Setter setters[] = {
      {"shader", "shader", "SUPER NINTENDO", false, launcher_model_set_shader_path,
       [](LauncherModel *m) { return m->settings.shader_path; }, sizeof s.shader_path, nullptr},
      {"MSU-1 folder", "msu1", "SUPER NINTENDO", true, launcher_model_set_msu1_dir,
       [](LauncherModel *m) { return m->settings.msu1_dir; }, sizeof s.msu1_dir, nullptr},
      {"HD pack folder", "hdpack", "SUPER NINTENDO", true, launcher_model_set_hdpack_dir,
       [](LauncherModel *m) { return m->settings.hd_pack_dir; }, sizeof s.hd_pack_dir, nullptr},
      {"memory card 2", "card1", "PLAYSTATION", false,
       [](LauncherModel *m, const char *p) { launcher_model_set_memcard_path(m, 1, p); },
       [](LauncherModel *m) { return m->settings.memory_card_path[1]; }, sizeof s.memory_card_path[1],
       [](LauncherModel *m) { return m->memcard_inspected[1] == 1; }},
      {"Transfer Pak cartridge", "tpak_rom2", "NINTENDO 64", false,
       [](LauncherModel *m, const char *p) { launcher_model_set_tpak_rom(m, 2, p); },
       [](LauncherModel *m) { return m->settings.tpak_rom_path[2]; }, sizeof s.tpak_rom_path[2],
       [](LauncherModel *m) { return m->tpak_rom_readable[2] == 1; }},
      {"Transfer Pak save", "tpak_save2", "NINTENDO 64", false,
       [](LauncherModel *m, const char *p) { launcher_model_set_tpak_save(m, 2, p); },
       [](LauncherModel *m) { return m->settings.tpak_save_path[2]; }, sizeof s.tpak_save_path[2],
       [](LauncherModel *m) { return m->tpak_save_readable[2] == 1; }},
  };
  for (const Setter &c : setters) {
    // The longest path the field holds, a whole 600-byte path, and one byte
    // past what the field holds; each names what exists.
    for (size_t length : {c.capacity - 1, size_t(600), c.capacity}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes");
      skvtest::TempDir root;
      const std::string path = skvtest::LongPath(root.path(), length);
      if (c.folder)
        std::filesystem::create_directory(path);
      else
        ASSERT_TRUE(skvtest::WriteFileBytes(path, "GB", 2));
      Config d{};
      d.console_name = c.console;
      d.player_count = 4;
      d.shader_offered = d.transfer_pak_offered = 1;
      d.memory_card_inspect = InspectExisting;
      auto m = std::make_unique<LauncherModel>();
      launcher_model_init(m.get(), nullptr, &d, nullptr);
      c.set(m.get(), "kept.before");
      c.set(m.get(), path.c_str());
      const bool fits = length < c.capacity;
      if (fits) {
        EXPECT_EQ(c.field(m.get()), path);
        EXPECT_EQ(launcher_model_path_notice(m.get(), c.setting), nullptr);
        if (c.used) EXPECT_TRUE(c.used(m.get()));
        continue;
      }
      EXPECT_STREQ(c.field(m.get()), "kept.before");
      const char *notice = launcher_model_path_notice(m.get(), c.setting);
      ASSERT_NE(notice, nullptr);
      EXPECT_NE(std::string(notice).find("That path is " + std::to_string(length) +
                                         " bytes long; the launcher holds at most " +
                                         std::to_string(c.capacity - 1)),
                std::string::npos)
          << notice;
      EXPECT_EQ(launcher_model_path_notice(m.get(), "another"), nullptr);
      // The notice stands until a path is kept for the same setting.
      c.set(m.get(), "again");
      EXPECT_EQ(launcher_model_path_notice(m.get(), c.setting), nullptr);
    }
  }
}

// A new card is written only under a name the slot can hold: a refused name
// leaves no card behind, and the slot as it was.
TEST(LauncherPathFields, ANewCardIsWrittenOnlyUnderANameTheSlotHolds) {
  OvraneLauncherCSettings s{};
  const size_t capacity = sizeof s.memory_card_path[0];
  for (size_t length : {capacity - 1, size_t(600)}) {
    SCOPED_TRACE(length);
    skvtest::TempDir root;
    const std::string path = skvtest::LongPath(root.path(), length);
    Config d{};
    d.console_name = "PLAYSTATION";
    d.player_count = 2;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    launcher_model_new_memcard(m.get(), 0, path.c_str());
    const bool fits = length < capacity;
    EXPECT_EQ(skvtest::FileExists(path), fits);
    EXPECT_EQ(m->memcard_created[0], fits ? 1 : 0);
    EXPECT_EQ(std::string(m->settings.memory_card_path[0]), fits ? path : "");
    EXPECT_EQ(launcher_model_path_notice(m.get(), "card0") != nullptr, !fits);
  }
}

}  // namespace
