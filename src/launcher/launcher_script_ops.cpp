// The UI script's model operations bound to the launcher model.
#include "launcher/launcher_automation.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_select.h"

namespace {

// Binds the UI script's operations to the launcher model through one constant table of function
// pointers. The initialisers are positional, so an entry added or moved has to keep the member
// order of the struct. Captureless lambdas adapt plain field reads and writes; the other entries
// point straight at model functions.
const LauncherScriptModelOps kModelOps = {
    [](const LauncherModel *m) { return int(m->action); },
    [](LauncherModel *m, int action) { m->action = action; },
    launcher_model_set_view,
    [](LauncherModel *m) { m->np_state = 0; },
    [](LauncherModel *m, int player) { m->config_player = player; },
    launcher_model_set_player_tab,
    launcher_model_select_start,
    launcher_model_select_disc,
    launcher_model_set_card_tab,
    launcher_model_begin_capture,
    launcher_model_begin_pad_capture,
    launcher_model_begin_hk_capture,
    launcher_model_begin_assist_capture,
    [](const LauncherModel *m) { return int(m->setup_busy != 0); },
    [](const LauncherModel *m) { return m->desc.mod_provider; },
    [](LauncherModel *m, const char *package_id, const char *feature_id, const char *resource_id,
       const char *source) {
      launcher_model_import_mod_resource(m, package_id, feature_id, resource_id, source);
      return 1;
    },
};

}  // namespace

// The table has static storage, so the pointer stays valid and callers must not free it.
const LauncherScriptModelOps *launcher_script_model_ops() { return &kModelOps; }
