// LauncherModel construction, commit and accessors.
//
// Map: copy helpers; descriptor copy (construction step 3); settings
// normalisation (steps 5-17); ROM and the rest of construction (18-26);
// commit and navigation; window and filter accessors; ROM and disc
// accessors.
#include "launcher/launcher_model.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_import.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_select.h"

namespace {

using launcher_local::Copy;
using launcher_local::FileName;
using launcher_local::LastSeparator;
using launcher_local::Readable;

// Folds any nonzero value to 1, so 5 and -1 both become 1. Code that stores or compares a flag
// afterwards meets just 0 or 1.
int Flag(int32_t v) { return v != 0; }

// The low bound is tested first, and a reversed range gives odd answers: with the range 0 to -1, a
// value of 0 comes back as -1. Code that clamps to a count minus one must therefore check first
// that the count is not 0, as the callers here do.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// An n of 0 makes this false for any value. DisplayRules relies on that when the display is too
// slow for even the first interpolation rate.
bool OneOf(int v, const int *set, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (set[i] == v) return true;
  return false;
}

// Every int32 feature flag of the descriptor, reduced to 0 or 1.
void ReduceFlags(OvraneLauncherCConfig *d) {
  // These point into the model's own copy, because CopyDescriptor passes m->desc, so the host's
  // record keeps its raw values. A new flag in the descriptor has to be added here too, or it
  // keeps whatever nonzero number the host gave it.
  int32_t *flags[] = {
      &d->has_expected_crc32, &d->widescreen_offered, &d->msu1_offered, &d->pad_modes_offered,
      &d->analog_offered, &d->controller_panel_hidden, &d->window_size_offered, &d->renderer_offered,
      &d->supersampling_offered, &d->antialiasing_offered, &d->texture_filter_offered,
      &d->screen_model_offered, &d->frame_interpolation_offered, &d->spu_hq_offered, &d->skip_fmv_offered,
      &d->turbo_loads_offered, &d->bios_offered, &d->deadzone_shared, &d->aspect_experimental,
      &d->config_bindings_hidden, &d->mouse_source_offered, &d->integer_scale_offered, &d->hd_pack_offered,
      &d->zapper_offered, &d->solar_offered, &d->adaptive_view_offered, &d->netplay_offered,
      &d->netplay_autoconnect, &d->force_first_run_setup, &d->gyro_offered, &d->scaling_filter_offered,
      &d->affine_smoothing_offered, &d->generate_step_offered, &d->auto_build_after_generate,
      &d->restart_after_build, &d->generate_required, &d->toolchain_step_offered, &d->rewind_offered,
      &d->vsync_offered, &d->setup_wizard_offered, &d->assist_offered, &d->per_player_bindings,
      &d->identity_panel_offered, &d->shader_offered, &d->fmv_filter_offered, &d->rom_patch_offered,
      &d->virtual_stylus_offered, &d->frame_blend_offered, &d->run_ahead_offered, &d->display_aspect_offered,
      &d->in_game, &d->in_game_launcher_offered, &d->scanlines_offered, &d->rom_cache_volatile, &d->rom_cache_after_load,
      &d->render_pipeline_offered, &d->fixed_rom, &d->save_panel_option, &d->linear_filter_row_hidden,
      &d->vrr_allowed, &d->render_pipeline_option, &d->mouse_offered, &d->guncon_offered, &d->negcon_offered,
      &d->automatic_quality_offered, &d->record_replay_offered, &d->assist_bindings_fixed,
      &d->screenshot_offered, &d->mouse_binding_offered, &d->transfer_pak_offered, &d->running_rom_builtin,
  };
  for (int32_t *f : flags) *f = Flag(*f);
}

// A list with a count below 1 or a null pointer counts as absent.
template <typename T>
void KeepList(T *&list, int32_t &count) {
  // Pointer and count are taken by reference and cleared together, so later code may test either
  // one. DisplayRules, for instance, tests aspect_labels and then clamps to aspect_label_count -
  // 1, which cannot be negative.
  if (!list || count < 1) {
    list = nullptr;
    count = 0;
  }
}

// The class minus one is the number of entries of kRates in DisplayRules that the display may use.
// 60 Hz gives 1 and so no rate, 144 Hz gives 4 and so 90, 120 and 144, and 360 Hz gives 7 and so
// all six. An unknown rate (below 1) counts as class 6, which allows up to 240.
int RefreshClass(int hz) {
  if (hz < 1) return 6;
  if (hz < 90) return 1;
  if (hz < 120) return 2;
  if (hz < 144) return 3;
  if (hz < 165) return 4;
  if (hz < 240) return 5;
  if (hz < 360) return 6;
  return 7;
}

// The struct copy is shallow: the strings, lists and callbacks in m->desc still belong to the host
// and must stay valid while the model uses them. Only the texts copied into the model's own
// buffers are independent. The cleaning below changes the copy, and the later construction steps
// rely on its counts and null pointers.
void CopyDescriptor(LauncherModel *m, const OvraneLauncherCConfig *src) {
  OvraneLauncherCConfig &d = m->desc;
  d = *src;
  m->has_descriptor = 1;
  ReduceFlags(&d);
  Copy(m->title, src->title ? src->title : "Unknown Game");
  Copy(m->subtitle, src->subtitle);
  Copy(m->console_name, src->console_name);
  Copy(m->media_noun, src->media_noun ? src->media_noun : "ROM");
  Copy(m->rom_cache_file_name, src->rom_cache_file_name);
  // A path that does not fit leaves box_art_path empty, since launcher_model_init zeroed the
  // model, and is not cut into the name of some other file.
  launcher_local::CopyPath(m->box_art_path, src->box_art_path);
  // Zero means the host named no count and gives 2, while a negative count gives 1 and 12 gives 8.
  // Players lowers the result further to what the system profile allows.
  m->player_count = d.player_count == 0 ? 2 : Clamp(d.player_count, 1, 8);
  d.default_pad_mode = Clamp(d.default_pad_mode, 0, 2);
  // Labels and values are parallel arrays, so one without the other is useless and both go. Once
  // they are kept, texture_filter_values[0] exists, and DisplayRules falls back on it.
  m->texture_filters_kept = d.texture_filter_labels && d.texture_filter_values && d.texture_filter_count > 0;
  if (!m->texture_filters_kept) {
    d.texture_filter_labels = nullptr;
    d.texture_filter_values = nullptr;
    d.texture_filter_count = 0;
  }
  KeepList(d.language_labels, d.language_count);
  KeepList(d.aspect_labels, d.aspect_label_count);
  KeepList(d.audio_device_labels, d.audio_device_count);
  KeepList(d.renderer_labels, d.renderer_count);
  // The ids run parallel to the labels and have no count of their own, so they cannot outlive the
  // list that renderer_count measures.
  if (!d.renderer_labels) d.renderer_ids = nullptr;
  KeepList(d.display_layout_labels, d.display_layout_count);
  KeepList(d.revisions, d.revision_count);
  KeepList(d.game_image_patterns, d.game_image_pattern_count);
  KeepList(d.bios_patterns, d.bios_pattern_count);
  if (!d.internal_resolution_labels || !d.internal_resolution_values || d.internal_resolution_count < 1) {
    d.internal_resolution_labels = nullptr;
    d.internal_resolution_values = nullptr;
    d.internal_resolution_count = 0;
  }
  // launcher_model_rom_has_fingerprint looks at the counts alone, so a count without its list must
  // not survive.
  if (!d.expected_sha256) d.expected_sha256_count = 0;
  if (!d.expected_sha1) d.expected_sha1_count = 0;
  // Discs: from the first entry up to the first without a default path.
  m->disc_entry_count = 0;
  if (d.discs) {
    // The scan stops at the first gap: with default paths "a", "" and "b" the count is 1 and the
    // third disc is not offered. Each counted disc thus has a non-empty default path, which the
    // disc accessors build on.
    int limit = Clamp(d.disc_count, 0, kLauncherMaxDiscs);
    while (m->disc_entry_count < limit && d.discs[m->disc_entry_count].default_path &&
           d.discs[m->disc_entry_count].default_path[0])
      ++m->disc_entry_count;
  }
  if (!m->disc_entry_count) d.discs = nullptr;
  // Without the wizard nothing may start setup work, so its callbacks, texts and step flags are
  // removed together. With toolchain_step_offered at 0, SetupState does not ask the host about
  // build tools either.
  if (!d.setup_wizard_offered) {
    d.prepare_disc = nullptr;
    d.bios_prepare = nullptr;
    memset(d.bios_prepare_texts, 0, sizeof d.bios_prepare_texts);
    d.bios_ready_text = nullptr;
    d.prepare_generate = nullptr;
    d.rebuild = nullptr;
    d.toolchain_is_ready = nullptr;
    d.ensure_toolchain = nullptr;
    d.toolchain_update_available = nullptr;
    d.toolchain_missing_text = nullptr;
    d.generate_label = d.generate_help = d.generate_step_label = nullptr;
    d.generating_text = d.sources_ready_text = nullptr;
    d.scheduling_rebuild_text = d.exiting_for_rebuild_text = nullptr;
    d.generate_step_offered = d.auto_build_after_generate = d.restart_after_build = 0;
    d.generate_required = d.toolchain_step_offered = 0;
  }
  d.assist_action_count = Clamp(d.assist_action_count, 0, kLauncherAssistMax);
  // This has to come before the initial action is checked, so that an action without labels is not
  // accepted as the starting one.
  if (!d.assist_action_labels) d.assist_action_count = 0;
  // The descriptor counts actions from 1, the model from 0, with -1 for none. With five actions, 3
  // becomes 2, while 0 and 6 both become -1.
  m->assist_initial_action =
      d.assist_initial_action >= 1 && d.assist_initial_action <= d.assist_action_count ? d.assist_initial_action - 1
                                                                                       : -1;
  // The minimum is settled first and the maximum raised to it, so the range is never reversed when
  // NormaliseSettings clamps the saved speed. A host that leaves both at 0 gets 2 and 2, a single
  // speed.
  if (d.fast_forward_min < 1) d.fast_forward_min = 2;
  if (d.fast_forward_max < d.fast_forward_min) d.fast_forward_max = d.fast_forward_min;
  if (d.fast_forward_scale < 1 || d.fast_forward_scale > 999) d.fast_forward_scale = 1;
  d.pak_port_count = Clamp(d.pak_port_count, 0, 4);
  // Online play needs both the flag and the callback table. Later steps fetch the table only while
  // netplay_on is set, which is why they can treat a non-null np as the single condition.
  m->netplay_on = d.netplay_offered && d.netplay_callbacks;
  if (m->netplay_on && d.netplay_presets) {
    d.netplay_preset_count = Clamp(d.netplay_preset_count, 0, 16);
  } else {
    d.netplay_presets = nullptr;
    d.netplay_preset_count = 0;
  }
  m->refresh_class = RefreshClass(d.display_refresh_hz);
  // The two callbacks are kept only as a pair, because an image that was loaded also has to be
  // released by the host.
  if (!d.load_image || !d.release_image) {
    d.load_image = nullptr;
    d.release_image = nullptr;
  }
  m->has_native_saves = (d.battery_save_path && d.battery_save_path[0]) || d.native_save_path;
}

// The folder of the config path with its last separator; the working
// directory when the path names none; empty when it would not fit.
void ComputeUserDir(LauncherModel *m, const char *config_path) {
  m->user_dir[0] = 0;
  if (!config_path) return;
  if (const char *cut = LastSeparator(config_path)) {
    // The separator is counted in: for "cfg/a.ini" the cut is at 3, n is 4 and the folder becomes
    // "cfg/". A file name can then be appended directly.
    size_t n = static_cast<size_t>(cut - config_path) + 1;
    if (n <= kLauncherPathSize - 1) {
      memcpy(m->user_dir, config_path, n);
      m->user_dir[n] = 0;
    }
    return;
  }
  char cwd[1024 * 4];
  if (!getcwd(cwd, sizeof cwd)) return;
  size_t n = strlen(cwd);
  // The root folder "/" already ends in a separator, and adding another would give "//". The
  // length check below counts the separator only when it must be added, and leaves room for the
  // closing zero.
  bool has_sep = n && (cwd[n - 1] == '/' || cwd[n - 1] == '\\');
  if (n + (has_sep ? 0 : 1) > kLauncherPathSize - 1) return;
  memcpy(m->user_dir, cwd, n);
  if (!has_sep) m->user_dir[n++] = '/';
  m->user_dir[n] = 0;
}

// RewindRules passes the length of this table as a literal 4, unlike that of the intervals, so a
// depth added here needs that number raised as well.
const int kRewindDepths[] = {50, 100, 150, 200};
// Every interval the cycle offers, 30 among them: one left out here would
// turn back into 15 each time the launcher opens.
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};

