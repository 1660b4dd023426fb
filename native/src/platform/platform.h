// The operating system, as the rest of the program sees it. Every call into the OS goes through
// here; posix/ and win32/ each implement this header. Paths and texts are UTF-8 throughout.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- The platform's form of the pure text rules -------------------------------------------

enum class Os { windows, posix };

#ifdef _WIN32
inline constexpr Os host_os = Os::windows;
#else
inline constexpr Os host_os = Os::posix;
#endif

constexpr char separator(Os os) { return os == Os::windows ? '\\' : '/'; }
constexpr std::string_view program_suffix(Os os) { return os == Os::windows ? ".exe" : ""; }

// ---- Errors ---------------------------------------------------------------------------------

// The message of an OS error code (errno here, a Win32 error code on Windows):
// the system's own text, trailing white space removed, as "{} (os error {})".
std::string io_error_text(int code);

// Errors of the process and file layer itself, which have no OS code.
inline constexpr std::string_view program_not_found = "program not found";
inline constexpr std::string_view write_zero = "failed to write whole buffer";

// ---- Environment ----------------------------------------------------------------------------

// The variable's value, or nothing when it is not set or not valid Unicode.
std::optional<std::string> env_var(std::string_view name);

// ---- Folders and files ----------------------------------------------------------------------

// The user's roaming application-data folder; the temporary-files folder when that cannot be
// found. Worked out anew on every call; creates nothing.
std::string roaming_app_data_dir();

// Whether the file system can give information about the path (a link is followed).
bool path_exists(const std::string& path);

// Creates the folder and every missing one above it; the folder itself is owner-only.
// An existing folder is fine, unless another user owns it in the shared temporary folder.
std::expected<void, std::string> create_dirs(const std::string& path);

// The whole content of a regular file of at most max_bytes; a larger one fails with the
// system's "file too large" message without being read. Anything else (a FIFO, a device, a
// folder) is an error, and never blocks.
std::expected<std::string, std::string> read_file(const std::string& path, std::size_t max_bytes);

// Replaces the file's content in one step: a temporary file beside it, written, flushed and
// renamed over it, so a crash or a full disk never leaves a cut-short file. An existing file
// that cannot be opened for writing fails first, with the system's message, and is kept, as is a
// folder, a device, a FIFO or a socket at the path, which is never opened. A link is followed to
// the regular file it points to (made when missing); a link to anything else is itself replaced,
// and what it points to never touched. The temporary files that saves of this file killed
// half-way left beside it are removed first.
std::expected<void, std::string> replace_file(const std::string& path, std::string_view bytes);

// ---- Replacing a file without following a link ----------------------------------------------

// As replace_file, but a link standing at the path is itself replaced by the new file: what
// it points to is never written.
std::expected<void, std::string> replace_file_nofollow(const std::string& path,
                                                       std::string_view bytes);

// ---- Per-user data protection ---------------------------------------------------------------

// The protected form of a secret, as printable text that no other user can turn back.
std::expected<std::string, std::string> protect(std::string_view plain);

// The secret of a protected form. A text that is not in the protected form is a plain value
// and comes back unchanged; a protected form that cannot be turned back gives nothing.
std::optional<std::string> unprotect(std::string_view stored);

// ---- Randomness -----------------------------------------------------------------------------

// Fills bytes from the system's cryptographically secure source.
void random_bytes(std::span<std::uint8_t> bytes);

// ---- The running executable and threads -----------------------------------------------------

std::optional<std::string> executable_path();

// Runs work on a new named thread with the given stack size and waits for it to end. Fails with
// io_error_text of the error when the thread cannot be created.
std::expected<void, std::string> run_on_thread(const std::string& name, std::size_t stack_size,
                                               const std::function<void()>& work);

// ---- Shared libraries loaded at run time ----------------------------------------------------

// Loads the library by its file name (found as the system finds libraries); it stays loaded
// for the process's life. Fails with the loader's own text.
std::expected<void*, std::string> load_library(const std::string& name);

// The address of the library's function of this name, or null when it has none.
void* library_function(void* library, const char* name);

// ---- Child processes ------------------------------------------------------------------------

// The file a program name starts. A name holding a separator is used as given; a bare name is
// sought in the executable's folder and then the system's search path, never in the working
// folder. Fails with program_not_found.
std::expected<std::string, std::string> find_program(const std::string& name);

struct Captured {
    std::uint32_t exit_code = 0;  // a child ended by a signal counts as non-zero
    std::string out;
    std::string err;
};

// Runs the program with the null device as standard input, captures both outputs to their end
// and waits for it.
std::expected<Captured, std::string> run_captured(const std::string& program,
                                                  const std::vector<std::string>& args);

// A started child whose standard input is a pipe of ours and whose standard output is
// captured; its standard error is ours.
struct PipedChild;
struct PipedChildDeleter {
    void operator()(PipedChild* child) const;  // closes every handle; never waits
};
using PipedChildHandle = std::unique_ptr<PipedChild, PipedChildDeleter>;

std::expected<PipedChildHandle, std::string> spawn_piped(const std::string& program,
                                                         const std::vector<std::string>& args);

// Writes all of bytes to the child's input. A write into a gone reader is an error, never a
// signal.
std::expected<void, std::string> write_input(PipedChild& child, std::string_view bytes);

// Closes the child's input, reads its output to the end and waits for it. Captured::err stays
// empty.
std::expected<Captured, std::string> finish(PipedChild& child);

// ---- Tunnel services ------------------------------------------------------------------------

enum class ServicePresence { exists, absent, unknown };

// Whether the WireGuard tunnel service of this name exists, asked of the system's service
// manager with the user's own rights: absent only when the manager says for certain that it has
// no such service; any other failure of the question is unknown.
ServicePresence tunnel_service_presence(std::string_view tunnel_name);

// ---- The running copy -----------------------------------------------------------------------

// Marks this process as the user's running copy of the program, for the rest of its life: true
// when the mark is now ours, false when another running copy holds it. On Windows the mark is
// the mutex Local\NAME of the user's session. When that mutex cannot be made (the name is taken
// by an object of another kind, or by a mutex we may not open), the file NAME.lock in folder
// (both made when missing), held open with no sharing, serves instead; a copy that made the
// mutex still answers false while another process holds that file, and makes no file itself.
// On this build the mark is a record lock on NAME.lock in folder (made, owner-only, when
// missing), so that copies with other homes never meet. Either lock file is opened without
// following a link: a folder, a link or anything else that is not a regular file at its path is
// renamed aside to NAME.lock.damaged, replacing an older one, and a fresh lock file made.
std::expected<bool, std::string> hold_instance_lock(std::string_view name,
                                                    const std::string& folder);

}  // namespace platform
