/*
 * Swaps one function pointer in this program's own import table and puts it back later.
 * FindImportSlot walks the loaded image's headers to the named module's entry and then to the
 * named function's slot. The constructor saves the slot's current pointer and writes the
 * replacement, and the destructor writes the saved pointer back. If no slot is found, nothing is
 * written at either end.
 */
#include "import_patch.h"

#include <cstring>

namespace {

// Import slots may sit in read-only pages, so the slot is made writable only for this one store,
// then given back its reported protection.
void Write(void** slot, void* value) {
  DWORD protection = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

// The import table entry of `function` from `module` in this program.
void** FindImportSlot(const char* module, const char* function) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A program with no import directory has nothing to patch.
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
       ++entry) {
    // Module names are compared ignoring case, so "USER32.dll" matches "user32.dll".
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), module) != 0) continue;
    // The name list and the slot list run in step, so a name's position gives the matching slot.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // Imports by ordinal carry no name to compare, so they are skipped.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

}  // namespace

ImportPatch::ImportPatch(const char* module, const char* function, void* replacement)
    : Slot(FindImportSlot(module, function)) {
  // Without a slot, Previous stays null and the destructor restores nothing.
  if (Slot == nullptr) return;
  Previous = *Slot;
  Write(Slot, replacement);
}

ImportPatch::~ImportPatch() {
  if (Slot != nullptr) Write(Slot, Previous);
}