// Runs at construction and again in launcher_model_restore_defaults, because the host's defaults
// are stored as given. A value outside the tables is replaced, not rounded to a neighbour: a depth
// of 120 becomes 50, and an interval of 10 becomes 15.
void RewindRules(OvraneLauncherCSettings *s) {
  if (!OneOf(s->rewind_depth, kRewindDepths, 4)) s->rewind_depth = 50;
  if (!OneOf(s->rewind_interval, kRewindIntervals, sizeof kRewindIntervals / sizeof *kRewindIntervals))
    s->rewind_interval = 15;
}

// Needs the descriptor cleaned first, since the preset count, disc count and speed range are used
// as bounds here. Without a descriptor those counts are 0 and launcher_model_init has set the
// speed range to 2 and 2.
void NormaliseSettings(LauncherModel *m) {
  OvraneLauncherCSettings &s = m->settings;
  const OvraneLauncherCConfig &d = m->desc;
  if (s.netplay_preset < 0 || s.netplay_preset >= d.netplay_preset_count) s.netplay_preset = 0;
  // Settings count discs from 1, the model from 0. A saved 2 selects entry 1, a saved 0 (nothing
  // chosen yet) selects entry 0, and a game without disc entries holds -1.
  m->disc_selected = m->disc_entry_count ? Clamp(s.selected_disc - 1, 0, m->disc_entry_count - 1) : -1;
  RewindRules(&s);
  // A patch can be enabled only while it is offered and has a path. When it is not offered the
  // path is dropped too, and launcher_model_commit hands the host the settings without it.
  if (!d.rom_patch_offered) {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
  } else if (!s.rom_patch_path[0]) {
    s.rom_patch_enabled = 0;
  } else {
    s.rom_patch_enabled = Flag(s.rom_patch_enabled);
  }
  s.controller_option = Flag(s.controller_option);
  m->patched_rom_path[0] = 0;
  if (s.fast_forward_speed <= 0) s.fast_forward_speed = d.fast_forward_min;
  s.fast_forward_speed = Clamp(s.fast_forward_speed, d.fast_forward_min, d.fast_forward_max);
}

