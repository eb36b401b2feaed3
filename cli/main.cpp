// emf2pdf: converts enhanced metafiles to PDF (see `emf2pdf --help`).
#include <csignal>
#include <string>
#include <vector>

#include "kmEmf2PdfCommand.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is reported as a write error (exit
  // status 3) instead of ending the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return km::RunEmf2Pdf(args);
}
