// The first-run setup wizard and the setup progress modal (see
// launcher_wizard.h).
//
// Sections: small drawing helpers (colours, paragraphs, buttons with their
// disabled tooltips, links, chips, left elision); the console texts; the
// build-tools page; the media page (heading, BIOS step, game image step,
// generate step, footer); the progress modal; the entry.
#include "shell/launcher_wizard.h"

#include <SDL.h>

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"
#include "shell/launcher_gamepanel.h"
#include "platform/process.h"

using launcher_local::Copy;

namespace {

// The toolchain pack's release repository and the disc dumping tool's page.
constexpr const char *kToolchainRepoName = "ostrin-toolchains";
constexpr const char *kToolchainRepoUrl = "https://github.com/ostrin-project/ostrin-toolchains";
constexpr const char *kToolchainReleasesUrl = "https://github.com/ostrin-project/ostrin-toolchains/releases";
constexpr const char *kRedumperUrl = "https://github.com/superg/redumper";

// GameStep passes the number of these patterns as a literal 6, and names them in a label of its
// own. A pattern added here needs both changed.
const char *const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

// Through the platform's opener: the desktop's opener starts with the
// default signals, where SDL's would inherit the ones this program ignores.
void DefaultOpener(const char *url) { (void)plat_open_url(url, nullptr); }
// Stays non-null: setup_set_url_opener turns null back into DefaultOpener. The tap below may be
// null, which simply means that nobody listens.
SetupUrlOpener *g_opener = DefaultOpener;
SetupTextTap *g_tap = nullptr;

// rect: report the last item's rectangle (call after drawing it).
void Tap(const char *kind, const char *text, int flag = -1, bool rect = false) {
  // The line reads kind, text and an optional state: an enabled Quit button gives "button:Quit:1",
  // a disabled one "button:Quit:0", and a flag of -1 leaves the state out. Without `rect` the four
  // coordinates are 0.
  if (!g_tap) return;
  std::string line = std::string(kind) + ":" + (text ? text : "");
  if (flag >= 0) line += flag ? ":1" : ":0";
  ImVec2 a(0, 0), b(0, 0);
  if (rect) {
    a = ImGui::GetItemRectMin();
    b = ImGui::GetItemRectMax();
  }
  g_tap(line.c_str(), a.x, a.y, b.x, b.y);
}

// Output beyond 2047 bytes is cut, not refused. The arguments pass through varargs, so strings
// must be given as C strings; a std::string would need its c_str().
std::string Format(const char *fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// --- Drawing helpers --------------------------------------------------------------

const LauncherTheme *g_theme;  // the theme of the frame being drawn
// A position in window coordinates, so it has to be worked out after the pop-up has begun. Both
// the wizard and ProgressBody set it before their first paragraph.
float g_wrap_x;                // right edge of the content: every paragraph wraps here

ImVec4 Col(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }
enum Tone { kText, kMuted, kAccent, kGood, kWarn };
ImVec4 ToneColour(Tone t) {
  // Used when the frame was given no theme, so the texts stay readable instead of following a null
  // pointer. It is built once, on the first call.
  static const LauncherTheme fallback = [] {
    LauncherTheme th{};
    th.text = {1, 1, 1, 1};
    th.text_muted = {0.7f, 0.7f, 0.7f, 1};
    th.accent = {0.4f, 0.7f, 1, 1};
    th.good = {0.4f, 0.9f, 0.4f, 1};
    th.warn = {1, 0.75f, 0.3f, 1};
    return th;
  }();
  const LauncherTheme &th = g_theme ? *g_theme : fallback;
  switch (t) {
    case kMuted: return Col(th.text_muted);
    case kAccent: return Col(th.accent);
    case kGood: return Col(th.good);
    case kWarn: return Col(th.warn);
    default: return Col(th.text);
  }
}

// The text is drawn unformatted, so a percent sign in a path or job message appears as it is. The
// tap gets the whole text before wrapping, and each push has its pop before returning.
void Para(Tone tone, const std::string &text) {
  Tap("text", text.c_str());
  ImGui::PushStyleColor(ImGuiCol_Text, ToneColour(tone));
  ImGui::PushTextWrapPos(g_wrap_x);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void Spacer(float h) { ImGui::Dummy(ImVec2(0, h)); }

void Tooltip(const char *text, bool show) {
  // Reported on each frame in which the tooltip would apply, hovered or not. A test can read the
  // reason for a disabled button without moving a mouse.
  Tap("tooltip", text);
  if (!show) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

bool Hovered() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

// A button that is drawn disabled (with the reason as its tooltip) when it
// cannot be used; true when pressed.
bool Button(const char *label, ImVec2 size, bool enabled = true, const char *disabled_tip = nullptr,
            const char *tip = nullptr) {
  // BeginDisabled and EndDisabled must pair, so `enabled` is a copy that cannot change between
  // them. Drawing no other item before Tap and Hovered is essential, as both refer to the last
  // item.
  if (!enabled) ImGui::BeginDisabled();
  bool pressed = ImGui::Button(label, size);
  if (!enabled) ImGui::EndDisabled();
  Tap("button", label, enabled, true);
  // At most one of the two tooltips applies: the reason while disabled, the hint while enabled. A
  // null text shows nothing.
  if (!enabled && disabled_tip) Tooltip(disabled_tip, Hovered());
  if (enabled && tip) Tooltip(tip, Hovered());
  return pressed && enabled;
}

// ImGui 1.86 has no text link: underlined text on an invisible button.
void Link(const char *label, const char *url) {
  ImVec2 size = ImGui::CalcTextSize(label);
  // The position is saved first because the invisible button moves the cursor. The text and its
  // underline are then painted at that spot by the draw list, which does not advance the layout a
  // second time.
  ImVec2 at = ImGui::GetCursorScreenPos();
  // The url serves as the id, so two links with the same label but different targets do not clash.
  ImGui::PushID(url);
  bool pressed = ImGui::InvisibleButton(label, size);
  ImGui::PopID();
  Tap("link", label, -1, true);
  ImU32 colour = ImGui::GetColorU32(ToneColour(kAccent));
  ImDrawList *draw = ImGui::GetWindowDrawList();
  draw->AddText(at, colour, label);
  draw->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), colour);
  Tooltip(url, ImGui::IsItemHovered());
  if (pressed && g_opener) g_opener(url);
}

// The text cut from the left with a leading "…" until it fits width.
std::string ElideLeft(const char *text, float width) {
  // The cut is made on the left because the end of a path, the file name, tells files apart. For
  // example "/home/me/games/disc.cue" may become "…disc.cue". A text that already fits is returned
  // unchanged.
  if (ImGui::CalcTextSize(text).x <= width) return text;
  const char *p = text;
  while (*p) {
    // Drops one more character per round and measures again, so the first cut that fits is the
    // longest one. The skipping of UTF-8 continuation bytes stops at the terminator, since a zero
    // byte is not one. If nothing fits, the lone "…" is returned.
    ++p;
    while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;  // whole characters only
    std::string cut = std::string("…") + p;
    if (ImGui::CalcTextSize(cut.c_str()).x <= width) return cut;
  }
  return "…";
}

// "OK"/"Needed", the value (or the placeholder), then the caller's button.
void Chip(bool ok, const char *value, const char *placeholder, float width) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  ImGui::AlignTextToFramePadding();
  Tap("text", ok ? "OK" : "Needed");
  ImGui::TextColored(ToneColour(ok ? kGood : kWarn), "%s", ok ? "OK" : "Needed");
  ImGui::SameLine();
  // Whether a value is set and whether it is accepted are separate matters. A chosen file that
  // fails its check shows "Needed" next to its path, and an accepted state without a path shows
  // "OK" next to the placeholder.
  bool set = value && value[0];
  std::string shown = set ? ElideLeft(value, width) : placeholder;
  Tap("text", shown.c_str());
  ImGui::TextColored(ToneColour(set ? kText : kMuted), "%s", shown.c_str());
  // The cursor is left on the same line on purpose: the next item the caller draws, its button,
  // lands to the right of the value.
  ImGui::SameLine();
  ImGui::PopStyleVar();
}

// --- Console texts ------------------------------------------------------------------

const char *Noun(const LauncherModel *m) { return m->media_noun[0] ? m->media_noun : "ROM"; }
const char *Title(const LauncherModel *m) { return m->title[0] ? m->title : "this game"; }

// --- Pick completions ---------------------------------------------------------------

void CompleteToolchainZip(LauncherModel *m, int, const char *path) {
  // A null path leaves the model as it was, and the other two completions below follow the same
  // rule.
  if (!path) return;
  // A cut path would name another file: refused whole.
  if (!launcher_local::CopyPath(m->toolchain_zip_path, path)) {
    Copy(m->setup_notice, launcher_local::LongPathNotice(path, sizeof m->toolchain_zip_path).c_str());
    return;
  }
  // A usable path takes away the notice that an earlier, overlong one may have left behind.
  m->setup_notice[0] = 0;
}
void CompleteRawDump(LauncherModel *m, int, const char *path) {
  // The job starts from the completion, which may run after the page that asked for the file has
  // returned. The wizard then notices it through setup_busy at the start of its next pass.
  if (path) launcher_model_start_prepare_disc(m, path);
}
void CompleteDiscSlot(LauncherModel *m, int slot, const char *path) {
  if (path) launcher_model_set_disc_path(m, slot, path);
}

// An open-file request drawn inside the wizard's window by the built-in
// browser (a desktop dialog when one can run); the completion gets the slot.
void RequestFile(LauncherModel *m, const char *title, const char *const *patterns, int count,
                 const char *description, const char *start, void (*complete)(LauncherModel *, int, const char *),
                 int slot) {
  PickRequest r = rom_pick_request(m, title, patterns, count, description, true);
  // The start folder is always overwritten, so the one that rom_pick_request worked out is not
  // used here. A caller that wants it has to read it and pass it in, as the disc rows do.
  r.start_path = start ? start : "";
  // The completion keeps the bare model pointer, so the model must outlive the pick. `slot` is
  // copied and tells CompleteDiscSlot which disc was asked for.
  r.on_done = [m, complete, slot](const char *path) { complete(m, slot, path); };
  ui_pick(m, std::move(r));
}

// Footer texts shared by both pages.
void JobTexts(const LauncherModel *m) {
  if (m->job_status[0]) {
    Spacer(8);
    Para(kGood, m->job_status);
  }
  // A status and a notice can appear together. Drawn after the steps, they already show what a
  // button pressed earlier in the same frame has written.
  if (m->setup_notice[0]) {
    Spacer(6);
    Para(kWarn, m->setup_notice);
  }
  Spacer(14);
}

// --- Build-tools page -------------------------------------------------------------------

// True when the page started a job (the pop-up then gives way to the modal).
bool ToolchainPage(LauncherModel *m) {
  // The update texts need an installed toolchain, a newer one and no skip. Skipping therefore
  // turns this page back into the plain install page, until Back on the media page clears the
  // skip.
  const bool update = m->toolchain_ready && m->toolchain_update && !m->toolchain_update_skipped;
  if (update) {
    Para(kAccent, "Toolchain update");
    Para(kMuted, Format("%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                        "install for this session, or install from an offline zip.",
                        Title(m)));
  } else {
    Para(kAccent, "Build tools");
    Para(kMuted, Format("%s builds game sources on your machine. Install the portable cmake/clang pack "
                        "(cmake-clang-v1), or provide a matching zip for offline setup.",
                        Title(m)));
  }
  Spacer(12);
  Para(kText, "1. Portable toolchain");
  Para(kMuted, "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles "
               "(no per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a "
               "release asset from the repo below).");
  // For an update the line is always shown; otherwise at least one of the two versions must be
  // known. The unknown one appears as a dash.
  if (update || m->toolchain_version[0] || m->toolchain_latest[0]) {
    Spacer(4);
    Para(update ? kWarn : kGood,
         Format("Installed: %s   Latest: %s", m->toolchain_version[0] ? m->toolchain_version : "—",
                m->toolchain_latest[0] ? m->toolchain_latest : "—"));
  }
  Spacer(4);
  Para(kMuted, "Source / manual download:");
  ImGui::SameLine();
  Link(kToolchainRepoName, kToolchainRepoUrl);
  Spacer(6);
  // ImGui flips a local copy, while the tap reports the model's value from before the click. The
  // new state reaches the tap on the next frame.
  bool on = m->toolchain_auto_download != 0;
  const char *check = update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc";
  bool toggled = ImGui::Checkbox(check, &on);
  Tap("checkbox", check, m->toolchain_auto_download != 0, true);
  if (toggled) {
    m->toolchain_auto_download = on;
    // A notice about a refused zip no longer matters once the download is chosen. Switching the
    // box off keeps the notice.
    if (on) m->setup_notice[0] = 0;
  }
  // Reads the value just stored, so the zip section appears or vanishes in the frame of the click.
  if (!m->toolchain_auto_download) {
    Spacer(8);
    Para(kText, "Toolchain zip");
    Para(kMuted, Format("Select a cmake-clang-v1-*.zip downloaded from the %s releases page.", kToolchainRepoName));
    Link("Open ostrin-toolchains releases", kToolchainReleasesUrl);
    Spacer(4);
    Chip(m->toolchain_zip_path[0] != 0, m->toolchain_zip_path, "(none selected)", 320);
    if (Button("Browse zip…##tc", ImVec2(128, 32))) {
      static const char *const zip[] = {"*.zip"};
      RequestFile(m, "Select cmake-clang-v1 toolchain zip", zip, 1, "Toolchain zip archives",
                  m->toolchain_zip_path[0] ? m->toolchain_zip_path : nullptr, CompleteToolchainZip, 0);
    }
  }
  JobTexts(m);
  bool started = false;
  if (Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), launcher_model_can_advance_toolchain(m),
             "Enable automatic download or select a toolchain zip")) {
    launcher_model_start_ensure_toolchain(m);
    // A press does not count as a start: only setup_busy tells that a job runs. If none does, the
    // page stays open and can show a notice.
    started = m->setup_busy != 0;
  }
  if (update) {
    ImGui::SameLine();
    if (Button("Skip for now##tc_skip", ImVec2(140, 34), true, nullptr,
               "Keep the installed toolchain for this session."))
      launcher_model_skip_toolchain_update(m);
  }
  ImGui::SameLine();
  // Only records the action in the model; the page neither closes the pop-up nor ends the program
  // itself.
  if (Button("Quit", ImVec2(100, 34))) m->action = 2;
  return started;
}

