// The launcher's back end.  Sections: run state; `asset` and the assets
// directory; fonts and style (`apply_scale`); the logical display; the
// pictures of a run; event routing; the frame loop (`launcher_backend_run`,
// which also drives the mod commit job of modscreens/mod_commit.h); the
// start-up window (`ovrane_launcher_run_loading`).
#include "shell/launcher_backend.h"

#include <SDL.h>
#include <GL/gl.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

#include "bindings/ctl_config.h"
#include "consoles/memcard_ui.h"
#include "launcher/launcher_automation.h"
#include "shell/launcher_backdrop.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_select.h"
#include "theme/launcher_theme.h"
#include "shell/launcher_wizard.h"
#include "shell/launcher_views.h"
#include "lobby/ovrane_moderation.h"
#include "modscreens/mod_commit.h"
#include "modscreens/mod_options.h"
#include "shell/launcher_fonts.h"
#include "shell/launcher_gamepanel.h"
#include "util/text_util.h"

namespace {

// ---------------------------------------------------------------------------
// Run state (process-wide while the loop runs)
// ---------------------------------------------------------------------------
constexpr int kMaxPads = 8;
constexpr int kEventWaitMs = 16;

std::string s_assets_dir;
LauncherBackendTextures *s_textures = nullptr;
float s_frame_seconds = 0;  // a test's frame length; 0 the real time

// This UI library reads each frame's keys as held or not, its modifiers
// once, and its text apart from its keys: a text field takes a frame's
// text before its keys and acts on one key a frame.  A key pressed and let
// go within one frame would never be seen pressed, a second key would be
// lost, and a key pressed before text would act after it (Backspaces
// typed before a path deleting the path's letters).  Text and clicks are
// read with the modifiers held at the frame's end, so a Ctrl pressed after
// them would drop the text or make the click a Ctrl+click.  So a frame
// takes events only up to the first one that would lose its order, and
// that event and every one after it wait for the next frames, in the order
// they came: nothing is dropped, only spread over frames.
constexpr Uint16 kKeyMods = KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI;

struct KeyBatch {
  bool changed[SDL_NUM_SCANCODES] = {};
  bool kept[SDL_NUM_SCANCODES] = {};  // keys with an event waiting for the next frame
  bool pressed = false;  // a key press reached the UI in this frame
  bool acted = false;  // a key press, text or a click did
  Uint16 acted_mods = 0;  // the modifiers held with the first of them
  bool full = false;  // the rest waits for the next frame
};

bool key_event(const SDL_Event &e) { return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP; }

int key_code(const SDL_Event &e) {
  int code = int(e.key.keysym.scancode);
  return code >= 0 && code < SDL_NUM_SCANCODES ? code : -1;
}

// The modifiers the UI holds now: those of the last key it was given.
Uint16 ui_mods() {
  const ImGuiIO &io = ImGui::GetIO();
  return Uint16((io.KeyShift ? KMOD_SHIFT : 0) | (io.KeyCtrl ? KMOD_CTRL : 0) | (io.KeyAlt ? KMOD_ALT : 0) |
                (io.KeySuper ? KMOD_GUI : 0));
}

// A key's modifiers as the UI reads them: left and right alike.
Uint16 event_mods(const SDL_Event &e) {
  const Uint16 mod = e.key.keysym.mod & kKeyMods;
  return Uint16(((mod & KMOD_SHIFT) ? KMOD_SHIFT : 0) | ((mod & KMOD_CTRL) ? KMOD_CTRL : 0) |
                ((mod & KMOD_ALT) ? KMOD_ALT : 0) | ((mod & KMOD_GUI) ? KMOD_GUI : 0));
}

// True when the event would act out of its order in this frame.  A key's
// own repeats change nothing the UI reads.
bool must_wait(const KeyBatch &b, const SDL_Event &e) {
  if (e.type == SDL_TEXTINPUT) return b.pressed;
  if (!key_event(e) || (e.type == SDL_KEYDOWN && e.key.repeat)) return false;
  int code = key_code(e);
  if (code >= 0 && b.changed[code]) return true;
  if (e.type == SDL_KEYDOWN && b.pressed) return true;
  return b.acted && event_mods(e) != b.acted_mods;
}

// A key let go that the UI has held since an earlier frame goes ahead of
// the events waiting: kept, the key would stay held into the next frame,
// which on slow frames is long enough for the UI to repeat it.  Let go
// early it changes nothing the waiting events act on, as long as it
// changes no modifier and no earlier event of its own key waits.
bool may_pass(const KeyBatch &b, const SDL_Event &e) {
  if (e.type != SDL_KEYUP) return false;
  int code = key_code(e);
  return code >= 0 && !b.changed[code] && !b.kept[code] && ImGui::GetIO().KeysDown[code] && event_mods(e) == ui_mods();
}

void note_fed(KeyBatch *b, const SDL_Event &e) {
  if (e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEBUTTONDOWN) {
    if (!b->acted) b->acted_mods = ui_mods();
    b->acted = true;
    return;
  }
  if (!key_event(e) || (e.type == SDL_KEYDOWN && e.key.repeat)) return;
  int code = key_code(e);
  if (code >= 0) b->changed[code] = true;
  if (e.type == SDL_KEYDOWN) {
    if (!b->acted) b->acted_mods = event_mods(e);
    b->pressed = b->acted = true;
  }
}

// The back end reads the modifiers as they are now, which for a key that
// waited a frame may be after their release: the key's own are the ones
// it was typed with.
void feed_ui(const SDL_Event &e) {
  SDL_Event copy = e;
  ImGui_ImplSDL2_ProcessEvent(&copy);
  if (!key_event(e)) return;
  ImGuiIO &io = ImGui::GetIO();
  io.KeyShift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
  io.KeyCtrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
  io.KeyAlt = (e.key.keysym.mod & KMOD_ALT) != 0;
  io.KeySuper = (e.key.keysym.mod & KMOD_GUI) != 0;
}

struct RunState {
  LauncherPadInfo pads[kMaxPads];
  int pad_count = 0;
  bool pad_navigation = false;
  float font_scale = 0;  // the display scale the fonts were built for; 0 none yet
  long frame = 0;
  bool first_frame_done = false;
  std::string fonts[4];  // main, Japanese, symbols, emoji outlines
  KeyBatch keys;  // what this frame's events gave the UI
  std::deque<SDL_Event> waiting;  // events kept for the next frames, oldest first
};

bool s_emoji_line_printed = false;

void mark(const char *name) { launcher_boot_timing_mark(name); }

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
bool absolute_name(const std::string &n) {
  if (!n.empty() && n[0] == '/') return true;
  return n.size() >= 3 && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')) && n[1] == ':' &&
         n[2] == '/';
}

std::string join(const std::filesystem::path &folder, const std::string &name) {
  return (folder / std::filesystem::path(name)).generic_string();
}

const char *const kFontNames[4] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                   "assets/fonts/NotoSansSymbols2-Regular.ttf",
                                   "assets/fonts/OpenMoji-black-glyf.ttf"};

