// A host card service for the manager tests: card "files" and two drafts
// in memory, each draft with a generation that moves on every change; edits
// based on another generation, missing files and existing Save As targets
// are refused with a text, and every request is logged.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "consoles/memcard.h"

namespace constest {

// Lets manager code run against cards held in memory. table() hands out static C functions: Open
// finds the live object through Current() and returns it as the handle, which Card and Command
// cast back. Card turns a draft into a snapshot stored in the object, while Command edits drafts
// or moves saves between them and files. Tests set the public fields to arrange cards and
// failures, then read log, opened and closed. One object may live at a time, and it must outlive
// the handle it gave out.
struct FakeSave {
  std::string file_name, title;
  uint32_t blocks = 1;
  std::vector<uint32_t> frame_colours;  // one solid icon frame per colour
};

// The path is copied because r.path is the caller's pointer and may not last beyond the call;
// tests should read this copy.
struct LoggedRequest {
  OvraneLauncherCCardRequest r;
  std::string path;
};

class FakeCardService {
 public:
  struct Draft {
    std::string path;
    bool loaded = false, valid = true, structure_ok = true, writable = true, dirty = false;
    // Starts at 1 and only grows, so a number taken from an older snapshot never matches again.
    uint64_t generation = 1;
    std::vector<FakeSave> saves;
  };

  std::map<std::string, std::vector<FakeSave>> files;  // the disk
  Draft drafts[2];
  std::vector<LoggedRequest> log;
  std::string backups[2];
  int opened = 0, closed = 0;
  bool open_fails = false;
  std::string refuse_all;  // non-empty: every command is refused with it

  // Open takes no arguments and a plain function pointer carries no state, so the object is
  // reached through this static. A second object would take over the slot, and either destructor
  // empties it.
  static FakeCardService *&Current() {
    static FakeCardService *current = nullptr;
    return current;
  }
  FakeCardService() { Current() = this; }
  ~FakeCardService() { Current() = nullptr; }

  // Fills the same member on each call, so an earlier pointer sees the new version too. Another
  // version number lets a test offer a table the manager may not expect.
  const OvraneLauncherCCardService *table(int version = 1) {
    table_ = {version, Open, Close, Card, Command, Backup};
    return &table_;
  }
  // The requests of one operation, oldest first.
  std::vector<LoggedRequest> Of(OvraneCardOp op) const {
    std::vector<LoggedRequest> out;
    for (const LoggedRequest &l : log)
      if (l.r.op == op) out.push_back(l);
    return out;
  }
  // Marks a draft changed, as an edit elsewhere would.
  void Touch(int card) {
    drafts[card].dirty = true;
    ++drafts[card].generation;
  }

 private:
  static void *Open() {
    FakeCardService *f = Current();
    // Failed attempts count as well, so opened can exceed the number of handles given out.
    ++f->opened;
    return f->open_fails ? nullptr : f;
  }
  static void Close(void *h) {
    EXPECT_EQ(h, Current());
    ++Current()->closed;
  }
  static const char *Backup(void *, int32_t which) { return Current()->backups[which & 1].c_str(); }

  // Builds the snapshot afresh in per-card storage, so the snapshots of both cards can be held
  // together. The next call for the same card overwrites it, and its strings point into the draft,
  // so changing the saves can leave them dangling. The index must be 0 or 1; it is not masked
  // here.
  static const OvraneLauncherCCard *Card(void *h, int32_t index) {
    FakeCardService *f = static_cast<FakeCardService *>(h);
    const Draft &d = f->drafts[index];
    std::vector<OvraneLauncherCCardSave> &recs = f->recs_[index];
    recs.assign(d.saves.size(), OvraneLauncherCCardSave{});
    uint16_t mask = 0;
    int used = 0;
    for (size_t i = 0; i < d.saves.size(); ++i) {
      const FakeSave &s = d.saves[i];
      OvraneLauncherCCardSave &r = recs[i];
      memset(&r, 0, sizeof r);
      r.file_name = s.file_name.c_str();
      r.title = s.title.c_str();
      r.region = "US";
      r.game_id = "SLUS-00001";
      r.raw_title = s.title.c_str();
      r.size = uint64_t(s.blocks) * 8192;
      r.blocks = s.blocks;
      r.icon_frames = uint32_t(s.frame_colours.size());
      // Only the first three frames have pixels to fill, though icon_frames still reports the full
      // number of colours.
      for (size_t k = 0; k < s.frame_colours.size() && k < 3; ++k)
        for (int p = 0; p < 256; ++p) r.icon[k][p] = s.frame_colours[k];
      // Blocks are handed out from bit 0 in save order and stop at 15. Saves of 2 and 1 blocks
      // give mask 7 and 12 free blocks.
      for (uint32_t b = 0; b < s.blocks && used < 15; ++b) mask |= uint16_t(1u << used++);
    }
    OvraneLauncherCCard &c = f->snap_[index];
    c = {};
    c.path = d.path.empty() ? nullptr : d.path.c_str();
    c.loaded = d.loaded;
    c.valid = d.valid;
    c.structure_ok = d.structure_ok;
    c.writable = d.writable;
    c.dirty = d.dirty;
    c.free_blocks = 15 - used;
    c.used_mask = mask;
    c.generation = d.generation;
    c.save_count = recs.size();
    c.saves = recs.empty() ? nullptr : recs.data();
    return &c;
  }

