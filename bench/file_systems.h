// The file systems the benchmark measures on: the root ext4 or an ext4
// image, a tmpfs, XFS and btrfs images, mounted for the run (as root) in a
// mount namespace of the benchmark's own, and removed on every way out.
#pragma once

#include <memory>
#include <string>

namespace bench {

// Where the inputs are read from and the output written to.
struct Pairing {
    std::string input;
    std::string output;

    // "ext4" for one file system, "tmpfs>ext4" for two.
    std::string name() const;
};

// ext4, tmpfs, xfs, btrfs, tmpfs>ext4, ext4>tmpfs, ext4>xfs, xfs>ext4,
// ext4>btrfs, btrfs>ext4.
extern const Pairing everyPairing[10];

// Throws for a name not in everyPairing.
Pairing pairingNamed(const std::string &name);

// From here on, the mounts this process and its children make are seen by
// them alone, and go, loop devices and all, when the last of them ends,
// however it ends. Throws where that cannot be (needs root).
void mountPrivately();

class MeasuredFileSystem;

// The file systems of one pairing, mounted under `parent`: one for both
// sides, or one each. Needs mountPrivately() first.
class MountedPairing {
  public:
    MountedPairing(const Pairing &pairing, const std::string &parent);
    ~MountedPairing();
    MountedPairing(const MountedPairing &) = delete;
    MountedPairing &operator=(const MountedPairing &) = delete;

    const std::string &inputDirectory() const;
    const std::string &outputDirectory() const;

  private:
    std::unique_ptr<MeasuredFileSystem> inputSide;
    std::unique_ptr<MeasuredFileSystem> outputSide; // null when the same
};

} // namespace bench