// A font file that does not load is told once a process per file and
// reason (the atlas is rebuilt on every scale change).
void tell_font_refused(const char *path, const std::string &why, const char *fallback) {
  static std::set<std::string> told;
  if (!told.insert(std::string(path) + '\n' + why + '\n' + fallback).second) return;
  fprintf(stderr, "[ovu] font '%s' not loaded: %s; %s\n", path, why.c_str(), fallback);
}

// Adds the font at `path` to the atlas once FreeType has read it whole and
// drawn every glyph the atlas will take from it; null (after the line
// above) when it does not load, and for an empty path (no font named).
ImFont *add_checked_font(ImFontAtlas *atlas, const char *path, const ImWchar *ranges, const ImFontConfig &cfg,
                         uint64_t *budget, const char *fallback) {
  if (!path || !path[0]) return nullptr;
  std::string why;
  int size = 0;
  void *data = launcher_fonts_read_checked(path, ranges, cfg.SizePixels, budget, &size, &why);
  if (!data) {
    tell_font_refused(path, why, fallback);
    return nullptr;
  }
  ImFontConfig named = cfg;
  // The atlas's own label for the font, shown by the library's debug tools
  // only (never a name anything is opened by): the start of the file's
  // name and the size, as the library itself labels a font file.
  const char *slash = strrchr(path, '/');
  snprintf(named.Name, sizeof named.Name, "%.24s, %dpx", slash ? slash + 1 : path, int(cfg.SizePixels));
  return atlas->AddFontFromMemoryTTF(data, size, cfg.SizePixels, &named, ranges);
}

