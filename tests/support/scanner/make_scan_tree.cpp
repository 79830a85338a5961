// Writes a tree of generated files for the scanner's differential test and
// benchmark: folders of 100 files, a few levels deep, with infected files
// (both kinds, both headers) and near misses (worm header, a size one off or
// a checksum one off) among clean ones. Names are lowercase and legal on
// Windows. Prints the infected files' paths below the root, one a line.
//   make_scan_tree ROOT FILES EVERY_NTH_INFECTED
// Or a chain of DEPTH folders with 255-byte names, each inside the one
// before, made through descriptors (its path outgrows what one call takes),
// with an infected program and a clean file at its bottom; on a chain made
// before, only these two are written again:
//   make_scan_tree --chain ROOT DEPTH
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "infected_fixture.h"

namespace {

constexpr int kFilesPerFolder = 100;

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Clean contents of a few hundred bytes, some with a worm header.
std::string CleanBytes(int index) {
  std::string bytes(static_cast<size_t>(index % 700), static_cast<char>('a' + index % 26));
  if (index % 5 == 0 && bytes.size() >= 2) bytes.replace(0, 2, index % 2 ? "MZ" : "[S");
  return bytes;
}

std::string NearMiss(int index) {
  std::string bytes = index % 2 ? fixture::InfectedProgram() : fixture::InfectedScript();
  switch (index % 3) {
    case 0:
      bytes.push_back('x');
      break;
    case 1:
      bytes.pop_back();
      break;
    default:
      bytes[bytes.size() / 2] ^= 0x40;
  }
  return bytes;
}

std::string Infected(int index) {
  const uint32_t seed = static_cast<uint32_t>(index);
  switch (index % 4) {
    case 0:
      return fixture::InfectedProgram("MZ", seed);
    case 1:
      return fixture::InfectedProgram("[S", seed);
    case 2:
      return fixture::InfectedScript("[S", seed);
    default:
      return fixture::InfectedScript("MZ", seed);
  }
}

bool WriteAt(int folder, const char* name, const std::string& bytes) {
  const int file = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file < 0) return false;
  const bool written = write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(file) == 0 && written;
}

int MakeChain(const std::string& root, int depth) {
  const std::string name(255, 'd');
  const bool made = mkdir(root.c_str(), 0755) == 0 || errno == EEXIST;
  int fd = made ? open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  for (int level = 0; level < depth && fd >= 0; ++level) {
    const bool there = mkdirat(fd, name.c_str(), 0755) == 0 || errno == EEXIST;
    const int next = there ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    close(fd);
    fd = next;
  }
  const bool written =
      fd >= 0 && WriteAt(fd, "worm.exe", fixture::InfectedProgram()) && WriteAt(fd, "clean.txt", "clean");
  if (fd >= 0) close(fd);
  if (written) return 0;
  std::fprintf(stderr, "make_scan_tree: cannot make the chain %s\n", root.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--chain") return MakeChain(argv[2], std::atoi(argv[3]));
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_scan_tree ROOT FILES EVERY_NTH_INFECTED | --chain ROOT DEPTH\n");
    return 2;
  }
  const std::string root = argv[1];
  const int files = std::atoi(argv[2]);
  const int every = std::atoi(argv[3]);
  if (mkdir(root.c_str(), 0755) != 0 || files <= 0 || every <= 0) {
    std::fprintf(stderr, "make_scan_tree: cannot make %s\n", root.c_str());
    return 2;
  }
  std::string folder;
  int infected = 0;
  for (int i = 0; i < files; ++i) {
    if (i % kFilesPerFolder == 0) {
      // A third of the folders sit inside the folder before them.
      const int number = i / kFilesPerFolder;
      folder = number % 3 == 2 ? folder + "/s" + std::to_string(number) : "d" + std::to_string(number);
      if (mkdir((root + "/" + folder).c_str(), 0755) != 0) return 2;
    }
    std::string name = folder + "/f" + std::to_string(i);
    std::string bytes;
    if (i % every == every / 2) {
      bytes = Infected(infected++);
      name += infected % 2 ? ".exe" : ".ini";
      std::printf("%s\n", name.c_str());
    } else if (i % every == 0) {
      bytes = NearMiss(i / every);
      name += ".scr";
    } else {
      bytes = CleanBytes(i);
      name += i % 3 ? ".txt" : ".dll";
    }
    if (!WriteFile(root + "/" + name, bytes)) return 2;
  }
  return 0;
}
