// Writes the manual page of emf2pdf, made from the same option table and
// texts as its --help, to standard output.
#include <cstdio>

#include "kmEmf2PdfOptions.h"

#ifndef KM_VERSION
#define KM_VERSION "unknown"
#endif

int main() {
  std::fputs(km::Emf2PdfManPage(KM_VERSION).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
