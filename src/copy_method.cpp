#include "copy_method.h"

#include <iterator>
#include <linux/magic.h>

namespace {

const CopyMethod fileRange = CopyMethod::fileRange;
const CopyMethod pipe = CopyMethod::pipe;
// The join's frame buffer moves a frame a call (3 MiB at 1080p), and takes
// no memory beyond the frame.
const CopyMethod buffer = CopyMethod::buffer;

// The first row that matches decides. Each row says why it holds its
// methods and names the benchmark run that measures them (as root, from
// the build directory); docs/performance.md has the figures, and says
// which rows the measurements could not decide. A method stays on a
// pairing only where the tool with it is at least 10% faster than without
// it (for runs, than with the kernel's copy, which every pairing not in
// the table takes; for a conversion's frames, than with the buffer), and
// no scenario at or below cat's time goes above it.
const CopyRow copyTable[] = {
    // Runs: within XFS and within btrfs, copy_file_range shares the blocks
    // of a run that starts on a block boundary in input and output instead
    // of copying them, as cat's copy of a whole file does; an aligned join
    // takes milliseconds, where any other way copies every byte. Frames: a
    // conversion's seldom lie at the same place within a block in input
    // and output, so they cannot be shared, and copy_file_range flushes
    // and tries before it copies; splice through our pipe, which only
    // copies, moves them faster than the kernel's copy and the buffer.
    // framesplice_bench --methods --only xfs,btrfs
    {XFS_SUPER_MAGIC, XFS_SUPER_MAGIC, {fileRange, pipe}},
    {BTRFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, {fileRange, pipe}},
    // Onto a network file system the server copies a file it holds without
    // the data crossing the network (NFS 4.2 COPY, SMB server-side copy,
    // Ceph object copy). Not measured: none of these can be mounted where
    // the benchmark runs, so these rows stand on what the protocols offer.
    {anyFileSystem, NFS_SUPER_MAGIC, {fileRange, fileRange}},
    {anyFileSystem, SMB_SUPER_MAGIC, {fileRange, fileRange}},
    {anyFileSystem, CIFS_SUPER_MAGIC, {fileRange, fileRange}},
    {anyFileSystem, SMB2_SUPER_MAGIC, {fileRange, fileRange}},
    {anyFileSystem, CEPH_SUPER_MAGIC, {fileRange, fileRange}},
    // Within tmpfs the kernel copies runs from page to page, with nothing
    // to allocate and no disk to feed; a pipe only adds a pass. A
    // conversion's frames move inside the kernel too: through the buffer
    // each byte is copied twice (into the buffer, out of it), where the
    // kernel copies it once, and conversions took 1.2 and 1.1 times cat's
    // time that way.
    // framesplice_bench --methods --only tmpfs
    // framesplice_bench --on tmpfs --only 'y4m>raw,raw>y4m' --before OLD
    {TMPFS_MAGIC, TMPFS_MAGIC, {fileRange, fileRange}},
    // From ext4 onto tmpfs, copy_file_range is sendfile, which copies
    // through a small pipe of the kernel's own a few pages at a time; splice
    // through ours, which holds 1 MiB, moves runs with fewer round trips.
    // Frames move by sendfile, which moved raw to y4m's faster than the
    // buffer and y4m to raw's no faster: kept, as the measurements did not
    // decide between them.
    // framesplice_bench --methods --only 'ext4>tmpfs'
    {EXT4_SUPER_MAGIC, TMPFS_MAGIC, {pipe, fileRange}},
    // From tmpfs onto ext4, runs go through our pipe for the same reason;
    // frames go through the buffer, as neither of the kernel's ways moved
    // them clearly faster.
    // framesplice_bench --methods --only 'tmpfs>ext4'
    {TMPFS_MAGIC, EXT4_SUPER_MAGIC, {pipe, buffer}},
    // Onto ext4 (ext2 and ext3 share its number) from ext4, XFS or btrfs:
    // within ext4 copy_file_range splices through the kernel's small pipe,
    // and between file systems it is sendfile, which does the same; ours
    // moves runs and frames with fewer round trips.
    // framesplice_bench --methods --only 'ext4,xfs>ext4,btrfs>ext4'
    {anyFileSystem, EXT4_SUPER_MAGIC, {pipe, pipe}},
    // From ext4 onto XFS or btrfs, the same: nothing can be shared across
    // file systems, and the kernel's copy between two is sendfile.
    // framesplice_bench --methods --only 'ext4>xfs,ext4>btrfs'
    {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, {pipe, pipe}},
    {EXT4_SUPER_MAGIC, BTRFS_SUPER_MAGIC, {pipe, pipe}},
};

bool matches(uint32_t rowFileSystem, uint32_t fileSystem) {
    return rowFileSystem == anyFileSystem || rowFileSystem == fileSystem;
}

} // namespace

CopyRows measuredCopyRows() {
    return {copyTable, std::size(copyTable)};
}

CopyMethods chooseCopyMethods(uint32_t inputFileSystem, uint32_t outputFileSystem) {
    return chooseCopyMethods(inputFileSystem, outputFileSystem, measuredCopyRows());
}

CopyMethods chooseCopyMethods(uint32_t inputFileSystem, uint32_t outputFileSystem, CopyRows rows) {
    for (const CopyRow &row : rows)
        if (matches(row.input, inputFileSystem) && matches(row.output, outputFileSystem))
            return row.methods;
    // A pairing not measured keeps the kernel copy, which is never far from
    // cat's own.
    return {fileRange, fileRange};
}
