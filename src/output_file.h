// The file the join is written into, and putting it in place: the
// mechanism only; how the output is written is chosen in output_site.h. A
// file written beside the output, in its folder, takes the output's name
// once the join is complete: until then every reader of the name sees the
// old file whole, and a join that fails or is interrupted leaves it exactly
// as it was. A new output is put in place with the whole frames written
// when the join ends, however it ends.
#pragma once

#include "output_site.h"
#include "owned_file.h"

#include <cstdint>
#include <memory>
#include <string>

// What a stop signal needs to settle the file written beside the output,
// prepared before the signal can come.
struct NewFilePlacement;

class OutputFile {
  public:
    OutputFile();
    // A new file not yet written goes; one written into is settled as after
    // a failed join.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Makes the file a join would be written into beside the output, in
    // its folder, held against other runs, and tries on it what the
    // output needs of the file system: a name given without replacing, and
    // the existing output's owner, group and mode. REQUIRES: the site's
    // way, chosen without a trial, is replace or create.
    NewFileTrial tryNewFile(const OutputSite &site);
    // Takes the output as the site's chosen way says: keeps the new file
    // for a way beside it, else lets it go; an existing regular file
    // written in place is opened for writing and held, not cut yet. The
    // error that keeps the output from being written, or 0.
    int takeAsChosen(const OutputSite &site, const std::string &outputName);
    // Reserves `bytes` for a new file where its file system cannot share
    // blocks and reserving pays, so that a full disk is met before a frame
    // is copied; `reserved` says how many were. On failure every block
    // taken goes back and the new file goes too: ENOSPC or EDQUOT; 0
    // otherwise.
    int reserve(int64_t bytes, int64_t &reserved);

    // The descriptor the join's writer writes through: the new file, the
    // output held in place now cut, or a stream opened now (which may wait
    // for a FIFO's reader). Not open when that fails; `error` says why.
    OwnedFile openForJoin(const std::string &outputName, int &error);
    // The join's data on the disk (--sync): before a new file takes the
    // output's name, or before a run in place ends. False when it fails.
    bool syncData();
    // Once the join and its writer are done: when `complete`, the new file
    // takes the output's name; else an existing output stays as it was and
    // a new one gets the whole frames written. False when the new file
    // cannot be put in place. Nothing to do for an output written in place.
    // An existing output replaced is swapped out where the file system can
    // swap two names, and kept until takeBack or letReplacedGo.
    bool settle(bool complete);
    // A new file opened for a join that wrote nothing into it goes, as one
    // never opened would (a split's chunk that found no frame left); an
    // output written in place stays as the opening left it.
    void dropUnwritten();
    // The output replaced by settle back under its name, the join gone:
    // false where it was not swapped out, or cannot be swapped back.
    bool takeBack();
    // The output replaced by settle goes for good.
    void letReplacedGo();
    // Whether settle found the new output's name taken by another file
    // made during the join; where the join was kept, the path it was kept
    // under.
    bool nameWasTaken() const {
        return nameTaken_;
    }
    const std::string &keptAs() const {
        return keptAs_;
    }
    // After a new file took the output's name (--sync): the folder that
    // holds the name on the disk too. False when that fails.
    bool syncFolder() const;

  private:
    bool makeNewFile(const OutputSite &site, NewFilePlacement &placement);
    int holdExisting(const OutputSite &site, NewFileTrial &trial);
    int openInPlace(const OutputSite &site, const std::string &outputName);
    void dropNewFile();

    OwnedFile file_;     // the file the join is written into, once known
    OwnedFile folder_;   // the output's folder, for a file written beside it
    OwnedFile existing_; // an output being replaced, held against other runs
    OwnedFile nameHold_; // the output's name, held against other runs
    std::unique_ptr<NewFilePlacement> placement_; // until settled; none in place
    OutputWay way_ = OutputWay::refused;
    bool written_ = false; // the join has begun to write into the file
    bool swapped_ = false; // the replaced output is under the hidden name
    bool nameTaken_ = false;
    std::string folderPath_; // the output's folder, ending in '/' unless empty
    std::string keptAs_;
};
