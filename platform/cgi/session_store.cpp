#include "session_store.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comma_list.h"
#include "fd_guard.h"
#include "hex.h"
#include "key_value_line.h"
#include "next_line.h"
#include "path_setting.h"
#include "platform_contract.h"
#include "sha256.h"
#include "write_file_atomic.h"

namespace {

constexpr size_t kMaxRecordBytes = 4096;
constexpr size_t kIdHex = 64;
// Years are counted as 366 days, so ten calendar years fit: 10 * 366 * 86400 = 316224000 seconds.
constexpr long long kMaxTtlSeconds = 10LL * 366 * 24 * 3600;

bool Is_Lower_Hex(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool Writable_By_Others(const struct stat& st) { return !Session_Store_Mode_Trusted(st.st_mode); }

// Only root and the process's own user are trusted to have written the
// store: anyone else could forge sessions in it.
bool Owned_By_Root_Or_Me(const struct stat& st) { return Session_Store_Owner_Trusted(st.st_uid, geteuid()); }

// Opens the store folder and fills st: 0 for a folder (not a link) of root
// or of the caller that neither its group nor others may write; -ENOENT
// when it is missing, -EACCES when it can't be opened, -ENOTDIR for
// anything but a folder, -EPERM when it is too open or another user's.
int Open_Store(const std::string& dir, Fd_Guard& folder, struct stat& st) {
    folder.Reset(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A symbolic link as the last part of the path fails to open because of O_NOFOLLOW and comes
    // out as -ENOTDIR.
    if (!folder.Valid()) return errno == ENOENT ? -ENOENT : errno == EACCES ? -EACCES : -ENOTDIR;
    // The checks use the opened descriptor, so they hold for the folder in use even if the path is
    // changed meanwhile.
    if (fstat(folder.Get(), &st) != 0) return -errno;
    if (!S_ISDIR(st.st_mode)) return -ENOTDIR;
    return Writable_By_Others(st) || !Owned_By_Root_Or_Me(st) ? -EPERM : 0;
}

// Reads one session file of the store. It must be a regular file (never a
// link, FIFO or device, and opening it never blocks), that neither its
// group nor others may write, owned by root or by the caller.
int Read_Record(int folder, const std::string& name, Session_Record& record) {
    // The name is looked up from the folder's descriptor, not its path, so the file comes from the
    // folder that Open_Store checked.
    Fd_Guard file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid()) return errno == ENOENT ? -ENOENT : -EIO;
    struct stat st;
    // The size bound matches buf, so a single read has room for the whole record.
    if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxRecordBytes) return -EIO;
    if (Writable_By_Others(st) || !Owned_By_Root_Or_Me(st)) return -EPERM;
    char buf[kMaxRecordBytes];
    ssize_t got = read(file.Get(), buf, sizeof buf);
    if (got < 0) return -EIO;
    return Session_Parse_Record(std::string_view(buf, size_t(got)), record);
}

}  // namespace

// For "/a/b/c" this makes "/a" and then "/a/b"; what follows the last slash is left to the caller.
// The search starts at 1 to pass over the root's slash. A parent that exists keeps its mode.
int Session_Make_Parents(const std::string& dir) {
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
        std::string parent = dir.substr(0, slash);
        if (mkdir(parent.c_str(), 0755) == 0) {
            if (chmod(parent.c_str(), 0755) != 0) return -errno;  // whatever the umask
        } else if (errno != EEXIST) {
            return -errno;
        }
    }
    return 0;
}

int Session_Store_Dir(std::string& dir) {
    return Absolute_Path_Setting("NAS_SESSION_STORE", NAS_SESSION_STORE_DEFAULT, dir);
}

// Lines may come in any order, and unknown keys are skipped. When a key is repeated, its last line
// decides both the value and whether it counts as valid. On failure the record may be partly
// filled; its id is not set here.
int Session_Parse_Record(std::string_view text, Session_Record& record) {
    bool have_user = false, have_expires = false, have_apps = false;
    for (std::string_view line, key, value; Next_Line(text, line);) {
        if (!Split_Key_Value(line, key, value)) continue;
        if (key == "user") {
            record.user = std::string(value);
            have_user = Session_Name_Is_Valid(value);
        } else if (key == "expires") {
            std::string digits(value);
            char* end = nullptr;
            // strtoll reports a number out of range through errno but doesn't clear it on success,
            // so an old error would spoil a good number.
            errno = 0;
            record.expires = strtoll(digits.c_str(), &end, 10);
            have_expires = !digits.empty() && errno == 0 && *end == '\0';
        } else if (key == "apps") {
            // Split_Commas has to give at least one piece, even for an empty text, because back()
            // is called on the result at once.
            record.apps = Split_Commas(value);
            // A comma may end the list, and "apps=" is the empty list.
            if (record.apps.back().empty()) record.apps.pop_back();
            have_apps = true;
            for (const std::string& app : record.apps)
                if (!Session_Name_Is_Valid(app)) have_apps = false;
        }
    }
    return have_user && have_expires && have_apps ? 0 : -EIO;
}