// --- Media page ------------------------------------------------------------------------

struct MediaState {
  // Taken from setup_console_of, so the pages compare an enum and not the free text of the
  // console's name.
  int console;
  // MediaPage fills these once per frame. q comes from the confirm-only check and removes the
  // generate step, r comes from the BIOS regeneration check and selects the rebuild footer, and g
  // is set when the configuration has prepare_disc or prepare_generate. MediaHeading may clear r.
  bool q, r, g;
  bool bios;
  bool builtin;  // the built-in BIOS is offered
};

void MediaHeading(LauncherModel *m, MediaState &s) {
  const char *n = Noun(m), *t = Title(m);
  // q without r gives the confirm texts, neither gives the first-time texts, and any r gives the
  // rebuild texts. The state is passed by reference because the last branch changes it for the
  // steps that follow.
  if (s.q && !s.r) {
    Para(kAccent, s.bios ? Format("Confirm BIOS and %s", n) : Format("Confirm %s", n));
    if (s.console == kSetupPlayStation && s.bios)
      Para(kMuted, Format("This build is already generated. Select a PlayStation BIOS%s and a Redump-style .cue with "
                          "sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from "
                          "settings.",
                          s.builtin ? " (or keep OpenBIOS)" : "", t));
    else if (s.bios)
      Para(kMuted, Format("This build is already ready. Confirm a BIOS image and a playable %s below — previous "
                          "picks were cleared from settings.",
                          n));
    else
      Para(kMuted, Format("This build is already ready. Confirm a playable %s below — the previous pick was "
                          "cleared from settings.",
                          n));
    s.r = false;
  } else if (!s.r) {
    Para(kAccent, "Setup required");
    std::string p;
    // This case stands first and does not look at the BIOS flag, so its text never asks for a
    // BIOS. The following cases do test it, and a console without a BIOS step falls through to the
    // last text.
    if (s.console == kSetupSuperNintendo)
      p = Format("%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                 "legally own this dump).",
                 t, n);
    else if (s.bios && s.console == kSetupPlayStation)
      p = Format("%s needs a %s to launch. You must legally own the dumps.", t, n);
    else if (s.bios && s.console == kSetupGameBoyAdvance)
      p = Format("%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                 "(you must legally own these dumps).",
                 t, n);
    else if (s.bios)
      p = Format("%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                 "own these dumps).",
                 t, n);
    else
      p = Format("%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                 "dump).",
                 t, n);
    Para(kMuted, p);
  } else {
    // Keeps two rebuild buttons from appearing. With r and g set and q clear, r is dropped here,
    // the generate step is drawn and the footer takes its ordinary form. With q set the generate
    // step is skipped, so r stays and the footer offers the rebuild. The heading below is the
    // rebuild one in both cases.
    if (s.g && !s.q) s.r = false;  // the generate step below carries the rebuild
    // When a BIOS can be prepared, the model supplies the title and the note; otherwise the
    // general rebuild text is used. MediaPage asks the same question for its button label, so
    // heading and button match.
    if (launcher_model_bios_prepare_available(m)) {
      Para(kAccent, launcher_model_bios_prepare_title(m));
      Para(kMuted, launcher_model_bios_prepare_note(m));
    } else {
      Para(kAccent, "Rebuild required for this BIOS");
      Para(kMuted, Format("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                          "rebuild to compile this one in (you need a disc image for that)%s",
                          t, s.builtin ? ", or switch back to OpenBIOS to play now." : "."));
    }
  }
  Spacer(10);
}

