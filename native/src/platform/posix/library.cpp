/*
 * Wraps dlopen and dlsym: each library binds all its symbols at load time and keeps them private
 * to itself.
 */
#include <dlfcn.h>

#include "platform/platform.h"

namespace platform {

std::expected<void*, std::string> load_library(const std::string& name) {
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        return std::unexpected(error ? error : name + ": cannot be loaded");
    }
    return library;
}

void* library_function(void* library, const char* name) {
    return dlsym(library, name);
}

}  // namespace platform
