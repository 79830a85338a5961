/*
 * Tells whether a file-system type is in a fixed table of kernel pseudo file-system magic numbers,
 * by a linear search of that table.
 */
#include "walk/pseudo_file_system.h"

#include <linux/magic.h>

#include <algorithm>
#include <iterator>

namespace {

// Types the installed headers may lack.
constexpr uint64_t kConfigFs = 0x62656570;
constexpr uint64_t kFuseControl = 0x65735543;
constexpr uint64_t kMessageQueue = 0x19800202;

// The types come from linux/magic.h plus the three defined above. A new type needs only an entry
// in this table.
constexpr uint64_t kPseudoTypes[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,      DEVPTS_SUPER_MAGIC,   CGROUP_SUPER_MAGIC,   CGROUP2_SUPER_MAGIC, TRACEFS_MAGIC,
    DEBUGFS_MAGIC,    SECURITYFS_MAGIC, PSTOREFS_MAGIC,       BPF_FS_MAGIC,         kConfigFs,           kFuseControl,
    kMessageQueue,    HUGETLBFS_MAGIC,  BINFMTFS_MAGIC,       AUTOFS_SUPER_MAGIC,   SELINUX_MAGIC,       SMACK_MAGIC,
    EFIVARFS_MAGIC,   NSFS_MAGIC,       RDTGROUP_SUPER_MAGIC, BINDERFS_SUPER_MAGIC, AAFS_MAGIC,
};

}  // namespace

bool IsKernelPseudoFileSystem(uint64_t type) {
  return std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), type) != std::end(kPseudoTypes);
}
