// GotoURL and ReadRegDefaultValue under Wine, against associations that this
// program sets in the prefix and takes away again: the shell opening an
// address itself, the ".htm" fallback with each shape of open command, and
// every way in which the fallback gives up.
//
//   goto_url_test RECORD_COMMAND_EXE
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child_processes.h"
#include "controls/goto_url.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

const char kPageClass[] = "TarvixTest.Page";
// The open command of the page class that '.htm' is pointed at, which the fallback reads.
const char kPageCommandKey[] = "TarvixTest.Page\\shell\\open\\command";
const char kProtocol[] = "tarvixtest";
// Holds ReadRegDefaultValue's cases, one sub-key per case name; SavedAssociations deletes the
// whole tree.
const char kTestKey[] = "Software\\TarvixTest";
// No association exists for this scheme, so the shell answers 31 and the
// fallback runs.
const char kUnassociated[] = "tarvixnone:";
const int kNoAssociation = 31;  // SE_ERR_NOASSOC

// Writes the bytes exactly as given, so the caller decides whether a string carries its NUL; the
// failure and read cases rely on this to store strings without one.
bool SetDefaultValue(HKEY root, const std::string& subKey, DWORD type, const std::string& data) {
  HKEY key;
  if (RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG result =
      RegSetValueExA(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

// A string value stored with its NUL.
bool SetDefaultText(HKEY root, const std::string& subKey, const std::string& text) {
  // c_str() has a NUL after size() characters, so size() + 1 bytes copies it too.
  return SetDefaultValue(root, subKey, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

// The ".htm" entry as it was before the test, put back when the test ends,
// with every key that the test made removed.
class SavedAssociations {
 public:
  SavedAssociations() {
    HKEY key;
    KeyExisted = RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
    if (!KeyExisted) return;
    char data[4096];
    DWORD size = sizeof data;
    ValueExisted = RegQueryValueExA(key, nullptr, nullptr, &Type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
    // size is what the query wrote, so a stored NUL is kept and goes back unchanged.
    if (ValueExisted) Data.assign(data, size);
    RegCloseKey(key);
  }

  ~SavedAssociations() {
    // No key before means the whole tree goes; a saved value is written back with its type; a key
    // that had no default value loses the one the test set.
    if (!KeyExisted) {
      RegDeleteTreeA(HKEY_CLASSES_ROOT, ".htm");
    } else if (ValueExisted) {
      SetDefaultValue(HKEY_CLASSES_ROOT, ".htm", Type, Data);
    } else {
      HKEY key;
      if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, nullptr);
        RegCloseKey(key);
      }
    }
    // The test's own keys are deleted in every case, however far a test got.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kPageClass);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kProtocol);
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
  }

  SavedAssociations(const SavedAssociations&) = delete;
  SavedAssociations& operator=(const SavedAssociations&) = delete;

 private:
  bool KeyExisted = false;
  bool ValueExisted = false;
  DWORD Type = REG_NONE;
  std::string Data;
};

// Points ".htm" at our page class and gives that class `command` as its
// open command.
bool SetPageCommand(const std::string& command) {
  return SetDefaultText(HKEY_CLASSES_ROOT, ".htm", kPageClass) && SetDefaultText(HKEY_CLASSES_ROOT, kPageCommandKey, command);
}

// started counts only processes begun during the GotoURL call; allEnded says every child finished
// before the record was read.
struct Launch {
  int result = 0;
  DWORD started = 0;
  bool allEnded = false;
  std::vector<std::string> commandLines;  // as the recorder got them
};

// Calls GotoURL and gathers what it started, once every child has ended.
class Launcher {
 public:
  explicit Launcher(const std::string& recordFile) : RecordFile(recordFile) {
    // Children inherit this process's environment, which is how the recorder is told which file to
    // write to.
    SetEnvironmentVariableA("TARVIX_RECORD_FILE", RecordFile.c_str());
  }

  bool Ready() const { return Children.Ready(); }

  Launch Open(const std::string& url) const {
    // Deleted first, so lines from an earlier open cannot pass for this one's; if nothing records,
    // the read fails and commandLines stays empty.
    DeleteFileA(RecordFile.c_str());
    Launch launch;
    const DWORD before = Children.Started();
    launch.result = GotoURL(url.c_str(), SW_SHOW);
    // Read straight after the call, before the wait, so only what GotoURL started is counted.
    launch.started = Children.Started() - before;
    // The record is read only after every child has ended, so a line the recorder is still writing
    // is not missed.
    launch.allEnded = Children.WaitForAll(20000);
    std::string text;
    if (wtest::ReadBytes(RecordFile, &text)) {
      // Splits on newlines; any text after the last newline is dropped, so only complete lines
      // count.
      for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        launch.commandLines.push_back(text.substr(start, end - start));
      }
    }
    return launch;
  }

 private:
  ChildProcesses Children;
  std::string RecordFile;
};

// The fallback ran WinExec with exactly `expected`.
void CheckFallback(wtest::Where where, const Launch& launch, const std::string& expected) {
  // Any value above 32 counts as success, so the shell's 31 fails this check.
  ok_at(where, launch.result > 32, "result %d, expected WinExec's success", launch.result);
  ok_at(where, launch.started == 1 && launch.allEnded, "started %lu, all ended %d", launch.started, launch.allEnded);
  ok_at(where, launch.commandLines.size() == 1 && launch.commandLines[0] == expected, "%u lines, first [%s], expected [%s]",
        static_cast<unsigned>(launch.commandLines.size()),
        launch.commandLines.empty() ? "" : launch.commandLines[0].c_str(), expected.c_str());
}

// GotoURL gave up and handed back the shell's code.
void CheckGaveUp(wtest::Where where, const Launch& launch) {
  // Giving up must hand back the shell's code unchanged and start nothing.
  ok_at(where, launch.result == kNoAssociation, "result %d, expected the shell's %d", launch.result, kNoAssociation);
  ok_at(where, launch.started == 0, "started %lu processes", launch.started);
  ok_at(where, launch.commandLines.empty(), "a program recorded [%s]",
        launch.commandLines.empty() ? "" : launch.commandLines[0].c_str());
}

void TestShellOpensTheAddress(const Launcher& launcher, const std::string& recorder) {
  wtest::Trace("the shell opens a URL protocol itself");
  const std::string protocolCommandKey = std::string(kProtocol) + "\\shell\\open\\command";
  ok(SetDefaultText(HKEY_CLASSES_ROOT, kProtocol, "URL:Tarvix test") &&
         SetDefaultText(HKEY_CLASSES_ROOT, protocolCommandKey, "\"" + recorder + "\" shell \"%1\""),
     "protocol registered");
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kProtocol, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    // The empty "URL Protocol" value marks the scheme as a protocol to the shell; the single byte
    // written is just the NUL.
    RegSetValueExA(key, "URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(key);
  }
  // The fallback would start the recorder too, with "fallback" on its line.
  ok(SetPageCommand("\"" + recorder + "\" fallback \"%1\""), "page class set");

  const Launch launch = launcher.Open("tarvixtest:page");
  ok(launch.result > 32, "result %d, expected the shell's success", launch.result);
  ok(launch.started == 1 && launch.allEnded, "started %lu, all ended %d", launch.started, launch.allEnded);
  // " shell " together with the address on the only line shows that the protocol command ran, not
  // the fallback.
  const bool byShell = launch.commandLines.size() == 1 && launch.commandLines[0].find(" shell ") != std::string::npos &&
                       launch.commandLines[0].find("tarvixtest:page") != std::string::npos;
  ok(byShell, "%u lines, first [%s]", static_cast<unsigned>(launch.commandLines.size()),
     launch.commandLines.empty() ? "" : launch.commandLines[0].c_str());
  RegDeleteTreeA(HKEY_CLASSES_ROOT, kProtocol);
}

void TestCommandShapes(const Launcher& launcher, const std::string& recorder) {
  const std::string url = std::string(kUnassociated) + "shapes";
  const std::string quoted = "\"" + recorder + "\"";
  struct Shape {
    const char* name;
    std::string command;
    std::string expected;
  };
  // Traced results: a quoted "%1" is cut with all that follows, keeping the space before it, and a
  // space and the address are added, hence two spaces; a bare %1 is cut the same way; with both,
  // only the quoted one is cut and the bare %1 stays; with no placeholder the address is appended
  // after one space.
  const Shape shapes[] = {
      {"quoted placeholder", quoted + " \"%1\"", quoted + "  " + url},
      {"bare placeholder with more arguments", recorder + " %1 -new-window -nohome", recorder + "  " + url},
      {"bare placeholder, then a quoted one", recorder + " -a %1 \"%1\" -b", recorder + " -a %1  " + url},
      {"no placeholder", quoted + " -nohome", quoted + " -nohome " + url},
  };
  for (const Shape& shape : shapes) {
    wtest::Trace("fallback, %s", shape.name);
    ok(SetPageCommand(shape.command), "page class set");
    CheckFallback(WTEST_HERE, launcher.Open(url), shape.expected);
  }
}

void TestStartFailureIsTheResult(const Launcher& launcher) {
  wtest::Trace("fallback to a program that is not there");
  ok(SetPageCommand("Z:\\tarvix\\no such folder\\browser.exe \"%1\""), "page class set");
  const Launch launch = launcher.Open(std::string(kUnassociated) + "missing");
  // The start failure itself is GotoURL's result, ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
  ok(launch.result == ERROR_FILE_NOT_FOUND || launch.result == ERROR_PATH_NOT_FOUND, "result %d, expected WinExec's 2 or 3",
     launch.result);
  ok(launch.started == 0, "started %lu", launch.started);
}

// A 259-character command, the most a registry read gives, in the 520-byte
// command buffer: an address of 259 characters fits, one of 260 does not.
void TestCommandBufferBoundary(const Launcher& launcher, const std::string& recorder) {
  // Both padded to 259 characters: the command with 'a's after the quoted recorder, the address
  // with 'u's after the scheme.
  std::string command = "\"" + recorder + "\" ";
  command.append(259 - command.size(), 'a');
  std::string url259 = kUnassociated;
  url259.append(259 - url259.size(), 'u');
  ok(SetPageCommand(command), "page class set");

  wtest::Trace("command line of 520 bytes");
  // 259 + 1 space + 259 = 519 characters plus the NUL fills exactly 520 bytes; one more 'u' needs
  // 521, so GotoURL gives up.
  CheckFallback(WTEST_HERE, launcher.Open(url259), command + " " + url259);
  wtest::Trace("command line of 521 bytes");
  CheckGaveUp(WTEST_HERE, launcher.Open(url259 + "u"));
}

void TestRegistryFailures(const Launcher& launcher, const std::string& recorder) {
  const std::string command = "\"" + recorder + "\" \"%1\"";
  std::string longCommand = "\"" + recorder + "\" ";
  // Subtracting 5 leaves room for the five characters of ' "%1"', so longCommand is exactly 260
  // characters.
  longCommand.append(260 - longCommand.size() - 5, 'a').append(" \"%1\"");
  // sizeof includes the class name's NUL, so these bytes match a proper string value.
  const std::string pageClassBytes(kPageClass, sizeof kPageClass);
  struct Failure {
    const char* name;
    DWORD htmType;
    std::string htmData;
    DWORD commandType;
    std::string commandData;  // none when empty
  };
  // The unreadable values hold what would start the recorder if they were used.
  const Failure failures[] = {
      {".htm names no class", REG_SZ, std::string("TarvixTest.None", 16), REG_SZ, ""},
      {".htm value is not a string", REG_BINARY, pageClassBytes, REG_SZ, command + '\0'},
      {".htm value is too long", REG_SZ, std::string(260, 'c') + '\0', REG_SZ, command + '\0'},
      {"open command is not a string", REG_SZ, pageClassBytes, REG_BINARY, command + '\0'},
      {"open command is too long", REG_SZ, pageClassBytes, REG_SZ, longCommand + '\0'},
      {"open command of 260 characters without its NUL", REG_SZ, pageClassBytes, REG_SZ, longCommand},
  };
  for (const Failure& failure : failures) {
    wtest::Trace("fallback gives up: %s", failure.name);
    // The class tree goes each round, so a command left by the previous case cannot serve this
    // one.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kPageClass);
    bool set = SetDefaultValue(HKEY_CLASSES_ROOT, ".htm", failure.htmType, failure.htmData);
    // An empty commandData writes no command key, so the class named by '.htm' has none.
    if (!failure.commandData.empty()) {
      set = set && SetDefaultValue(HKEY_CLASSES_ROOT, kPageCommandKey, failure.commandType, failure.commandData);
    }
    ok(set, "registry set");
    CheckGaveUp(WTEST_HERE, launcher.Open(std::string(kUnassociated) + "failure"));
  }
}

void TestReadRegDefaultValue() {
  struct ValueCase {
    const char* name;
    bool makeKey;
    bool setValue;
    DWORD type;
    std::string data;
    bool read;
    std::string expected;
  };
  const std::string v259(259, 'v');
  const std::string v260(260, 'v');
  // 259 characters read whether or not the NUL is stored, and 260 fail either way; REG_EXPAND_SZ
  // reads unexpanded, binary and numbers fail, a key with no default value reads as an empty
  // string, and a missing key fails.
  const ValueCase cases[] = {
      {"259 characters", true, true, REG_SZ, v259 + '\0', true, v259},
      {"260 characters", true, true, REG_SZ, v260 + '\0', false, ""},
      {"259 characters without NUL", true, true, REG_SZ, v259, true, v259},
      {"260 characters without NUL", true, true, REG_SZ, v260, false, ""},
      {"empty string", true, true, REG_SZ, std::string(1, '\0'), true, ""},
      {"expandable string", true, true, REG_EXPAND_SZ, std::string("%windir%\\x.exe", 15), true, "%windir%\\x.exe"},
      {"binary", true, true, REG_BINARY, std::string("abc", 4), false, ""},
      {"number", true, true, REG_DWORD, std::string("\x01\x02\x03\x04", 4), false, ""},
      {"no default value", true, false, REG_NONE, "", true, ""},
      {"no key", false, false, REG_NONE, "", false, ""},
  };
  for (const ValueCase& c : cases) {
    wtest::Trace("ReadRegDefaultValue, %s", c.name);
    const std::string subKey = std::string(kTestKey) + "\\" + c.name;
    if (c.setValue) {
      ok(SetDefaultValue(HKEY_CURRENT_USER, subKey, c.type, c.data), "value set");
    } else if (c.makeKey) {
      HKEY key;
      ok(RegCreateKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
             ERROR_SUCCESS,
         "key made");
      RegCloseKey(key);
    }
    // Bytes past the value's NUL must stay as they were.
    char destination[520];
    // Filled with '#' beyond a short string, so a write anywhere past the value's NUL shows
    // against the copy.
    std::memset(destination, '#', sizeof destination);
    std::strcpy(destination, "untouched");
    char before[sizeof destination];
    std::memcpy(before, destination, sizeof destination);
    const LONG result = ReadRegDefaultValue(HKEY_CURRENT_USER, subKey.c_str(), destination);
    if (c.read) {
      // kept is the value plus its NUL: for 259 characters that is 260, leaving the last 260 bytes
      // to compare.
      const size_t kept = c.expected.size() + 1;
      ok(result == ERROR_SUCCESS, "result %ld", result);
      ok(destination == c.expected, "read [%.40s...] of %u characters", destination,
         static_cast<unsigned>(strnlen(destination, sizeof destination)));
      ok(std::memcmp(destination + kept, before + kept, sizeof destination - kept) == 0, "bytes written after the NUL");
    } else {
      ok(result != ERROR_SUCCESS, "result %ld", result);
      // On failure the whole buffer, the "untouched" string included, must be as it was.
      ok(std::memcmp(destination, before, sizeof destination) == 0, "destination written: [%.40s]", destination);
    }
  }

  wtest::Trace("ReadRegDefaultValue into its own sub-key path");
  // The same buffer serves as sub-key and destination, so this passes only if the sub-key has been
  // used before the value is written over it; the 259-character key from the loop is reused.
  char path[520];
  std::strcpy(path, kTestKey);
  std::strcat(path, "\\259 characters");
  ok(ReadRegDefaultValue(HKEY_CURRENT_USER, path, path) == ERROR_SUCCESS && path == v259, "read [%.40s...]", path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: goto_url_test RECORD_COMMAND_EXE\n");
    return 2;
  }
  const std::string recorder = wtest::WindowsPath(argv[1]);
  const std::string folder = wtest::FreshFolder("goto_url_test");
  // Constructed before the launcher and so destroyed after it, at the end of main, once every test
  // is done.
  SavedAssociations saved;
  Launcher launcher(folder + "\\commands.txt");
  // Without the job no child count can be trusted, so no test runs; the registry is still restored
  // as saved goes out of scope.
  if (!ok(launcher.Ready(), "job for counting child processes")) return wtest::Finish();

  TestShellOpensTheAddress(launcher, recorder);
  TestCommandShapes(launcher, recorder);
  TestStartFailureIsTheResult(launcher);
  TestCommandBufferBoundary(launcher, recorder);
  TestRegistryFailures(launcher, recorder);
  TestReadRegDefaultValue();
  // Only the folder is removed here; the registry keys go later, when saved is destroyed after
  // Finish.
  wtest::RemoveTree(folder);
  return wtest::Finish();
}
