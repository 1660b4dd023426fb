// Setting aside what stands at one of the program's own paths and is not what it expects
// (files.cpp), shared by the data protection key (protect.cpp) and the lock (instance.cpp).
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace platform {

// Renames what stands at path, in folder, to path + ".damaged", replacing an older one, so
// that a good file can be made in its place. Under a lock of the folder and only while
// damaged() still says so: two repairs at once never set aside what one of them has just made.
std::expected<void, std::string> set_aside_damaged(
    const std::string& folder, const std::string& path,
    const std::function<std::expected<bool, std::string>()>& damaged);

}  // namespace platform
