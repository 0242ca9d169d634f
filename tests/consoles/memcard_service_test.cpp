// card_manager_ui::command against a fake card service, and the card file
// dialog through a dialog override and through a stand-in desktop dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "consoles/memcard.h"
#include "support/fake_zenity.h"
#include "support/test_support.h"

namespace {

// The fake service: the snapshots it answers with, the last request it got
// (path copied) and whether to refuse with a text.
struct Fake {
  OvraneLauncherCCard card[2];
  // A true entry makes that slot answer null instead of its snapshot.
  bool card_null[2] = {false, false};
  int calls = 0;
  OvraneLauncherCCardRequest last{};
  std::string last_path;
  // How the error buffer looked on arrival, noted before the fake writes a refusal into it.
  size_t error_size = 0;
  bool error_zeroed = false;
  bool refuse = false;
  const char *refusal = "";
  // Counts snapshot reads, null answers included, so 0 proves that no refresh was even tried.
  int card_calls = 0;
} g_fake;

// Just an address to pass as the service handle. FakeCommand checks that the same one comes back.
int g_handle;

// Notes the request, then accepts it with 1 or refuses it with 0 and a text. The struct copy keeps
// just the path pointer, so the text is copied into last_path for checks made after the call.
// Building that string needs a non-null path, even for actions that have none to give.
int32_t FakeCommand(void *handle, const OvraneLauncherCCardRequest *r, char *error, size_t size) {
  EXPECT_EQ(handle, &g_handle);
  ++g_fake.calls;
  g_fake.last = *r;
  g_fake.last_path = r->path;
  g_fake.error_size = size;
  g_fake.error_zeroed = true;
  for (size_t i = 0; i < size; ++i) g_fake.error_zeroed = g_fake.error_zeroed && error[i] == 0;
  if (!g_fake.refuse) return 1;
  // strncpy ends the text with a zero only if it is shorter than the buffer, so refusal texts must
  // stay below size.
  strncpy(error, g_fake.refusal, size);
  return 0;
}

// The index is not checked, so a read beyond the two slots would run past the arrays.
const OvraneLauncherCCard *FakeCard(void *, int32_t index) {
  ++g_fake.card_calls;
  return g_fake.card_null[index] ? nullptr : &g_fake.card[index];
}

// The table is filled by position, so a change to the field order of the service struct must be
// followed here. Of the callbacks only the snapshot read and the command are given.
const OvraneLauncherCCardService kService = {1, nullptr, nullptr, FakeCard, FakeCommand, nullptr};

// Views, service handle and table are globals of card_manager_ui, so the fixture resets them
// before each test and unhooks the fake afterwards.
class CardCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = Fake{};
    // Zeroed snapshots have null texts and no saves, so a test sets just the fields it is about.
    memset(g_fake.card, 0, sizeof g_fake.card);
    card_manager_ui::cards[0] = card_manager_ui::cards[1] = cardview::View{};
    card_manager_ui::service = &g_handle;
    card_manager_ui::api = &kService;
  }
  void TearDown() override {
    card_manager_ui::service = nullptr;
    card_manager_ui::api = nullptr;
  }
  // Runs an unconfirmed command on card 0 and turns the outcome into one string. The "threw:"
  // prefix keeps an exception with an empty message apart from "no throw".
  static std::string Thrown(OvraneCardOp op, const std::filesystem::path &path = "") {
    try {
      card_manager_ui::command(op, 0, 0, 0, path, false, card_manager_ui::kCurrentGeneration);
    } catch (const std::exception &e) {
      return std::string("threw:") + e.what();
    }
    return "no throw";
  }
};

