// Elf_Header: what root's program reads of an ELF file's header without
// running it: its class, byte order, type and machine, and the loader that
// its PT_INTERP names. The file is opened without following a link at its
// last name and without waiting on a FIFO; only a regular file is read.
#ifndef ORVANE_ADMIN_ELF_HEADER_H
#define ORVANE_ADMIN_ELF_HEADER_H

#include <string>

struct Elf_Header {
    unsigned elf_class = 0;  // 1: 32-bit, 2: 64-bit (EI_CLASS)
    unsigned data = 0;       // 1: little-endian, 2: big-endian (EI_DATA)
    unsigned type = 0;       // e_type: 2 a program (ET_EXEC), 3 ET_DYN (a library, or a program with PT_INTERP)
    unsigned machine = 0;    // e_machine, its two bytes read little-endian as the package's machines have it
    std::string interp;      // PT_INTERP's path, "" when it has none
};

// Reads the header at path. false for anything that is not an ELF file of
// at least 20 bytes (a missing or unreadable one included).
bool Read_Elf_Header(const std::string& path, Elf_Header& header);

#endif
