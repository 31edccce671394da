// Waits for a line that a process writes to a file (a server's "started"
// line, say), on the file's changes rather than in fixed pauses.
#ifndef TEST_WAIT_FOR_TEXT_H
#define TEST_WAIT_FOR_TEXT_H

#include <string>
#include <sys/types.h>

// True once the file at path holds text; false when timeout_ms pass first,
// or when the process pid ends without having written it. The file's
// folder must exist.
bool Wait_For_Text(const std::string& path, const std::string& text, pid_t pid, int timeout_ms);

#endif