bool Session_Token_Is_Well_Formed(std::string_view token) { return Is_Lower_Hex(token, NAS_SESSION_TOKEN_HEX); }

bool Session_Name_Is_Valid(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    // Both pass the character check but would name folders if used in a path.
    return name != "." && name != "..";
}

int Session_Revive(std::string_view token, std::string_view app) {
    // The token is checked before any path is made from it.
    if (!Session_Token_Is_Well_Formed(token)) return -EINVAL;
    std::string dir;
    if (int rc = Session_Store_Dir(dir); rc != 0) return rc;
    Fd_Guard folder;
    struct stat folder_st;
    if (int rc = Open_Store(dir, folder, folder_st); rc != 0) return rc;
    Session_Record record;
    if (int rc = Read_Record(folder.Get(), Sha256_Hex(token), record); rc != 0) return rc;
    // The expiry second itself is already too late: with expires=1000 the session last works at
    // 999.
    if (record.expires <= (long long)time(nullptr)) return -EKEYEXPIRED;
    // The app asked for needs no check of its own: the list holds valid names only, so an empty or
    // malformed one matches nothing.
    for (const std::string& allowed : record.apps)
        if (allowed == app) return 0;
    return -EACCES;
}

int Session_Create(const std::string& user, const std::vector<std::string>& apps, long long ttl_seconds,
                   std::string& token) {
    if (!Session_Name_Is_Valid(user) || apps.empty() || ttl_seconds <= 0 || ttl_seconds > kMaxTtlSeconds)
        return -EINVAL;
    for (const std::string& app : apps)
        if (!Session_Name_Is_Valid(app)) return -EINVAL;
    unsigned char random[NAS_SESSION_TOKEN_HEX / 2];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -EIO;
    std::string fresh = Hex_Encode(random, sizeof random);
    std::string dir;
    if (int rc = Session_Store_Dir(dir); rc != 0) return rc;
    if (int rc = Session_Make_Parents(dir); rc != 0) return rc;
    if (mkdir(dir.c_str(), kSessionStoreMode) != 0 && errno != EEXIST) return -errno;
    Fd_Guard folder;
    struct stat st;
    if (int rc = Open_Store(dir, folder, st); rc != 0) return rc;
    std::string body = "user=" + user + "\nexpires=" + std::to_string((long long)time(nullptr) + ttl_seconds) +
                       "\napps=" + Join_Commas(apps) + "\n";
    Atomic_Write_Options options;
    options.mode = kSessionFileMode;
    options.group = st.st_gid;
    if (int rc = Write_File_Atomic(dir + "/" + Sha256_Hex(fresh), body, options); rc != 0) return rc;
    token = fresh;
    return 0;
}

int Session_List(std::vector<Session_Record>& sessions) {
    std::string dir;
    if (int rc = Session_Store_Dir(dir); rc != 0) return rc;
    Fd_Guard folder;
    struct stat st;
    // A store not made yet counts as one without sessions.
    if (int rc = Open_Store(dir, folder, st); rc != 0) return rc == -ENOENT ? 0 : rc;
    // closedir closes the descriptor that the stream was given, so the stream gets a duplicate and
    // folder stays usable for Read_Record.
    DIR* d = fdopendir(dup(folder.Get()));
    if (!d) return -errno;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (!Is_Lower_Hex(name, kIdHex)) continue;
        Session_Record record;
        // A record that can't be read or parsed is passed over, so that it doesn't hide the
        // others.
        if (Read_Record(folder.Get(), name, record) != 0) continue;
        record.id = name;
        sessions.push_back(std::move(record));
    }
    closedir(d);
    return 0;
}

// An id has 64 digits and a token 48, so the length tells them apart. Both ways id ends as plain
// hex digits, so the path built from it stays inside the store.
int Session_Revoke(std::string_view id_or_token) {
    std::string id;
    if (Is_Lower_Hex(id_or_token, kIdHex))
        id = std::string(id_or_token);
    else if (Session_Token_Is_Well_Formed(id_or_token))
        id = Sha256_Hex(id_or_token);
    else
        return -EINVAL;
    std::string dir;
    if (int rc = Session_Store_Dir(dir); rc != 0) return rc;
    if (unlink((dir + "/" + id).c_str()) != 0) return errno == ENOENT ? -ENOENT : -errno;
    return 0;
}
