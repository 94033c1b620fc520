#include "stream_layout.h"

#include <algorithm>
#include <numeric>

off_t StreamLayout::wholeLength(off_t length) const {
    if (length < headerBytes)
        return 0;
    return headerBytes + (length - headerBytes) / recordBytes() * recordBytes();
}

// Ten frames a call measured 5% slower than cat, a hundred as fast. A step
// that ended inside a block would leave the next one a part of a block to
// copy before sharing could go on, so steps are rounded to blocks unless
// that would make them far too large.
off_t kernelStepRecords(off_t recordBytes, blksize_t outBlockSize) {
    const off_t budgetRecords = std::max<off_t>(1, (off_t{256} << 20) / recordBytes);
    const off_t block = outBlockSize > 0 ? outBlockSize : 4096;
    const off_t alignedRecords = block / std::gcd(recordBytes, block);
    if (alignedRecords > 4 * budgetRecords)
        return budgetRecords;
    return std::max<off_t>(1, budgetRecords / alignedRecords) * alignedRecords;
}
