// Memory cards of the PlayStation editions: the host's card service table
// with its request and snapshot records, the launcher's view of both cards
// filled from the snapshots, and the file dialog for card images and
// single-save files.
//
// The launcher never reads or edits card contents itself: the host's
// service opens card images into drafts, edits them and writes them back;
// the launcher sends one request per user action and copies the service's
// snapshots into its views after every successful one.  Nothing crosses
// the table but an int result and an error text; every edit of a draft
// carries the draft generation it was based on, so the service can refuse
// an action made on a view that has since changed.
//
// UI thread only.  Failures inside the launcher side are exceptions
// (std::runtime_error and the conversion errors of utf8_bytes) that the
// manager window turns into its one-line notice; none crosses the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "consoles/memcard_format.h"

extern "C" {

// Operation codes of OvraneLauncherCCardRequest::op.
enum OvraneCardOp : int32_t {
  kCardOpOpen = 0,        // card, path: open the file into the card's draft (also re-reads it)
  kCardOpReload = 1,      // card, confirmed: discard the draft, read the disk file again
  kCardOpCopy = 2,        // card, save, target, generation of the source card
  kCardOpDelete = 3,      // card, save, confirmed, generation
  kCardOpImport = 4,      // card, path of a single-save (.mcs) file
  kCardOpExport = 5,      // card, save, path, generation; the card is unchanged
  kCardOpSave = 6,        // card, confirmed: draft over its disk file, with verified backups
  kCardOpSaveAs = 7,      // card, path, confirmed: to a new file, never over an existing one
  kCardOpBackupMain = 8,  // path: the primary backup folder
  kCardOpBackupAlt = 9,   // path: the secondary backup folder
};

// One request, built zeroed for each command.
struct OvraneLauncherCCardRequest {
  int32_t op;           // OvraneCardOp
  int32_t card;         // 0 or 1 (0 for the backup folders)
  int32_t target;       // target card of a copy, else 0
  int32_t confirmed;    // 1: the user confirmed it in a prompt
  uint64_t save_index;  // copy, delete, export; else 0
  uint64_t generation;  // the draft generation the action was based on
  const char *path;     // UTF-8; "" (never null) when the operation has none
};

// One save of a card snapshot.  All five texts are non-null ("" for none);
// all but the raw title are UTF-8.
struct OvraneLauncherCCardSave {
  const char *file_name;  // its directory name on the card
  const char *title;
  const char *region;
  const char *game_id;
  const char *raw_title;  // as stored on the card (Shift-JIS), shown unchanged
  uint64_t size;          // bytes
  uint32_t blocks;
  uint32_t icon_frames;     // 0-3
  uint32_t icon[3][256];    // 16 x 16 frames, bytes R G B A in memory; alpha 0 transparent
};

// Snapshot of one card, valid at least until the next call into the table.
struct OvraneLauncherCCard {
  const char *path;         // UTF-8; null: none
  const char *unavailable;  // non-empty: the card cannot be shown; null = ""
  const char *note;         // one optional status line; null or "" = none
  int32_t loaded;           // a card image is in the draft
  int32_t valid;            // the card header is valid
  int32_t structure_ok;     // chains and directory agree: editing allowed
  int32_t writable;         // the disk file can be written in place
  int32_t dirty;            // the draft differs from the disk file
  int32_t free_blocks;      // 0-15
  uint16_t used_mask;       // bit k: data block k + 1 in use
  uint64_t generation;      // changes whenever the draft changes
  uint64_t save_count;
  const OvraneLauncherCCardSave *saves;
};

// The host's card service (version 1; any other version hides the manager).
struct OvraneLauncherCCardService {
  int32_t version;
  void *(*open)(void);  // a session handle, null on failure
  void (*close)(void *handle);
  const OvraneLauncherCCard *(*card)(void *handle, int32_t index);  // null: that view stays as it is
  // Non-zero on success; on failure a NUL-terminated message of at most
  // error_size bytes (the launcher passes a zeroed 1,024-byte buffer).
  int32_t (*command)(void *handle, const OvraneLauncherCCardRequest *request, char *error, size_t error_size);
  const char *(*backup_folder)(void *handle, int32_t which);  // 0 primary, 1 secondary; null or "": none
};

static_assert(sizeof(OvraneLauncherCCardRequest) == 40 && offsetof(OvraneLauncherCCardRequest, save_index) == 16 &&
                  offsetof(OvraneLauncherCCardRequest, generation) == 24 &&
                  offsetof(OvraneLauncherCCardRequest, path) == 32,
              "card request layout");
static_assert(sizeof(OvraneLauncherCCard) == 80 && offsetof(OvraneLauncherCCard, loaded) == 24 &&
                  offsetof(OvraneLauncherCCard, used_mask) == 48 && offsetof(OvraneLauncherCCard, generation) == 56 &&
                  offsetof(OvraneLauncherCCard, save_count) == 64 && offsetof(OvraneLauncherCCard, saves) == 72,
              "card snapshot layout");
static_assert(sizeof(OvraneLauncherCCardSave) == 3128 && offsetof(OvraneLauncherCCardSave, size) == 40 &&
                  offsetof(OvraneLauncherCCardSave, blocks) == 48 &&
                  offsetof(OvraneLauncherCCardSave, icon_frames) == 52 && offsetof(OvraneLauncherCCardSave, icon) == 56,
              "card save layout");
static_assert(sizeof(OvraneLauncherCCardService) == 48 && offsetof(OvraneLauncherCCardService, open) == 8 &&
                  offsetof(OvraneLauncherCCardService, backup_folder) == 40,
              "card service layout");

}  // extern "C"

