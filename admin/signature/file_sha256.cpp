/*
 * Hashes an open file with libsodium's incremental SHA-256, one buffer of up to 64 KiB at a time.
 */
#include "file_sha256.h"

#include <cerrno>
#include <sodium.h>
#include <unistd.h>

#include "hex.h"

int File_Sha256(int fd, std::string& hex) {
    hex.clear();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buf[64 * 1024];
    // Advances by the bytes really read, so short reads leave no gap; only a read of 0 ends the
    // file.
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buf, size_t(n));
        at += n;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    hex = Hex_Encode(digest, sizeof digest);
    return 0;
}
