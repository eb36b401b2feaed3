#!/bin/sh
# Writes sRGB-v2.icc: the ICC version 2 sRGB display profile that PDF/A output
# intents and the /CS0 colour space of PDF/A documents carry. Run once; the
# bytes are committed, so the build does not need Little CMS.
#
#   pdf/data/make_srgb_profile.sh   (needs a C compiler and liblcms2-dev)
#
# Little CMS stamps the current time into the header; the creation date is
# set to 2026-01-01 00:00:00 afterwards so that running the script again gives
# the same bytes (a version 2 profile carries no identifier over them).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/gen.c" <<'C'
#include <lcms2.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  if (!h) return 1;
  cmsSetProfileVersion(h, 2.1);
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(h, NULL, &size)) return 1;
  unsigned char* bytes = malloc(size);
  if (!bytes || !cmsSaveProfileToMem(h, bytes, &size)) return 1;
  cmsCloseProfile(h);
  /* dateTimeNumber at offset 24: year, month, day, hours, minutes, seconds (big-endian 16-bit). */
  const unsigned short date[6] = {2026, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    bytes[24 + 2 * i] = (unsigned char)(date[i] >> 8);
    bytes[25 + 2 * i] = (unsigned char)(date[i] & 0xFF);
  }
  FILE* f = fopen(argv[1], "wb");
  if (!f || fwrite(bytes, 1, size, f) != size || fclose(f) != 0) return 1;
  free(bytes);
  return 0;
}
C
cc -O2 -o "$work/gen" "$work/gen.c" -llcms2
"$work/gen" "$here/sRGB-v2.icc"
echo "wrote $here/sRGB-v2.icc ($(wc -c < "$here/sRGB-v2.icc") bytes)"
