// The room each run has taken in a quarantine for files it has not written
// yet (copies under way, a cut's journal), kept where every run that shares
// the folder sees it: a file of the run's own in the folder,
// .budget-room-PID-N, which it holds under flock for as long as it has
// taken any room and removes when it has none. Read and written only under
// the quarantine's lock (quarantine_lock.h). A run that is gone (killed,
// crashed, the machine restarted) holds no flock: its file is passed over
// and removed, and what it wrote meanwhile is counted from the folder.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Room taken for files about to be written, by the names they take.
struct Room {
  int64_t Size = 0;
  std::vector<std::string> Names;
};

// Whether `name` in the quarantine is a run's room file.
bool IsRoomName(const std::string& name);

// Adds the room that the room file `name` of another run holds to `*taken`,
// and the names it is for to `*names`. Removes the file when its run is
// gone.
void CountOthersRoom(int folder, const std::string& name, int64_t* taken, std::set<std::string>* names);

// This run's room file.
class OwnRoom {
 public:
  OwnRoom() = default;
  OwnRoom(const OwnRoom&) = delete;
  OwnRoom& operator=(const OwnRoom&) = delete;
  ~OwnRoom();

  // Puts `rooms` (keyed by their first names) in the file, made when the
  // first room is taken and removed when none is left. False with errno.
  bool Write(int folder, const std::map<std::string, Room>& rooms);
  // Its name; empty while there is none.
  const std::string& Name() const { return name_; }

 private:
  bool Make(int folder);

  int fd_ = -1;
  std::string name_;
};