void BiosStep(LauncherModel *m, const MediaState &s) {
  // The placeholder starts with its usual text because only the branch with a built-in BIOS
  // replaces it. Each branch has to set the other three, which have no initial value.
  const char *label, *para, *placeholder = "(none selected)", *picker;
  if (s.console == kSetupPlayStation && s.builtin) {
    label = "1. PlayStation BIOS (optional)";
    para = "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
    placeholder = "OpenBIOS";
    picker = "Select PlayStation BIOS";
  } else if (s.console == kSetupPlayStation) {
    label = "1. PlayStation BIOS";
    para = "This build needs a PlayStation BIOS image (exactly 512 KB). Select your own dump.";
    picker = "Select PlayStation BIOS";
  } else if (s.console == kSetupGameBoyAdvance) {
    label = "1. GBA BIOS (required)";
    para = "Select gba_bios.bin (16 KB, SHA-1 300c20df…) dumped from your own Game Boy Advance; setup packages do "
           "not ship a redistributable GBA BIOS.";
    picker = "Select GBA BIOS (gba_bios.bin)";
  } else {
    label = "1. BIOS";
    para = "Browse for a BIOS image required by this console.";
    picker = "Select BIOS file";
  }
  Para(kText, label);
  Para(kMuted, para);
  // The mark follows the model's verdict and the text follows the stored path. With the built-in
  // BIOS and no path, the placeholder names what is used.
  Chip(m->bios_ok != 0, m->settings.bios_path, placeholder, 300);
  if (Button("Browse BIOS##setup", ImVec2(120, 32))) request_bios_picker(m, picker, 1);
  if (s.console == kSetupPlayStation && s.builtin) {
    ImGui::SameLine();
    // Tells whether there is a choice to undo. Without a stored path the button is disabled and
    // its tooltip says why.
    bool set = m->settings.bios_path[0] != 0;
    if (Button("Use OpenBIOS##setup", ImVec2(128, 32), set, "OpenBIOS is already selected.",
               "Switch to bundled OpenBIOS (no rebuild)."))
      launcher_model_request_bios_path(m, "");
  }
  if (m->bios_status_text[0])
    Para(m->bios_status_warn || m->bios_needs_prepare ? kWarn : kMuted, m->bios_status_text);
  Spacer(12);
}

