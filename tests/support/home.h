// A home of the test's own: HOME is a fresh folder, XDG_CONFIG_HOME its "config" and
// XDG_DATA_HOME its "data" (not the fallbacks .config and .local/share, so that a test sees
// which one was taken). The old values come back at the end of the scope.
#pragma once

#include <string>
#include <string_view>

#include "support/environment.h"
#include "support/temp_dir.h"

namespace test {

struct TempHome {
    TempDir dir;
    Environment env;  // for the test's own variables too, put back with these

    TempHome() {
        env.set("HOME", dir.path);
        env.set("XDG_CONFIG_HOME", config());
        env.set("XDG_DATA_HOME", data());
    }

    std::string config() const { return dir / "config"; }
    std::string data() const { return dir / "data"; }
    std::string operator/(std::string_view name) const { return dir / name; }
};

}  // namespace test
