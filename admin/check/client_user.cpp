// The client's user: root starts the client as ONDREL_USER, which follows
// the web server's user unless set, as a client that a request starts runs
// as the web server's user. One that does not exist, or differs from the
// web server's, is named with the fix that returns it to the default.
#include "check.h"
#include "say.h"

void Check_Client_User(Check_Context& ctx) {
    const Admin_Settings& settings = ctx.settings;
    const std::string& client = settings.client_user;
    Setting_Source source = settings.source.at("ONDREL_USER");
    if (source == Setting_Source::Default) return;  // the web server's user, whose lines are the web area's
    std::string fix = source == Setting_Source::Kept ? ctx.init_cmd + " setup ONDREL_USER=" : "unset ONDREL_USER";
    fix += " && " + ctx.init_cmd + " restart # the client then runs as the web server's user " + settings.web_user;
    const std::string given = " (ONDREL_USER, " + Source_Words(settings, "ONDREL_USER") + ")";
    User_Identity user, web;
    if (Look_Up_User(client, user) != 0) {
        Problem(ctx,
                "there is no user " + client + given +
                    ", as whom root starts the download client, so a start by root fails with no word in the client's log",
                fix);
    } else if (Look_Up_User(settings.web_user, web) == 0 && web.uid != user.uid) {
        Problem(ctx,
                "the client's user " + client + given + " is not the web server's user " + settings.web_user +
                    ", so a client that root starts runs as another user than one that a request starts, and may not "
                    "share the client's home with it",
                fix);
    }
}
