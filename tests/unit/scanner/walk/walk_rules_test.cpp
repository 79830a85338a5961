// The walk's rules: which mounts hold the kernel's state, never files from a disk.
#include <gtest/gtest.h>
#include <linux/magic.h>

#include <cstdint>
#include <initializer_list>

#include "walk/pseudo_file_system.h"

namespace {
// Each magic number, as a file system reports it, is tried against IsKernelPseudoFileSystem:
// kernel state must say yes, anything that can hold files must say no.
TEST(IsKernelPseudoFileSystem, KernelStateYesDisksAndSharesNo) {
  for (const uint64_t pseudo : std::initializer_list<uint64_t>{
           PROC_SUPER_MAGIC, SYSFS_MAGIC, DEVPTS_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, TRACEFS_MAGIC, DEBUGFS_MAGIC,
           SECURITYFS_MAGIC, BPF_FS_MAGIC, BINFMTFS_MAGIC, AUTOFS_SUPER_MAGIC}) {
    // Printed in hex so a failing value can be matched against linux/magic.h.
    EXPECT_TRUE(IsKernelPseudoFileSystem(pseudo)) << std::hex << pseudo;
  }
  // tmpfs, NFS, CIFS and FUSE hold files without a local disk, and still must not count as pseudo.
  for (const uint64_t disk : std::initializer_list<uint64_t>{
           EXT4_SUPER_MAGIC, MSDOS_SUPER_MAGIC, 0x5346544EUL /* ntfs */, EXFAT_SUPER_MAGIC, TMPFS_MAGIC,
           NFS_SUPER_MAGIC, CIFS_SUPER_MAGIC, FUSE_SUPER_MAGIC, XFS_SUPER_MAGIC}) {
    EXPECT_FALSE(IsKernelPseudoFileSystem(disk)) << std::hex << disk;
  }
}

}  // namespace
