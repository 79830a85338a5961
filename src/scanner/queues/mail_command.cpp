#include "queues/mail_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

// What is kept of a command's words: enough for any message it gives.
constexpr size_t kMostWords = 4096;

struct Command {
  std::vector<std::string> Arguments;
  // What postsuper says of each message it acted on; its status is 0 even
  // when it found no message of that name. Exim's status says it.
  std::string Done;
};

Command CommandFor(MailSystem system, QueueAction action, const std::string& id) {
  if (system == MailSystem::Postfix) {
    if (action == QueueAction::Remove) return {{"postsuper", "-d", id}, id + ": removed"};
    return {{"postsuper", "-h", id}, id + ": placed on hold"};
  }
  return {{"exim", action == QueueAction::Remove ? "-Mrm" : "-Mf", id}, ""};
}

// Lines joined into one, blanks at either end left out.
std::string OneLine(std::string words) {
  for (char& c : words) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  const size_t start = words.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return words.substr(start, words.find_last_not_of(' ') - start + 1);
}

// Runs `arguments` with its standard output and error into `words`; its
// wait status, or -1 with errno when it could not be started.
int Run(const std::vector<std::string>& arguments, std::string* words) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe[1]);
  if (failed != 0) {
    close(pipe[0]);
    errno = failed;
    return -1;
  }
  char buffer[1024];
  for (;;) {
    const ssize_t got = read(pipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    words->append(buffer, std::min(static_cast<size_t>(got), kMostWords - std::min(kMostWords, words->size())));
  }
  close(pipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

bool ActOnQueuedMessage(MailSystem system, QueueAction action, const std::string& id, std::string* words) {
  const Command command = CommandFor(system, action, id);
  std::string said;
  const int status = Run(command.Arguments, &said);
  said = OneLine(said);
  if (status < 0) {
    *words = command.Arguments[0] + " cannot be run: " + std::strerror(errno);
    return false;
  }
  *words = said.empty() ? command.Arguments[0] + " said nothing" : said;
  if (WIFSIGNALED(status)) {
    *words = command.Arguments[0] + " was killed by signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  return WEXITSTATUS(status) == 0 && said.find(command.Done) != std::string::npos;
}
