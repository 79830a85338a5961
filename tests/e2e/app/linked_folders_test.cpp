// Silent runs of the real program over a tree with linked folders under Wine
// (Unix symbolic links, which Wine lists with the reparse-point attribute, as
// Windows lists junctions): links to the tree itself, to its parent and to a
// folder outside it, with infected files inside and outside. The run must end
// promptly with an exact log: the files inside deleted, nothing reached
// through a link. A link given as the path to scan is scanned.
//   linked_folders_test <TarvixRemoval.exe> <ROOT>
// ROOT (a Unix path) holds the tree that with_link_tree.sh made.
#include <windows.h>

#include <string>
#include <vector>

#include "infected_fixture.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

std::string Program;
std::string Root;  // Windows path

const char kHeader[] = "Detection and Removal tool for Tarvix\r\n\r\n";
// A scan through the loops would run until the paths grow too long, far
// beyond this; a scan of the tree alone takes a few seconds.
const DWORD kPromptMs = 60000;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

bool IsLink(const WIN32_FIND_DATAA& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The files that a walk meets, in its order, entering no linked folder.
void FilesInWalkOrder(const std::string& folder, std::vector<std::string>* files) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = entry.cFileName;
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files->push_back(folder + "\\" + name);
    } else if (name != "." && name != ".." && !IsLink(entry)) {
      FilesInWalkOrder(folder + "\\" + name, files);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

// Whether the folder's listing shows `name` as a linked folder.
bool ListedAsLinkedFolder(const std::string& folder, const std::string& name) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    found = found || (name == entry.cFileName && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsLink(entry));
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

std::string ReadLog(const std::string& path) {
  std::string bytes;
  return wtest::ReadBytes(path, &bytes) ? bytes : "<no log>";
}

struct Infected {
  std::string path;
  std::string bytes;
};

std::vector<Infected> InsideFiles() {
  return {{Root + "\\tree\\inside.exe", fixture::InfectedProgram()},
          {Root + "\\tree\\sub\\script.ini", fixture::InfectedScript()}};
}

std::string Outside() { return Root + "\\outside\\outside.exe"; }

// Scans `scanned` (the tree, or a link to it) silently and checks the log
// and the files: `scanned` stands for the tree in the logged paths.
void ScanEndsWithExactLog(const std::string& scanned, const char* what) {
  wtest::Trace("%s", what);
  for (const Infected& file : InsideFiles()) {
    ok(wtest::WriteBytes(file.path, file.bytes), "wrote %s", file.path.c_str());
  }
  ok(wtest::WriteBytes(Outside(), fixture::InfectedProgram("MZ", 2)), "wrote the file outside");
  ok(wtest::WriteBytes(Root + "\\tree\\sub\\clean.txt", "clean"), "wrote a clean file");

  std::vector<std::string> order;
  FilesInWalkOrder(Root + "\\tree", &order);
  std::string lines;
  int infected = 0;
  for (const std::string& file : order) {
    for (const Infected& inside : InsideFiles()) {
      if (file != inside.path) continue;
      lines += Lower(scanned) + file.substr((Root + "\\tree").size()) + "    DELETED\r\n";
      ++infected;
    }
  }
  ok(infected == 2, "%s: the walk order holds %d of the two infected files", what, infected);

  const std::string log = wtest::FreshFolder("links-log") + "\\scan.txt";
  DWORD exitCode = 1;
  const bool ended = wtest::RunAndWait(Quoted(Program) + " /silent " + Quoted("/log=" + log) + " " + Quoted(scanned),
                                       kPromptMs, &exitCode);
  ok(ended, "%s: the scan did not end within %lu ms", what, kPromptMs);
  ok(exitCode == 0, "%s: exit status %lu", what, exitCode);
  const std::string expected = kHeader + lines + "Infected files          2\r\nCouldn't open           0\r\n";
  ok(ReadLog(log) == expected, "%s: log:\n%s\nexpected:\n%s", what, ReadLog(log).c_str(), expected.c_str());
  for (const Infected& file : InsideFiles()) {
    ok(!wtest::FileExists(file.path), "%s: %s was not deleted", what, file.path.c_str());
  }
  ok(wtest::FileExists(Outside()), "%s: the file outside the tree was reached through a link", what);
  ok(wtest::FileExists(Root + "\\tree\\sub\\clean.txt"), "%s: the clean file is gone", what);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: linked_folders_test <TarvixRemoval.exe> <ROOT>\n");
    return 2;
  }
  Program = wtest::WindowsPath(argv[1]);
  Root = wtest::WindowsPath(argv[2]);
  // The tree's links are what this test is about: Wine must list them so.
  const std::string tree = Root + "\\tree";
  for (const char* link : {"self", "parent", "out"}) {
    ok(ListedAsLinkedFolder(tree, link), "%s is not listed as a linked folder", link);
  }
  ok(ListedAsLinkedFolder(tree + "\\sub", "up"), "sub\\up is not listed as a linked folder");
  ok(ListedAsLinkedFolder(Root, "start"), "start is not listed as a linked folder");

  ScanEndsWithExactLog(tree, "the tree with links to itself, its parent and outside");
  ScanEndsWithExactLog(Root + "\\start", "a link to the tree given as the path");
  return wtest::Finish();
}
