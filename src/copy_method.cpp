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
// 1080p frames: in three unaligned raw inputs (big) and in three
// block-aligned ones (aligned), which decide the runs; converted from y4m
// to raw and from raw to y4m a frame at a time, which decide the frames.
// Each gives copy_file_range (kernel), 1 MiB buffers (buffer) and splice
// through a 1 MiB pipe (pipe), in that order.
const CopyRow copyTable[] = {
    // XFS and btrfs share the extents of block-aligned runs instead of
    // copying them: instant (aligned, the kernel copy took as long as cat,
    // which shares them too, 0.98 and 1.21; every other way 11 to 73 times
    // as long), so the kernel moves runs. A conversion's frames seldom lie
    // at the same place within a block in input and output, so they cannot
    // be shared, and copy_file_range first flushes and tries, and loses.
    // XFS: y4m to raw 1.32, 0.99 and 0.81; raw to y4m 1.24, 1.02 and 0.81.
    // btrfs: 2.37, 1.87 and 1.42; 2.05, 1.70 and 1.46.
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
    // tmpfs to tmpfs: nothing to allocate, no disk to feed; every other way
    // only adds work to the kernel's copy. Big 0.99, 1.14 and 1.04; aligned
    // 1.01, 1.14 and 1.04; y4m to raw 1.07, 1.18 and 1.09; raw to y4m 1.06,
    // 1.17 and 1.06.
    {TMPFS_MAGIC, TMPFS_MAGIC, {kernel, kernel}},
    // Everywhere else a pipe moves runs fastest: copy_file_range between
    // two file systems is sendfile, and within ext4 it goes a few pages at
    // a time through a small pipe of the kernel's own, while ours holds
    // 1 MiB. ext4 to tmpfs: big 0.80, 1.02 and 0.77; aligned 0.93, 0.89 and
    // 0.83; frames split, y4m to raw 0.88, 0.88 and 0.79, raw to y4m 0.65,
    // 0.77 and 0.92.
    {EXT4_SUPER_MAGIC, TMPFS_MAGIC, {pipe, kernel}},
    // tmpfs to ext4: big 0.85, 0.87 and 0.75; aligned 1.04, 0.90 and 0.83;
    // y4m to raw 0.91, 0.75 and 1.65; raw to y4m 0.93, 0.68 and 0.64.
    {TMPFS_MAGIC, EXT4_SUPER_MAGIC, {pipe, buffer}},
    // Onto ext4 (ext2 and ext3 share its number) from ext4: big 0.95, 0.87
    // and 0.81; aligned 0.97, 0.95 and 0.88; y4m to raw 1.04, 0.88 and
    // 0.78; raw to y4m 1.03, 0.86 and 0.81. From XFS: 0.94, 0.82 and 0.71;
    // 1.07, 0.89 and 0.91; 1.12, 0.80 and 0.73; 1.18, 0.91 and 0.87. From
    // btrfs: 0.89, 0.90 and 0.81; 0.84, 0.96 and 0.83; 1.05, 0.89 and 0.82;
    // 0.99, 0.91 and 0.79.
    {anyFileSystem, EXT4_SUPER_MAGIC, {pipe, pipe}},
    // From ext4 onto XFS: 0.89, 0.82 and 0.64; 0.83, 0.81 and 0.68; 0.98,
    // 0.81 and 0.69; 1.04, 0.80 and 0.77. Onto btrfs: 0.76, 0.84 and 0.70;
    // 0.76, 0.84 and 0.74; 0.84, 0.90 and 0.78; 0.95, 0.91 and 0.76.
    {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, {pipe, pipe}},
    {EXT4_SUPER_MAGIC, BTRFS_SUPER_MAGIC, {pipe, pipe}},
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
