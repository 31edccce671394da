#include "nas_session.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sha256.h"

namespace {

constexpr size_t kMaxRecordBytes = 4096;
constexpr size_t kIdHex = 64;
constexpr long long kMaxTtlSeconds = 10LL * 366 * 24 * 3600;

bool Is_Lower_Hex(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) close(fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

int Read_Record(const std::string& path, Session_Record& record) {
    Fd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) return errno == ENOENT ? -ENOENT : -EIO;
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxRecordBytes) return -EIO;
    char buf[kMaxRecordBytes];
    ssize_t got = read(file.fd, buf, sizeof buf);
    if (got < 0) return -EIO;
    std::string_view text(buf, size_t(got));
    bool have_user = false, have_expires = false, have_apps = false;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "user") {
            record.user = std::string(value);
            have_user = Session_Name_Is_Valid(value);
        } else if (key == "expires") {
            std::string digits(value);
            char* end = nullptr;
            errno = 0;
            record.expires = strtoll(digits.c_str(), &end, 10);
            have_expires = !digits.empty() && errno == 0 && *end == '\0';
        } else if (key == "apps") {
            record.apps.clear();
            have_apps = true;
            while (!value.empty()) {
                size_t comma = value.find(',');
                std::string_view app = value.substr(0, comma);
                value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
                if (!Session_Name_Is_Valid(app)) have_apps = false;
                record.apps.emplace_back(app);
            }
        }
    }
    return have_user && have_expires && have_apps ? 0 : -EIO;
}

int Make_Store_Dir(const std::string& dir) {
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
        std::string parent = dir.substr(0, slash);
        if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return -errno;
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) return -errno;
    if (!S_ISDIR(st.st_mode)) return -ENOTDIR;
    return 0;
}

}  // namespace

std::string Session_Store_Dir() {
    const char* configured = getenv("NAS_SESSION_STORE");
    if (configured && configured[0] == '/') return configured;
    return NAS_SESSION_STORE_DEFAULT;
}

bool Session_Token_Is_Well_Formed(std::string_view token) { return Is_Lower_Hex(token, NAS_SESSION_TOKEN_HEX); }

bool Session_Name_Is_Valid(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return name != "." && name != "..";
}

int Session_Revive(std::string_view token, std::string_view app) {
    // The token is checked before any path is made from it.
    if (!Session_Token_Is_Well_Formed(token)) return -EINVAL;
    Session_Record record;
    int rc = Read_Record(Session_Store_Dir() + "/" + Sha256_Hex(token), record);
    if (rc != 0) return rc;
    if (record.expires <= (long long)time(nullptr)) return -EKEYEXPIRED;
    for (const std::string& allowed : record.apps)
        if (allowed == app) return 0;
    return -EACCES;
}

int Session_Create(const std::string& user, const std::vector<std::string>& apps, long long ttl_seconds,
                   std::string& token) {
    if (!Session_Name_Is_Valid(user) || apps.empty() || ttl_seconds <= 0 || ttl_seconds > kMaxTtlSeconds)
        return -EINVAL;
    std::string app_list;
    for (const std::string& app : apps) {
        if (!Session_Name_Is_Valid(app)) return -EINVAL;
        app_list += (app_list.empty() ? "" : ",") + app;
    }
    unsigned char random[NAS_SESSION_TOKEN_HEX / 2];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -EIO;
    static const char kHex[] = "0123456789abcdef";
    std::string fresh;
    for (unsigned char byte : random) {
        fresh.push_back(kHex[byte >> 4]);
        fresh.push_back(kHex[byte & 0xf]);
    }
    std::string dir = Session_Store_Dir();
    if (int rc = Make_Store_Dir(dir); rc != 0) return rc;
    std::string body = "user=" + user + "\nexpires=" + std::to_string((long long)time(nullptr) + ttl_seconds) +
                       "\napps=" + app_list + "\n";
    std::string tmp = dir + "/.new-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return -errno;
    bool ok = fchmod(fd, 0600) == 0 && write(fd, body.data(), body.size()) == ssize_t(body.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), (dir + "/" + Sha256_Hex(fresh)).c_str()) != 0) {
        int err = errno ? errno : EIO;
        unlink(tmp.c_str());
        return -err;
    }
    token = fresh;
    return 0;
}

int Session_List(std::vector<Session_Record>& sessions) {
    std::string dir = Session_Store_Dir();
    DIR* d = opendir(dir.c_str());
    if (!d) return errno == ENOENT ? 0 : -errno;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (!Is_Lower_Hex(name, kIdHex)) continue;
        Session_Record record;
        if (Read_Record(dir + "/" + name, record) != 0) continue;
        record.id = name;
        sessions.push_back(std::move(record));
    }
    closedir(d);
    return 0;
}

int Session_Revoke(std::string_view id_or_token) {
    std::string id;
    if (Is_Lower_Hex(id_or_token, kIdHex))
        id = std::string(id_or_token);
    else if (Session_Token_Is_Well_Formed(id_or_token))
        id = Sha256_Hex(id_or_token);
    else
        return -EINVAL;
    if (unlink((Session_Store_Dir() + "/" + id).c_str()) != 0) return errno == ENOENT ? -ENOENT : -errno;
    return 0;
}
