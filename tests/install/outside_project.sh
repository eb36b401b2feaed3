#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then builds programs
# outside the project against it, as a library user would: the examples with
# CMake (find_package(kmdoc), kmdoc::kmdoc) and one with pkg-config after the
# prefix has been moved elsewhere. Every program runs and its PDF is audited;
# so is a PDF of the installed emf2pdf and of the README's example program.
#   outside_project.sh BUILD_DIR SOURCE_DIR TOOLS_DIR CORPUS_DIR WORK_DIR CXX
set -euo pipefail
build=$1 source=$2 tools=$3 corpus=$4 work=$5 cxx=$6
audit="$tools/pdf-audit"
# The first real metafile, without a pipe: under pipefail, `ls | head` fails
# whenever head closes the pipe before ls has written its last block.
emfs=("$corpus"/emf/real/*.emf)
emf=${emfs[0]}
[ -f "$emf" ] || { echo "the shared corpus is missing under $corpus" >&2; exit 1; }
command -v pkg-config >/dev/null || { echo "pkg-config is needed" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

check_file() { [ -f "$1" ] || { echo "not installed: ${1#$prefix/}" >&2; exit 1; }; }
check_file "$prefix/include/kmdoc/kmdoc.h"
check_file "$prefix/include/kmdoc/kmPDFEng.h"
check_file "$prefix/bin/emf2pdf"
check_file "$prefix/share/man/man1/emf2pdf.1"
pc=$(find "$prefix" -name kmdoc.pc)
config=$(find "$prefix" -name kmdocConfig.cmake)
lib=$(find "$prefix" -name libkmdoc.a)
check_file "$pc"
check_file "$config"
check_file "$lib"
# Nothing of the build or source tree is named in the installed package files.
if grep -rlF -e "$build" -e "$source" "$(dirname "$config")" "$pc"; then
  echo "the installed package names the build or source tree" >&2
  exit 1
fi

echo "== CMake: find_package(kmdoc) in the examples"
cmake -S "$source/examples" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake-configure.log"
cmake --build "$work/cmake" >"$work/cmake-build.log"
(cd "$work" && ./cmake/text_and_picture text.pdf && ./cmake/invoice invoice.pdf &&
  ./cmake/paginated_invoice paginated.pdf && ./cmake/metafile_on_page "$emf" metafile.pdf)
"$audit" "$work/text.pdf" "$work/invoice.pdf" "$work/paginated.pdf" "$work/metafile.pdf"

echo "== pkg-config, the prefix moved elsewhere"
mv "$prefix" "$work/moved"
prefix="$work/moved"
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name kmdoc.pc)")"
pkg-config --exists --print-errors kmdoc
# shellcheck disable=SC2046
"$cxx" -std=c++20 -o "$work/invoice-pc" "$source/examples/invoice.cpp" $(pkg-config --cflags --libs kmdoc)
(cd "$work" && ./invoice-pc invoice-pc.pdf)
# The program the README shows under "Using the library" builds and runs too.
awk '/^## Using the library/ { on = 1 } on && /^```cpp$/ { code = 1; next } code && /^```$/ { exit } code' \
  "$source/README.md" >"$work/readme.cpp"
[ -s "$work/readme.cpp" ] || { echo "no C++ example in the README" >&2; exit 1; }
# shellcheck disable=SC2046
"$cxx" -std=c++20 -o "$work/readme" "$work/readme.cpp" $(pkg-config --cflags --libs kmdoc)
(cd "$work" && ./readme readme.pdf)
"$audit" "$work/invoice-pc.pdf" "$work/readme.pdf"

echo "== the installed emf2pdf"
"$prefix/bin/emf2pdf" "$emf" -o "$work/emf2pdf.pdf"
"$audit" "$work/emf2pdf.pdf"

echo "== cairo, HarfBuzz and libcrypto are opened when needed, not linked"
# What the package asks programs to link: the linker here drops a library
# that nothing calls, so the programs themselves would not show it.
opened='cairo|harfbuzz|crypto'
if grep -E -- "-l($opened)\b" <<<"$(pkg-config --libs kmdoc)"; then
  echo "pkg-config --libs kmdoc links a library that the engine opens when it needs it" >&2
  exit 1
fi
links=$(grep -E '^ *LINK_LIBRARIES' "$work/cmake/build.ninja")
[ -n "$links" ] || { echo "no link lines in the examples' build" >&2; exit 1; }
if grep -E "lib($opened)\.so" <<<"$links"; then
  echo "kmdoc::kmdoc links a library that the engine opens when it needs it" >&2
  exit 1
fi