void AssistBindings(LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  OvraneLauncherCSettings &s = m->settings;
  // Both tables must be there. The host's entries then become the defaults and also fill each
  // binding the player left at 0, which counts as not set; a nonzero binding of the player's
  // stays.
  if (d.assist_default_keys && d.assist_default_buttons) {
    for (int i = 0; i < d.assist_action_count; ++i) {
      m->assist_default_keys[i] = d.assist_default_keys[i];
      m->assist_default_buttons[i] = d.assist_default_buttons[i];
      if (!s.assist_keys[i]) s.assist_keys[i] = m->assist_default_keys[i];
      if (!s.assist_buttons[i]) s.assist_buttons[i] = m->assist_default_buttons[i];
    }
  } else {
    // Without host tables the bindings found in the settings double as the defaults. The copies
    // are sized by the destination, so the arrays in the settings must be at least as large as
    // those in the model.
    memcpy(m->assist_default_keys, s.assist_keys, sizeof m->assist_default_keys);
    memcpy(m->assist_default_buttons, s.assist_buttons, sizeof m->assist_default_buttons);
  }
}

void FilterRules(LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  OvraneLauncherCSettings &s = m->settings;
  if (d.scaling_filter_offered) {
    s.linear_filtering = Flag(s.linear_filtering);
    // Linear and sharp fractional exclude each other, and linear wins when saved settings hold
    // both. launcher_model_toggle_filter and launcher_model_cycle_scaling_filter keep the same
    // rule afterwards.
    s.sharp_fractional = s.linear_filtering ? 0 : Flag(s.sharp_fractional);
  }
  if (d.frame_blend_offered) s.frame_blend = Flag(s.frame_blend);
  if (d.run_ahead_offered) s.run_ahead = Clamp(s.run_ahead, 0, 4);
  // The value survives only when the feature is offered, the launcher was not opened from inside a
  // game, and it is positive. It is kept as it stands, not reduced to 1.
  if (!(d.record_replay_offered && !d.in_game && s.record_replay > 0)) s.record_replay = 0;
}

void OnlineTexts(LauncherModel *m) {
  OvraneLauncherCSettings &s = m->settings;
  const OvraneLauncherCNetplayCallbacks *np = m->netplay_on ? m->desc.netplay_callbacks : nullptr;
  // The online service's saved name is asked for only when the settings hold none. It is written
  // into the settings, not just shown, so launcher_model_commit passes it on to the host.
  if (!s.player_name[0] && np && np->saved_name) {
    const char *name = np->saved_name(np->user);
    if (name) snprintf(s.player_name, sizeof s.player_name, "%.63s", name);
  }
  Copy(m->np_player_name, s.player_name);
  if (np && np->lobby_url) Copy(m->np_service_text, np->lobby_url(np->user));
  if (m->np_player_name[0]) snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", m->np_player_name);
  Copy(m->np_host_port, "7777");
  Copy(m->np_address, "Detecting...");
  Copy(m->np_join_address, "127.0.0.1");
  Copy(m->np_join_port, "7777");
  m->np_counter_a = 6;
  m->np_counter_b = 10;
}

// Reads m->profile, so the profile has to be chosen first. The local player count is the smaller
// of the host's and the profile's, and at least 1.
void Players(LauncherModel *m) {
  m->player_count = m->player_count < m->profile->max_players ? m->player_count : m->profile->max_players;
  if (m->player_count < 1) m->player_count = 1;
  // A match needs two seats, so a one-player game still gets 2 here. The host's answer replaces
  // this when it is 2 or more, capped at 8; an answer of 0 or 1 leaves the fallback.
  int fallback = Clamp(m->player_count < 2 ? 2 : m->player_count, 2, 8);
  const OvraneLauncherCNetplayCallbacks *np = m->netplay_on ? m->desc.netplay_callbacks : nullptr;
  m->netplay_seats = fallback;
  if (np) {
    if (np->max_players) {
      int answer = np->max_players(np->user, 0);
      if (answer >= 2) m->netplay_seats = answer > 8 ? 8 : answer;
    }
    // The settled number goes back to the host, and only a result of 0 or more marks it as
    // reported.
    if (np->set_max_players && np->set_max_players(np->user, m->netplay_seats) >= 0) m->netplay_seats_reported = 1;
  }
}

