#pragma once
// Clears HOME and the XDG base variables for one test and puts the old values back afterwards.
#include <stdlib.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orvanel {

class ScopedEnv {
 public:
  ScopedEnv() {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (size_t i = 0; i < kNames.size(); ++i) set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

  // A null value unsets the variable.
  static void set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  static constexpr std::array<const char*, 5> kNames{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                                     "XDG_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace orvanel
