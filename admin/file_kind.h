// File_Kind: what a name is, from lstat alone (never opened, never
// followed), and how a line names it.
#ifndef ORVANE_ADMIN_FILE_KIND_H
#define ORVANE_ADMIN_FILE_KIND_H

#include <string>
#include <sys/stat.h>

enum class File_Kind { Missing, Link, File, Folder, Fifo, Socket, Device, Other };

File_Kind Kind_Of(const std::string& path);
File_Kind Kind_Of_Mode(mode_t mode);
// The kind of name in the folder open on dir_fd.
File_Kind Kind_At(int dir_fd, const std::string& name);

// "a symbolic link", "a regular file", "a folder", "a FIFO", "a socket",
// "a device", "an unusual file"; "missing" for a name that is not there.
std::string Kind_Words(File_Kind kind);

// The command that removes a name of that kind: "rm PATH", or "rm -r PATH"
// for a folder, the path quoted for the shell.
std::string Removal_Command(File_Kind kind, const std::string& path);



#include <vector>
// Each path is missing or of kind want (File, Folder or Socket), and a file
// has one name only; otherwise says which is not and what to do
// ("orvane: PATH is a FIFO, not a regular file, so it is refused, never
// read; fix: rm PATH"). Nothing is opened. True when all are sound.
bool Kinds_Sound(File_Kind want, const std::vector<std::string>& paths);
#endif