void PadModes(LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  OvraneLauncherCSettings &s = m->settings;
  const LauncherSystemProfile *p = m->profile;
  // With both features offered, each of the eight saved modes is checked against the profile's
  // table, and an unknown one becomes the table's first. Mode 3 passes without being in the table
  // on "psx" when negcon_offered is set. A profile without a table leaves the modes alone, except
  // that players whose source is 1 get mode 2.
  if (d.pad_modes_offered && d.analog_offered) {
    for (int i = 0; i < 8; ++i) {
      if (p->pad_modes && p->pad_mode_count > 0) {
        if (s.pad_mode[i] == 3 && !strcmp(p->id, "psx") && d.negcon_offered) continue;
        bool found = false;
        for (int k = 0; k < p->pad_mode_count; ++k) found = found || p->pad_modes[k].mode == s.pad_mode[i];
        if (!found) s.pad_mode[i] = p->pad_modes[0].mode;
      } else if (s.player_source[i] == 1) {
        s.pad_mode[i] = 2;
      }
    }
  } else if (d.pad_modes_offered) {
    // When modes are offered without analog, the saved ones are not consulted: all eight players
    // take the host's default, which CopyDescriptor clamped to 0 to 2.
    for (int i = 0; i < 8; ++i) s.pad_mode[i] = d.default_pad_mode;
  }
}

