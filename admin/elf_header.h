// Elf_Header: what root's program reads of an ELF file's header without
// running it: its class, byte order, type and machine, the loader that its
// PT_INTERP names, and the package architecture that these make. The file
// is opened without following a link at its last name and without waiting
// on a FIFO; only a regular file is read.
#ifndef ORVANE_ADMIN_ELF_HEADER_H
#define ORVANE_ADMIN_ELF_HEADER_H

#include <string>

struct Elf_Header {
    unsigned elf_class = 0;  // ELFCLASS32 or ELFCLASS64 (EI_CLASS)
    unsigned data = 0;       // ELFDATA2LSB or ELFDATA2MSB (EI_DATA)
    unsigned type = 0;       // e_type: ET_EXEC a program, ET_DYN a library or a program with PT_INTERP
    unsigned machine = 0;    // e_machine, its two bytes read little-endian as the package's machines have it
    std::string interp;      // PT_INTERP's path, "" when it has none
};

// Reads the header at path. false for anything that is not an ELF file of
// at least 20 bytes (a missing or unreadable one included).
bool Read_Elf_Header(const std::string& path, Elf_Header& header);

// The package architecture that a program is built for: "i386", "x86_64",
// "aarch64" or "armhf"; "none" for anything that is not an ELF file (a
// missing or unreadable one included); "another (ELF class C, machine M)"
// for another machine.
std::string Elf_Arch(const std::string& path);

// Whether arch is one of the four package architectures.
bool Known_Arch(const std::string& arch);

#endif
