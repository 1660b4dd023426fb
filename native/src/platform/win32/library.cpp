/*
 * Loads a library by its UTF-8 name and hands back the module as an opaque pointer for function
 * lookups.
 */
#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {

std::expected<void*, std::string> load_library(const std::string& name) {
    HMODULE library = LoadLibraryW(win32::widen(name).c_str());
    if (!library) return std::unexpected(io_error_text(static_cast<int>(GetLastError())));
    return reinterpret_cast<void*>(library);
}

// Null when the library exports no function of that name.
void* library_function(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace platform
