// Writes a stand-in for one of the worm's files, for tests driven from
// shell scripts:  write_infected program|script <path>
#include <cstdio>
#include <cstring>
#include <string>

#include "infected_fixture.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "program") != 0 && std::strcmp(argv[1], "script") != 0)) {
    std::fprintf(stderr, "usage: write_infected program|script <path>\n");
    return 2;
  }
  const std::string bytes = std::strcmp(argv[1], "program") == 0 ? fixture::InfectedProgram() : fixture::InfectedScript();
  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
