/*
 * Seals text for the current user with the system's data protection and turns stored text back,
 * storing a sealed value as the prefix followed by the base64 of the system's blob. protect copies
 * the blob out through take_blob, which wipes and frees the system's buffer, then encodes it.
 * unprotect decodes, unseals and checks that the result is UTF-8, giving nothing on any failure.
 * Text without the prefix is returned as it stands, so values never sealed still read.
 */
#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// A protected value in a stored text: the prefix, then the base64 of the DPAPI blob.
constexpr std::string_view prefix = "protected:v1:";

// The blob borrows the caller's bytes, which must outlive it; the const is cast away only because
// DATA_BLOB holds a non-const pointer.
DATA_BLOB blob_of(std::string_view bytes) {
    return {static_cast<DWORD>(bytes.size()),
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The system's output buffer is wiped before LocalFree, so no plain secret is left behind in freed
// memory.
std::string take_blob(DATA_BLOB& blob) {
    std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

std::optional<std::string> to_base64(std::string_view bytes) {
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    // The first call only measures, counting the terminating null; the second fills the text.
    DWORD n = 0;
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &n))
        return std::nullopt;
    std::string text(n, '\0');
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &n))
        return std::nullopt;
    text.resize(n);  // without the terminating null
    return text;
}

std::optional<std::string> from_base64(std::string_view text) {
    const DWORD length = static_cast<DWORD>(text.size());
    DWORD n = 0;
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &n, nullptr,
                              nullptr))
        return std::nullopt;
    std::string bytes(n, '\0');
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &n, nullptr, nullptr))
        return std::nullopt;
    bytes.resize(n);
    return bytes;
}

}  // namespace

// The system's data protection for the current user: only this user's logon can turn the blob
// back, and the system checks its integrity.
std::expected<std::string, std::string> protect(std::string_view plain) {
    DATA_BLOB in = blob_of(plain), out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return std::unexpected(win32::last_error_text());
    auto text = to_base64(take_blob(out));
    if (!text) return std::unexpected(win32::last_error_text());
    return std::string(prefix) + *text;
}

std::optional<std::string> unprotect(std::string_view stored) {
    if (!stored.starts_with(prefix)) return std::string(stored);
    auto bytes = from_base64(stored.substr(prefix.size()));
    // A prefix followed by nothing that decodes to bytes is taken as damaged, not as an empty
    // secret.
    if (!bytes || bytes->empty()) return std::nullopt;
    DATA_BLOB in = blob_of(*bytes), out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    std::string plain = take_blob(out);
    if (!utf8_valid(plain)) return std::nullopt;
    return plain;
}

}  // namespace platform