const char *kPsxDumpHelp =
    "psxovrane games need a .cue + .bin dump of the disc, a .chd compressed dump, or an official re-release "
    "image (.car).\n\nA single-track .bin or .iso cannot be converted to multitrack; Redump-style dumps are the "
    "usual source, and you can make one from your own disc with the redumper tool (github.com/superg/redumper).\n\n"
    "Always point Generate at the .cue when one exists.";

bool TrackImage(const char *path) {
  // The dot is searched in the file name alone, so a folder such as "dumps.bin/game" does not
  // count as a track image. The comparison ignores case: "Track 1.BIN" is one, "Game.cue" is not,
  // and a name without a dot gives false.
  const char *dot = strrchr(launcher_local::FileName(path), '.');
  return dot && (lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img"));
}

void GameStep(LauncherModel *m, const MediaState &s) {
  const char *n = Noun(m);
  // The number continues after the BIOS step when that one is drawn; GenerateStep counts on from
  // here in the same way.
  const char *step = s.bios ? "2" : "1";
  int discs = launcher_model_disc_count(m);
  // From two discs on each disc gets its own row and path. With fewer, the single game image of
  // the model is used, and its checks differ.
  if (discs >= 2) {
    Para(kText, Format("%s. Disc images (%d)", step, discs));
    int ready = launcher_model_discs_ready_count(m);
    std::string located = Format("%d of %d located", ready, discs);
    Tap("text", located.c_str());
    ImGui::TextColored(ToneColour(ready < discs ? kWarn : kGood), "%s", located.c_str());
    ImGui::SameLine();
    Tap("text", "- all discs are required.");
    ImGui::TextColored(ToneColour(kMuted), "- all discs are required.");
    ImGui::SameLine();
    ImGui::TextColored(ToneColour(kMuted), "(?)");
    Tooltip(kPsxDumpHelp, ImGui::IsItemHovered());
    const ImGuiStyle &st = ImGui::GetStyle();
    // The frame is made exactly as high as its rows, since its scrollbar is off. With a window
    // padding of 8 and rows of 26 pixels, three discs need 2 * 8 + 3 * 26 = 94.
    float h = 2 * st.WindowPadding.y + discs * ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < discs; ++i) {
      // Each row has a "Browse" button of the same label, and the disc index keeps their ids
      // apart.
      ImGui::PushID(i);
      ImGui::AlignTextToFramePadding();
      const char *label = launcher_model_disc_label(m, i);
      Tap("text", label);
      ImGui::TextColored(ToneColour(kText), "%s", label);
      ImGui::SameLine(72);
      float room = ImGui::GetContentRegionAvail().x - 100 + 72;
      // Shows the best thing known about the disc: its path when ready, else the file name to look
      // for in the muted tone, else "(not selected)". The first two may be elided, so their
      // tooltips carry the full text.
      if (launcher_model_disc_ready(m, i)) {
        std::string shown = ElideLeft(launcher_model_disc_path(m, i), room);
        Tap("text", shown.c_str());
        ImGui::TextColored(ToneColour(kText), "%s", shown.c_str());
        Tooltip(launcher_model_disc_path(m, i), ImGui::IsItemHovered());
      } else if (launcher_model_disc_suggested_name(m, i)[0]) {
        const char *name = launcher_model_disc_suggested_name(m, i);
        std::string shown = ElideLeft(name, room);
        Tap("text", shown.c_str());
        ImGui::TextColored(ToneColour(kMuted), "%s", shown.c_str());
        Tooltip(Format("Look for a file named:\n%s", name).c_str(), ImGui::IsItemHovered());
      } else {
        Tap("text", "(not selected)");
        ImGui::TextColored(ToneColour(kMuted), "(not selected)");
      }
      // Measured from the right edge of the content with the button's own width of 88, so the
      // buttons line up whatever the length of the paths.
      ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
      if (Button("Browse", ImVec2(88, 0))) {
        // Static so that the characters passed on outlive this frame, as the pick can stay open
        // for many. All rows share it, and the next press of Browse writes a new title into it.
        static std::string title;
        title = Format("Select %s (.cue/.bin/.car/.chd)", label);
        // A disc opens where the game file (or the disc hint) lies.
        std::string start = rom_pick_request(m, nullptr, nullptr, 0, nullptr, true).start_path;
        RequestFile(m, title.c_str(), kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", start.c_str(),
                    CompleteDiscSlot, i);
      }
      ImGui::PopID();
    }
    ImGui::EndChild();
    // The search needs one located disc to start from and one missing disc to find. With three
    // discs it is enabled at 1 or 2 located; at 0 the tooltip explains it, and at 3 it is disabled
    // without a tooltip.
    bool can_find = ready >= 1 && ready < discs;
    if (Button("Find other discs", ImVec2(150, 28), can_find,
               ready == 0 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
      int found = launcher_model_autofill_sibling_discs(m);
      // The outcome, good or bad, is written to the job status, which JobTexts draws further down
      // the page.
      if (found > 0)
        snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
      else
        Copy(m->job_status, "No sibling disc images found next to the one you picked -- browse for them.");
    }
  } else {
    Para(kText, Format("%s. %s image", step, n));
    if (s.console == kSetupPlayStation) {
      Para(kMuted, "NOTE: this game needs a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                   "re-release image (.car). Note how many tracks the project requires: multitrack discs are often "
                   "Redump-formatted dumps, and a single-track .bin or .iso cannot be converted to multitrack.");
      Link("Open redumper", kRedumperUrl);
    } else if (s.console == kSetupGameBoyAdvance) {
      Para(kMuted, "Select your verified Game Boy Advance ROM (.gba).");
    } else if (s.console == kSetupSuperNintendo) {
      Para(kMuted, "Select your Super Nintendo ROM (.sfc / .smc).");
    } else {
      Para(kMuted, "Select your game ROM file.");
    }
    bool disc_layout = m->profile && m->profile->disc_layout;
    // A chosen file is not enough for "OK": a size text of "--" keeps the mark at "Needed". For a
    // profile with a disc layout, a disc status of 0 or 3 does so too; other profiles ignore that
    // status.
    bool ok = m->rom_selected && strcmp(m->rom_size_text, "--") &&
              !(disc_layout && (m->disc_status == 0 || m->disc_status == 3));
    // The path is shown only while a file counts as selected, so text still standing in rom_path
    // does not pass for a choice.
    Chip(ok, m->rom_selected ? m->rom_path : "", "(none selected)", 360);
    std::string button = Format("Browse %s##setup", n);
    if (Button(button.c_str(), ImVec2(128, 32))) {
      static std::string title;
      title = s.console == kSetupPlayStation ? Format("Select %s (.cue/.bin/.car/.chd)", n) : Format("Select %s", n);
      // The patterns and their label come as one pair, as in the game
      // panel: the profile's patterns under the profile's label.
      const char *const *patterns = nullptr;
      const char *label = nullptr;
      const int count = launcher_game_image_patterns(m, &patterns, &label);
      request_rom_picker(m, title.c_str(), patterns, count, label, 1);
    }
    if (disc_layout) draw_verdict_block(m, g_theme, ImGui::GetContentRegionAvail().x, 1, 0);
    // Advice only: it does not disable any button. TrackImage has already found a dot in this file
    // name, so the second search below cannot return null.
    if (s.console == kSetupPlayStation && m->rom_selected && TrackImage(m->rom_path)) {
      const char *dot = strrchr(launcher_local::FileName(m->rom_path), '.');
      Para(kWarn, Format("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                         "discs are handled correctly.",
                         dot));
    }
  }
}

// True when it started a job.
bool GenerateStep(LauncherModel *m, const MediaState &s) {
  const OvraneLauncherCConfig &d = m->desc;
  const bool psx = s.console == kSetupPlayStation;
  // Follows the numbering of GameStep: 3 when a BIOS step came first, else 2.
  const char *num = s.bios ? "3" : "2";
  Spacer(12);
  if (d.generate_step_label && d.generate_step_label[0])
    Para(kText, Format("%s. %s", num, d.generate_step_label));
  else
    Para(kText, Format("%s. %s", num, psx ? "Generate from disc" : "Convert raw dump (optional)"));
  if (d.generate_help && d.generate_help[0])
    Para(kMuted, d.generate_help);
  else if (psx)
    Para(kMuted, "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                 "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                 "exists.");
  else
    Para(kMuted, "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                 "written next to the game.");
  // The first that applies wins: the configuration's own label, then the rebuild label when a
  // build follows by itself and a rebuild is configured, then a text for the console. An empty
  // label counts as none.
  const char *label = d.generate_label && d.generate_label[0] ? d.generate_label
                      : d.auto_build_after_generate && d.rebuild ? "Generate & rebuild…"
                      : psx                                      ? "Prepare disc…"
                                                                 : "Convert raw dump…";
  // There are two ways to start. When the step is offered, the button works on the image picked
  // above and waits for it to be verified. Otherwise the button asks for a file of its own, and
  // picking that file starts the job.
  if (d.generate_step_offered) {
    bool bios_blocks = launcher_model_setup_bios_blocks_generate(m);
    // A selected file with an empty path or a size text of "--" keeps the button disabled. A
    // blocking BIOS does so as well, and its reason then takes the tooltip's place over that of
    // the image.
    bool enabled = m->rom_selected && m->rom_path[0] && strcmp(m->rom_size_text, "--") && !bios_blocks;
    std::string tip = bios_blocks ? "Select a PlayStation BIOS first" : Format("Select a verified %s first", Noun(m));
    if (Button(label, ImVec2(240, 32), enabled, tip.c_str())) launcher_model_start_prepare_disc(m, m->rom_path);
  } else if (Button(label, ImVec2(240, 32))) {
    if (psx) {
      static const char *const p[] = {"*.cue", "*.bin", "*.car"};
      RequestFile(m, "Select disc (.cue/.bin/.car)", p, 3, "PlayStation disc (.cue/.bin/.car)", nullptr,
                  CompleteRawDump, 0);
    } else {
      static const char *const p[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
      RequestFile(m, "Select raw disc dump to convert", p, 7, "Disc dump", nullptr, CompleteRawDump, 0);
    }
  }
  // Reads the model instead of the button, so it tells of any running job. A job that waits for a
  // file pick is not seen here until the completion has started it.
  return m->setup_busy != 0;
}

// The confirm button's disabled reason, first that applies.
std::string ConfirmBlocker(const LauncherModel *m, bool builtin) {
  if (!m->rom_selected) return Format("Select a %s first", Noun(m));
  if (m->setup_busy) return "Wait for the current job to finish";
  bool prep = launcher_model_bios_prepare_available(m);
  // A BIOS that needs preparing is reported before the general BIOS check, because this text names
  // the action that helps. The way out through the built-in BIOS is mentioned only when it is
  // offered.
  if (m->desc.bios_offered && m->bios_needs_prepare) {
    if (builtin)
      return prep ? "Prepare this BIOS first, or switch to OpenBIOS"
                  : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    return prep ? "Prepare this BIOS first" : "Generate & rebuild with this BIOS first";
  }
  if (m->desc.bios_offered && !m->bios_ok) return "BIOS check required";
  // Matters only with netplay on and a profile that has a disc layout; a single-player start is
  // not held back by the track layout.
  if (m->netplay_on && m->profile && m->profile->disc_layout && !m->track_layout_accepted)
    return "Disc mount / track layout not accepted";
  return "";
}

// Returns 1 when the pop-up should close, 2 when a job started.
int MediaPage(LauncherModel *m) {
  MediaState s{};
  s.console = setup_console_of(m->console_name);
  s.q = launcher_model_setup_media_confirm_only(m);
  s.r = launcher_model_setup_needs_bios_regen(m);
  s.g = m->desc.prepare_disc || m->desc.prepare_generate;
  s.bios = m->desc.bios_offered != 0;
  s.builtin = launcher_model_bundled_bios_offered(m);
  // Must run before the steps and the footer, because it can clear s.r, which decides below which
  // footer is drawn.
  MediaHeading(m, s);
  if (s.bios) BiosStep(m, s);
  GameStep(m, s);
  // A started job ends the page at once, without a footer. The caller then closes the pop-up and
  // draws the progress modal in the same frame.
  if (s.g && !s.q && GenerateStep(m, s)) return 2;

  JobTexts(m);
  int close = 0;
  if (m->desc.toolchain_step_offered) {
    if (Button("Back", ImVec2(100, 34))) {
      // Going back also withdraws the skipped update, so the build-tools page offers it again, and
      // clears the texts that belonged to this page.
      m->setup_page = 0;
      m->toolchain_update_skipped = 0;
      m->setup_notice[0] = m->job_status[0] = 0;
    }
    ImGui::SameLine();
  }
  if (s.r) {
    // One value does two jobs: null enables the button, and any text disables it and becomes its
    // tooltip.
    const char *blocker = launcher_model_setup_bios_regen_blocker(m);
    const char *label =
        launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m) : "Generate & rebuild";
    if (Button(label, ImVec2(220, 34), blocker == nullptr, blocker)) launcher_model_setup_start_bios_regen(m);
    if (s.builtin) {
      ImGui::SameLine();
      if (Button("Use OpenBIOS", ImVec2(130, 34), true, nullptr, "Play now with the bundled OpenBIOS (no rebuild)."))
        launcher_model_request_bios_path(m, "");
    }
    // Read after the button, so a rebuild started by this press already counts. If the start was
    // refused, the page stays open.
    if (m->setup_busy) return 2;
  } else if (m->desc.generate_required) {
    // When generating is required there is no confirm button: the wizard finishes by itself on the
    // first frame in which the model allows it, unless the action is 3.
    if (launcher_model_can_finish_setup(m) && m->action != 3) {
      launcher_model_finish_setup(m);
      close = 1;
    }
  } else {
    std::string label = s.q ? (s.bios ? Format("Confirm BIOS and %s", Noun(m)) : Format("Confirm %s", Noun(m)))
                            : "Continue to launcher";
    // The reason is worked out only when the button is disabled. The model's answer alone decides;
    // ConfirmBlocker merely puts it into words.
    bool can = launcher_model_can_finish_setup(m);
    std::string why = can ? "" : ConfirmBlocker(m, s.builtin);
    if (Button(label.c_str(), ImVec2(220, 34), can, why.c_str())) {
      launcher_model_finish_setup(m);
      close = 1;
    }
  }
  ImGui::SameLine();
  if (Button("Quit", ImVec2(100, 34))) m->action = 2;
  // Stands after the last row, since the scroll aims at the current cursor position. The 1.0
  // places that position at the bottom of the view, so the notice just above the buttons comes
  // into sight.
  if (launcher_model_setup_error_reveal(m)) ImGui::SetScrollHereY(1.0f);
  return close;
}

// --- Progress modal ---------------------------------------------------------------------

bool IsWarning(const char *s) {
  // The match is case-sensitive. "WARNING" counts only at the start of the text, while the other
  // two phrases count anywhere in it.
  return !strncmp(s, "WARNING", 7) || strstr(s, "Do not close") || strstr(s, "DO NOT");
}

void ProgressBody(LauncherModel *m) {
  // The running job's title is preferred, then the configured generate label, then a plain word,
  // so the heading is never empty.
  const char *heading = m->job_title[0]                                  ? m->job_title
                        : m->desc.generate_label && m->desc.generate_label[0] ? m->desc.generate_label
                                                                          : "Setup";
  // Set here as well because this modal can be drawn without the wizard, whose window has another
  // width.
  g_wrap_x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  Para(kAccent, heading);
  Para(kMuted, Format("Please wait — %s is working. Do not close this window.", Title(m)));
  Spacer(14);
  const char *status = m->job_status[0] ? m->job_status : "Working…";
  float width = ImGui::GetContentRegionAvail().x;
  // Room for two lines and one pixel to spare. With a line height of 13 the box is 27: two lines
  // need 26 and fit, three need 39 and do not.
  float box = 2 * ImGui::GetTextLineHeight() + 1;
  char shown[300];
  setup_fit_status(status, width, box, shown, sizeof shown);
  ImVec2 at = ImGui::GetCursorPos();
  // The tone is judged by the full status, not by the shortened text, so a warning phrase that was
  // cut off still colours the line.
  Para(IsWarning(status) ? kWarn : kAccent, shown);
  // The box keeps its height whatever the text, so the bar does not jump.
  ImGui::SetCursorPos(ImVec2(at.x, at.y + box + ImGui::GetStyle().ItemSpacing.y));
  Spacer(8);
  // A negative progress means that no fraction is known, and the spinner's value moves the bar
  // instead. The empty overlay text keeps ImGui from printing a percentage.
  float fraction = m->job_progress >= 0 ? m->job_progress : m->job_spinner;
  ImGui::ProgressBar(fraction, ImVec2(-1, 14), "");
  if (m->setup_notice[0]) {
    Spacer(8);
    Para(kWarn, m->setup_notice);
  }
}

}  // namespace

extern "C" {

void setup_set_url_opener(SetupUrlOpener *opener) { g_opener = opener ? opener : DefaultOpener; }
void setup_set_text_tap(SetupTextTap *tap) { g_tap = tap; }

int setup_plat_contains_ci(const char *haystack, const char *needle) {
  // A null or empty haystack and a null needle give 0. An empty needle is found in any text that
  // is not empty.
  if (!haystack || !haystack[0] || !needle) return 0;
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  size_t hn = strlen(haystack), nn = strlen(needle);
  // The sum is compared instead of a difference, because hn - nn would wrap round for a needle
  // longer than the haystack. Folding covers the letters a to z only; other bytes must match
  // exactly.
  for (size_t i = 0; i + nn <= hn; ++i) {
    size_t k = 0;
    while (k < nn && fold(haystack[i + k]) == fold(needle[k])) ++k;
    if (k == nn) return 1;
  }
  return 0;
}

int setup_console_of(const char *name) {
  // A null name is generic, as is one without a known word. The words may stand anywhere in the
  // name in any case, and the first group that matches decides.
  if (!name) return kSetupGeneric;
  if (setup_plat_contains_ci(name, "PLAYSTATION") || setup_plat_contains_ci(name, "PSX") ||
      setup_plat_contains_ci(name, "PS1"))
    return kSetupPlayStation;
  if (setup_plat_contains_ci(name, "GAME BOY ADVANCE") || setup_plat_contains_ci(name, "GBA"))
    return kSetupGameBoyAdvance;
  if (setup_plat_contains_ci(name, "SUPER NINTENDO") || setup_plat_contains_ci(name, "SNES"))
    return kSetupSuperNintendo;
  return kSetupGeneric;
}

void setup_fit_status(const char *text, float wrap_width, float max_height, char *out, size_t capacity) {
  if (!out || !capacity) return;
  // Set before any other exit, so the caller has a terminated string even for a null text or a
  // capacity too small for the ellipsis.
  out[0] = 0;
  if (!text) return;
  auto fits = [&](const char *s) { return ImGui::CalcTextSize(s, nullptr, false, wrap_width).y <= max_height; };
  // Two limits apply: the wrapped height and the size of the output. A text that fits the box but
  // not the buffer is shortened like one that is too tall.
  if (fits(text) && strlen(text) < capacity) {
    snprintf(out, capacity, "%s", text);
    return;
  }
  // Cut positions: before a lead byte only, 259 bytes at most (and room for
  // "…" in out).
  size_t len = strlen(text), limit = 259;
  if (limit > len) limit = len;
  if (capacity < 4) return;
  // The ellipsis takes 3 bytes and the terminator 1. A capacity of 10 leaves 6 bytes of text; with
  // the 300 used by the progress modal the limit stays at 259.
  if (limit > capacity - 4) limit = capacity - 4;
  // One entry for each offset from 0 to 259 is the most the loop can store. In the bytes of "aéb"
  // the cuts are 0, 1, 3 and 4, as offset 2 lies inside the é.
  size_t cuts[260], count = 0;
  for (size_t i = 0; i <= limit; ++i)
    if (i == len || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts[count++] = i;
  char trial[300];
  size_t lo = 0, hi = count;  // cuts[lo - 1] fits; find the last that does
  size_t best = 0;
  // A binary search, which relies on a longer prefix never wrapping to less height. With five cuts
  // it tries index 2; if that fits, index 4; if that does not, index 3. When no cut fits, `best`
  // stays 0 and only the ellipsis is written.
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    snprintf(trial, sizeof trial, "%.*s…", static_cast<int>(cuts[mid]), text);
    if (fits(trial)) {
      best = cuts[mid];
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  snprintf(out, capacity, "%.*s…", static_cast<int>(best), text);
}

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  g_theme = theme;
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // Opened only when it is not open yet, as opening it on each frame would restart it. Position
  // and size are set every frame, so the modal stays centred when the launcher's window changes.
  if (!ImGui::IsPopupOpen("Setup progress")) ImGui::OpenPopup("Setup progress");
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::BeginPopupModal("Setup progress", nullptr, flags)) {
    ProgressBody(m);
    // Checked after the body and inside the begin and end pair, the only place where ImGui can
    // close the current pop-up.
    if (!m->setup_busy) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme *theme) {
  if (!m) return;
  // A running job is enough to get past this, even with the wizard closed or not offered;
  // otherwise its progress would not be shown.
  if (!((m->desc.setup_wizard_offered && m->setup_wizard_open) || m->setup_busy)) return;
  g_theme = theme;
  // Polled before setup_busy is read, so the choice between progress and wizard rests on the job's
  // state in this frame.
  launcher_model_poll_prepare_disc(m);
  if (m->setup_busy) {
    draw_setup_progress_modal(m, theme);
    return;
  }
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // The built-in browser takes over the wizard's own window instead of opening another one, and
  // gets 720 pixels instead of 640 for its list. The page behind it is not drawn meanwhile.
  const bool embedded = g_picker.open && g_picker.embedded;
  if (!ImGui::IsPopupOpen("First-run setup")) ImGui::OpenPopup("First-run setup");
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(embedded ? 720.0f : 640.0f, 0), ImGuiCond_Always);
  // Caps the height at 92 percent of the work area, so the window stays on the screen and its
  // content scrolls: a work area 1000 pixels high allows 920.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->WorkSize.y * 0.92f));
  bool job = false;
  if (ImGui::BeginPopupModal("First-run setup", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
    g_wrap_x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    int result = 0;
    if (embedded)
      draw_builtin_rom_picker_contents(m, *theme, false);
    else if (m->desc.toolchain_step_offered && m->setup_page == 0)
      result = ToolchainPage(m) ? 2 : 0;
    else
      result = MediaPage(m);
    // 1 and 2 both close the wizard's pop-up, but only 2 leads on to the progress modal. The
    // browser branch leaves the result at 0, so a pick does not close the wizard.
    if (result) ImGui::CloseCurrentPopup();
    job = result == 2;
    ImGui::EndPopup();
  }
  // Drawn after EndPopup, so the modal is opened from the same level as in the busy case above.
  // ImGui derives a pop-up's id from the window it is opened in; opened inside the wizard it would
  // be another pop-up on the next frame.
  if (job) draw_setup_progress_modal(m, theme);
}

}  // extern "C"
