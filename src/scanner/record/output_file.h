// A file descriptor that the scanner writes its record to (the log, standard
// output): each text goes out whole with write(2), so nothing waits in a
// buffer, and the first failure is kept for the exit status.
#pragma once

#include <string>

class OutputFile {
 public:
  OutputFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes all of `text`; after a failure nothing more is written.
  bool Write(const std::string& text);
  // Puts what was written on the disk (fdatasync). A pipe or a terminal has
  // nothing to sync.
  bool Sync();
  // Syncs and closes a file that the scanner opened itself.
  bool Close();
  // Closes it as Close does and goes on writing to `fd` (a log opened
  // again), with no failure kept. Whether the old one closed cleanly.
  bool Reopen(int fd);

  const std::string& Name() const { return name_; }
  // The errno of the first failure, or 0.
  int Error() const { return error_; }
  // "tarvix-scan: cannot write NAME: REASON" and a line end, for the user.
  std::string FailureMessage() const;

 private:
  bool Fail(int error);

  int fd_;
  std::string name_;
  int error_ = 0;
};
