// with-settings-dir DIR PROGRAM [ARG...]
// Runs PROGRAM in a private mount namespace in which DIR stands in place of
// the folder of the compiled-in settings path, so that tests exercise the
// very binary that ships without touching the machine's settings. When that
// folder does not exist, a tmpfs over its nearest existing ancestor (inside
// the namespace only) provides it. Without root, a user namespace gives the
// right to mount; it maps the caller to itself, never to root, so PROGRAM
// runs as the same ordinary user as outside (one that saw uid 0 would act as
// root, and fail where the namespace cannot map another user).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Fail(const char* what) {
    fprintf(stderr, "with-settings-dir: %s: %s\n", what, strerror(errno));
    return 125;
}

bool Is_Dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Write_Proc(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) return;
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: with-settings-dir DIR PROGRAM [ARG...]\n", stderr);
        return 125;
    }
    std::string conf = ORVANE_CONF_PATH;
    std::string target = conf.substr(0, conf.rfind('/'));
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Fail("unshare");
        Write_Proc("/proc/self/setgroups", "deny");
        Write_Proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        Write_Proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    } else if (unshare(CLONE_NEWNS) != 0) {
        return Fail("unshare");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("make / private");
    if (!Is_Dir(target)) {
        std::string ancestor = target;
        // Up to the nearest folder that exists; "/" always does.
        while (!Is_Dir(ancestor)) {
            size_t slash = ancestor.rfind('/');
            ancestor = slash == 0 || slash == std::string::npos ? "/" : ancestor.substr(0, slash);
        }
        if (ancestor == "/" || ancestor == "/usr") {
            errno = ENOTDIR;
            return Fail(("no safe place for " + target).c_str());
        }
        if (mount("tmpfs", ancestor.c_str(), "tmpfs", 0, "mode=0755") != 0) return Fail("tmpfs");
        for (size_t slash = target.find('/', ancestor.size() + 1);; slash = target.find('/', slash + 1)) {
            std::string part = target.substr(0, slash);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return Fail("mkdir");
            if (slash == std::string::npos) break;
        }
    }
    if (mount(argv[1], target.c_str(), nullptr, MS_BIND, nullptr) != 0) return Fail("bind");
    execv(argv[2], argv + 2);
    return Fail("exec");
}