// ---------------------------------------------------------------------------
// Style
// ---------------------------------------------------------------------------
ImVec4 colour(const LngColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

void apply_theme_style(const LauncherTheme *t) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  if (t) {
    ImVec4 *c = style.Colors;
    c[ImGuiCol_Text] = colour(t->text);
    c[ImGuiCol_TextDisabled] = colour(t->text_muted);
    c[ImGuiCol_WindowBg] = colour(t->panel);
    c[ImGuiCol_PopupBg] = colour(t->panel);
    c[ImGuiCol_Border] = colour(t->border);
    c[ImGuiCol_FrameBg] = colour(t->control);
    c[ImGuiCol_FrameBgHovered] = colour(t->control_hovered);
    c[ImGuiCol_FrameBgActive] = colour(t->accent_dim);
    c[ImGuiCol_TitleBg] = colour(t->panel);
    c[ImGuiCol_TitleBgActive] = colour(t->panel_hovered);
    c[ImGuiCol_Button] = colour(t->control);
    c[ImGuiCol_ButtonHovered] = colour(t->control_hovered);
    c[ImGuiCol_ButtonActive] = colour(t->accent_dim);
    c[ImGuiCol_Header] = colour(t->accent_dim);
    c[ImGuiCol_HeaderHovered] = colour(t->panel_hovered);
    c[ImGuiCol_HeaderActive] = colour(t->accent);
    c[ImGuiCol_CheckMark] = colour(t->accent);
    c[ImGuiCol_SliderGrab] = colour(t->accent);
    c[ImGuiCol_SliderGrabActive] = colour(t->accent2);
    c[ImGuiCol_Separator] = colour(t->border);
    c[ImGuiCol_ScrollbarGrab] = colour(t->control);
    c[ImGuiCol_PlotHistogram] = colour(t->accent);
    c[ImGuiCol_NavHighlight] = colour(t->focus_ring);
    style.FrameRounding = style.GrabRounding = t->rounding_control;
    style.WindowRounding = style.ChildRounding = style.PopupRounding = t->rounding_panel;
    style.WindowPadding = ImVec2(t->gap_md, t->gap_md);
    style.FramePadding = ImVec2(t->gap_sm, t->gap_xs);
    style.ItemSpacing = ImVec2(t->gap_sm, t->gap_sm);
  }
  ImGui::GetStyle() = style;
}

// Glyph ranges must outlive the atlas.  Emoji outlines lie above U+FFFF,
// which this build's 16-bit characters cannot name, so they have none.
const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------
// Pad art may come as a PNG (its alpha kept) or a TGA: 32-bit TGAs carry
// alpha, anything else is keyed on its top-left colour.
bool pad_has_alpha(const std::string &path) {
  unsigned char head[18];
  FILE *f = OpenRegularFile(path.c_str());
  if (!f) return false;
  size_t got = fread(head, 1, sizeof head, f);
  fclose(f);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got >= 8 && !memcmp(head, kPng, 8)) return true;
  return got == sizeof head && head[16] == 32;
}

LauncherTexture load(const std::string &path) { return launcher_texture_load(path.c_str()); }

std::string img(const char *name) { return asset((std::string("assets/img/") + name).c_str()); }

void load_textures(LauncherBackendTextures *t, LauncherModel *m) {
  const LauncherSystemProfile *profile = m->profile;
  t->box_art = load(asset(m->box_art_path[0] ? m->box_art_path : "assets/img/boxart.tga"));
  // The descriptor's fixed-controller record names no picture in this
  // library's record, so that texture stays empty.
  if (profile && profile->id && !strcmp(profile->id, "psx")) cover_show(m);
  std::string pad = img(profile && profile->pad_image && profile->pad_image[0] ? profile->pad_image : "pad.tga");
  t->pad = pad_has_alpha(pad) ? load(pad) : launcher_texture_load_colorkey(pad.c_str(), 0);
  if (profile && profile->pad_image_analog) t->pad_analog = load(img(profile->pad_image_analog));
  if (profile && profile->pad_image_digital) t->pad_digital = load(img(profile->pad_image_digital));
  t->brand = load(img("brand_game.tga"));
  if (!t->brand.id)
    t->brand = load(img(profile && profile->brand_image && profile->brand_image[0] ? profile->brand_image
                                                                                   : "brand_mark.tga"));
  if (profile && profile->wordmark_image && profile->wordmark_image[0]) t->wordmark = load(img(profile->wordmark_image));
  // The empty slot is shown on any port; each port has its cartridge colour.
  static const char *const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                        "cart_green.tga"};
  int ports = launcher_model_pak_ports(m);
  for (int i = 0; i < 5 && ports > 0 && i <= ports; i++) t->carts[i] = load(img(kCarts[i]));
  static const char *const kVerdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                           "verdict_none.tga"};
  for (int i = 0; i < 4; i++) t->verdict[i] = load(img(kVerdicts[i]));
  t->memcard = load(img("memcard.tga"));
  std::string flags = img("flags.png");
  t->flags = load(flags);
  // The texture is the picture; the sprites are cut from the decoded sheet.
  if (!t->flags.id || !ovrane_emoji_flags_load(flags.c_str()))
    ovrane_emoji_tell_no_flag_sheet(flags.c_str());
}

