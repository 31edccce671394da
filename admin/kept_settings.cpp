/*
 * Loads and stores the few install settings that are kept in the package's conf/ folder.
 * Read_Kept_Settings first asks whether there is a file at all, then checks the folder, then the
 * file, and parses the text only after that. Nothing kept is a success with empty values; a
 * refusal is false, with the reason and a command in fault. Kept_Settings_Text writes the form
 * that the reader parses.
 */
#include "kept_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_guard.h"
#include "file_kind.h"
#include "folder_fd.h"
#include "next_line.h"
#include "open_regular.h"
#include "read_small_file.h"
#include "say.h"
#include "write_file_atomic.h"

// The one list of accepted names: the reader refuses others, and the writer puts out its lines in
// this order.
const char* const kKeptNames[6] = {"ORVANE_WEB_USER", "ORVANE_WEB_GROUP", "ONDREL_USER",
                                   "ONDREL_HOME",     "ONDREL_PROGRAM",   "NAS_SESSION_STORE"};

namespace {

enum { kMostBytes = 16 * 1024 };

// The caller counts besides root, so a run by the package's unprivileged owner can pass.
bool Owned_Right(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

// Cuts path at its last /conf/ to get the package: /a/conf/pkg/conf/NAME gives /a/conf/pkg.
std::string Fix_Of(const std::string& path) {
    return "; fix: rm -rf " + Shell_Quote(path) + " # then keep the settings again: " +
           Shell_Quote(path.substr(0, path.rfind("/conf/")) + "/init/orvane.sh") + " setup NAME=VALUE...";
}

}  // namespace

bool Kept_Name(const std::string& name) {
    return std::any_of(std::begin(kKeptNames), std::end(kKeptNames), [&](const char* n) { return name == n; });
}

std::string Kept_Settings_Path(const std::string& package) { return package + "/conf/" + kKeptSettingsName; }

bool Read_Kept_Settings(const std::string& package, Kept_Values& values, std::string& fault) {
    values.clear();
    fault.clear();
    const std::string path = Kept_Settings_Path(package);
    int conf_fd = Open_Folder(package + "/conf");
    if (conf_fd == -ENOENT) return true;
    Fd_Guard conf(conf_fd);
    struct stat st;
    // No file, nothing kept: a loose conf/ (an unpack under a lax umask) is
    // start's to mend then.
    if (conf_fd >= 0 && fstatat(conf_fd, kKeptSettingsName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return true;
    const std::string folder = package + "/conf";
    // Looked up by path again, since a failed open does not tell a link from a file; a real or
    // missing folder goes on to the next check.
    File_Kind folder_kind = Kind_Of(folder);
    if (folder_kind != File_Kind::Folder && folder_kind != File_Kind::Missing) {
        // A chown or chmod would follow a link: the name goes, and the
        // archive puts the folder back.
        fault = folder + " is " + Kind_Words(folder_kind) + ", not a folder, so root does not read " + path + "; fix: " +
                Removal_Command(folder_kind, folder) + " && tar xzf ARCHIVE -C / # ARCHIVE: the package's archive, unpacked " +
                "again as when it was installed; then keep the settings again: " +
                Shell_Quote(package + "/init/orvane.sh") + " setup NAME=VALUE...";
        return false;
    }
    // 022 is write for group or others: 0755 passes, 0775 does not, whatever the group.
    if (conf_fd < 0 || fstat(conf_fd, &st) != 0 || !Owned_Right(st) || (st.st_mode & 022) != 0) {
        fault = folder + " is not a folder that only root writes, so root does not read " + path +
                "; fix: chown root:root " + Shell_Quote(folder) + " && chmod 0755 " + Shell_Quote(folder);
        return false;
    }
    int opened = Open_Regular_At(conf.Get(), kKeptSettingsName, O_RDONLY);
    // Gone since the lookup above, which is the same as nothing kept.
    if (opened == -ENOENT) return true;
    if (opened < 0) {
        // These three are worded as what path is; other errnos are worded as a failed open.
        bool kind = opened == -ELOOP || opened == -EINVAL || opened == -EMLINK;
        fault = path + (kind ? " is " : " cannot be opened: ") + Open_Regular_Reason(opened) +
                ", so root does not take the settings it would keep" +
                (opened == -EACCES && geteuid() != 0 ? std::string("; fix: # run it as root") : Fix_Of(path));
        return false;
    }
    Fd_Guard file(opened);
    std::string text;
    // fstat on the open descriptor, so that the file checked is the file read.
    if (fstat(file.Get(), &st) != 0 || !Owned_Right(st) || (st.st_mode & 022) != 0) {
        fault = path + " is not root's alone (others may change it), so root does not take its settings" + Fix_Of(path);
        return false;
    }
    if (int rc = Read_Small_File(file.Get(), text, kMostBytes); rc != 0) {
        fault = path + " cannot be read (" + strerror(-rc) + "), so root does not take its settings" + Fix_Of(path);
        return false;
    }
    std::string_view rest = text, line;
    // Skipped lines count too, since continue still runs ++number.
    for (int number = 1; Next_Line(rest, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        std::string name(line.substr(0, eq));
        if (eq == std::string_view::npos || !Kept_Name(name)) {
            fault = path + " line " + std::to_string(number) + " is no NAME=VALUE of a setting it keeps, so root does " +
                    "not take its settings" + Fix_Of(path);
            // Drops the lines taken so far: the settings are taken whole or not at all.
            values.clear();
            return false;
        }
        // Splits at the first '=', so ONDREL_HOME=/a=b keeps /a=b; a name given twice keeps its
        // last value, and blanks are not trimmed.
        values[name] = std::string(line.substr(eq + 1));
    }
    return true;
}

std::string Kept_Settings_Text(const Kept_Values& values) {
    std::string text = "# The install's settings, kept by init/orvane.sh setup NAME=VALUE (which changes them).\n";
    for (const char* name : kKeptNames) {
        auto found = values.find(name);
        if (found != values.end()) text += std::string(name) + "=" + found->second + "\n";
    }
    return text;
}

int Write_Kept_Settings(const std::string& package, const Kept_Values& values) {
    const std::string path = Kept_Settings_Path(package);
    // No values means no file, and one already missing is a success too.
    if (values.empty()) return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -errno;
    Atomic_Write_Options options;
    // Leaves group and others no write bit, which the reader would refuse.
    options.mode = 0600;
    return Write_File_Atomic(path, Kept_Settings_Text(values), options);
}