TEST_F(CardCommand, RequestCarriesTheActionAndTheRightGeneration) {
  // Must be set before the command, whose refresh replaces it with the snapshot's generation.
  card_manager_ui::cards[1].generation = 77;
  // The arguments are action, card, save index, target, path, confirmed and generation: here save
  // 4 of card 1, confirmed.
  card_manager_ui::command(kCardOpDelete, 1, 4, 0, "", true, card_manager_ui::kCurrentGeneration);
  EXPECT_EQ(g_fake.last.op, kCardOpDelete);
  EXPECT_EQ(g_fake.last.card, 1);
  EXPECT_EQ(g_fake.last.confirmed, 1);
  EXPECT_EQ(g_fake.last.save_index, 4u);
  EXPECT_EQ(g_fake.last.generation, 77u);  // "current" means the request's card view
  EXPECT_NE(g_fake.last.path, nullptr);
  EXPECT_EQ(g_fake.error_size, 1024u);
  EXPECT_TRUE(g_fake.error_zeroed);
  // A generation seen when the action began goes out unchanged.
  card_manager_ui::command(kCardOpCopy, 0, 2, 1, "", false, 5);
  EXPECT_EQ(g_fake.last.target, 1);
  EXPECT_EQ(g_fake.last.confirmed, 0);
  // By now the first command's refresh has set card 0's view to the snapshot's generation 0, so a
  // 5 can only come from the argument.
  EXPECT_EQ(g_fake.last.generation, 5u);
  card_manager_ui::command(kCardOpImport, 0, 0, 0, "/cards/mine é.mcs", false, card_manager_ui::kCurrentGeneration);
  EXPECT_EQ(g_fake.last_path, "/cards/mine é.mcs");
}

TEST_F(CardCommand, FailuresThrowAndLeaveTheViews) {
  // The snapshot's generation is 0, so the 9 would be lost if a failed command still refreshed the
  // view.
  card_manager_ui::cards[0].generation = 9;
  card_manager_ui::cards[0].selected = 0;
  g_fake.refuse = true;
  g_fake.refusal = "The card changed since you looked at it.";
  EXPECT_EQ(Thrown(kCardOpSave), "threw:The card changed since you looked at it.");
  g_fake.refusal = "";
  EXPECT_EQ(Thrown(kCardOpSave), "threw:");  // a refusal without a text
  EXPECT_EQ(g_fake.card_calls, 0);           // no refresh after a refusal
  EXPECT_EQ(card_manager_ui::cards[0].generation, 9u);
  // A path that is not UTF-8 never reaches the service.
  g_fake.refuse = false;
  // The two refusals above did reach the fake, so the count is compared with its value here and
  // not with 0.
  const int calls = g_fake.calls;
  EXPECT_EQ(Thrown(kCardOpOpen, "/cards/\xff.mcd"), "threw:a card path is not valid UTF-8");
  EXPECT_EQ(g_fake.calls, calls);
  // The table stays set, so the missing handle alone must be enough to stop the command.
  card_manager_ui::service = nullptr;
  EXPECT_EQ(Thrown(kCardOpOpen), "threw:No card service");
}

TEST_F(CardCommand, RefreshCopiesTheSnapshots) {
  OvraneLauncherCCardSave saves[2];
  memset(saves, 0, sizeof saves);
  // The raw title's bytes are not valid UTF-8 and must come through unchanged. The numbers after
  // it are size, blocks and icon frames.
  saves[0] = {"BASLUS-00001", "Title é", "US", "SLUS-00001", "\x82\xa0", 8192, 1, 2, {}};
  saves[0].icon[0][0] = 0x11;
  saves[0].icon[1][255] = 0x22;
  saves[1].icon_frames = 200;  // a host count past the record's three frames
  saves[1].icon[2][3] = 0x33;  // null texts are taken as ""
  OvraneLauncherCCard &c = g_fake.card[0];
  c = {"/cards/a.mcd", nullptr, "Backup written", 1, 1, 1, 0, 1, 13, 0x4001, 42, 2, saves};
  g_fake.card[1] = {nullptr, "No card image", "", 0, 0, 0, 0, 0, 0, 0, 3, 7, nullptr};  // count without array
  card_manager_ui::command(kCardOpOpen, 0, 0, 0, "/cards/a.mcd", false, card_manager_ui::kCurrentGeneration);
  const cardview::View &v = card_manager_ui::cards[0];
  EXPECT_EQ(v.path, "/cards/a.mcd");
  EXPECT_TRUE(v.read_only);
  EXPECT_FALSE(v.writable);
  EXPECT_TRUE(v.loaded && v.dirty && v.card.valid && v.card.structure_ok);
  // The snapshot's null text becomes an empty string.
  EXPECT_EQ(v.unavailable, "");
  EXPECT_EQ(v.generation, 42u);
  EXPECT_EQ(v.card.free_blocks, 13);
  // The used mask 0x4001 has bits 0 and 14 set, which are blocks 1 and 15. That leaves 15 - 2 = 13
  // free blocks, the count the snapshot gives.
  for (int k = 0; k < 15; ++k) EXPECT_EQ(v.card.used[k], k == 0 || k == 14) << "block " << k + 1;
  EXPECT_EQ(v.card.notes, std::vector<std::string>{"Backup written"});
  ASSERT_EQ(v.card.saves.size(), 2u);
  const cardview::Save &s = v.card.saves[0];
  EXPECT_EQ(s.file_name + "|" + s.title + "|" + s.region + "|" + s.game_id + "|" + s.raw_title,
            "BASLUS-00001|Title é|US|SLUS-00001|\x82\xa0");
  EXPECT_EQ(s.size, 8192u);
  EXPECT_EQ(s.blocks, 1u);
  ASSERT_EQ(s.icons.size(), 2u);
  EXPECT_EQ(s.icons[0][0], 0x11u);
  EXPECT_EQ(s.icons[1][255], 0x22u);
  const cardview::Save &t = v.card.saves[1];
  EXPECT_EQ(t.file_name + t.title + t.region + t.game_id + t.raw_title, "");
  // The claimed 200 frames are cut to the three the record holds; using the count as given would
  // read past the icon array.
  ASSERT_EQ(t.icons.size(), 3u);
  EXPECT_EQ(t.icons[2][3], 0x33u);
  const cardview::View &w = card_manager_ui::cards[1];
  EXPECT_TRUE(w.path.empty());
  EXPECT_EQ(w.unavailable, "No card image");
  // An empty note adds no entry, where "Backup written" above gave one.
  EXPECT_TRUE(w.card.notes.empty());
  // A count of 7 with a null array must give no saves rather than a read through null.
  EXPECT_TRUE(w.card.saves.empty());
  // A snapshot path that is not UTF-8 is the conversion error.
  g_fake.card[1].path = "/cards/\xc3";
  // The fake accepts this command, so the exception comes from the refresh that follows it. 0xC3
  // starts a two-byte UTF-8 sequence that is cut short here.
  EXPECT_EQ(Thrown(kCardOpReload), "threw:the card service gave a path that is not UTF-8");
}