void DisplayRules(LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  OvraneLauncherCSettings &s = m->settings;
  // Labels take precedence over the mask. In the mask, bit value 2 permits aspect 1 and bit value
  // 4 permits aspect 2, while aspect 0 needs no bit. A saved 2 under a mask of 3 falls back to 1,
  // and under a mask of 1 to 0.
  if (d.aspect_labels) {
    s.display_aspect = Clamp(s.display_aspect, 0, d.aspect_label_count - 1);
  } else if (d.aspect_mask) {
    s.display_aspect = Clamp(s.display_aspect, 0, 2);
    if (s.display_aspect == 2 && !(d.aspect_mask & 4)) s.display_aspect = (d.aspect_mask & 2) ? 1 : 0;
    if (s.display_aspect == 1 && !(d.aspect_mask & 2)) s.display_aspect = 0;
  }
  s.display_layout = d.display_layout_count ? Clamp(s.display_layout, 0, d.display_layout_count - 1) : 0;
  static const int kWidths[] = {960, 1280, 1600, 1920};
  if (d.window_size_offered && !OneOf(s.window_size_preset, kWidths, 4)) s.window_size_preset = 960;
  if (d.supersampling_offered) s.supersampling = Clamp(s.supersampling == 0 ? 1 : s.supersampling, 1, 4);
  launcher_model_apply_internal_resolution_settings(m);
  if (d.screen_model_offered) {
    // A profile that states no number of kinds is treated as having four, so the saved kind may
    // run from 0 to 3.
    int kinds = m->profile->screen_kind_count > 0 ? m->profile->screen_kind_count : 4;
    s.screen_kind = Clamp(s.screen_kind, 0, kinds - 1);
  }
  if (d.texture_filter_offered) {
    // The host's values need not be consecutive, so the saved one is looked up, not clamped.
    // Without a host list only 0 and 1 are valid.
    if (d.texture_filter_values) {
      bool found = false;
      for (int i = 0; i < d.texture_filter_count; ++i) found = found || d.texture_filter_values[i] == s.texture_filter;
      if (!found) s.texture_filter = d.texture_filter_values[0];
    } else if (s.texture_filter != 0 && s.texture_filter != 1) {
      s.texture_filter = 0;
    }
  }
  if (d.fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
  launcher_model_apply_renderer_settings(m);
  if (d.frame_interpolation_offered) {
    static const int kRates[] = {90, 120, 144, 165, 240, 360};
    // Only the first refresh_class - 1 rates fit the display. On 144 Hz the class is 4, so three
    // rates count, and a saved 165 is reset to 0. Zero itself is accepted on any display. The
    // table must stay in ascending order and in step with RefreshClass.
    size_t allowed = static_cast<size_t>(m->refresh_class - 1);
    if (s.interpolation_fps != 0 && !OneOf(s.interpolation_fps, kRates, allowed)) s.interpolation_fps = 0;
  }
  // Value 4 is valid only where vrr_allowed is set; elsewhere a saved 4 goes back to 1.
  if (d.vsync_offered && (s.vsync < 1 || s.vsync > (d.vrr_allowed ? 4 : 3))) s.vsync = 1;
  if (d.language_labels) s.language = Clamp(s.language, 0, d.language_count - 1);
}

void InputRules(LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  OvraneLauncherCSettings &s = m->settings;
  if (d.deadzone_shared) {
    // Integer division rounds down to a step of 5 before the clamp: 23 becomes 20, and 57 becomes
    // 55 and then 50. The second entry takes the first one's value, whatever was saved for it.
    int dz = Clamp(s.deadzone[0] / 5 * 5, 0, 50);
    s.deadzone[0] = s.deadzone[1] = dz;
  }
  if (d.mouse_source_offered) {
    OvraneLauncherCMouseSettings &ms = s.mouse_settings;
    // A sensitivity of 0 or less marks mouse settings that were never filled in, so the whole
    // group gets its starting values and the first player's source is set to 1. Otherwise only the
    // sensitivity is limited, to 0.01 to 0.5, and the player's other choices stay.
    if (ms.sensitivity <= 0) {
      s.player_source[0] = 1;
      ms.source_option = 1;
      ms.sensitivity = 0.06f;
      ms.invert_x = 0;
      ms.invert_y = 1;
      ms.mapping[0] = 0;
      ms.mapping[1] = 2;
      ms.button = -1;
    } else {
      ms.sensitivity = ms.sensitivity < 0.01f ? 0.01f : ms.sensitivity > 0.5f ? 0.5f : ms.sensitivity;
    }
  }
  if (d.gyro_offered) {
    // Zero or less means unset and becomes 1.0, where the clamp alone would have made it 0.25, the
    // slowest setting.
    float g = s.gyro_sensitivity > 0 ? s.gyro_sensitivity : 1.0f;
    s.gyro_sensitivity = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
  }
  if (m->profile->widescreen_cells_offered)
    s.widescreen_cells = Clamp(s.widescreen_cells == 0 ? 8 : s.widescreen_cells, 1, 16);
}

// Step 18: the host's path, else the ROM cache files of the working folder.
void ChooseRom(LauncherModel *m, const char *cached_rom) {
  // A null path is treated as empty, which Readable refuses, so the remembered files are then
  // searched.
  const char *given = cached_rom ? cached_rom : "";
  char found[1024] = "";
  const char *choice = given;
  // The in-game launcher opens on the game that runs, even when its file
  // cannot be read (gone since, or a ROM built into the program): another
  // remembered ROM there would make RESUME start that one instead.
  const bool running = (m->desc.in_game || m->desc.running_rom_builtin) && given[0];
  // A path too long to hold is refused with its reason, not replaced by a
  // remembered ROM the player did not name.
  const bool too_long = strlen(given) >= sizeof m->rom_path;
  if (!m->desc.fixed_rom && !running && !too_long && !Readable(given)) {
    const char *name = m->rom_cache_file_name[0] ? m->rom_cache_file_name : "rom.cfg";
    // The game's own cache file comes first, then rom.cfg, then disc.cfg. The name comparisons
    // keep a file from being tried twice when the game's own name is one of the general ones. If
    // none of them gives a ROM, the host's path stays the choice even though it could not be read.
    if (lm_try_cached_rom_name(name, found) ||
        (!lm_same_cache_name(name, "rom.cfg") && lm_try_cached_rom_name("rom.cfg", found)) ||
        (!lm_same_cache_name(name, "disc.cfg") && lm_try_cached_rom_name("disc.cfg", found)))
      choice = found;
  }
  // The choice goes through launcher_model_set_rom in every case, also when it is empty,
  // unreadable or too long.
  launcher_model_set_rom(m, choice);
}

void MemoryCards(LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  for (int i = 0; i < 2; ++i) {
    if (!m->settings.memory_card_path[i][0] || !d.memory_card_inspect) continue;
    OvraneLauncherCMemoryCardInfo info{};
    int result = d.memory_card_inspect(m->settings.memory_card_path[i], &info);
    // Zero means the host could tell nothing about the card. Its state, format and blocks then
    // stay zero from the model's first clearing, as they do for a slot without a path.
    if (!result) continue;
    // The low 16 bits of the answer are the state, and bit 16, which would not fit, is folded into
    // 0x4000. An answer of 0x10002 is therefore stored as 0x4002.
    m->card_state[i] = static_cast<uint16_t>(result & 0xFFFF);
    if (result & 0x10000) m->card_state[i] |= 0x4000;
    m->card_formatted[i] = info.formatted;
    memcpy(m->card_blocks[i], info.block_used, sizeof info.block_used);
  }
}

void OnlineAutoConnect(LauncherModel *m) {
  const OvraneLauncherCNetplayCallbacks *np = m->netplay_on ? m->desc.netplay_callbacks : nullptr;
  if (!m->desc.netplay_autoconnect || !np || !np->signin_state) return;
  m->np_signed_in = np->signin_state(np->user) == 2;
  // Called after launcher_model_init has reset the view to 0, or the switch would be lost. Going
  // through launcher_model_set_view also reports the online activity to the host.
  launcher_model_set_view(m, 3);
  m->lobby_list_startup = 1;
  if (m->np_signed_in) {
    snprintf(m->np_lobby_notice, sizeof m->np_lobby_notice, "%.95s",
             m->desc.netplay_autoconnect_note ? m->desc.netplay_autoconnect_note : "");
    if (np->first_spectator_seat) m->np_startup_values[0] = np->first_spectator_seat(np->user, 0);
    if (np->relay_variant) m->np_startup_values[1] = np->relay_variant(np->user, 0);
  }
}

void SetupState(LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  if (d.setup_wizard_offered) {
    // The wizard opens when no ROM is selected, its size text is the "--" placeholder, or a
    // required BIOS is not ready. This is why the ROM choice and the BIOS refresh come earlier in
    // launcher_model_init. force_first_run_setup opens it even when none of these holds.
    m->setup_wizard_open = !m->rom_selected || !strcmp(m->rom_size_text, "--") ||
                   (m->profile->bios_required && !launcher_model_bios_ready(m));
    if (!m->setup_wizard_open && d.force_first_run_setup) m->setup_wizard_open = 1;
  }
  if (d.toolchain_step_offered) {
    // A host that offers the step but gives no readiness callback counts as not ready.
    if (!d.toolchain_is_ready || !d.toolchain_is_ready(m)) {
      m->toolchain_ready = 0;
      const char *text = d.toolchain_missing_text ? d.toolchain_missing_text() : nullptr;
      snprintf(m->setup_notice, sizeof m->setup_notice, "%.255s", text ? text : "");
    } else {
      m->toolchain_ready = 1;
      if (d.toolchain_update_available) {
        char current[64] = "", latest[64] = "";
        // Above 0 means a newer version exists, so both version texts are kept. Exactly 0 means up
        // to date and keeps the current one. A negative answer leaves both texts empty and
        // announces nothing.
        int answer = d.toolchain_update_available(current, sizeof current, latest, sizeof latest);
        // The host fills these buffers, and ending them here keeps the copies below within bounds
        // even if it used every byte.
        current[63] = latest[63] = 0;
        if (answer > 0) {
          m->toolchain_update = 1;
          Copy(m->toolchain_version, current);
          Copy(m->toolchain_latest, latest);
        } else if (answer == 0) {
          Copy(m->toolchain_version, current);
        }
      }
    }
    // The step counts as unfinished only when the wizard is open, generating is required and the
    // tools are missing. In any other combination missing tools do not hold the player up.
    m->toolchain_step_done = !(m->setup_wizard_open && d.generate_required && !m->toolchain_ready);
  }
}

void KeyNames(LauncherModel *m) {
  static const char *const kDefaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                            "S",  "A",    "D",    "C",     "Enter", "RShift"};
  const LauncherSystemProfile *p = m->profile;
  if (!p->buttons || p->button_count < 1) return;
  int count = p->button_count < kLauncherBindButtons ? p->button_count : kLauncherBindButtons;
  for (int b = 0; b < count; ++b) {
    // Default names go by position in the profile's list but are stored under the button's own
    // index: if the fifth button has index 8, "X" lands in key_names[8]. An index outside the
    // arrays is skipped, and positions from 12 on start as "(unbound)".
    int index = p->buttons[b].index;
    if (index < 0 || index >= kLauncherBindButtons) continue;
    Copy(m->key_names[index], b < 12 ? kDefaults[b] : "(unbound)");
    for (auto &table : m->bind_names) Copy(table[index], "(unbound)");
  }
}

}  // namespace

