#!/usr/bin/env bash
# Runs an example program and audits the PDF it writes.
#   run_example.sh AUDIT OUT.pdf COMMAND [ARGS...]
set -euo pipefail
audit=$1 out=$2
shift 2
rm -f "$out"
"$@"
[ -s "$out" ] || { echo "no PDF at $out" >&2; exit 1; }
"$audit" "$out"
