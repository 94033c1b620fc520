// A hold on an output's name against other runs of the tool.
#pragma once

#include "owned_file.h"

#include <string>
#include <sys/stat.h>

// A hold on the output's name whether or not a file has it yet: an
// abstract unix socket address made of the folder's identity and a hash of
// the name. One socket at a time can bind an address, and the kernel frees
// it when the process ends, however it ends, leaving nothing on disk.
// Abstract addresses belong to a network namespace: runs in two of them do
// not see each other's holds. Not open when sockets cannot be had: then
// the name is used without a hold, as a file system without locks is.
OwnedFile holdName(const struct stat &folder, const std::string &name, bool &heldElsewhere);
