// Libraries opened when first needed: their functions are found and called,
// and a library or function that is not there is a clear error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kmException.h"
#include "kmSharedLibrary.h"

namespace km {
namespace {

std::string ErrorOf(void (*attempt)()) {
  try {
    attempt();
  } catch (const EkmError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(SharedLibrary, FindsAndCallsAFunctionOfTheLibrary) {
  const TSharedLibrary libc("libc.so.6", "testing");
  decltype(&std::strlen) length = nullptr;
  libc.Bind(length, "strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("seven ch"), 8u);
}

TEST(SharedLibrary, MissingLibraryOrFunctionNamesItAndWhatNeedsIt) {
  const std::string library = ErrorOf([] { TSharedLibrary("libkm-no-such-library.so.1", "testing"); });
  EXPECT_TRUE(library.starts_with("Cannot load libkm-no-such-library.so.1, which testing needs: ")) << library;
  EXPECT_NE(library.find("libkm-no-such-library.so.1: cannot open shared object file"), std::string::npos) << library;

  const std::string function = ErrorOf([] {
    const TSharedLibrary libc("libc.so.6", "testing");
    void (*f)() = nullptr;
    libc.Bind(f, "km_no_such_function");
  });
  EXPECT_TRUE(function.starts_with("Cannot find km_no_such_function in libc.so.6, which testing needs: ")) << function;
}

}  // namespace
}  // namespace km
