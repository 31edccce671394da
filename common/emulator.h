// The emulator rule: how the package tells that a foreign program runs
// through the emulator that the kernel hands it to (binfmt_misc, as
// qemu-user registers itself), and where that emulator finds the foreign
// programs' loader and libraries. Only a machine that runs another
// architecture's package (the emulated suites, a NAS of two
// architectures) meets it.
#ifndef ORVANE_EMULATOR_H
#define ORVANE_EMULATOR_H

#include <cstdint>
#include <string>
#include <sys/types.h>

// Whether the process pid, whose /proc/PID/exe is exe, runs through an
// emulator that the kernel hands foreign programs to: exe is the
// interpreter of an enabled binfmt_misc entry. Where no entry can be read
// here (a chroot without binfmt_misc, whose emulator the kernel opened
// outside it), an emulator that only root may have put there counts: a
// root-owned file that neither its group nor others may write, named
// qemu-*; a copy of any program that another user made and named so never
// does.
bool Is_Registered_Emulator(pid_t pid, const std::string& exe);

// The folder that the emulator takes the libraries and loader of a program
// of ELF machine machine from: QEMU_LD_PREFIX, else /etc/qemu-binfmt/CPU
// for aarch64 and arm; empty for a machine that runs natively.
std::string Emulator_Prefix(uint16_t machine);

#endif
