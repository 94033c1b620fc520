// A join split into chunks (--split): the join's frames go into successive
// outputs of so many frames each, every one taken, written, and put in
// place as the one output of a join is, before the next is begun.
#pragma once

#include "console.h"
#include "failure.h"
#include "join_preparation.h"

#include <cstdint>
#include <string>

// The chunks put in place, as the run lists them on standard error when it
// ends otherwise than whole: a line each, kept ready for a stop signal too.
class FinishedChunks {
  public:
    FinishedChunks();
    ~FinishedChunks();
    FinishedChunks(const FinishedChunks &) = delete;
    FinishedChunks &operator=(const FinishedChunks &) = delete;

    void add(const std::string &name);
    // "Chunk file "chunk000.y4m" is finished\n" a chunk; empty for none.
    const std::string &text() const {
        return text_;
    }

  private:
    std::string text_;
};

// Runs a prepared split: each chunk's output taken (refusing one that is
// an input), its frames appended from where the last chunk ended, and put
// in place with its checksums; a list of the whole join, where the
// checksum name has no number, goes in place once every chunk is. `frames`
// counts every frame written, also on a failure; `finished` lists the
// chunks put in place. REQUIRES: prepared.chunkFrames > 0.
Failure runSplit(PreparedJoin prepared, const Console &console, int64_t &frames,
                 FinishedChunks &finished);
