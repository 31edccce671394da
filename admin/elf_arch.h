// Elf_Arch: the package architecture that a program is built for, read
// from its ELF header (class and e_machine) without running it.
#ifndef ORVANE_ADMIN_ELF_ARCH_H
#define ORVANE_ADMIN_ELF_ARCH_H

#include <string>

// "i386", "x86_64", "aarch64" or "armhf"; "none" for anything that is not
// an ELF file (a missing or unreadable one included); "another (ELF class
// C, machine M)" for another machine. path is opened without following a
// link at its last name and without waiting on a FIFO.
std::string Elf_Arch(const std::string& path);

// Whether arch is one of the four package architectures.
bool Known_Arch(const std::string& arch);

#endif
