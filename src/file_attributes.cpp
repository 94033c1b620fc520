/*
 * Gives a new file the owner, group and mode of the old file's status, changing only what differs,
 * and returns the first attribute it could not set.
 */
#include "file_attributes.h"

#include <unistd.h>

std::string carryAttributes(int file, const struct stat &old) {
    struct stat now;
    if (fstat(file, &now) != 0)
        return "mode";
    const bool otherOwner = now.st_uid != old.st_uid;
    const bool otherGroup = now.st_gid != old.st_gid;
    if ((otherOwner || otherGroup) && fchown(file, otherOwner ? old.st_uid : static_cast<uid_t>(-1),
                                             otherGroup ? old.st_gid : static_cast<gid_t>(-1)) != 0)
        return otherOwner ? "owner" : "group";
    // Read again, as the change of owner may have cleared set-user-ID bits, so the mode compared
    // below is the one left after it.
    if (fstat(file, &now) != 0)
        return "mode";
    if ((now.st_mode & 07777) != (old.st_mode & 07777) && fchmod(file, old.st_mode & 07777) != 0)
        return "mode";
    return "";
}
