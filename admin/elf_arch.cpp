/*
 * Names a program's architecture from the class and machine that Read_Elf_Header gives. Both must
 * match: machine 62 with class 1 is "another", not x86_64. Known_Arch accepts neither "none" nor
 * "another".
 */
#include "elf_arch.h"

#include "elf_header.h"

std::string Elf_Arch(const std::string& path) {
    Elf_Header header;
    if (!Read_Elf_Header(path, header)) return "none";
    if (header.elf_class == 1 && header.machine == 3) return "i386";
    if (header.elf_class == 2 && header.machine == 62) return "x86_64";
    if (header.elf_class == 2 && header.machine == 183) return "aarch64";
    if (header.elf_class == 1 && header.machine == 40) return "armhf";
    return "another (ELF class " + std::to_string(header.elf_class) + ", machine " + std::to_string(header.machine) + ")";
}

bool Known_Arch(const std::string& arch) {
    return arch == "i386" || arch == "x86_64" || arch == "aarch64" || arch == "armhf";
}