void free_textures(LauncherBackendTextures *t) {
  LauncherTexture *all[] = {&t->box_art, &t->fixed_controller, &t->pad, &t->pad_analog, &t->pad_digital,
                            &t->brand, &t->wordmark, &t->carts[0], &t->carts[1], &t->carts[2], &t->carts[3], &t->carts[4],
                            &t->verdict[0], &t->verdict[1], &t->verdict[2], &t->verdict[3], &t->memcard,
                            &t->flags};
  for (LauncherTexture *x : all) launcher_texture_free(x);
}

void resolve_fonts(RunState *run) {
  for (int i = 0; i < 4; i++) run->fonts[i] = asset(kFontNames[i]);
}

void build_fonts(RunState *run, const LauncherTheme *theme, float scale) {
  apply_scale(theme, scale, run->fonts[0].c_str(), run->fonts[1].c_str(), run->fonts[2].c_str(),
              run->fonts[3].c_str());
  run->font_scale = scale;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------
// Mouse coordinates arrive in window units; the UI works in logical ones.
void scale_pointer(SDL_Event *e, float scale) {
  if (scale == 1.0f || scale <= 0) return;
  switch (e->type) {
    case SDL_MOUSEMOTION:
      e->motion.x = int(e->motion.x / scale);
      e->motion.y = int(e->motion.y / scale);
      e->motion.xrel = int(e->motion.xrel / scale);
      e->motion.yrel = int(e->motion.yrel / scale);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      e->button.x = int(e->button.x / scale);
      e->button.y = int(e->button.y / scale);
      break;
    default:
      break;
  }
}

bool close_event(const SDL_Event &e, const LauncherPlatform *p) {
  if (e.type == SDL_QUIT) return true;
  return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && p->window &&
         e.window.windowID == SDL_GetWindowID(p->window);
}

// A close stops the setup job that runs (the loop leaves once it has
// ended) and starts nothing after it; a PLAY job runs on to its end.
void ask_close(LauncherPlatform *p, LauncherModPreparation *prep) {
  launcher_jobs_ask_stop();
  if (prep->busy)
    prep->close_when_done = true;
  else
    p->quit_requested = 1;
}

// The launcher is leaving (closed, Quit, PLAY): its setup job is asked to
// stop and nothing starts after it.  A close the card guard took back, with
// no job left to end, leaves no stop behind.
void note_leaving(const LauncherPlatform *p, const LauncherModel *m, const LauncherModPreparation *prep) {
  if (m->action || p->quit_requested || prep->close_when_done)
    launcher_jobs_ask_stop();
  else if (!m->setup_busy)
    launcher_jobs_forget_stop();
}

void route_event(SDL_Event *e, LauncherPlatform *p, LauncherModel *m, RunState *run, LauncherModPreparation *prep) {
  scale_pointer(e, p->pointer_scale);
  if (close_event(*e, p)) ask_close(p, prep);
  if (!prep->busy && mod_binding_capture_event(e)) return;
  if (try_capture(m, e)) return;
  if (e->type == SDL_JOYBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONDOWN) run->pad_navigation = true;
  feed_ui(*e);
  note_fed(&run->keys, *e);
}

// Routes the event in this frame, or, once an event has had to wait, keeps
// it behind that one.  False when it was kept.
bool offer_event(SDL_Event e, LauncherPlatform *p, LauncherModel *m, RunState *run, LauncherModPreparation *prep) {
  KeyBatch &b = run->keys;
  if (!b.full && must_wait(b, e)) b.full = true;
  if (b.full && !may_pass(b, e)) {
    if (key_event(e) && key_code(e) >= 0) b.kept[key_code(e)] = true;
    return false;
  }
  route_event(&e, p, m, run, prep);
  return true;
}

// Step 4 of a frame: the events that waited, then what arrives within the
// wait (no wait while events are waiting already).
void take_events(LauncherPlatform *p, LauncherModel *m, RunState *run, LauncherModPreparation *prep) {
  run->keys = KeyBatch();
  for (auto it = run->waiting.begin(); it != run->waiting.end();)
    it = offer_event(*it, p, m, run, prep) ? run->waiting.erase(it) : it + 1;
  SDL_Event e;
  bool got = run->waiting.empty() ? SDL_WaitEventTimeout(&e, kEventWaitMs) != 0 : SDL_PollEvent(&e) != 0;
  for (; got; got = SDL_PollEvent(&e) != 0)
    if (!offer_event(e, p, m, run, prep)) run->waiting.push_back(e);
  if (launcher_platform_take_close_request()) ask_close(p, prep);
}

// ---------------------------------------------------------------------------
// UI context
// ---------------------------------------------------------------------------
bool start_ui(LauncherPlatform *p) {
  IMGUI_CHECKVERSION();
  if (strcmp(ImGui::GetVersion(), "1.86") != 0) {
    fprintf(stderr, "[ovu] unexpected UI library version %s\n", ImGui::GetVersion());
    return false;
  }
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  if (!ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context)) {
    ImGui::DestroyContext();
    return false;
  }
  if (!ImGui_ImplOpenGL3_Init("#version 330")) {
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    return false;
  }
  // Made now rather than on the first frame, which would make a second
  // font texture over the one the first font build leaves.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  return true;
}

