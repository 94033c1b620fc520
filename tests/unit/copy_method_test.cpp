// The copy method for each pairing of file systems the table knows, and
// for those it does not.
#include "copy_method.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

namespace {

const CopyMethod kernel = CopyMethod::fileRange;
const CopyMethod pipe = CopyMethod::pipe;
const CopyMethod buffer = CopyMethod::buffer;
const CopyMethods allKernel = {kernel, kernel};

struct PairingCase {
    const char *pairing;
    uint32_t input;
    uint32_t output;
    CopyMethods wanted;
};

TEST(CopyMethodTable, ChoosesByBothFileSystems) {
    const PairingCase cases[] = {
        // Runs: extents shared, instant. Single frames cannot be shared.
        {"xfs", XFS_SUPER_MAGIC, XFS_SUPER_MAGIC, {kernel, pipe}},
        {"btrfs", BTRFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, {kernel, pipe}},
        // Copied by the server, from any input.
        {"ext4>nfs", EXT4_SUPER_MAGIC, NFS_SUPER_MAGIC, allKernel},
        {"nfs", NFS_SUPER_MAGIC, NFS_SUPER_MAGIC, allKernel},
        {"tmpfs>cifs", TMPFS_MAGIC, CIFS_SUPER_MAGIC, allKernel},
        {"smb2", SMB2_SUPER_MAGIC, SMB2_SUPER_MAGIC, allKernel},
        {"ceph", CEPH_SUPER_MAGIC, CEPH_SUPER_MAGIC, allKernel},
        // Measured.
        {"tmpfs", TMPFS_MAGIC, TMPFS_MAGIC, {kernel, buffer}},
        {"ext4>tmpfs", EXT4_SUPER_MAGIC, TMPFS_MAGIC, {pipe, kernel}},
        {"tmpfs>ext4", TMPFS_MAGIC, EXT4_SUPER_MAGIC, {pipe, buffer}},
        {"ext4", EXT4_SUPER_MAGIC, EXT4_SUPER_MAGIC, {pipe, pipe}},
        {"xfs>ext4", XFS_SUPER_MAGIC, EXT4_SUPER_MAGIC, {pipe, pipe}},
        {"btrfs>ext4", BTRFS_SUPER_MAGIC, EXT4_SUPER_MAGIC, {pipe, pipe}},
        {"ext4>xfs", EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, {pipe, pipe}},
        {"ext4>btrfs", EXT4_SUPER_MAGIC, BTRFS_SUPER_MAGIC, {pipe, pipe}},
        // Not measured: the kernel copy.
        {"tmpfs>xfs", TMPFS_MAGIC, XFS_SUPER_MAGIC, allKernel},
        {"overlay", OVERLAYFS_SUPER_MAGIC, OVERLAYFS_SUPER_MAGIC, allKernel},
        {"unknown", 0x12345678, 0x12345678, allKernel},
        {"no file system", 0, 0, allKernel},
    };
    for (const PairingCase &c : cases) {
        SCOPED_TRACE(c.pairing);
        const CopyMethods chosen = chooseCopyMethods(c.input, c.output);
        EXPECT_EQ(chosen.runs, c.wanted.runs);
        EXPECT_EQ(chosen.frames, c.wanted.frames);
    }
}

} // namespace
