// A new file given the owner, group and mode of the file it replaces.
#pragma once

#include <string>
#include <sys/stat.h>

// The new file as the old one was: its owner and group where the run may
// give them (root, or a member of the group), then its mode (a change of
// owner clears set-user-ID bits). Only what differs is changed, so that a
// file system that keeps one owner and mode for all (exFAT) is not asked.
// What could not be given, or "".
std::string carryAttributes(int file, const struct stat &old);
