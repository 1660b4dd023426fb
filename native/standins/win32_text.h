// The Windows builds of the stand-ins read their arguments as UTF-8: MinGW's argv is in the
// ANSI code page, which cannot hold every path or script the runner gives them.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

namespace standin {

inline std::wstring widen(std::string_view text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The command line's arguments as CommandLineToArgvW gives them, in UTF-8, and pointers to
// them in the form of main's argv.
struct Utf8Args {
    std::vector<std::string> texts;
    std::vector<char*> argv;
    Utf8Args() {
        int argc = 0;
        wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
        for (int i = 0; i < argc; ++i) texts.push_back(narrow(wide[i]));
        LocalFree(wide);
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
    }
};

}  // namespace standin
#endif

namespace standin {

// Gives main's arguments in UTF-8: on Windows from the wide command line, elsewhere as they are.
inline void use_utf8_args([[maybe_unused]] int& argc, [[maybe_unused]] char**& argv) {
#ifdef _WIN32
    static Utf8Args utf8;
    argv = utf8.argv.data();
    argc = static_cast<int>(utf8.texts.size());
#endif
}

}  // namespace standin
