// Per-user protection of secrets: a secret box under a key that only this user can read.
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "platform/platform.h"
#include "platform/posix/damaged.h"
#include "platform/posix/home.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr std::string_view prefix = "protected:v1:";

struct Key {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

void init_sodium() {
    if (sodium_init() < 0) std::abort();  // no usable random source: nothing safe to go on with
}

// The key's own folder, outside the application-data folder, so that a copied state file
// never travels with its key.
std::optional<std::string> key_dir() {
    if (auto data = absolute_env("XDG_DATA_HOME")) return *data + "/ziz-ivoro";
    if (auto home = home_dir()) return *home + "/.local/share/ziz-ivoro";
    return std::nullopt;
}

// What the key file holds. Anything there but a regular file of the key's length is damaged: a
// key of the wrong length protects nothing that can be turned back, and a folder, a FIFO or a
// link to nothing is no key at all.
struct StoredKey {
    std::optional<Key> key;
    bool damaged = false;
};

// The read errors that say what stands there cannot be a key: no regular file (a folder, a FIFO,
// a device, a socket), a file too large, a loop of links.
bool no_key_file(const std::string& error) {
    return std::ranges::any_of(std::initializer_list<int>{EISDIR, EINVAL, ENXIO, EFBIG, ELOOP},
                               [&](int code) { return error == io_error_text(code); });
}

std::expected<StoredKey, std::string> read_key(const std::string& path) {
    auto bytes = read_file(path, sizeof(Key::bytes) + 1);
    StoredKey stored;
    if (!bytes && bytes.error() == io_error_text(ENOENT)) {
        // A link to nothing; else none yet, or set aside just now by a repair in another process.
        struct stat st;
        stored.damaged = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    } else if (!bytes) {
        if (!no_key_file(bytes.error())) return std::unexpected(bytes.error());
        stored.damaged = true;
    } else {
        if (bytes->size() == sizeof(Key::bytes))
            std::copy(bytes->begin(), bytes->end(), stored.key.emplace().bytes);
        else
            stored.damaged = true;
        sodium_memzero(bytes->data(), bytes->size());
    }
    return stored;
}

// Writes a new key under the path unless one is there already. The key is written whole
// before it appears under its name, and a link never replaces an existing file, so two
// first uses at once agree on one key.
std::expected<void, std::string> store_new_key(const std::string& path) {
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);  // owner-only
    if (fd < 0) return std::unexpected(io_error_text(errno));
    Key key;
    randombytes_buf(key.bytes, sizeof key.bytes);
    std::string error;
    for (std::size_t done = 0; error.empty() && done < sizeof key.bytes;) {
        ssize_t n = write(fd, key.bytes + done, sizeof key.bytes - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n == 0) error = write_zero;
        else if (errno != EINTR) error = io_error_text(errno);
    }
    if (error.empty() && fsync(fd) != 0) error = io_error_text(errno);
    close(fd);
    if (error.empty() && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        error = io_error_text(errno);
    unlink(temp.c_str());
    if (!error.empty()) return std::unexpected(error);
    return {};
}

std::expected<Key, std::string> key_made_on_first_use() {
    auto dir = key_dir();
    if (!dir) return std::unexpected(std::string("no home folder for the data protection key"));
    std::string path = *dir + "/protect.key";
    auto stored = read_key(path);
    if (stored && !stored->key) {
        if (auto made = create_dirs(*dir); !made) return std::unexpected(made.error());
        if (stored->damaged) {
            auto still_damaged = [&path]() -> std::expected<bool, std::string> {
                auto now = read_key(path);
                if (!now) return std::unexpected(now.error());
                return now->damaged;
            };
            if (auto aside = set_aside_damaged(*dir, path, still_damaged); !aside)
                return std::unexpected(aside.error());
        }
        if (auto made = store_new_key(path); !made) return std::unexpected(made.error());
        stored = read_key(path);  // ours, or the one another first use stored just before
    }
    if (!stored) return std::unexpected(stored.error());
    if (!stored->key)
        return std::unexpected("the data protection key " + utf8_lossy(path) +
                               (stored->damaged ? " is damaged" : " is missing"));
    return *stored->key;
}

}  // namespace

std::expected<std::string, std::string> protect(std::string_view plain) {
    init_sodium();
    auto key = key_made_on_first_use();
    if (!key) return std::unexpected(key.error());
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                       '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          nonce, key->bytes);
    std::string text(
        sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), nonce, sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating NUL
    return std::string(prefix) + text;
}

std::optional<std::string> unprotect(std::string_view stored) {
    if (!stored.starts_with(prefix)) return std::string(stored);
    init_sodium();
    std::string_view text = stored.substr(prefix.size());
    std::string sealed(text.size() / 4 * 3 + 3, '\0');
    auto* bin = reinterpret_cast<unsigned char*>(sealed.data());
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bin, sealed.size(), text.data(), text.size(), nullptr, &size, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() ||
        size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    // Unprotecting only reads: a missing or damaged key means the value was made under
    // another one.
    auto dir = key_dir();
    if (!dir) return std::nullopt;
    auto key = read_key(*dir + "/protect.key");
    if (!key || !key->key) return std::nullopt;
    std::string plain(size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   bin + crypto_secretbox_NONCEBYTES,
                                   size - crypto_secretbox_NONCEBYTES, bin, key->key->bytes) != 0)
        return std::nullopt;
    // Every secret protected here was text.
    if (!utf8_valid(plain)) return std::nullopt;
    return plain;
}

}  // namespace platform
