#!/usr/bin/env bash
# Runs the paginated invoice example, audits its PDF and reads it back: two
# pages, the column titles at the top of each, every item line once, and the
# total on the last page.
#   paginated_invoice.sh AUDIT OUT.pdf PROGRAM
set -euo pipefail
audit=$1 out=$2 program=$3
bash "$(dirname "$0")/run_example.sh" "$audit" "$out" "$program" "$out"
pages=$(pdfinfo "$out" | sed -n 's/^Pages: *//p')
[ "$pages" = 2 ] || { echo "expected 2 pages, found $pages" >&2; exit 1; }
for page in 1 2; do
  text=$(pdftotext -f "$page" -l "$page" -layout "$out" -)
  for title in Item Qty "Unit price" Amount; do
    grep -q "$title" <<<"$text" || { echo "no title $title on page $page" >&2; exit 1; }
  done
  grep -q "page $page of 2" <<<"$text" || { echo "no page number on page $page" >&2; exit 1; }
done
# The first column holds "<tool>, <n> mm" for 45 lines: each appears once.
all=$(pdftotext -layout "$out" -)
lines=$(grep -cE '(Hex key|Socket|Spanner|Screwdriver|File|Chisel|Clamp|Drill bit|Saw blade), [0-9]+ mm' <<<"$all")
[ "$lines" = 45 ] || { echo "expected 45 item lines, found $lines" >&2; exit 1; }
pdftotext -f 2 -l 2 "$out" - | grep -q "Total (EUR)" || { echo "no total on page 2" >&2; exit 1; }
echo "paginated invoice: 2 pages, 45 lines, titles on both pages"
