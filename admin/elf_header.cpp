/*
 * Tells what machine an ELF file is for, and which loader it asks for, by reading bytes at fixed
 * offsets. Read_Elf_Header opens the file, checks the magic and fills the header; for the two
 * known classes it has Interp_Of walk the program headers through the same descriptor. Elf_Arch
 * then turns class and machine together into a package name, one of the four that Known_Arch
 * accepts when the pair is known.
 */
#include "elf_header.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"

namespace {

enum { kInterpMax = 4096 };

// The unsigned number of size bytes at at, in the file's byte order.
uint64_t Number(const unsigned char* at, int size, bool big) {
    // Bytes 0x12 0x34 give 0x1234 when big and 0x3412 otherwise, whatever the host's own order is.
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint64_t(at[big ? size - 1 - i : i]) << (8 * i);
    return value;
}

bool Read_At(int fd, uint64_t offset, unsigned char* buf, size_t size) {
    // A short read counts as failure, so a truncated file never passes a half-filled buf off as
    // whole.
    return pread(fd, buf, size, off_t(offset)) == ssize_t(size);
}

// PT_INTERP's path, from the program headers; "" when there is none.
std::string Interp_Of(int fd, bool wide, bool big) {
// The fields are read by their offsets in <elf.h>'s structures, in the
// file's byte order, so a foreign file reads as well as a native one.
#define FIELD(buf, type, field) Number((buf) + offsetof(type, field), sizeof(type::field), big)
    unsigned char head[sizeof(Elf64_Ehdr)];
    if (!Read_At(fd, 0, head, wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr))) return "";
    uint64_t phoff = wide ? FIELD(head, Elf64_Ehdr, e_phoff) : FIELD(head, Elf32_Ehdr, e_phoff);
    uint64_t phentsize = wide ? FIELD(head, Elf64_Ehdr, e_phentsize) : FIELD(head, Elf32_Ehdr, e_phentsize);
    uint64_t phnum = wide ? FIELD(head, Elf64_Ehdr, e_phnum) : FIELD(head, Elf32_Ehdr, e_phnum);
    // A larger entry is fine, as the loop steps by phentsize; in a smaller one the fields would
    // run into the next entry.
    if (phentsize < (wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr))) return "";
    for (uint64_t i = 0; i < phnum; ++i) {
        unsigned char ph[sizeof(Elf64_Phdr)];
        if (!Read_At(fd, phoff + i * phentsize, ph, wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr))) return "";
        if ((wide ? FIELD(ph, Elf64_Phdr, p_type) : FIELD(ph, Elf32_Phdr, p_type)) != PT_INTERP) continue;
        uint64_t offset = wide ? FIELD(ph, Elf64_Phdr, p_offset) : FIELD(ph, Elf32_Phdr, p_offset);
        uint64_t size = wide ? FIELD(ph, Elf64_Phdr, p_filesz) : FIELD(ph, Elf32_Phdr, p_filesz);
#undef FIELD
        // The size comes from the file, so it is bounded before the string is allocated.
        if (size == 0 || size > kInterpMax) return "";
        std::string path(size_t(size), '\0');
        if (!Read_At(fd, offset, reinterpret_cast<unsigned char*>(path.data()), path.size())) return "";
        // The stored path ends with a NUL, which is cut here with whatever follows; without one
        // the whole is kept.
        return path.substr(0, path.find('\0'));
    }
    return "";
}

}  // namespace

bool Read_Elf_Header(const std::string& path, Elf_Header& header) {
    Fd_Guard file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    // O_NONBLOCK lets the open of a FIFO return, and fstat on the open descriptor then refuses it.
    if (!file.Valid() || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // e_ident, e_type and e_machine stand at the same offsets in both classes.
    unsigned char ident[offsetof(Elf32_Ehdr, e_version)];
    if (!Read_At(file.Get(), 0, ident, sizeof ident) || memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
    // Reset only now, so a false return leaves the caller's header as it was.
    header = Elf_Header();
    header.elf_class = ident[EI_CLASS];
    header.data = ident[EI_DATA];
    bool big = header.data == ELFDATA2MSB;
    header.type = unsigned(Number(ident + offsetof(Elf32_Ehdr, e_type), sizeof(Elf32_Half), big));
    header.machine = unsigned(Number(ident + offsetof(Elf32_Ehdr, e_machine), sizeof(Elf32_Half), false));
    if (header.elf_class == ELFCLASS32 || header.elf_class == ELFCLASS64)
        header.interp = Interp_Of(file.Get(), header.elf_class == ELFCLASS64, big);
    return true;
}

std::string Elf_Arch(const std::string& path) {
    Elf_Header header;
    if (!Read_Elf_Header(path, header)) return "none";
    if (header.elf_class == ELFCLASS32 && header.machine == EM_386) return "i386";
    if (header.elf_class == ELFCLASS64 && header.machine == EM_X86_64) return "x86_64";
    if (header.elf_class == ELFCLASS64 && header.machine == EM_AARCH64) return "aarch64";
    if (header.elf_class == ELFCLASS32 && header.machine == EM_ARM) return "armhf";
    // Class and machine must both match: an x32 program is class 1 with machine 62, so it ends
    // here rather than as x86_64.
    return "another (ELF class " + std::to_string(header.elf_class) + ", machine " + std::to_string(header.machine) + ")";
}

bool Known_Arch(const std::string& arch) {
    return arch == "i386" || arch == "x86_64" || arch == "aarch64" || arch == "armhf";
}
