/*
 * Sorts names by the kind that their mode bits show and words that kind for messages. The lookups
 * that succeed end in Kind_Of_Mode, and Kinds_Sound adds a count of hard links, then reports each
 * path that is not as wanted together with the command that removes it.
 */
#include "file_kind.h"

#include <fcntl.h>

#include "say.h"

File_Kind Kind_Of_Mode(mode_t mode) {
    if (S_ISLNK(mode)) return File_Kind::Link;
    if (S_ISREG(mode)) return File_Kind::File;
    if (S_ISDIR(mode)) return File_Kind::Folder;
    if (S_ISFIFO(mode)) return File_Kind::Fifo;
    if (S_ISSOCK(mode)) return File_Kind::Socket;
    if (S_ISBLK(mode) || S_ISCHR(mode)) return File_Kind::Device;
    return File_Kind::Other;
}

File_Kind Kind_At(int dir_fd, const std::string& name) {
    struct stat st;
    // Any failed lookup counts as Missing, not only a name that is not there.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return File_Kind::Missing;
    return Kind_Of_Mode(st.st_mode);
}

File_Kind Kind_Of(const std::string& path) { return Kind_At(AT_FDCWD, path); }

std::string Kind_Words(File_Kind kind) {
    switch (kind) {
    case File_Kind::Missing: return "missing";
    case File_Kind::Link: return "a symbolic link";
    case File_Kind::File: return "a regular file";
    case File_Kind::Folder: return "a folder";
    case File_Kind::Fifo: return "a FIFO";
    case File_Kind::Socket: return "a socket";
    case File_Kind::Device: return "a device";
    case File_Kind::Other: break;
    }
    return "an unusual file";
}

std::string Removal_Command(File_Kind kind, const std::string& path) {
    // A link to a folder gets plain rm, which removes the link and leaves its target.
    return (kind == File_Kind::Folder ? "rm -r " : "rm ") + Shell_Quote(path);
}

bool Kinds_Sound(File_Kind want, const std::vector<std::string>& paths) {
    bool sound = true;
    // Goes on after a bad path, so one run reports all of them.
    for (const std::string& path : paths) {
        struct stat st;
        // lstat here rather than Kind_Of, since st_nlink is needed too.
        File_Kind kind = lstat(path.c_str(), &st) == 0 ? Kind_Of_Mode(st.st_mode) : File_Kind::Missing;
        if (kind == File_Kind::File && want == File_Kind::File && st.st_nlink > 1) {
            Say_To_Stderr(path + " has " + std::to_string(st.st_nlink) + " names (a hard link), so it is refused, never read; fix: rm " +
                Shell_Quote(path));
            sound = false;
        } else if (kind != File_Kind::Missing && kind != want) {
            Say_To_Stderr(path + " is " + Kind_Words(kind) + ", not " + Kind_Words(want) + ", so it is refused, never read; fix: " +
                Removal_Command(kind, path));
            sound = false;
        }
    }
    return sound;
}
