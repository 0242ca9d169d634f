// The card views and the one path from a user action to the host's card
// service: card_manager_ui::command sends the request, then copies both
// snapshots into the views before anything else calls into the table.
#include <cstring>
#include <stdexcept>

#include "consoles/memcard.h"
#include "platform/fs.h"

namespace card_manager_ui {

cardview::View cards[2];
void *service = nullptr;
const OvraneLauncherCCardService *api = nullptr;

}  // namespace card_manager_ui

namespace cardview {

std::string utf8_bytes(const std::filesystem::path &path) {
  const std::string &text = path.native();
  // The text goes to the host and onto the screen, both of which take
  // UTF-8 only; Linux names may hold any bytes.
  if (!platform_fs_valid_utf8(text.c_str())) throw std::range_error("a card path is not valid UTF-8");
  return text;
}

}  // namespace cardview

namespace {

using cardview::View;

const char *Text(const char *s) { return s ? s : ""; }

// Rebuilds one view from the service's snapshot of its card.
void Refresh(View &view, const OvraneLauncherCCard &rec) {
  std::filesystem::path path;
  if (rec.path) {
    if (!platform_fs_valid_utf8(rec.path)) throw std::range_error("the card service gave a path that is not UTF-8");
    path = rec.path;
  }
  View next;
  next.path = std::move(path);
  next.read_only = rec.writable == 0;
  next.unavailable = Text(rec.unavailable);
  next.loaded = rec.loaded != 0;
  next.dirty = rec.dirty != 0;
  next.writable = rec.writable != 0;
  next.generation = rec.generation;
  for (int k = 0; k < 15; ++k) next.card.used[k] = (rec.used_mask >> k) & 1;
  next.card.free_blocks = rec.free_blocks;
  next.card.valid = rec.valid != 0;
  next.card.structure_ok = rec.structure_ok != 0;
  if (rec.note && rec.note[0]) next.card.notes.push_back(rec.note);
  // A count without an array is no saves at all.
  const uint64_t count = rec.saves ? rec.save_count : 0;
  for (uint64_t i = 0; i < count; ++i) {
    const OvraneLauncherCCardSave &s = rec.saves[i];
    cardview::Save save;
    save.file_name = Text(s.file_name);
    save.title = Text(s.title);
    save.region = Text(s.region);
    save.game_id = Text(s.game_id);
    save.raw_title = Text(s.raw_title);
    save.size = s.size;
    save.blocks = s.blocks;
    // The record holds three frames; a larger count would read past them.
    const uint32_t frames = s.icon_frames < 3 ? s.icon_frames : 3;
    for (uint32_t f = 0; f < frames; ++f) {
      cardview::IconFrame frame;
      memcpy(frame.data(), s.icon[f], sizeof s.icon[f]);
      save.icons.push_back(frame);
    }
    next.card.saves.push_back(std::move(save));
  }
  next.selected = view.selected;
  if (next.selected >= 0 && uint64_t(next.selected) >= next.card.saves.size()) next.selected = -1;
  view = std::move(next);
}

}  // namespace

namespace card_manager_ui {

void command(OvraneCardOp op, int card, uint64_t save_index, int target, const std::filesystem::path &path,
             bool confirmed, uint64_t generation) {
  if (!service || !api || !api->command) throw std::runtime_error("No card service");
  const std::string text = cardview::utf8_bytes(path);
  OvraneLauncherCCardRequest request;
  memset(&request, 0, sizeof request);
  request.op = op;
  request.card = card;
  request.target = target;
  request.confirmed = confirmed ? 1 : 0;
  request.save_index = save_index;
  if (generation == kCurrentGeneration && (card == 0 || card == 1)) generation = cards[card].generation;
  request.generation = generation;
  request.path = text.c_str();
  char error[1024];
  memset(error, 0, sizeof error);
  if (!api->command(service, &request, error, sizeof error)) {
    error[sizeof error - 1] = 0;  // a host that filled the whole buffer still gives a text
    throw std::runtime_error(error);
  }
  if (!api->card) return;
  for (int i = 0; i < 2; ++i) {
    const OvraneLauncherCCard *rec = api->card(service, i);
    if (rec) Refresh(cards[i], *rec);
  }
}

}  // namespace card_manager_ui
