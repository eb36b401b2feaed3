#pragma once
// A shared library that the process opens the first time it needs it, and
// keeps open to its end. A program that never needs the library never loads
// it, nor the libraries it depends on: loading cairo (with the X11 libraries
// Debian builds it with), HarfBuzz (with GLib) and OpenSSL's libcrypto at
// start takes a few milliseconds, much of a small conversion's run, and most
// conversions draw no picture, shape no text and encrypt nothing.

#include <memory>
#include <string>

namespace km {

class TSharedLibrary {
 public:
  // Opens the library `soname` ("libcairo.so.2"). `purpose` says what needs
  // it, for the message when it cannot be opened. Throws EkmError then.
  TSharedLibrary(const char* soname, const char* purpose);
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;
  // The library stays open: the functions taken from it may be kept.
  ~TSharedLibrary() = default;

  // Sets `function` to the library's function `name`; throws EkmError when
  // the library has none of that name.
  template <typename F>
  void Bind(F& function, const char* name) const {
    function = reinterpret_cast<F>(Address(name));
  }

 private:
  void* Address(const char* name) const;

  std::string soname_;
  std::string purpose_;
  void* handle_ = nullptr;
};

// The table of functions `Api` of the library `soname`, filled by
// `bind(library, api)` the first time it is asked for. The table is never
// destroyed: handles kept for the process are released at its exit through
// its functions. Each call site keeps a table of its own (the lambda's type
// tells them apart). Throws EkmError as TSharedLibrary does; the next call
// tries again.
template <typename Api, typename Bind>
const Api& LoadedOnce(const char* soname, const char* purpose, Bind bind) {
  static const Api* const api = [&] {
    const TSharedLibrary library(soname, purpose);
    auto functions = std::make_unique<Api>();
    bind(library, *functions);
    return functions.release();
  }();
  return *api;
}

}  // namespace km