extern "C" {

// The order of the steps matters. Zeroing comes first, so later steps set only what differs from
// zero; the descriptor's limits come before the settings they bound; the profile comes before the
// player, pad, display and input rules; and the ROM and BIOS come before the setup state drawn
// from them. Settings, descriptor and ROM path may each be null.
void launcher_model_init(LauncherModel *m, const OvraneLauncherCSettings *settings,
                         const OvraneLauncherCConfig *descriptor, const char *cached_rom) {
  if (!m) return;
  memset(m, 0, sizeof *m);
  // Paths here are UTF-8 bytes end to end, so no code-page check applies.
  if (descriptor) {
    CopyDescriptor(m, descriptor);
    ComputeUserDir(m, descriptor->config_path);
  } else {
    // Without a descriptor the rest of m->desc stays zero, so no optional feature is offered. The
    // values set here are those for which zero would be wrong, such as -1 for no initial assist
    // action.
    Copy(m->title, "Unknown Game");
    Copy(m->media_noun, "ROM");
    m->player_count = 2;
    m->assist_initial_action = -1;
    m->desc.fast_forward_min = m->desc.fast_forward_max = 2;
    m->desc.fast_forward_scale = 1;
    m->refresh_class = RefreshClass(0);
  }
  // The model works on its own copy; the caller's settings change only when launcher_model_commit
  // writes them back.
  if (settings) m->settings = *settings;
  NormaliseSettings(m);
  AssistBindings(m);
  FilterRules(m);
  memset(&m->settings.netplay_match, 0, sizeof m->settings.netplay_match);
  OnlineTexts(m);
  if (descriptor && descriptor->defaults) {
    // Stored without the checks the live settings go through, so launcher_model_restore_defaults
    // has to apply the rules it needs itself.
    m->defaults = *descriptor->defaults;
    m->defaults_available = 1;
  }
  if (!m->desc.adaptive_view_offered) m->settings.adaptive_view = 0;
  // Only a negative value means the card is out. Zero, which a cleared settings record holds,
  // counts as inserted and becomes 1.
  for (int32_t &inserted : m->settings.memory_card_inserted) inserted = inserted < 0 ? 0 : 1;
  m->profile = launcher_profile_for(descriptor);
  Players(m);
  PadModes(m);
  for (int port = 0; port < 4; ++port) lm_inspect_tpak(m, port);
  DisplayRules(m);
  InputRules(m);
  m->fixed_rom = m->desc.fixed_rom;
  m->selected_start = -1;
  // The game the in-game launcher opened over runs from memory: resuming
  // it needs nothing of its file.  Known before the ROM is chosen and read,
  // so a game built into the program is read and shown as what it is (the
  // start-up launcher of a start asked for it too).  A path too long to
  // hold is no running ROM to match: held whole or not at all.
  if ((m->desc.in_game || m->desc.running_rom_builtin) && !launcher_local::CopyPath(m->running_rom_path, cached_rom))
    m->running_rom_path[0] = 0;
  ChooseRom(m, cached_rom);
  // What the choice was refused for (a path too long to hold) stays shown
  // in the game panel past the setup state's reset below.
  char rom_notice[sizeof m->setup_notice];
  Copy(rom_notice, m->setup_notice);
  launcher_local::CopyPath(m->artwork_dir, m->desc.artwork_dir);
  m->save_panel_option = m->desc.save_panel_option;
  launcher_model_password_reload(m);
  MemoryCards(m);
  // Set directly, not through launcher_model_set_view, so the host gets no activity report for the
  // starting view.
  m->view = 0;
  m->setup_wizard_open = m->toolchain_ready = m->toolchain_update = 0;
  m->toolchain_version[0] = m->toolchain_latest[0] = 0;
  Copy(m->setup_notice, rom_notice);
  // Covers a host that offers the wizard but not the build-tools step; without the wizard
  // CopyDescriptor has already removed these callbacks.
  if (!m->desc.toolchain_step_offered) {
    m->desc.toolchain_is_ready = nullptr;
    m->desc.ensure_toolchain = nullptr;
    m->desc.toolchain_update_available = nullptr;
    m->desc.toolchain_missing_text = nullptr;
  }
  launcher_model_refresh_bios_status(m);
  OnlineAutoConnect(m);
  SetupState(m);
  KeyNames(m);
}

// Settings are handed back however the launcher was closed. The ROM is a separate matter: it is
// remembered at once, unless rom_cache_after_load leaves that to the host after a successful load.
void launcher_model_commit(LauncherModel *m, OvraneLauncherCSettings *settings) {
  if (!m) return;
  if (settings) *settings = m->settings;
  if (!m->desc.rom_cache_after_load) {
    lm_persist_cart_rom(m);
    return;
  }
  // A ROM handed over at PLAY may still fail to load, and a host that
  // remembers it itself once it has loaded never keeps one that did not.
  // Closed without PLAY, the pick is remembered only when its file, read
  // whole again now, is still one the host would take: it may have been
  // replaced since the launcher judged it.
  if (m->action != 1 && launcher_model_recheck_rom(m)) lm_persist_cart_rom(m);
}

// ---------------------------------------------------------------------------
// Navigation and defaults
// ---------------------------------------------------------------------------
void launcher_model_set_view(LauncherModel *m, int view) {
  // The cast turns a negative view into a huge unsigned number, so one comparison refuses both -1
  // and 10.
  if (!m || static_cast<unsigned>(view) > 9) return;
  bool online_view = view == 3 || view == 7 || view == 8 || view == 9;
  void (*activity)(int, int) = m->desc.netplay_activity;
  // The host hears of online activity once per stay, not once per view. Moving from 3 to 2 and
  // back reports nothing new, and only a return to view 0 ends the stay. The flag is kept even
  // without a callback.
  if (online_view && m->netplay_on && !m->netplay_activity_reported) {
    if (activity) activity(1, view);
    m->netplay_activity_reported = 1;
  } else if (view == 0 && m->netplay_activity_reported) {
    if (activity) activity(0, 0);
    m->netplay_activity_reported = 0;
  }
  if (m->view == 3 && view != 3) m->lobby_list_startup = 0;
  m->view = view;
}

void launcher_model_open_config(LauncherModel *m, int player) {
  if (!m) return;
  m->config_player = Clamp(player, 0, 7);
  launcher_model_set_view(m, 2);
}

int launcher_model_can_restore_defaults(const LauncherModel *m) { return m && m->defaults_available; }

void launcher_model_request_restore_defaults(LauncherModel *m) {
  if (launcher_model_can_restore_defaults(m)) m->restore_defaults_open = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m) {
  if (m) m->restore_defaults_open = 0;
}

// Replaces the settings wholesale, the player's bindings and paths included, and keeps only
// record_replay. The rewind and run-ahead limits are applied again because the defaults are stored
// as the host gave them.
void launcher_model_restore_defaults(LauncherModel *m) {
  if (!launcher_model_can_restore_defaults(m)) return;
  int32_t record_replay = m->settings.record_replay;
  m->settings = m->defaults;
  m->settings.record_replay = record_replay;
  RewindRules(&m->settings);
  m->settings.run_ahead = Clamp(m->settings.run_ahead, 0, 4);
  m->restore_defaults_open = 0;
}

// ---------------------------------------------------------------------------
// Window and filter
// ---------------------------------------------------------------------------
void launcher_model_cycle_scale(LauncherModel *m) {
  if (!m || m->settings.fullscreen) return;
  int s = m->settings.window_scale;
  // Steps through 1 to 6 and wraps: 5 gives 6 and 6 gives 1. An out-of-range scale, such as -2 or
  // 9, also restarts at 1.
  m->settings.window_scale = s >= 0 && s <= 5 ? s + 1 : 1;
}

void launcher_model_set_scale(LauncherModel *m, int scale) {
  if (!m || m->settings.fullscreen) return;
  m->settings.window_scale = Clamp(scale, 1, 6);
}

void launcher_model_toggle_filter(LauncherModel *m) {
  if (!m) return;
  m->settings.linear_filtering = !m->settings.linear_filtering;
  if (m->settings.linear_filtering && m->desc.scaling_filter_offered) m->settings.sharp_fractional = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel *m) {
  if (!m || !m->desc.scaling_filter_offered) return;
  OvraneLauncherCSettings &s = m->settings;
  // The cycle runs Nearest, Linear, Sharp fractional and back to Nearest. Sharp is tested first,
  // as in the label function, so if both flags are ever set the next step clears both.
  if (s.sharp_fractional) {
    s.sharp_fractional = 0;
    s.linear_filtering = 0;
  } else if (s.linear_filtering) {
    s.linear_filtering = 0;
    s.sharp_fractional = 1;
  } else {
    s.linear_filtering = 1;
  }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *m) {
  if (m && m->settings.sharp_fractional) return "Sharp fractional";
  if (m && m->settings.linear_filtering) return "Linear";
  return "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *m) {
  if (m && m->desc.affine_smoothing_offered) m->settings.affine_smoothing = !m->settings.affine_smoothing;
}

void launcher_model_toggle_frame_blend(LauncherModel *m) {
  if (m && m->desc.frame_blend_offered) m->settings.frame_blend = !m->settings.frame_blend;
}

// ---------------------------------------------------------------------------
// ROM
// ---------------------------------------------------------------------------
const char *launcher_model_rom_path(const LauncherModel *m) { return m ? m->rom_path : ""; }

const char *launcher_model_effective_rom_path(const LauncherModel *m) {
  if (!m) return "";
  // The patched file stands in for the picked ROM only while its path is set; an empty path means
  // that no patch applies.
  return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

int launcher_model_rom_verified(const LauncherModel *m) { return m && m->rom_selected && m->rom_verdict == 1; }

// Tells whether there is anything to check a ROM against. The counts can be used without looking
// at the pointers, because CopyDescriptor zeroes the count of a missing list. For revisions, a
// single accepted entry is enough.
int launcher_model_rom_has_fingerprint(const LauncherModel *m) {
  if (!m) return 0;
  const OvraneLauncherCConfig &d = m->desc;
  if (d.has_expected_crc32 || d.expected_sha256_count || d.expected_sha1_count) return 1;
  for (int i = 0; i < d.revision_count; ++i)
    if (d.revisions[i].accepted) return 1;
  return 0;
}

int launcher_model_rom_is_builtin(const LauncherModel *m) {
  // The running path must be non-empty, or two empty paths would match and an unselected ROM would
  // pass for the built-in one. Picking another ROM makes this false.
  return m && m->desc.running_rom_builtin && m->running_rom_path[0] && !strcmp(m->rom_path, m->running_rom_path);
}

int launcher_model_resumes_running_game(const LauncherModel *m) {
  return m && m->desc.in_game && m->running_rom_path[0] && !strcmp(m->rom_path, m->running_rom_path);
}

int launcher_model_rom_headline(const LauncherModel *m, char *buffer, size_t size) {
  const char *noun = m && m->media_noun[0] ? m->media_noun : "ROM";
  int verdict = m ? m->rom_verdict : 0;
  const char *format = "No %s loaded";
  switch (verdict) {
    case 1: format = "%s verified"; break;
    case 2: format = "%s not verified"; break;
    case 3: format = "Wrong %s"; break;
    case 4: format = "%s not recognized"; break;
    case 5: format = "Archive, not a %s"; break;
    case 6: format = "%s unreadable"; break;
    // Verdict 0 and unknown numbers land here. The selection then decides between a ROM that was
    // not recognized and none at all; the test of m also covers a null model.
    default: format = m && m->rom_selected ? "%s not recognized" : "No %s loaded"; break;
  }
  char scratch[1];
  // Follows snprintf: the result is the full length without the closing zero, even when the buffer
  // was too small. With a null buffer or a size of 0 nothing is written, so a caller can measure
  // first.
  return snprintf(buffer && size ? buffer : scratch, buffer && size ? size : 0, format, noun);
}

int launcher_model_rom_report(const LauncherModel *m, char *buffer, size_t size) {
  if (!buffer || !size) return 0;
  char headline[160];
  launcher_model_rom_headline(m, headline, sizeof headline);
  size_t used = 0;
  buffer[0] = 0;
  // Each format takes exactly two strings, which is why lines with one value end in an extra %s
  // fed with "".
  auto add = [&](const char *format, const char *a, const char *b) {
    if (used >= size) return;
    int n = snprintf(buffer + used, size - used, format, a, b);
    // After a cut, used stops at size - 1, on the closing zero. With a size of 16 it stays at 15,
    // and later lines have room for nothing but that zero, so the report remains a valid string
    // and the returned length is what was really written.
    if (n > 0) used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  };
  add("%s: %s\n", m ? m->title : "", headline);
  if (launcher_model_rom_is_builtin(m))
    add("File: none, %s%s\n", m->rom_path, " is built into the program");
  else
    add("File: %s\n%s", m && m->rom_selected && m->rom_path[0] ? m->rom_path : "(none)", "");
  // The three hashes are printed as a group, with the SHA-256 text deciding whether they have been
  // computed.
  if (m && m->rom_sha256[0]) {
    add("SHA-256: %s\n%s", m->rom_sha256, "");
    add("SHA-1: %s\n%s", m->rom_sha1, "");
    add("CRC32: %s\n%s", m->rom_crc32, "");
  }
  if (m && m->rom_revision_name[0]) add("Identified as: %s\n%s", m->rom_revision_name, "");
  char requirement[kLmRequirementSize];
  lm_rom_requirement(m, requirement);
  if (requirement[0]) add("Required: %s\n%s", requirement, "");
  if (m && m->rom_verdict_text[0]) add("%s\n%s", m->rom_verdict_text, "");
  return static_cast<int>(used);
}

// ---------------------------------------------------------------------------
// Discs
// ---------------------------------------------------------------------------
int launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_entry_count : 0; }

int launcher_model_disc_selected(const LauncherModel *m) {
  if (!m || !m->disc_entry_count) return -1;
  return Clamp(m->disc_selected, 0, m->disc_entry_count - 1);
}

int launcher_model_disc_number(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_entry_count) return 0;
  int number = m->desc.discs[i].number;
  // A host that leaves the number at 0 gets the position counted from 1, so entry 0 becomes disc
  // 1.
  return number > 0 ? number : i + 1;
}

