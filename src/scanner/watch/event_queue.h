// The watcher's fanotify queue: opened for notification only, reporting
// each event's folder by handle and its entry by name, with whole file
// systems marked, so that a write is heard whichever mount or mount
// namespace it came through. The queue is bounded (the kernel's default);
// an overflow is an event of its own.
#pragma once

#include <sys/fanotify.h>

#include <string>
#include <vector>

#include "watch/fanotify_events.h"

class EventQueue {
 public:
  EventQueue() = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  ~EventQueue();

  // False with `*problem` for the user: no fanotify in this kernel, not
  // root, a kernel too old to name folders by handle.
  bool Open(std::string* problem);
  // Marks the whole file system of the open folder `fd`; false with
  // `*problem` when it cannot be watched so.
  bool MarkFileSystemOf(int fd, std::string* problem);
  int Fd() const { return fd_; }
  // Asks the kernel to tell nothing more of the entries of the open folder
  // `fd`, which lies outside every watched tree: a program writing there
  // then pays nothing for the watch, and the watcher hears nothing of it.
  // False when this kernel cannot (before Linux 6.0) or when so many
  // folders are ignored already that all have been heard of again.
  bool IgnoreFolder(int fd);
  // Hears of every folder ignored so far again: one of them may have moved
  // into a watched tree.
  void HearAllFolders();
  // Reads what is queued now into `events`, less what this process caused
  // itself: 1, 0 when nothing is queued,
  // -1 with errno when the read failed.
  int Read(std::vector<WatchEvent>* events);

 private:
  int fd_ = -1;
  size_t ignored_ = 0;
  bool canIgnore_ = true;
  // Events point into it until the next read.
  alignas(fanotify_event_metadata) char buffer_[64 * 1024];
};
