/*
 * Holds an output name by binding a datagram socket to an abstract unix address made of the
 * folder's device and inode numbers and an FNV-1a hash of the name; the returned socket is the
 * hold.
 */
#include "name_hold.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

OwnedFile holdName(const struct stat &folder, const std::string &name, bool &heldElsewhere) {
    heldElsewhere = false;
    uint64_t hash = 14695981039346656037u; // FNV-1a
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211u;
    const std::string key = std::string(1, '\0') +
                            "framesplice-output:" + std::to_string(folder.st_dev) + ":" +
                            std::to_string(folder.st_ino) + ":" + std::to_string(hash);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A zero, the prefix, three numbers of up to 20 digits and two colons.
    static_assert(sizeof address.sun_path >= 1 + 19 + 3 * 20 + 2, "every key fits");
    memcpy(address.sun_path, key.data(), key.size());
    OwnedFile socketFile(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0), "");
    // The length counts only the key's bytes, so the zeros after it in sun_path are no part of the
    // address.
    const auto length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + key.size());
    if (socketFile.isOpen() &&
        bind(socketFile.fd(), reinterpret_cast<struct sockaddr *>(&address), length) != 0) {
        // Any other bind failure gives a closed file with heldElsewhere false.
        heldElsewhere = errno == EADDRINUSE;
        return OwnedFile();
    }
    return socketFile;
}
