// The copy method for each pairing of file systems the table knows, and
// for those it does not.
#include "copy_method.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

namespace {

const CopyChoice kernel{CopyMethod::kernel, 0};

struct PairingCase {
    const char *pairing;
    uint32_t input;
    uint32_t output;
    CopyChoice wanted;
};

TEST(CopyMethodTable, ChoosesByBothFileSystems) {
    const CopyChoice buffer1M{CopyMethod::buffer, 1 << 20};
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
        {"ext4", EXT4_SUPER_MAGIC, EXT4_SUPER_MAGIC, buffer1M},
        {"tmpfs>ext4", TMPFS_MAGIC, EXT4_SUPER_MAGIC, buffer1M},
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
        const CopyChoice chosen = chooseCopyMethod(c.input, c.output);
        EXPECT_EQ(chosen.method, c.wanted.method);
        EXPECT_EQ(chosen.bufferBytes, c.wanted.bufferBytes);
    }
}

// A join holds one frame and the copy buffer at most: the buffer may not
// pass 4 MiB, and is never empty, on any pairing.
TEST(CopyMethodTable, KeepsEveryBufferWithinFourMiB) {
    const uint32_t fileSystems[] = {EXT4_SUPER_MAGIC,  TMPFS_MAGIC,     XFS_SUPER_MAGIC,
                                    BTRFS_SUPER_MAGIC, NFS_SUPER_MAGIC, CIFS_SUPER_MAGIC,
                                    FUSE_SUPER_MAGIC,  0x12345678};
    for (uint32_t input : fileSystems) {
        for (uint32_t output : fileSystems) {
            const CopyChoice chosen = chooseCopyMethod(input, output);
            if (chosen.method == CopyMethod::kernel) {
                EXPECT_EQ(chosen.bufferBytes, 0u);
            } else {
                EXPECT_GT(chosen.bufferBytes, 0u);
                EXPECT_LE(chosen.bufferBytes, size_t{4} << 20);
            }
        }
    }
}

} // namespace
