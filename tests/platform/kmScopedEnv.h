#pragma once
// Sets or clears an environment variable for one scope and puts back what it
// was; for tests of what reads the environment.

#include <cstdlib>
#include <optional>
#include <string>

namespace km::test {

class ScopedEnv {
 public:
  // A null value clears the variable for the scope.
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const char* value) {
    if (value) setenv(name_.c_str(), value, 1); else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace km::test
