/* Settings-file library: sectioned key/value files. Stand-in for the NAS
 * platform's library of the same shape.
 *
 * Syntax, one item a line:
 *   [Section]        a section header; blanks inside the brackets are trimmed
 *   key = value      a setting; the key is the text before the first '='
 *                    and may hold blanks; key and value are trimmed of
 *                    surrounding blanks and tabs; the value may hold '='
 *   # or ; first     a comment; blank lines are allowed
 * Sections and keys match exactly, letter case included. When a key occurs
 * more than once in a section, the first occurrence counts. Lines may end in
 * "\n" or "\r\n". Files larger than 1 MiB are refused. */
#ifndef CONF_FILE_H
#define CONF_FILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONF_FILE_API __attribute__((visibility("default")))

/* Reads the value of key in section into value. *length holds the capacity
 * of value on entry; at most capacity - 1 bytes and a NUL are written.
 * Returns 0 when the whole value was copied, 1 when it was cut to fit; in
 * both cases *length then holds the number of bytes copied (the NUL not
 * counted; a stored value ends at a NUL byte, should the file hold one).
 * Returns -ENOENT for a missing file, section or key, -EINVAL for
 * a null argument, a capacity below 1 or a path that is not a regular file
 * (a folder or a FIFO, say; never waited on), -EFBIG for an over-large file and
 * another negative errno when the file can't be read; value and *length are
 * then left as they were. */
CONF_FILE_API int32_t Get_Conf_File_String_Value(const char* path, const char* section, const char* key,
                                                 char* value, int32_t* length);

/* Stores value under key in section, replacing the value in place and keeping
 * every other line as it was. A missing key is added at the end of its
 * section, a missing section at the end of the file, a missing file created
 * (mode 0644). The write is crash-safe (temporary file in the same folder,
 * flushed, renamed over the old file, folder flushed) and keeps the file's
 * mode and group (and its owner, when run by root). Concurrent writers, in
 * one process or in several, are serialised by an flock on "<path>.lock";
 * the temporary is ".<name>.tmp", and what a killed writer left there is
 * removed by the next one. A symbolic link at path is refused, never
 * replaced: write to the file it names instead.
 * The lock file is made when missing (0644, less the umask); what is not
 * a regular file of one link there is refused at once, never waited on.
 * Returns 0 on success; -EINVAL, with the file untouched, for a null or
 * empty path, a null argument, an empty key, a key with '=', a line break
 * or surrounding blanks, or starting with '#', ';' or '[', a section that
 * is empty or holds a bracket or a line break, or a value with a line break
 * or surrounding blanks, and for a path or a lock file that is not a
 * regular file (a folder or a FIFO, say); -ELOOP when path or its lock file
 * is a symbolic link; -EMLINK when the lock file has more than one link;
 * -EFBIG for an over-large file; -ETIMEDOUT when another holder keeps the
 * lock for over 5 seconds; -EPERM when the caller may not give the new file
 * the old one's group (or, as root, its owner); another negative errno when
 * reading or writing fails. */
CONF_FILE_API int32_t Set_Conf_File_String_Value(const char* path, const char* section, const char* key,
                                                 const char* value);

#ifdef __cplusplus
}
#endif

#endif
