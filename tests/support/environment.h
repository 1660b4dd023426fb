// The process's environment and working folder, changed for one scope and put back at its end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace test {

inline constexpr const char* proxy_variables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                                  "https_proxy", "ALL_PROXY",  "all_proxy",
                                                  "NO_PROXY",   "no_proxy"};

// Sets and unsets variables and puts the old values back at its end. The eight proxy variables
// are cleared from the start: no request of a test goes through the machine's proxy.
class Environment {
public:
    Environment() {
        for (const char* name : proxy_variables) unset(name);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // Sets the variable, or unsets it when there is no value.
    void set(const std::string& name, const std::optional<std::string>& value) {
        save(name);
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    void unset(const std::string& name) { set(name, std::nullopt); }

private:
    void save(const std::string& name) {
        if (saved_.contains(name)) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// The working folder, changed for one scope.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) { std::filesystem::current_path(folder); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_ = std::filesystem::current_path();
};

}  // namespace test
