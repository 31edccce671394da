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
#include "upgrade.h"

namespace {

bool Trusts_A_Key(const Admin_Settings& settings) {
    std::string text;
    std::vector<Trusted_Key> keys;
    return Read_Root_File(settings.package + "/conf/trusted-keys", text) != 0 ||
           Parse_Trusted_Keys(text, keys) != 0 || !keys.empty();
}

}  // namespace

// A command that an earlier line gave already is not given again, so that
// pasting every fix runs each once (one reinstall mends many files).
void Problem(Check_Context& ctx, const std::string& what, const std::string& fix) {
    std::string command = fix.substr(0, fix.find(" # "));
    if (command.empty() || command[0] == '#' || ctx.commands.insert(command).second)
        Say_To_Stdout(what + "; fix: " + fix);
    else
        Say_To_Stdout(what + "; fix: # mended by " + command + ", which another line gives");
    ++ctx.problems;
}

void Note(const std::string& text) { Say_To_Stdout("note: " + text); }

// The platform refuses a path setting that is set but empty or relative;
// the areas that use it are then not looked at, as a relative path names
// a place by this shell's folder. A number setting must be a number.
void Check_Given_Settings(Check_Context& ctx) {
    const std::pair<const char*, const char*> paths[] = {
        {"ONDREL_HOME", ONDREL_HOME_DEFAULT},
        {"ONDREL_PROGRAM", ONDREL_PROGRAM_DEFAULT},
        {"NAS_SESSION_STORE", NAS_SESSION_STORE_DEFAULT},
    };
    for (const auto& [name, fallback] : paths) {
        const char* value = getenv(name);
        if (value && value[0] != '/')
            Problem(ctx, std::string(name) + " is " + Quoted(value) + ", not an absolute path, so the platform refuses it",
                    std::string("export ") + name + "=" + Shell_Quote(fallback) +
                        " # the platform's default, or another absolute path; the web server must get the same setting");
    }
    int seconds = 0;
    const std::string& wait = ctx.settings.upgrade_wait;
    if (!wait.empty() && !Seconds_Of(wait, 1, seconds)) Problem(ctx, Upgrade_Wait_Fault(wait), kUpgradeWaitFix);
}

bool Absolute_Setting(const std::string& path) { return !path.empty() && path[0] == '/'; }

int Check_Action(const Admin_Settings& settings) {
    if (geteuid() != 0) {
        Say_To_Stderr("check needs root: it probes as the web server's user and looks at the client's process; run it as root");
        return 2;
    }
    Check_Context ctx(settings);
    ctx.init_cmd = Shell_Quote(settings.init_script);
    // A package that trusts no key verifies no release: its own build is
    // reinstalled unsigned.
    ctx.reinstall_cmd = ctx.init_cmd + (Trusts_A_Key(settings) ? " upgrade ARCHIVE" : " upgrade --unsigned ARCHIVE");
    ctx.reinstall = ctx.reinstall_cmd + " # reinstalls the package from its archive";
    // No upgrade starts while check looks (it waits for check's shared
    // lock); one that runs already is under way, not interrupted.
    Fd_Guard upgrade_lock;
    ctx.upgrading = Share_Upgrade_Lock(settings.package, upgrade_lock) < 0;
    if (ctx.upgrading)
        Note("an upgrade is under way (it holds " + settings.package + "/.upgrade.lock), so the package's files, its "
             "unpacked archive and its release record were not compared; run check again once it has ended");
    ctx.has_info = Read_Info(settings.package + "/INFO", ctx.info);
    if (!settings.kept_fault.empty()) {
        std::string fault = settings.kept_fault;
        size_t fix = fault.find("; fix: ");
        Problem(ctx, fault.substr(0, fix), fault.substr(fix + 7));
    }
    if (!Check_Server_Agrees(ctx)) return 1;
    Say_Overrides(settings, true);
    Check_Given_Settings(ctx);
    Check_Web_Server(ctx);
    Check_Client_User(ctx);
    Check_Programs(ctx);
    Check_Loader(ctx);
    Check_C_Library(ctx);
    Check_Files(ctx);
    Check_Clock(ctx);
    Check_Package_Modes(ctx);
    Check_Settings_Folder(ctx);
    Check_Session_Store(ctx);
    Check_Client(ctx);
    Check_Release(ctx);
    if (ctx.problems > 0) return 1;
    Say_To_Stdout("no problem found");
    return 0;
}
