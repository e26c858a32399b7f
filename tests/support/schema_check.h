// Every JSON document the korvala tests make goes through here: the
// validator holds it to docs/korvala.schema.json, the ranges included
// (a velocity of 131 or a track count of -25536 fails). The test target
// defines PYTHON, VALIDATOR and SCHEMA_FILE.

#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

// The validator's report on the documents, files in dir: "" when they follow the schema.
inline std::string schema_problems(const ScratchDir& dir, const std::vector<std::string>& files) {
    std::vector<std::string> args{VALIDATOR, SCHEMA_FILE};
    args.insert(args.end(), files.begin(), files.end());
    const Run check = run_program(PYTHON, args, "", dir);
    if (check.status == 0) return "";
    return "status " + std::to_string(check.status) + ": " + check.out + check.err;
}

// The same for a document in hand, written into dir under name first.
inline std::string schema_problems_of(const ScratchDir& dir, const std::string& name,
                                      const std::string& document) {
    dir.write(name, document);
    return schema_problems(dir, {name});
}
