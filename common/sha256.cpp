/*
 * Hashes input as 64-byte blocks: Add gathers bytes in block_ and runs Compress into state_
 * whenever it is full, so how the input is cut into pieces does not change the digest. Hex sends
 * the padding through Add as well, then prints state_. That padding stays in the state, so an
 * object serves for one digest.
 */
#include "sha256.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "hex.h"

namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Compress(std::array<uint32_t, 8>& h, const unsigned char* block) {
    uint32_t w[64];
    // Words are built high byte first, whatever the machine's own byte order.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    // The working values are added to the old state rather than replacing it, which chains each
    // block to those before it.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
}

}  // namespace

void Sha256::Add(std::string_view data) {
    bytes_ += data.size();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data.data());
    size_t left = data.size();
    while (left > 0) {
        size_t take = std::min(left, sizeof block_ - filled_);
        std::memcpy(block_ + filled_, in, take);
        filled_ += take;
        in += take;
        left -= take;
        // A full block is used up at once, so filled_ is below 64 between calls, as the padding
        // sum in Hex needs.
        if (filled_ == sizeof block_) {
            Compress(state_, block_);
            filled_ = 0;
        }
    }
}

std::string Sha256::Hex() {
    // Taken before the padding goes through Add, which counts those bytes in bytes_ too.
    uint64_t bits = bytes_ * 8;
    unsigned char tail[72] = {0x80};
    // The 0x80 byte and zeros run up to 8 bytes before a block's end, where the length goes. With
    // 3 bytes waiting, pad is 53 and 3 + 53 + 8 = 64; with 56 waiting the length no longer fits,
    // so pad is 64 and a second block is filled, using all 72 bytes of tail.
    size_t pad = (filled_ < 56 ? 56 : 120) - filled_;
    for (int i = 0; i < 8; ++i) tail[pad + size_t(i)] = (unsigned char)(bits >> (56 - 8 * i));
    Add(std::string_view(reinterpret_cast<const char*>(tail), pad + 8));
    unsigned char digest[32];
    for (size_t i = 0; i < sizeof digest; ++i) digest[i] = (unsigned char)(state_[i / 4] >> (24 - 8 * (i % 4)));
    return Hex_Encode(digest, sizeof digest);
}

std::string Sha256_Hex(std::string_view data) {
    Sha256 digest;
    digest.Add(data);
    return digest.Hex();
}

int Sha256_File_Hex(int fd, std::string& hex) {
    hex.clear();
    Sha256 digest;
    char buf[64 * 1024];
    for (off64_t at = 0;;) {
        ssize_t n = pread64(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) break;
        digest.Add(std::string_view(buf, size_t(n)));
        // pread may return fewer bytes than asked, so the next offset follows n, not the buffer's
        // size.
        at += n;
    }
    hex = digest.Hex();
    return 0;
}
