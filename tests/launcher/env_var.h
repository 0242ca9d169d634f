// Environment variables set or unset for one scope, and restored after.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Sets or unsets an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char *name, const char *value) : name_(name) {
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Variables set one by one during a test; each goes back to the value it
// had before its first Set when the scope ends.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) setenv(it->name.c_str(), it->old.c_str(), 1);
      else unsetenv(it->name.c_str());
    }
  }
  void Set(const char *name, const std::string &value) {
    bool seen = false;
    for (const Saved &s : saved_) seen = seen || s.name == name;
    if (!seen) {
      const char *old = getenv(name);
      saved_.push_back({name, old ? old : "", old != nullptr});
    }
    setenv(name, value.c_str(), 1);
  }

 private:
  struct Saved {
    std::string name, old;
    bool had;
  };
  std::vector<Saved> saved_;
};
