// The clock: a note when it says a time earlier than the package's newest
// change, as sign-ins and sessions go by it.
#include <algorithm>
#include <ctime>

#include "check.h"
#include "log_time.h"

// A clock behind the package's own files was set back (or the files come
// from a machine whose clock ran ahead): sessions and the client's times
// then go wrong. A note, as nothing of the package is broken.
void Check_Clock(Check_Context& ctx) {
    enum { kSlackSeconds = 300 };
    time_t now = time(nullptr);
    const std::vector<Package_Path>& paths = Package_Paths(ctx);
    auto latest = std::max_element(paths.begin(), paths.end(), [](const Package_Path& a, const Package_Path& b) {
        return a.st.st_mtime < b.st.st_mtime;
    });
    if (latest != paths.end() && latest->st.st_mtime > now + kSlackSeconds)
        Note("the clock says " + Log_Time(now) + ", earlier than " + ctx.settings.package + "/" + latest->name +
             " was changed (" + Log_Time(latest->st.st_mtime) +
             "): if the clock was set back, set it right, as sign-ins and sessions go by it");
}
