// The check action: needs root, as it acts as the web server's user and
// reads other users' processes; 0 when no problem was found, 1 when one
// was, 2 when not run by root.
#include "check.h"

#include <cstdlib>
#include <unistd.h>

#include "actions.h"
#include "folder_fd.h"
#include "say.h"
#include "trusted_keys.h"

namespace {

bool Trusts_A_Key(const Admin_Settings& settings) {
    std::string text;
    std::vector<Trusted_Key> keys;
    return Read_Root_File(settings.package + "/conf/trusted-keys", text) != 0 ||
           Parse_Trusted_Keys(text, keys) != 0 || !keys.empty();
}

}  // namespace

void Problem(Check_Context& ctx, const std::string& what, const std::string& fix) {
    Tell(what + "; fix: " + fix);
    ++ctx.problems;
}

void Note(const std::string& text) { Tell("note: " + text); }

// The platform refuses a path setting that is set but empty or relative.
void Check_Path_Settings(Check_Context& ctx) {
    for (const char* name : {"ONDREL_HOME", "ONDREL_PROGRAM", "NAS_SESSION_STORE"}) {
        const char* value = getenv(name);
        if (value && value[0] != '/')
            Problem(ctx, std::string(name) + " is \"" + value + "\", not an absolute path, so the platform refuses it",
                    std::string("unset ") + name + " # or give it an absolute path");
    }
}

int Check_Action(const Admin_Settings& settings) {
    if (geteuid() != 0) {
        Say("check needs root: it probes as the web server's user and looks at the client's process; run it as root");
        return 2;
    }
    Check_Context ctx(settings);
    ctx.init_cmd = Shell_Quote(settings.init);
    // A package that trusts no key verifies no release: its own build is
    // reinstalled unsigned.
    ctx.reinstall_cmd = ctx.init_cmd + (Trusts_A_Key(settings) ? " upgrade ARCHIVE" : " upgrade --unsigned ARCHIVE");
    ctx.reinstall = ctx.reinstall_cmd + " # reinstalls the package from its archive";
    ctx.has_info = Read_Info(settings.package + "/INFO", ctx.info);
    Check_Path_Settings(ctx);
    Check_Web_Server(ctx);
    Check_Programs(ctx);
    Check_Loader(ctx);
    Check_C_Library(ctx);
    Check_Files(ctx);
    Check_Package_Modes(ctx);
    Check_Settings_Folder(ctx);
    Check_Session_Store(ctx);
    Check_Client(ctx);
    Check_Release(ctx);
    if (ctx.problems > 0) return 1;
    Tell("no problem found");
    return 0;
}
