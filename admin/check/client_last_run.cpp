// The client's log as check reads it, as the web server's user: its last
// run and its last line.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client_parts.h"
#include "fd_guard.h"
#include "log_quote.h"
#include "log_time.h"
#include "open_regular.h"
#include "platform_contract.h"
#include "say.h"

namespace {

enum { kLogTailBytes = 65536 };

// In the probe: the log's last 64 KiB.
int Log_Tail_Probe(const std::string& log) {
    int fd = Open_Regular_At(AT_FDCWD, log.c_str(), O_RDONLY);
    if (fd < 0) return 1;
    Fd_Guard file(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) return 1;
    off_t from = st.st_size > kLogTailBytes ? st.st_size - kLogTailBytes : 0;
    char buf[8192];
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, from)) > 0; from += n) fwrite(buf, 1, size_t(n), stdout);
    return 0;
}

}  // namespace

Last_Run Read_Last_Run(const Check_Context& ctx, const std::string& log) {
    Last_Run run;
    struct stat st;
    if (!ctx.web_ok || lstat(log.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return run;
    Step_Result tail = Probe(ctx, kClientLogMs, [&] { return Log_Tail_Probe(log); });
    if (!tail.Ok()) return run;
    const std::string marker = kClientLogStartMarker, note = kClientLogNoteMarker;
    size_t at = 0;
    while (at < tail.output.size()) {
        size_t end = tail.output.find('\n', at);
        if (end == std::string::npos) end = tail.output.size();
        // Escape sequences dropped whole (log_quote.h); whoever prints it
        // quotes it (Quoted).
        std::string line = Log_Line_Plain(tail.output.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        if (Log_Line_Dated(line) && line.compare(20, marker.size(), marker) == 0) {
            run.started = true;
            run.started_at = Log_Line_Time(line);
            std::string rest = line.substr(20 + marker.size());
            run.program = rest.substr(0, rest.find(" --home "));
            run.failure.clear();
            run.failed_at = 0;
        } else if (!(Log_Line_Dated(line) && line.compare(20, note.size(), note) == 0)) {
            // A note of the running client's is no cause of its end.
            run.failure = line;
            run.failed_at = Log_Line_Time(line);
        }
    }
    // An undated last line (a program's own words) was written when the
    // log was.
    if (!run.failure.empty() && run.failed_at == 0) run.failed_at = st.st_mtime;
    return run;
}

// The log's last line in plain text, with when it was written: its own time
// when it starts with one, else the log's modification time. Read as the
// web server's user; "" when that user cannot read it.
std::string Last_Log_Line(const Check_Context& ctx, const std::string& log) {
    struct stat st;
    if (!ctx.web_ok || lstat(log.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    Step_Result tail = Probe(ctx, kClientLogMs, [&] { return Log_Tail_Probe(log); });
    if (tail.timed_out)
        return "; reading its log " + log + " as the web server's user " + ctx.web.name + " did not end within " +
               std::to_string(kClientLogMs / 1000) + " seconds";
    if (!tail.Ok()) return "";
    std::string text = tail.output;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    text = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::string line = Log_Line_Plain(text);
    if (line.empty()) return "";
    if (Log_Line_Dated(line)) return "; its log's last line, written " + line.substr(0, 20) + ": " + Quoted(line.substr(21));
    return "; its log's last line, undated (the log was last written " + Log_Time(st.st_mtime) + "): " + Quoted(line);
}
