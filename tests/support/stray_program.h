// A program that lies only in the working folder, where no search for a bare name may find it.
#pragma once

#include <filesystem>
#include <string>

#include "support/environment.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace test {

// For its scope: the working folder holds a script of this name that marks its start, and PATH
// names an empty folder.
struct StrayProgram {
    TempDir dir;
    WorkingFolder cwd{dir.path};
    Environment env;

    explicit StrayProgram(const std::string& name) {
        write_script(dir / name, "touch '" + (dir / "started") + "'");
        env.set("PATH", dir / "empty");
    }
    bool started() const { return std::filesystem::exists(dir / "started"); }
};

}  // namespace test
