#include "emulator.h"

#include <cstdlib>
#include <dirent.h>
#include <elf.h>
#include <sys/stat.h>

#include "proc_info.h"
#include "read_small_file.h"

namespace {

// path with every link resolved, or path itself when it cannot be.
std::string Resolved(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    std::string result = resolved ? resolved : path;
    free(resolved);
    return result;
}

}  // namespace

bool Is_Registered_Emulator(pid_t pid, const std::string& exe) {
    const char* folder = "/proc/sys/fs/binfmt_misc";
    bool any_entry = false, found = false;
    if (DIR* entries = opendir(folder)) {
        while (dirent* entry = readdir(entries)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || name == "register" || name == "status") continue;
            std::string text = Read_Small_File(std::string(folder) + "/" + name);
            if (text.empty()) continue;
            any_entry = true;
            if (text.compare(0, 8, "enabled\n") != 0) continue;
            size_t at = text.find("\ninterpreter ");
            if (at == std::string::npos) continue;
            size_t from = at + 13, end = text.find('\n', from);
            std::string interpreter = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (interpreter == exe || Resolved(interpreter) == exe) found = true;
        }
        closedir(entries);
    }
    if (found || any_entry) return found;
    struct stat st;
    return exe.substr(exe.rfind('/') + 1).compare(0, 5, "qemu-") == 0 && stat(Proc_File(pid, "exe").c_str(), &st) == 0 &&
           st.st_uid == 0 && (st.st_mode & 022) == 0;
}

std::string Emulator_Prefix(uint16_t machine) {
    const char* cpu = machine == EM_AARCH64 ? "aarch64" : machine == EM_ARM ? "arm" : nullptr;
    const char* given = getenv("QEMU_LD_PREFIX");
    return given ? given : cpu ? std::string("/etc/qemu-binfmt/") + cpu : "";
}
