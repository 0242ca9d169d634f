// Base of the window tests that drive the real launcher with LNG_SCRIPT:
// its own Xvfb, a scratch folder as the working directory with config.ini
// in it, no desktop pickers on PATH (the built-in browser shows), and the
// descriptor and settings block each test fills before Run.
#pragma once

#include <memory>
#include <string>

#include "launcher/env_var.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_display.h"
#include "launcher/scratch_folder.h"

namespace skvtest {

class LauncherScriptWindow : public LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    env_.Set("PATH", folder_->path("no-programs"));
    config_ = folder_->path("config.ini");
  }
  void TearDown() override {
    folder_.reset();
    LauncherGlTest::TearDown();
  }
  int Run(const std::string &script) {
    env_.Set("LNG_SCRIPT", script);
    return ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, nullptr, rom_out_, sizeof rom_out_);
  }

  std::unique_ptr<ScratchFolder> folder_;
  std::string config_;
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  char rom_out_[1024] = "";
  ScopedEnv env_;
};

}  // namespace skvtest
