#include "copy_method.h"

#include <linux/magic.h>

namespace {

// No file system has magic number 0: in a row, it stands for any.
const uint32_t anyFileSystem = 0;

const CopyMethod kernel = CopyMethod::kernel;
const CopyMethod pipe = CopyMethod::pipe;
// The join's frame buffer moves a frame a call (3 MiB at 1080p): between the
// 1 MiB and 4 MiB buffers measured below, and no memory beyond the frame.
const CopyMethod buffer = CopyMethod::buffer;

struct CopyRow {
    uint32_t input;
    uint32_t output;
    CopyMethods methods; // runs of records, single frames
};

// The first row that matches decides. Figures are fastest-run times as a
// ratio to cat's in `framesplice_bench --methods --pairs 5`, for 1 GB of
// 1080p frames: in three unaligned raw inputs ("big") and in three
// block-aligned ones, which decide the runs; converted from y4m to raw and
// from raw to y4m a frame at a time, which decide the frames. Each figure
// is the way's: copy_file_range (kernel), 1 MiB buffers (buffer) and splice
// through a 1 MiB pipe (pipe).
const CopyRow copyTable[] = {
    // XFS and btrfs share the extents of block-aligned runs instead of
    // copying them: instant (aligned, the kernel copy took as long as cat,
    // which shares them too, 0.98 and 1.21; every other way 11 to 73 times
    // as long), so the kernel moves runs. A single frame is never aligned;
    // there copy_file_range first flushes and tries to share, and loses:
    // on XFS, y4m to raw 1.32 against 0.99 buffered and 0.81 by pipe, raw
    // to y4m 1.24, 1.02 and 0.81; on btrfs 2.37, 1.87 and 1.42, and 2.05,
    // 1.70 and 1.46.
    {XFS_SUPER_MAGIC, XFS_SUPER_MAGIC, {kernel, pipe}},
    {BTRFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, {kernel, pipe}},
    // Where the output is on a network file system, the server copies a
    // file it holds without the data crossing the network. Not measured:
    // none of these can be mounted where the benchmark runs, so these rows
    // stand on what the protocols offer (NFS 4.2 COPY, SMB server-side
    // copy, Ceph object copy).
    {anyFileSystem, NFS_SUPER_MAGIC, {kernel, kernel}},
    {anyFileSystem, SMB_SUPER_MAGIC, {kernel, kernel}},
    {anyFileSystem, CIFS_SUPER_MAGIC, {kernel, kernel}},
    {anyFileSystem, SMB2_SUPER_MAGIC, {kernel, kernel}},
    {anyFileSystem, CEPH_SUPER_MAGIC, {kernel, kernel}},
    // Onto ext4 (ext2 and ext3 share its number), large writes let it
    // allocate in big runs, which copy_file_range, a few pages at a time
    // through a small in-kernel pipe, does not. ext4 to ext4: big 0.95,
    // 0.87 and 0.81 (kernel, buffer, pipe); aligned 0.97, 0.95 and 0.88;
    // y4m to raw 1.04, 0.88 and 0.78; raw to y4m 1.03, 0.86 and 0.81.
    {EXT4_SUPER_MAGIC, EXT4_SUPER_MAGIC, {pipe, pipe}},
    // tmpfs to ext4: big 0.85, 0.87 and 0.75; aligned 1.04, 0.90 and 0.83.
    {TMPFS_MAGIC, EXT4_SUPER_MAGIC, {pipe, pipe}},
    // Onto tmpfs there is nothing to allocate in runs, and every other way
    // only adds work to the kernel's copy. tmpfs to tmpfs: big 0.99, 1.14
    // and 1.04; aligned 1.01, 1.14 and 1.04; y4m to raw 1.07, 1.18 and
    // 1.09; raw to y4m 1.06, 1.17 and 1.06.
    {TMPFS_MAGIC, TMPFS_MAGIC, {kernel, kernel}},
    {EXT4_SUPER_MAGIC, TMPFS_MAGIC, {kernel, kernel}},
};

bool matches(uint32_t rowFileSystem, uint32_t fileSystem) {
    return rowFileSystem == anyFileSystem || rowFileSystem == fileSystem;
}

} // namespace

CopyMethods chooseCopyMethods(uint32_t inputFileSystem, uint32_t outputFileSystem) {
    for (const CopyRow &row : copyTable)
        if (matches(row.input, inputFileSystem) && matches(row.output, outputFileSystem))
            return row.methods;
    // A pairing not measured keeps the kernel copy, which is never far from
    // cat's own.
    return {kernel, kernel};
}
