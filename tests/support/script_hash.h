// The page script's hash in a content-security policy's source form, worked out by OpenSSL
// rather than the embedder's libsodium.
#pragma once

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>
#include <string_view>

namespace test {

// 'sha256-BASE64' of exactly these bytes.
inline std::string sha256_source(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// The script's hash with its CRLF line ends made LF.
inline std::string script_hash(std::string_view script) {
    std::string text(script);
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; ++at) text.erase(at, 1);
    return sha256_source(text);
}

}  // namespace test