void stop_ui() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
}

bool nav_always() {
  const char *v = getenv("LNG_NAV_ALWAYS");
  return v && !strcmp(v, "1");
}

void render(LauncherPlatform *p, const LauncherTheme *theme) {
  glViewport(0, 0, p->pixel_width, p->pixel_height);
  glClearColor(theme->background.r, theme->background.g, theme->background.b, theme->background.a);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool window_minimised(const LauncherPlatform *p) {
  return p->window && (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED);
}

int result_of(const LauncherPlatform *p, LauncherModel *m) {
  if (m->setup_busy) return 0;
  if (p->quit_requested && m->action == 0) {
    if (!m->desc.in_game) return 2;
    // Closing the in-game launcher goes back to the game with the mods set.
    mod_commit_launch(m);
    return 1;
  }
  return m->action;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------
std::string asset(const char *name) {
  std::string n = name ? name : "";
  for (char &c : n)
    if (c == '\\') c = '/';
  if (absolute_name(n)) return n;
  if (!s_assets_dir.empty()) {
    char folder[4096];
    if (!launcher_assets_dir_resolve(s_assets_dir.c_str(), folder, sizeof folder)) return n;
    std::filesystem::path root(folder);
    if (n.compare(0, 7, "assets/") == 0) return join(root, n.substr(7));
    return join(root.parent_path(), n);
  }
  std::string base;
  if (char *exe = SDL_GetBasePath()) {
    base = exe;
    SDL_free(exe);
  }
  for (char &c : base)
    if (c == '\\') c = '/';
  if (!base.empty() && base.back() != '/') base += '/';
  return base + n;
}

LauncherModPreparation *launcher_backend_launch_commit() { return s_launch_commit; }
const LauncherBackendTextures *launcher_backend_textures() { return s_textures; }
void launcher_backend_set_frame_seconds(float seconds) { s_frame_seconds = seconds; }

extern "C" {

const char *launcher_backend_name(void) { return "Dear ImGui"; }

void launcher_backend_set_assets_directory(const char *dir) { s_assets_dir = dir ? dir : ""; }

void apply_scale(const LauncherTheme *theme, float scale, const char *main_font, const char *japanese_font,
                 const char *symbol_font, const char *emoji_font) {
  (void)emoji_font;  // its glyphs all lie above U+FFFF (see kMainRanges)
  if (!ImGui::GetCurrentContext()) return;
  if (!(scale > 0)) scale = 1.0f;
  ImGuiIO &io = ImGui::GetIO();
  ImFontAtlas *atlas = io.Fonts;
  float size = theme && theme->font_size > 0 ? theme->font_size : 18.0f;
  // Glyphs are rasterised at the pixel size and drawn back at the logical
  // one, so text stays sharp on a scaled display.
  ImFontConfig cfg;
  cfg.OversampleH = cfg.OversampleV = 2;  // the library's rasteriser only
  cfg.SizePixels = size * scale;
  // Emoji are drawn back at 1 / scale like every glyph, so they are
  // rendered at the pixel size too.
  int pixel_size = int(size * scale + 0.5f);
  emoji_set_pixel_size(pixel_size);
  // The fonts are files from anywhere: each is read and drawn whole by
  // FreeType before the atlas takes it, and an atlas holding any of them is
  // built by FreeType too.  The library's own rasteriser, which stops the
  // process on a damaged file, only ever draws the library's built-in font.
  auto build = [&](bool with_files) -> ImFont * {
    atlas->Clear();
    uint64_t budget = kLauncherFontAtlasPixels;
    ImFontConfig c = cfg;
    ImFont *font = with_files ? add_checked_font(atlas, main_font, kMainRanges, c, &budget, "the built-in font is used")
                              : nullptr;
    bool files = font != nullptr;
    if (!font) font = atlas->AddFontDefault(&c);
    c.MergeMode = true;
    if (with_files) {
      files = add_checked_font(atlas, japanese_font, atlas->GetGlyphRangesJapanese(), c, &budget, "left out") || files;
      c.PixelSnapH = true;
      files = add_checked_font(atlas, symbol_font, kSymbolRanges, c, &budget, "left out") || files;
    }
    launcher_fonts_choose_builder(atlas, files);
    emoji_atlas_add_glyphs(atlas, font, size * scale);
    return atlas->Build() ? font : nullptr;
  };
  ImFont *font = build(true);
  if (!font) {
    // Every font passed the same checks the builder makes; should it still
    // refuse one, the launcher goes on with its own font alone.
    fprintf(stderr, "[ovu] the font atlas could not be built from the font files; the built-in font is used\n");
    font = build(false);
  }
  emoji_atlas_write_pixels(atlas, font);
  if (!s_emoji_line_printed) {
    s_emoji_line_printed = true;
    fprintf(stderr, "[ovu] color emoji backend: %s; flags: %s\n", ovrane_emoji_backend_name(),
            ovrane_emoji_flags_source());
  }
  io.FontGlobalScale = 1.0f / scale;
  if (io.BackendRendererUserData) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  apply_theme_style(theme);
}

void apply_logical_display(LauncherPlatform *platform) {
  if (!platform || !ImGui::GetCurrentContext()) return;
  ImGuiIO &io = ImGui::GetIO();
  if (window_minimised(platform)) {
    io.DisplaySize = ImVec2(0, 0);
    return;
  }
  io.DisplaySize = ImVec2(float(platform->logical_width), float(platform->logical_height));
  io.DisplayFramebufferScale = ImVec2(platform->display_scale, platform->display_scale);
  const char *driver = SDL_GetCurrentVideoDriver();
  static const char *const kGlobalMouse[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
  bool global = false;
  for (const char *prefix : kGlobalMouse) global = global || (driver && !strncmp(driver, prefix, strlen(prefix)));
  if (global && platform->window && (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_INPUT_FOCUS)) {
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(platform->window, &wx, &wy);
    float s = platform->pointer_scale > 0 ? platform->pointer_scale : 1.0f;
    io.MousePos = ImVec2(float(gx - wx) / s, float(gy - wy) / s);
  }
}

int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme) {
  if (!platform || !model || !theme || !platform->window) return 0;
  // 1-3: the preparation, the UI context and its back ends.
  LauncherModPreparation prep;
  s_launch_commit = &prep;
  mark("ovu:backend_run:begin");
  s_mod_binding_capture = ModBindingCapture();
  if (!start_ui(platform)) {
    s_launch_commit = nullptr;
    return 0;
  }
  const bool keep_nav_visible = nav_always();
  mark("ovu:imgui_gl_ready");

  // 4-6: pictures, fonts, the script, the online-play services, the limit.
  LauncherBackendTextures textures{};
  load_textures(&textures, model);
  s_textures = &textures;
  mark("ovu:textures_loaded");
  RunState run;
  resolve_fonts(&run);
  launcher_debug_set_model_ops(launcher_script_model_ops());
  launcher_debug_init();
  launcher_debug_set_netplay_handler(np_debug_lan_command);
  {
    char base[4096];
    ovrane_moderation_load(s_assets_dir.empty() ? nullptr
                           : launcher_assets_dir_resolve(s_assets_dir.c_str(), base, sizeof base) ? base
                                                                                               : nullptr);
  }
  const char *smoke_text = getenv("LNG_SMOKE_FRAMES");
  const long smoke = smoke_text && smoke_text[0] ? strtol(smoke_text, nullptr, 10) : 0;

  // A stop of the last run (the in-game launcher opens again) is not this one's.
  launcher_jobs_forget_stop();
  for (;;) {
    // The helpers that take no theme argument read this run's theme.
    g_th = theme;
    note_leaving(platform, model, &prep);
    // 1-2: leaving, and the end of a PLAY job.
    if (prep.busy) {
      int collected = launcher_mod_commit_collect(model, &prep);
      if (collected >= 0 && (collected == 1 || prep.close_when_done || platform->quit_requested)) {
        if (prep.close_when_done) platform->quit_requested = 1;
        break;
      }
    } else if ((model->action || platform->quit_requested) && !model->setup_busy) {
      break;
    }
    // 3: the smoke-test limit.
    run.frame++;
    if (smoke > 0 && run.frame > smoke) platform->quit_requested = 1;
    // 4: events.
    take_events(platform, model, &run, &prep);
    // Closing while a job runs waits for it; a commit that reports
    // progress is asked to stop early.
    if (prep.busy && prep.close_when_done && prep.progress_commit_fn) prep.cancel_requested.store(true);
    // 5: unsaved memory cards hold a close back.
    if (platform->quit_requested && !prep.busy && card_manager_ui::any_dirty()) {
      platform->quit_requested = 0;
      card_manager_ui::guard = card_manager_ui::Guard{};
      card_manager_ui::guard.action = card_manager_ui::kGuardQuit;
      card_manager_ui::open = true;
      card_manager_ui::continue_guard();
    }
    note_leaving(platform, model, &prep);
    // 6: metrics and fonts.
    launcher_platform_refresh_metrics(platform);
    if (platform->display_scale != run.font_scale || emoji_atlas_dirty()) {
      bool first = run.font_scale == 0;
      build_fonts(&run, theme, platform->display_scale);
      if (first) mark("ovu:fonts_built");
    }
    // 7: pads, bindings and the host's hook.
    if (!prep.busy) {
      run.pad_count = launcher_input_poll(run.pads, kMaxPads, model->desc.gyro_offered != 0);
      launcher_binds_refresh_pads(model, run.pads, run.pad_count);
      // A pad capture that waits for its pad to rest goes on once it does.
      if (model->capture_active && model->capture_pad && model->capture_wait_release) {
        int listen = selected_capture_pad_instance(model);
        if (listen && launcher_input_gamepad_at_rest(uint32_t(listen - 1))) model->capture_wait_release = 0;
      }
      if (!model->setup_busy) launcher_host_frame_hook_call(model, platform, 0);
    }
    // 8: renderer frame; pad navigation only when nothing else wants the pad.
    ImGui_ImplOpenGL3_NewFrame();
    ImGuiIO &io = ImGui::GetIO();
    bool capturing = model->capture_active || model->hotkey_capture_active || model->camera_capture_active ||
                     ctl_auto_map_running();
    bool pad_nav = !prep.busy && !capturing && run.pad_navigation;
    if (pad_nav)
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    // 9: a PLAY announced on an earlier frame.
    if (launcher_model_launch_due(model)) launcher_model_launch_finish(model, launch_play_now(model));
    // 10: platform and UI frames.
    ImGui_ImplSDL2_NewFrame();
    if (s_frame_seconds > 0) io.DeltaTime = s_frame_seconds;
    if (platform->window && platform->pointer_scale != 1.0f && platform->logical_width > 0 &&
        platform->logical_height > 0)
      apply_logical_display(platform);
    ImGui::NewFrame();
    if (keep_nav_visible) GImGui->NavDisableHighlight = false;
    // 11: the fixed-controller callback has no slot in this library's
    // record, so there is nothing to call.
    // 12: the screens.
    if (!prep.busy) {
      if (model->setup_busy)
        draw_setup_wizard_modal(model, theme);
      else
        draw_ui(model, theme, float(platform->logical_width));
      card_manager_ui::draw(model);
    } else {
      const ImGuiViewport *vp = ImGui::GetMainViewport();
      draw_crt_background(vp->Pos, vp->Size);
      launcher_mod_commit_draw(&prep, theme);
    }
    note_leaving(platform, model, &prep);
    // 13: end of the UI frame, idle preparation, a job asked for.
    ImGui::Render();
    if (!prep.busy && !model->action && !platform->quit_requested && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
      launcher_mod_commit_idle(model, &prep);
    // A job armed in the frame of a stop never starts.
    if (prep.start_pending) {
      if (platform->quit_requested || launcher_job_stop_asked())
        prep.disarm();
      else
        prep.start();
    }
    // 14: render and the host's hook.
    render(platform, theme);
    launcher_host_frame_hook_call(model, platform, 1);
    // 15: the script (reads the back buffer before the swap).
    if (!prep.busy) {
      if (!model->setup_busy)
        launcher_debug_step(platform, model);
      else if (launcher_debug_active() && model->action == 2)
        platform->quit_requested = 1;
    } else if (launcher_debug_step(platform, model)) {
      prep.close_when_done = true;
    }
    note_leaving(platform, model, &prep);
    // 16: imports, present, the card manager's dialogs and exit.
    launcher_model_start_pending_mod_import(model);
    launcher_platform_present(platform);
    card_manager_ui::serve_pick(nullptr, cardpicker::desktop_dialog_error);
    if (card_manager_ui::exit_ready) platform->quit_requested = 1;
    if (!run.first_frame_done) {
      run.first_frame_done = true;
      mark("ovu:first_swap");
    }
  }

  // Leaving: the theme goes with the run that owns it.
  g_th = nullptr;
  mark("ovu:action_requested");
  card_manager_ui::shutdown();
  launcher_input_shutdown();
  mark("ovu:input_closed");
  launcher_cover_release();
  s_textures = nullptr;
  free_textures(&textures);
  stop_ui();
  mark("ovu:backend_closed");
  int result = result_of(platform, model);
  if (result == 1 || result == 3) launcher_binds_prepare_psx_launch(model, run.pads, run.pad_count);
  launcher_mod_commit_teardown(&prep);
  launcher_debug_set_model_ops(nullptr);
  // A stop asked of this run's jobs ends with the run when none of them
  // still works (a job's worker may outlive the loop: it keeps hearing the
  // stop until the next run begins); a stop of the program stays.
  if (!model->setup_busy) launcher_jobs_forget_stop();
  return result;
}

int ovrane_launcher_run_loading(const char *title, const OvraneLauncherCConfig *descriptor, const char *assets_dir,
                                OvraneLauncherLoadingPoll poll, void *user) {
  if (!poll) return -1;
  char status[256];
  LauncherPlatform platform{};
  if (!launcher_platform_open(&platform, title, 760, 540)) {
    // Without a window the caller still gets its answer, canceled at once.
    for (;;) {
      memset(status, 0, sizeof status);
      if (poll(user, 1, status, int(sizeof status)) != 0) return -1;
      SDL_Delay(16);
    }
  }
  if (descriptor && descriptor->window_icon) launcher_platform_set_icon(&platform, descriptor->window_icon);
  launcher_backend_set_assets_directory(assets_dir);
  int result = 0;
  if (start_ui(&platform)) {
    LauncherTheme theme;
    launcher_theme_for_game(&theme, descriptor ? descriptor->theme_key : nullptr);
    LauncherTexture box = load(asset(descriptor && descriptor->box_art_path ? descriptor->box_art_path
                                                                             : "assets/img/boxart.tga"));
    RunState run;
    resolve_fonts(&run);
    const char *script = getenv("LNG_LOADING_SCRIPT");
    if (script && script[0]) launcher_debug_init_script(script);
    int cancel = 0;
    for (;;) {
      g_th = &theme;
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (close_event(e, &platform)) cancel = 1;
      }
      if (platform.quit_requested) cancel = 1;
      memset(status, 0, sizeof status);
      result = poll(user, cancel, status, int(sizeof status));
      if (result != 0) break;
      launcher_platform_refresh_metrics(&platform);
      if (platform.display_scale != run.font_scale) build_fonts(&run, &theme, platform.display_scale);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      const ImGuiViewport *vp = ImGui::GetMainViewport();
      draw_crt_background(vp->Pos, vp->Size);
      float width = vp->Size.x - 32 < 560 ? vp->Size.x - 32 : 560;
      ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                              ImVec2(0.5f, 0.5f));
      ImGui::SetNextWindowSize(ImVec2(width, 0));
      ImGui::Begin("##game_startup", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoSavedSettings);
      if (box.id && box.width > 0 && box.height > 0) {
        float fit = 220.0f / float(box.width);
        if (240.0f / float(box.height) < fit) fit = 240.0f / float(box.height);
        ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t(box.id)),
                     ImVec2(float(box.width) * fit, float(box.height) * fit));
      }
      ImGui::TextUnformatted(title && title[0] ? title : "Nintendo 64");
      ImGui::TextUnformatted(status[0] ? status : "Starting game\u2026");
      float phase = float(ImGui::GetTime() * 0.8 - int(ImGui::GetTime() * 0.8));
      ImGui::ProgressBar(phase, ImVec2(-1, 12), "");
      if (cancel)
        ImGui::TextUnformatted("Canceling startup\u2026");
      else if (ImGui::Button("Cancel"))
        cancel = 1;
      ImGui::End();
      ImGui::Render();
      render(&platform, &theme);
      launcher_host_frame_hook_call(nullptr, &platform, 1);
      if (launcher_debug_step_pending(&platform)) cancel = 1;
      launcher_platform_present(&platform);
      SDL_Delay(16);
    }
    g_th = nullptr;
    launcher_texture_free(&box);
    stop_ui();
  } else {
    // No UI: poll on, canceled, until the caller answers.
    while ((result = poll(user, 1, status, int(sizeof status))) == 0) SDL_Delay(16);
  }
  launcher_backend_set_assets_directory(nullptr);
  launcher_platform_close(&platform);
  return result;
}

}  // extern "C"
