// An environment variable set (or removed) for the lifetime of the guard, then put back.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

class ScopedEnvironment {
 public:
  // Sets `name` to `value`; without a value, removes it.
  explicit ScopedEnvironment(std::string name, std::optional<std::string> value = std::nullopt)
      : Name(std::move(name)) {
    if (const char* before = getenv(Name.c_str())) Before = before;
    if (value) {
      setenv(Name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(Name.c_str());
    }
  }
  ~ScopedEnvironment() {
    if (Before) {
      setenv(Name.c_str(), Before->c_str(), 1);
    } else {
      unsetenv(Name.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string Name;
  std::optional<std::string> Before;
};
