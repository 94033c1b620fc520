// Room for a join reserved in its new file before the first frame, so that
// a full disk is met before a frame is copied.
#pragma once

#include <cstdint>

// Reserves `bytes` in the new file `fd` where its file system cannot share
// blocks and reserving pays; the file's size stays. ENOSPC or EDQUOT where
// the room is not there (some blocks may have been taken: the file must
// go), else 0; `reserved` says how many bytes were reserved.
int reserveRoom(int fd, int64_t bytes, int64_t &reserved);
