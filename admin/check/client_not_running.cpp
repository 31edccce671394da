// Why the client does not run.
#include "client_impostor.h"
#include "client_parts.h"
#include "file_kind.h"
#include "log_quote.h"
#include "log_time.h"
#include "platform_contract.h"
#include "say.h"

#include <sys/stat.h>

namespace {

enum {
    kAtOnceSeconds = 3,  // a client that ends this soon after its start ended at once
};

}  // namespace

// The client does not run: a stop that was asked for is a state (its last
// run ended in order: the start line is the log's last, its socket gone,
// as only a client asked to stop removes it); a program that ends at once
// is that program's fault; anything else is mended by a start.
void Not_Running(Check_Context& ctx) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& home = settings.client_home;
    const std::string log = Client_Path(home, kClientLogName);
    const std::string start = ctx.init_cmd + " start # or open the app's page, which starts it";
    Last_Run run = Read_Last_Run(ctx, log);
    bool socket_left = Kind_Of(Client_Path(home, kClientSocketName)) != File_Kind::Missing;
    bool ran = Kind_Of(Client_Path(home, kClientPidName)) == File_Kind::File;
    // A socket left behind with a process serving it: that process is no
    // client of the home (none runs), and holds the client's address.
    if (socket_left && ctx.web_ok) {
        std::string what, fix;
        if (Impostor_Problem(settings, Find_Client_Impostors(settings, ctx.web), ctx.init_cmd, what, fix)) {
            Problem(ctx, what, fix);
            return;
        }
    }
    if (run.started && run.failure.empty() && ran && !socket_left) {
        Note("the download client was stopped as asked (by a stop or an unbinding) and does not run; opening the app's "
             "page or " + ctx.init_cmd + " start starts it again");
        return;
    }
    if (run.started && !run.failure.empty() && run.program == settings.client_program && run.started_at > 0 &&
        run.failed_at >= run.started_at && run.failed_at - run.started_at <= kAtOnceSeconds) {
        std::string said = run.failure.size() > 21 && Dated(run.failure) ? run.failure.substr(21) : run.failure;
        // A program changed since (mended, say) may run now: a start tells.
        struct stat st;
        bool changed = stat(settings.client_program.c_str(), &st) == 0 && st.st_ctime > run.failed_at;
        Problem(ctx,
                "the download client " + settings.client_program + " ended at once when it last started, saying: " + Quoted(said) +
                    (changed ? "; its program was changed since, so it may run now" : ""),
                changed ? ctx.init_cmd + " start # shows whether the changed program runs" : Own_Fault_Fix(ctx));
        return;
    }
    if (run.started && run.failure.empty()) {
        Problem(ctx,
                "the download client is not running: it last started at " + Log_Time(run.started_at) +
                    " and ended without a word in its log" +
                    (socket_left ? ", leaving its socket behind (it was killed, or it crashed)" : ""),
                start);
        return;
    }
    Problem(ctx, "the download client is not running" + Last_Log_Line(ctx, log), start);
}