namespace cardview {

using IconFrame = std::array<uint32_t, 256>;

struct Save {
  std::string file_name, title, region, game_id, raw_title;
  uint64_t size = 0;
  uint32_t blocks = 0;
  std::vector<IconFrame> icons;  // record order
};

struct Card {
  std::vector<Save> saves;         // card order
  std::vector<std::string> notes;  // at most one per refresh
  std::array<bool, 15> used{};     // blocks 1-15
  int free_blocks = 0;
  bool valid = false;
  bool structure_ok = false;
};

struct View {
  std::filesystem::path path;
  bool read_only = false;  // the service reports the disk file not writable
  Card card;
  std::string unavailable;
  int selected = -1;  // save index, -1 none
  uint64_t generation = 0;
  bool loaded = false, dirty = false, writable = false;
};

// The path's UTF-8 text; a path that is not UTF-8 throws
// std::range_error.
std::string utf8_bytes(const std::filesystem::path &path);

}  // namespace cardview

namespace card_manager_ui {

// The two views (card 1 and card 2 of the screens), the session handle
// and the table in use (both null without a session).
extern cardview::View cards[2];
extern void *service;
extern const OvraneLauncherCCardService *api;

// "The current generation" for command(): replaced by the generation of
// the request's card view before sending.
constexpr uint64_t kCurrentGeneration = ~uint64_t(0);

// Sends one request and, when the service accepts it, rebuilds both views
// from its snapshots.  Throws std::runtime_error "No card service" without
// a session, the service's own text (possibly empty) when it refuses, and
// std::range_error for a path or snapshot path that is not UTF-8; a refused
// command leaves both views as they were.
void command(OvraneCardOp op, int card, uint64_t save_index, int target, const std::filesystem::path &path,
             bool confirmed, uint64_t generation);

}  // namespace card_manager_ui

// The file dialog of card images and single saves.  The launcher runs it
// modally between frames, never inside one.
namespace cardpicker {

enum Kind { kOpenCard = 0, kSaveCardAs = 1, kExportSave = 2, kImportSave = 3 };  // others: kOpenCard

struct Request {
  int kind = kOpenCard;
  std::filesystem::path initial;  // a file to propose, or a folder to open in
};

struct Result {
  std::filesystem::path path;  // empty: nothing chosen
  std::string error;           // empty unless the dialog failed
};

enum { kNameUnits = 32768 };  // the file-name buffer

// One dialog as choose() sets it up; the runner fills `chosen`.
struct Dialog {
  bool save = false;  // a save dialog, else an open dialog
  std::string title;
  struct Filter {
    std::string description, patterns;  // patterns ';'-separated
  };
  std::vector<Filter> filters;
  std::string default_extension;  // without the dot
  std::string initial_folder;     // "" none
  std::string file_name;          // proposed name ("" none); at most kNameUnits - 1 bytes
  unsigned flags = 0;             // the dialog flags of the kind (0x81808 open, 0x8080A save)
  std::string chosen;             // out: the path the user chose
};

// Runs a dialog: non-zero when a path was chosen.
using DialogRunner = int (*)(Dialog *dialog);
// The last dialog error: 0 when the user cancelled.
using ErrorGetter = unsigned long (*)();

// The desktop dialog (zenity through the platform layer) and its error
// code: 0 cancelled, kNoDialog no dialog could run here, kAnswerTooLong an
// answer too long for the name buffer.  It opens in the dialog's initial
// folder with its proposed name; a save answer typed without an extension
// gains the kind's own there, and when a file of that final name exists a
// question box asks before it is replaced (No: a cancel).
enum : unsigned long { kNoDialog = 0xFFFF, kAnswerTooLong = 0x3003 };
int run_desktop_dialog(Dialog *dialog);
unsigned long desktop_dialog_error();

// The dialog of the request's kind: title, filters, default extension,
// initial folder and proposed name.
Dialog dialog_for(const Request &request);

// Sets up the dialog of the request's kind and runs it (through the
// override when given, else the desktop dialog).  A cancel gives neither
// path nor error; the desktop dialog's failures name what failed, and
// another code gives "The Windows file dialog failed (code N). No card was
// changed."
Result choose(const Request &request, DialogRunner override_runner, ErrorGetter error_getter);

}  // namespace cardpicker