TEST_F(CardCommand, SelectionSurvivesOnlyInRange) {
  OvraneLauncherCCardSave saves[3];
  memset(saves, 0, sizeof saves);
  g_fake.card[0].saves = g_fake.card[1].saves = saves;
  struct Case {
    int selected;
    uint64_t count;
    int want;
  } cases[] = {{1, 3, 1}, {2, 3, 2}, {3, 3, -1}, {2, 2, -1}, {0, 0, -1}, {-1, 3, -1}};
  // A selection stays while it is at least 0 and below the new save count: 2 of 3 is kept, but 3
  // of 3 and 2 of 2 fall back to -1, no selection.
  for (const Case &c : cases) {
    card_manager_ui::cards[0].selected = c.selected;
    g_fake.card[0].save_count = c.count;
    card_manager_ui::command(kCardOpOpen, 0, 0, 0, "", false, 0);
    EXPECT_EQ(card_manager_ui::cards[0].selected, c.want) << c.selected << " of " << c.count;
  }
  // A card slot answering null keeps that view whole, selection included.
  card_manager_ui::cards[1].selected = 2;
  card_manager_ui::cards[1].generation = 11;
  card_manager_ui::cards[1].unavailable = "kept";
  g_fake.card_null[1] = true;
  // Card 0 still answers, so its view must move on to 12: a null slot does not hold up the other
  // card's refresh.
  g_fake.card[0].generation = 12;
  card_manager_ui::command(kCardOpOpen, 0, 0, 0, "", false, 0);
  EXPECT_EQ(card_manager_ui::cards[1].selected, 2);
  EXPECT_EQ(card_manager_ui::cards[1].generation, 11u);
  EXPECT_EQ(card_manager_ui::cards[1].unavailable, "kept");
  EXPECT_EQ(card_manager_ui::cards[0].generation, 12u);
}

// --- The card file dialog -----------------------------------------------------
cardpicker::Dialog g_seen;
std::string g_answer;
unsigned long g_code;
// Stands in for the dialog: keeps what choose() asked for and hands back g_answer. An empty answer
// returns 0, and Code() then tells a cancel (0) from a failure (any other value).
int Runner(cardpicker::Dialog *d) {
  g_seen = *d;
  d->chosen = g_answer;
  return g_answer.empty() ? 0 : 1;
}
unsigned long Code() { return g_code; }

