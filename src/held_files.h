// The descriptors of the inputs' files the looks opened, held for the join.
#pragma once

#include "owned_file.h"

#include <cstddef>
#include <vector>

// The descriptors of regular files that the looks opened, held for the join
// so that no input is opened twice: while their numbers stay below a
// ceiling, which leaves room under the run's limit of open files for the
// output, a checksum file and the copies' pipes. What the join has read is
// given back and stays open until all are let go together: a descriptor
// given back takes no room that holding it did not, and closing them in a
// few calls spares the join one an input.
class HeldFiles {
  public:
    HeldFiles() = default;
    // Room for `inputs` inputs' descriptors, where any may be held.
    HeldFiles(int ceiling, size_t inputs) : fds_(ceiling > 0 ? inputs : 0, -1), ceiling_(ceiling) {}
    ~HeldFiles();
    HeldFiles(HeldFiles &&other) noexcept;
    HeldFiles &operator=(HeldFiles &&other) noexcept;
    HeldFiles(const HeldFiles &) = delete;
    HeldFiles &operator=(const HeldFiles &) = delete;

    // Takes `file` as input `input`'s while its number is below the
    // ceiling; else leaves it where it is.
    void hold(size_t input, OwnedFile &file);
    // Input `input`'s descriptor, once; none where none is held.
    OwnedFile take(size_t input);
    // Whether input `input`'s descriptor is held, not taken yet.
    bool holds(size_t input) const {
        return input < fds_.size() && fds_[input] >= 0;
    }
    // Takes back a descriptor `take` gave, read to its end; leaves any
    // other with its owner, who closes it.
    void giveBack(OwnedFile &file);

  private:
    void closeAll();

    // By input: a descriptor, or -1. A word an input, made before the looks
    // so that no hold moves another's.
    std::vector<int> fds_;
    // By descriptor number, up to the highest held: taken and not yet given
    // back, and given back.
    std::vector<bool> lent_;
    std::vector<bool> givenBack_;
    int ceiling_ = 0;
};

// The ceiling under which a run of `inputs` inputs holds their files: the
// limit of open files is raised first as far as the inputs need, up to the
// hard limit, which stays as the system or its administrator set it, and a
// few dozen descriptors are left for everything else the run opens.
int heldFilesCeiling(size_t inputs);