const char *launcher_model_disc_label(LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_entry_count) return "";
  const char *label = m->desc.discs[i].label;
  if (label && label[0]) return label;
  // The made-up label is written into the model, so the returned pointer stays valid after the
  // call. This is also why the model is not const here.
  snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", launcher_model_disc_number(m, i));
  return m->disc_labels[i];
}

const char *launcher_model_disc_path(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_entry_count) return "";
  // A path the player picked goes before the host's default.
  if (m->disc_paths[i][0]) return m->disc_paths[i];
  const char *path = m->desc.discs[i].default_path;
  return path ? path : "";
}

const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_entry_count) return "";
  // Always taken from the host's default path, even when the player picked another file, because
  // it names the file that is expected.
  const char *path = m->desc.discs[i].default_path;
  return path ? FileName(path) : "";
}

// Opens the file on each call, so a disc that was moved or deleted shows as missing the next time
// it is asked for.
int launcher_model_disc_ready(const LauncherModel *m, int i) { return Readable(launcher_model_disc_path(m, i)); }

int launcher_model_discs_ready_count(const LauncherModel *m) {
  int ready = 0;
  for (int i = 0; i < launcher_model_disc_count(m); ++i) ready += launcher_model_disc_ready(m, i);
  return ready;
}

int launcher_model_disc_serial_ok(const LauncherModel *m) {
  // Passes with a serial that was read and not refused; a serial that was never compared passes as
  // well.
  return m && m->disc_serial[0] && m->disc_serial_check != 2;
}

