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

// A table of functions of libc, for LoadedOnce.
struct TTestApi {
  decltype(&std::strlen) strlen = nullptr;
  void (*missing)() = nullptr;
};

TEST(SharedLibrary, ATableIsFilledOnceAndAgainAfterAFailure) {
  static int filled = 0, failed = 0;
  const auto bind = [](const TSharedLibrary& libc, TTestApi& api) {
    ++filled;
    libc.Bind(api.strlen, "strlen");
  };
  const TTestApi& first = LoadedOnce<TTestApi>("libc.so.6", "testing", bind);
  const TTestApi& again = LoadedOnce<TTestApi>("libc.so.6", "testing", bind);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(filled, 1);
  ASSERT_NE(first.strlen, nullptr);
  EXPECT_EQ(first.strlen("four"), 4u);

  // A table that cannot be filled is not kept: the next call tries again.
  const auto fail = [](const TSharedLibrary& libc, TTestApi& api) {
    ++failed;
    libc.Bind(api.strlen, "strlen");
    libc.Bind(api.missing, "km_no_such_function");
  };
  const int before = failed;
  EXPECT_THROW(LoadedOnce<TTestApi>("libc.so.6", "testing", fail), EkmError);
  EXPECT_THROW(LoadedOnce<TTestApi>("libc.so.6", "testing", fail), EkmError);
  EXPECT_EQ(failed, before + 2);
}

}  // namespace
}  // namespace km
