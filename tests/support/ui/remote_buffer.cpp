#include "remote_buffer.h"

namespace wui {

RemoteBuffer::RemoteBuffer(HWND window, size_t size) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  Process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
  if (Process != nullptr) Address = VirtualAllocEx(Process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

RemoteBuffer::~RemoteBuffer() {
  if (Address != nullptr) VirtualFreeEx(Process, Address, 0, MEM_RELEASE);
  if (Process != nullptr) CloseHandle(Process);
}

bool RemoteBuffer::Write(size_t offset, const void* data, size_t size) {
  SIZE_T done = 0;
  return WriteProcessMemory(Process, At(offset), data, size, &done) && done == size;
}

bool RemoteBuffer::Read(size_t offset, void* data, size_t size) const {
  SIZE_T done = 0;
  return ReadProcessMemory(Process, At(offset), data, size, &done) && done == size;
}

}  // namespace wui