TEST(CardPicker, EachKindSetsItsDialog) {
  struct Case {
    int kind;
    bool save;
    const char *title, *first_filter, *ext;
    // The opening kinds share one value and the saving kinds another.
    unsigned flags;
  } cases[] = {
      {0, false, "Open Card", "PS1 memory cards=*.mcd;*.mcr;*.mc;*.srm", "mcd", 0x81808},
      {1, true, "Save Card As", "PS1 memory cards=*.mcd;*.mcr;*.mc;*.srm", "mcd", 0x8080A},
      {2, true, "Export PS1 save", "PS1 single saves=*.mcs", "mcs", 0x8080A},
      {3, false, "Import PS1 save", "PS1 single saves=*.mcs", "mcs", 0x81808},
      {9, false, "Open Card", "PS1 memory cards=*.mcd;*.mcr;*.mc;*.srm", "mcd", 0x81808},
  };
  // The unknown kind 9 must behave as kind 0, Open Card.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    g_answer = "/picked/x";
    cardpicker::Result r = cardpicker::choose({c.kind, "/cards/a.mcd"}, Runner, Code);
    // The override's answer is used as it is; no extension is added to it.
    EXPECT_EQ(r.path, "/picked/x");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(g_seen.save, c.save);
    EXPECT_EQ(g_seen.title, c.title);
    ASSERT_EQ(g_seen.filters.size(), 2u);
    EXPECT_EQ(g_seen.filters[0].description + "=" + g_seen.filters[0].patterns, c.first_filter);
    EXPECT_EQ(g_seen.filters[1].description + "=" + g_seen.filters[1].patterns, "All files=*.*");
    EXPECT_EQ(g_seen.default_extension, c.ext);
    EXPECT_EQ(g_seen.flags, c.flags);
    // The request names a file, so the dialog starts in its parent folder while the name field
    // gets the whole path.
    EXPECT_EQ(g_seen.initial_folder, "/cards");
    EXPECT_EQ(g_seen.file_name, "/cards/a.mcd");
  }
}

TEST(CardPicker, FolderStartCancelAndFailure) {
  skvtest::TempDir dir;
  g_answer = "";
  g_code = 0;
  cardpicker::Result r = cardpicker::choose({cardpicker::kOpenCard, dir.path()}, Runner, Code);
  EXPECT_EQ(g_seen.initial_folder, dir.path());  // an existing folder is opened itself
  EXPECT_EQ(g_seen.file_name, "");
  EXPECT_TRUE(r.path.empty());
  EXPECT_EQ(r.error, "");  // cancelled
  // The answer is still empty; the non-zero code alone turns the cancel into an error that quotes
  // it.
  g_code = 12290;
  r = cardpicker::choose({cardpicker::kExportSave, ""}, Runner, Code);
  EXPECT_TRUE(r.path.empty());
  EXPECT_EQ(r.error, "The Windows file dialog failed (code 12290). No card was changed.");
  // A proposed name too long for the dialog's buffer is left out.
  g_answer = "/x";
  cardpicker::choose({cardpicker::kOpenCard, "/" + std::string(40000, 'a')}, Runner, Code);
  EXPECT_EQ(g_seen.file_name, "");
}

