/*
 * Reads a regular file's ELF identity from its first 20 bytes, then walks its program headers for
 * the loader's path. Each read names its own offset, so the helpers share nothing but the
 * descriptor. A failed walk leaves interp empty while the read still succeeds, so an empty interp
 * means no loader, or program headers that could not be used.
 */
#include "elf_header.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"

namespace {

enum { kPtInterp = 3, kInterpMax = 4096 };

// The unsigned number of size bytes at at, in the file's byte order.
uint64_t Number(const unsigned char* at, int size, bool big) {
    uint64_t value = 0;
    // For size 2 in big-endian order, bytes 00 3E give at[1] = 0x3E unshifted, then at[0] = 0
    // shifted by 8: 62.
    for (int i = 0; i < size; ++i) value |= uint64_t(at[big ? size - 1 - i : i]) << (8 * i);
    return value;
}

bool Read_At(int fd, uint64_t offset, unsigned char* buf, size_t size) {
    return pread(fd, buf, size, off_t(offset)) == ssize_t(size);
}

// PT_INTERP's path, from the program headers; "" when there is none.
std::string Interp_Of(int fd, bool wide, bool big) {
    unsigned char head[64];
    if (!Read_At(fd, 0, head, wide ? 64 : 52)) return "";
    uint64_t phoff = wide ? Number(head + 32, 8, big) : Number(head + 28, 4, big);
    uint64_t phentsize = Number(head + (wide ? 54 : 42), 2, big);
    uint64_t phnum = Number(head + (wide ? 56 : 44), 2, big);
    // Entries may be longer than what is read here, as the walk steps by phentsize, but not
    // shorter.
    if (phentsize < (wide ? 56u : 32u)) return "";
    for (uint64_t i = 0; i < phnum; ++i) {
        unsigned char ph[56];
        if (!Read_At(fd, phoff + i * phentsize, ph, wide ? 56 : 32)) return "";
        if (Number(ph, 4, big) != kPtInterp) continue;
        uint64_t offset = wide ? Number(ph + 8, 8, big) : Number(ph + 4, 4, big);
        uint64_t size = wide ? Number(ph + 32, 8, big) : Number(ph + 16, 4, big);
        // The size comes from the file, so it is bounded before the string is allocated.
        if (size == 0 || size > kInterpMax) return "";
        std::string path(size_t(size), '\0');
        if (!Read_At(fd, offset, reinterpret_cast<unsigned char*>(path.data()), path.size())) return "";
        return path.substr(0, path.find('\0'));
    }
    return "";
}

}  // namespace

bool Read_Elf_Header(const std::string& path, Elf_Header& header) {
    Fd_Guard file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!file.Valid() || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    unsigned char ident[20];
    if (!Read_At(file.Get(), 0, ident, sizeof ident) || memcmp(ident, "\177ELF", 4) != 0) return false;
    // A reused header must not keep an earlier file's interp.
    header = Elf_Header();
    header.elf_class = ident[4];
    header.data = ident[5];
    bool big = header.data == 2;
    header.type = unsigned(Number(ident + 16, 2, big));
    // A big-endian aarch64 file holds 00 B7 here, which gives 183 * 256 = 46848, none of
    // Elf_Arch's machines.
    header.machine = ident[18] + 256u * ident[19];
    if (header.elf_class == 1 || header.elf_class == 2)
        header.interp = Interp_Of(file.Get(), header.elf_class == 2, big);
    return true;
}
