// Memory in another process, for the control messages whose structures
// must lie in the process that owns the control.
#pragma once

#include <windows.h>

#include <cstddef>

namespace wui {

class RemoteBuffer {
 public:
  // `size` bytes in the process that owns `window`.
  RemoteBuffer(HWND window, size_t size);
  ~RemoteBuffer();
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool Valid() const { return Address != nullptr; }
  // The address of byte `offset`, as the other process sees it.
  char* At(size_t offset) const { return static_cast<char*>(Address) + offset; }
  bool Write(size_t offset, const void* data, size_t size);
  bool Read(size_t offset, void* data, size_t size) const;

 private:
  HANDLE Process = nullptr;
  void* Address = nullptr;
};

}  // namespace wui
