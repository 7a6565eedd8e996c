// Writes the benchmark's whole-unit image as a hex file, for side-by-side runs with other
// converters: make_unit_image FILE [FORMAT]  (FORMAT as rizozu-cli's, default 1).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UnitImage.h"
#include "image/FileLoader.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_unit_image FILE [FORMAT]\n");
    return 2;
  }
  const int format = argc == 3 ? std::atoi(argv[2]) : 1;
  rizozu::THexList image = rizozu::bench::MakeUnitImage();
  std::string reason;
  if (rizozu::TFileLoader::SaveFile(argv[1], image, format, &reason) != 0) {
    std::fprintf(stderr, "make_unit_image: %s\n", reason.c_str());
    return 1;
  }
  return 0;
}