  // Returns the failure value itself, so a command can refuse in one return statement. Text too
  // long for the buffer is cut and still terminated.
  static int32_t Refuse(char *error, size_t size, const std::string &text) {
    snprintf(error, size, "%s", text.c_str());
    return 0;
  }

  static int32_t Command(void *h, const OvraneLauncherCCardRequest *r, char *error, size_t size) {
    FakeCardService *f = static_cast<FakeCardService *>(h);
    // Logged before any check, so refused requests appear too. The path must be non-null even for
    // operations that do not use it, since a string is built from it.
    f->log.push_back({*r, r->path});
    if (!f->refuse_all.empty()) return Refuse(error, size, f->refuse_all);
    const std::string path = r->path;
    Draft &d = f->drafts[r->card & 1];
    auto stale = [&](const Draft &x) { return r->generation != x.generation; };
    switch (r->op) {
      case kCardOpOpen:
        if (!f->files.count(path)) return Refuse(error, size, "Cannot read " + path);
        d.path = path;
        d.loaded = true;
        d.dirty = false;
        d.saves = f->files[path];
        ++d.generation;
        return 1;
      case kCardOpReload:
        d.saves = f->files[d.path];
        d.dirty = false;
        ++d.generation;
        return 1;
      case kCardOpCopy: {
        Draft &t = f->drafts[r->target & 1];
        // Only the source's generation is checked. Copying from a source at 3 to a target at 1
        // needs a request with 3, and leaves them at 3 and 2.
        if (stale(d)) return Refuse(error, size, "The source draft changed");
        if (!t.loaded || r->save_index >= d.saves.size()) return Refuse(error, size, "Nothing to copy");
        t.saves.push_back(d.saves[r->save_index]);
        t.dirty = true;
        ++t.generation;
        return 1;
      }
      case kCardOpDelete:
        // Erasing shifts the later saves down, so an index from before the last change could name
        // another save; the generation check stops that.
        if (stale(d) || r->save_index >= d.saves.size()) return Refuse(error, size, "The draft changed");
        d.saves.erase(d.saves.begin() + long(r->save_index));
        d.dirty = true;
        ++d.generation;
        return 1;
      case kCardOpImport:
        // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole path becomes the
        // file name.
        d.saves.push_back({path.substr(path.rfind('/') + 1), "Imported", 1, {}});
        d.dirty = true;
        ++d.generation;
        return 1;
      case kCardOpExport:
        return stale(d) ? Refuse(error, size, "The draft changed") : 1;
      case kCardOpSave:
        if (!d.writable) return Refuse(error, size, "Read-only");
        f->files[d.path] = d.saves;
        d.dirty = false;
        ++d.generation;
        return 1;
      case kCardOpSaveAs:
        if (f->files.count(path)) return Refuse(error, size, "Will not overwrite " + path);
        f->files[path] = d.saves;
        d.path = path;
        d.dirty = false;
        ++d.generation;
        return 1;
      case kCardOpBackupMain:
      case kCardOpBackupAlt:
        // Relies on the two backup operations having consecutive values, giving index 0 for the
        // main one and 1 for the other.
        f->backups[r->op - kCardOpBackupMain] = path;
        return 1;
    }
    return Refuse(error, size, "Unknown operation");
  }

  OvraneLauncherCCardService table_{};
  OvraneLauncherCCard snap_[2]{};
  std::vector<OvraneLauncherCCardSave> recs_[2];
};

}  // namespace constest
