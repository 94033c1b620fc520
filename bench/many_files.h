// Joins of thousands of one-frame files, as frame dumps and captures that
// write a file a frame give them: on the command line against cat, on the
// input directory's file system and on tmpfs, and from a list
// (--inputs-from) against xargs cat of the same list.
#pragma once

#include "settings.h"

namespace bench {

void runManyFiles(const Settings &settings);

} // namespace bench
