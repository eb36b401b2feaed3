#include "kmSharedLibrary.h"

#include <dlfcn.h>

#include "kmException.h"

namespace km {

namespace {

std::string LastError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

TSharedLibrary::TSharedLibrary(const char* soname, const char* purpose) : soname_(soname), purpose_(purpose) {
  // Its symbols stay local: nothing else in the process binds to them by
  // accident. A library the process has loaded already is found again.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr)
    throw EkmError("Cannot load " + soname_ + ", which " + purpose_ + " needs: " + LastError());
}

void* TSharedLibrary::Address(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr)
    throw EkmError("Cannot find " + std::string(name) + " in " + soname_ + ", which " + purpose_ +
                   " needs: " + LastError());
  return address;
}

}  // namespace km
