#include "copy_method.h"

#include <linux/magic.h>

namespace {

// No file system has magic number 0: in a row, it stands for any.
const uint32_t anyFileSystem = 0;

const CopyMethod kernelCopy = CopyMethod::kernel;
// The join's frame buffer moves a frame a call (3 MiB at 1080p): between the
// 1 MiB and 4 MiB buffers measured below, and no memory beyond the frame.
const CopyMethod throughBuffer = CopyMethod::buffer;

struct CopyRow {
    uint32_t input;
    uint32_t output;
    CopyMethod method;
};

// The first row that matches decides. Figures are fastest-run times as a
// ratio to cat's, in two sessions of `framesplice_bench --methods --pairs 5`
// (and a third of --pairs 7 where the two disagreed), for 1 GB of 1080p
// frames in three unaligned inputs ("big") and in three block-aligned ones.
const CopyRow copyTable[] = {
    // XFS and btrfs share the extents of block-aligned runs instead of
    // copying them: instant (aligned, the kernel copy took as long as cat,
    // which shares them too; every buffer 6 to 75 times as long). Big on
    // btrfs, the kernel copy led too: 0.95 and 1.03 against 0.95 and 1.45 for
    // 1 MiB buffers; on XFS, the two sessions split (1.13 and 1.06 against
    // 1.21 and 0.75), so sharing decides.
    {XFS_SUPER_MAGIC, XFS_SUPER_MAGIC, kernelCopy},
    {BTRFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, kernelCopy},
    // Where the output is on a network file system, the server copies a
    // file it holds without the data crossing the network. Not measured:
    // none of these can be mounted where the benchmark runs, so these rows
    // stand on what the protocols offer (NFS 4.2 COPY, SMB server-side
    // copy, Ceph object copy).
    {anyFileSystem, NFS_SUPER_MAGIC, kernelCopy},
    {anyFileSystem, SMB_SUPER_MAGIC, kernelCopy},
    {anyFileSystem, CIFS_SUPER_MAGIC, kernelCopy},
    {anyFileSystem, SMB2_SUPER_MAGIC, kernelCopy},
    {anyFileSystem, CEPH_SUPER_MAGIC, kernelCopy},
    // Onto ext4 (ext2 and ext3 share its number), large writes let it
    // allocate in big runs, which copy_file_range, a few pages at a time
    // through an in-kernel pipe, does not: 1 MiB buffers took 0.90, 0.90
    // and 0.81 big and 0.86, 1.20 and 0.96 aligned, against 0.79, 1.00 and
    // 1.28 and 1.23, 1.02 and 1.43 for the kernel copy. 4 MiB buffers were
    // no faster (0.88 to 2.62).
    {EXT4_SUPER_MAGIC, EXT4_SUPER_MAGIC, throughBuffer},
    // From tmpfs onto ext4 the same: 1 MiB buffers 1.08, 0.79 and 0.89 big,
    // 1.08, 1.01 and 0.91 aligned; the kernel copy (sendfile here, as
    // copy_file_range refuses two file systems) 1.14, 0.85 and 1.00 big,
    // 1.06, 1.42 and 1.01 aligned.
    {TMPFS_MAGIC, EXT4_SUPER_MAGIC, throughBuffer},
    // Onto tmpfs there is nothing to allocate in runs, and the pass through
    // user space only costs. tmpfs to tmpfs: the kernel copy 0.72 and 0.96
    // big, 0.80 and 1.06 aligned; 1 MiB buffers 1.01 and 1.18, 0.81 and
    // 1.10. ext4 to tmpfs: the kernel copy 0.79, 0.83 and 0.83 big, 0.78,
    // 0.72 and 0.92 aligned; 1 MiB buffers 1.19, 0.79 and 1.02, 0.77, 0.74
    // and 1.06.
    {TMPFS_MAGIC, TMPFS_MAGIC, kernelCopy},
    {EXT4_SUPER_MAGIC, TMPFS_MAGIC, kernelCopy},
};

bool matches(uint32_t rowFileSystem, uint32_t fileSystem) {
    return rowFileSystem == anyFileSystem || rowFileSystem == fileSystem;
}

} // namespace

CopyMethod chooseCopyMethod(uint32_t inputFileSystem, uint32_t outputFileSystem) {
    for (const CopyRow &row : copyTable)
        if (matches(row.input, inputFileSystem) && matches(row.output, outputFileSystem))
            return row.method;
    // A pairing not measured keeps the kernel copy, which is never far from
    // cat's own.
    return kernelCopy;
}
