// A join run end to end from files the case writes: console text, exit
// status and the output's bytes.
#pragma once

#include "clips.h"

#include <string>
#include <utility>
#include <vector>

struct FileJoinCase {
    const char *title;
    std::vector<std::pair<std::string, SharedBytes>> files; // name and bytes
    std::vector<std::string> args;
    std::string text; // what follows the banner
    int status;
    SharedBytes output; // the output's bytes; "<missing>" for none
    std::string outputName = "out.y4m";
    SharedBytes outputBefore = ""; // written before the run when not empty
    std::string err = "";          // the warnings on standard error
};

void PrintTo(const FileJoinCase &c, std::ostream *os);

// Writes the files, runs the tool in a fresh directory and checks all the
// case expects.
void expectJoin(const FileJoinCase &c);

// gtest's names for table cases.
struct FileJoinCaseName {
    template <typename Info> std::string operator()(const Info &info) const {
        return info.param.title;
    }
};