int launcher_model_disc_serial_refused(const LauncherModel *m) {
  return m && m->rom_selected && m->disc_status == 3 && m->disc_serial_check == 2;
}

const char *launcher_model_disc_note(const LauncherModel *m, char *buffer, size_t size, int *reveal) {
  if (reveal) *reveal = 0;
  if (!buffer || !size) return "";
  buffer[0] = 0;
  if (!m) return buffer;
  // A refused serial goes before the online note, and it alone sets reveal. The three texts cover
  // a disc without a serial, a known required serial, and a refusal with no required serial to
  // name.
  if (m->rom_selected && m->disc_serial_check == 2) {
    if (reveal) *reveal = 1;
    if (!m->disc_serial[0])
      snprintf(buffer, size, "No serial was found on this disc. This build needs %s.", m->disc_required_serial);
    else if (m->disc_required_serial[0])
      snprintf(buffer, size, "This disc is %s. This build needs %s.", m->disc_serial, m->disc_required_serial);
    else
      snprintf(buffer, size, "This disc is %s. This build is made for another disc.", m->disc_serial);
  } else if (m->netplay_on && m->disc_netplay_note[0] && !m->disc_netplay_ok) {
    snprintf(buffer, size, "%s", m->disc_netplay_note);
  }
  return buffer;
}

int launcher_model_disc_note_reveal(LauncherModel *m) {
  if (!m) return 0;
  char note[256];
  int refused = 0;
  launcher_model_disc_note(m, note, sizeof note, &refused);
  if (!refused || !note[0]) {
    m->disc_note_seen[0] = 0;
    m->disc_note_frames = 0;
    return 0;
  }
  // A changed text restarts the count, and the reset above forgets the old one, so the same
  // refusal is revealed again if it goes away and returns.
  if (strcmp(note, m->disc_note_seen)) {
    Copy(m->disc_note_seen, note);
    m->disc_note_frames = 0;
  }
  // The count is compared before it is raised, so the first two calls for a note return 1 and the
  // later ones 0. This supposes one call per frame.
  return m->disc_note_frames++ < 2;
}

// Returns how far to move the scroll position, negative for up and 0 when nothing is needed. With
// a view of 0 to 100, a margin of 10 and an item at 90 to 120, the padded item spans 80 to 130 and
// the answer is 30.
float launcher_model_scroll_into_view(float top, float bottom, float view_top, float view_bottom, float margin) {
  float start = top - margin, end = bottom + margin;
  if (end > view_bottom && start > view_top) {
    float a = end - view_bottom, b = start - view_top;
    // Taking the smaller move keeps the item's top in sight when it is taller than the view. For
    // an item at 50 to 300 in a view of 0 to 100 without margin, showing the end would take 200,
    // but 50 already brings the top to the edge.
    return a < b ? a : b;
  }
  if (start < view_top) return start - view_top;
  return 0;
}

}  // extern "C"
