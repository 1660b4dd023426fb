// The service manager of this build is the stand-in tunnel manager's record folder.
#include <sys/stat.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/service_records.h"

namespace platform {

ServicePresence tunnel_service_presence(std::string_view tunnel_name) {
    auto folder = service_records::folder();
    if (!folder) return ServicePresence::unknown;
    // lstat: any entry of that name, even a dangling link, is a record the stand-in would act on.
    struct stat st;
    if (lstat(service_records::record(*folder, tunnel_name).c_str(), &st) == 0)
        return ServicePresence::exists;
    return errno == ENOENT ? ServicePresence::absent : ServicePresence::unknown;
}

}  // namespace platform
