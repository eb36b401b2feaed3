#!/usr/bin/env bash
# Builds the PDF comparison in build/ and runs it: this engine (pages kept and
# ProcessAfterEachPage) beside libHaru and cairo on the standard workload of
# 200 and 2,000 pages, then this engine on every metafile of
# ../shared/corpus/emf/real/. Arguments go to the harness, e.g.
#   bench/run.sh --pages 200 --runs 3
# Needs the packages of ./dev.sh (run ./dev.sh test once on a fresh machine).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$ROOT"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_WERROR=ON >/dev/null
cmake --build "$ROOT/build" -j "${KM_JOBS:-$(nproc)}" --target km_pdf_compare
exec "$ROOT/build/bench/km_pdf_compare" run --corpus "$ROOT/../shared/corpus/emf/real" \
  --work "$ROOT/build/bench/out" "$@"