// The desktop dialog opens where the request points, with its proposed
// name, and a failure names what failed here.
TEST(CardPicker, TheDesktopDialogStartsAtTheRequestAndNamesWhatFailed) {
  skvtest::FakeZenity zenity;
  skvtest::TempDir cards;
  const std::string card = cards.file("a.mcd");
  ASSERT_TRUE(skvtest::WriteFileBytes(card, "MC", 2));
  struct Start {
    cardpicker::Kind kind;
    // The --filename argument expected. A file is proposed whole, even if it does not exist yet; a
    // folder gets a trailing slash, so that zenity opens it instead of proposing its name.
    std::string initial, filename;
  } starts[] = {
      {cardpicker::kSaveCardAs, card, "--filename=" + card},
      {cardpicker::kOpenCard, card, "--filename=" + card},
      {cardpicker::kExportSave, cards.file("new.mcs"), "--filename=" + cards.file("new.mcs")},
      {cardpicker::kImportSave, cards.path(), "--filename=" + cards.path() + "/"},
  };
  for (const Start &c : starts) {
    SCOPED_TRACE(c.initial);
    zenity.ClearCalls();
    // Exit status 1 is zenity's cancel.
    zenity.Answer("", 1);
    cardpicker::Result r = cardpicker::choose({c.kind, c.initial}, nullptr, cardpicker::desktop_dialog_error);
    EXPECT_TRUE(r.path.empty());
    EXPECT_EQ(r.error, "");  // cancelled
    const auto dialogs = zenity.Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    // All matching arguments are gathered, so a second --filename fails the comparison as a
    // missing one does.
    std::vector<std::string> given;
    for (const std::string &a : dialogs[0])
      if (a.rfind("--filename=", 0) == 0) given.push_back(a);
    EXPECT_EQ(given, std::vector<std::string>{c.filename});
  }

  // Must be longer than the dialog's name buffer. The answer has to be refused whole, since a
  // shortened path would name another file.
  const std::string too_long = cards.file(std::string(70000, 'n'));
  struct Failure {
    const char *what;
    std::string out;
    // Status 3 is neither an answer (0) nor a cancel (1), so it has to be reported as a failure.
    int status;
    const char *error;
  } failures[] = {
      {"the dialog failed", "", 3, "The desktop file dialog (zenity) could not be shown. No card was changed."},
      {"an answer past the name buffer", too_long + "\n", 0,
       "The chosen path is too long to be used. No card was changed."},
  };
  for (const Failure &f : failures) {
    SCOPED_TRACE(f.what);
    zenity.Answer(f.out, f.status);
    cardpicker::Result r = cardpicker::choose({cardpicker::kSaveCardAs, card}, nullptr, cardpicker::desktop_dialog_error);
    EXPECT_TRUE(r.path.empty());
    EXPECT_EQ(r.error, f.error);
  }
}

// zenity asks before replacing the name as typed; a name that gains the
// kind's extension afterwards is asked about again when a file of the final
// name exists, and only a Yes uses it.
TEST(CardPicker, ANameThatGainsItsExtensionIsAskedAboutBeforeItIsReplaced) {
  skvtest::FakeZenity zenity;
  skvtest::TempDir cards;
  const std::string existing = cards.file("mysave.mcs");
  ASSERT_TRUE(skvtest::WriteFileBytes(existing, "MC", 2));
  // A folder that holds the final name: typing "box" gains the extension and lands on it.
  ASSERT_EQ(mkdir(cards.file("box.mcs").c_str(), 0755), 0);
  struct Case {
    const char *what;
    std::string typed;
    int question;  // the question box's answer: 0 Yes, 1 No
    std::string path;
    size_t questions, warnings;
  } cases[] = {
      {"No keeps the file", cards.file("mysave"), 1, "", 1, 0},
      {"Yes replaces it", cards.file("mysave"), 0, existing, 1, 0},
      {"a new final name is not asked about", cards.file("fresh"), 1, cards.file("fresh.mcs"), 0, 0},
      {"typed whole: zenity asked already", existing, 1, existing, 0, 0},
      {"a final name that is a folder is refused", cards.file("box"), 0, "", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zenity.ClearCalls();
    // Set even where no question is expected. With No as the answer, a needless question would
    // also lose the path and fail the case.
    zenity.AnswerQuestions(c.question);
    zenity.Answer(c.typed + "\n", 0);
    cardpicker::Result r =
        cardpicker::choose({cardpicker::kExportSave, cards.path()}, nullptr, cardpicker::desktop_dialog_error);
    EXPECT_EQ(r.path.native(), c.path);
    // A No and a refused folder both end like a cancel, with an empty path and no error text; for
    // the folder the warning box has already told the user.
    EXPECT_EQ(r.error, "");
    const auto questions = zenity.Questions();
    ASSERT_EQ(questions.size(), c.questions);
    if (c.questions)
      EXPECT_NE(std::find(questions[0].begin(), questions[0].end(),
                          "--text=\"" + existing + "\" already exists. Do you want to replace it?"),
                questions[0].end());
    EXPECT_EQ(zenity.Warnings().size(), c.warnings);
  }
  // An open dialog gives no extension.
  zenity.ClearCalls();
  // Cuts the four characters of ".mcs", so the answer is "mysave" while just "mysave.mcs" exists.
  zenity.Answer(existing.substr(0, existing.size() - 4) + "\n", 0);
  cardpicker::Result r =
      cardpicker::choose({cardpicker::kImportSave, cards.path()}, nullptr, cardpicker::desktop_dialog_error);
  EXPECT_TRUE(r.path.empty());  // "mysave" is not there: refused as an open answer
  EXPECT_TRUE(zenity.Questions().empty());
  EXPECT_EQ(zenity.Warnings().size(), 1u);
}

}  // namespace
