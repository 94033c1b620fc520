// The copy method for each pairing of file systems the table knows, and
// for those it does not.
#include "copy_method.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

namespace {

const CopyMethod kernel = CopyMethod::kernel;
const CopyMethod buffer = CopyMethod::buffer;

struct PairingCase {
    const char *pairing;
    uint32_t input;
    uint32_t output;
    CopyMethod wanted;
};

TEST(CopyMethodTable, ChoosesByBothFileSystems) {
    const PairingCase cases[] = {
        // Extents shared: instant, whatever the buffer could do.
        {"xfs", XFS_SUPER_MAGIC, XFS_SUPER_MAGIC, kernel},
        {"btrfs", BTRFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, kernel},
        // Copied by the server, from any input.
        {"ext4>nfs", EXT4_SUPER_MAGIC, NFS_SUPER_MAGIC, kernel},
        {"nfs", NFS_SUPER_MAGIC, NFS_SUPER_MAGIC, kernel},
        {"tmpfs>cifs", TMPFS_MAGIC, CIFS_SUPER_MAGIC, kernel},
        {"smb2", SMB2_SUPER_MAGIC, SMB2_SUPER_MAGIC, kernel},
        {"ceph", CEPH_SUPER_MAGIC, CEPH_SUPER_MAGIC, kernel},
        // Measured.
        {"ext4", EXT4_SUPER_MAGIC, EXT4_SUPER_MAGIC, buffer},
        {"tmpfs>ext4", TMPFS_MAGIC, EXT4_SUPER_MAGIC, buffer},
        {"tmpfs", TMPFS_MAGIC, TMPFS_MAGIC, kernel},
        {"ext4>tmpfs", EXT4_SUPER_MAGIC, TMPFS_MAGIC, kernel},
        // Not measured: the kernel copy, as before.
        {"xfs>ext4", XFS_SUPER_MAGIC, EXT4_SUPER_MAGIC, kernel},
        {"ext4>btrfs", EXT4_SUPER_MAGIC, BTRFS_SUPER_MAGIC, kernel},
        {"overlay", OVERLAYFS_SUPER_MAGIC, OVERLAYFS_SUPER_MAGIC, kernel},
        {"unknown", 0x12345678, 0x12345678, kernel},
        {"no file system", 0, 0, kernel},
    };
    for (const PairingCase &c : cases) {
        SCOPED_TRACE(c.pairing);
        EXPECT_EQ(chooseCopyMethod(c.input, c.output), c.wanted);
    }
}

} // namespace
