#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

struct ServiceHandle {
    SC_HANDLE handle;
    ~ServiceHandle() {
        if (handle) CloseServiceHandle(handle);
    }
};

}  // namespace

ServicePresence tunnel_service_presence(std::string_view tunnel_name) {
    // Connecting and querying need no administrator rights.
    ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
    if (!manager.handle) return ServicePresence::unknown;
    // WireGuard for Windows names each tunnel's service after the tunnel.
    const std::wstring name = L"WireGuardTunnel$" + win32::widen(tunnel_name);
    ServiceHandle service{OpenServiceW(manager.handle, name.c_str(), SERVICE_QUERY_STATUS)};
    if (service.handle) return ServicePresence::exists;
    return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? ServicePresence::absent
                                                          : ServicePresence::unknown;
}

}  // namespace platform
