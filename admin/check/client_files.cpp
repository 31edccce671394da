// The files that the client keeps beside its own.
#include "client_parts.h"
#include "file_kind.h"
#include "platform_contract.h"
#include "say.h"

#include <sys/stat.h>

// What the client keeps beside its own files: where its log moves its
// older lines, which must not be a folder (a file moves over anything
// else), and the copy of a state file that it could not read whole.
void Check_Client_Files(Check_Context& ctx) {
    const std::string& home = ctx.settings.client_home;
    // A file that start opens as root, given a second name (a hard link)
    // by whoever may write the home: start refuses it.
    for (const char* name : {kClientPidName, kClientStartLockName, kClientLogName, kClientStateName}) {
        const std::string path = Client_Path(home, name);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
            Problem(ctx,
                    Quoted(path) + " has " + std::to_string(st.st_nlink) +
                        " names (a hard link), so start refuses it and the client cannot be started",
                    "rm " + Shell_Quote(path) + " && " + ctx.init_cmd + " restart");
    }
    const std::string old_log = Client_Path(home, kClientOldLogName);
    if (Kind_Of(old_log) == File_Kind::Folder)
        Problem(ctx,
                old_log + " is a folder, where the client's log moves its older lines, so the log is cut instead and " +
                    "they are lost",
                Removal_Command(File_Kind::Folder, old_log));
    const std::string broken = Client_Path(home, kClientBrokenStateName);
    File_Kind kind = Kind_Of(broken);
    // Only a regular file holds a kept text; in anything else the client
    // could not keep one, and it would not keep the next.
    if (kind != File_Kind::Missing && kind != File_Kind::File)
        Problem(ctx,
                broken + " is " + Kind_Words(kind) + ", where the client keeps the text of a state file that it " +
                    "cannot read whole, so that text is lost: what it lacked starts afresh (its log names what), " +
                    "and a lost user is bound again on the app's page",
                Removal_Command(kind, broken));
    else if (kind == File_Kind::File)
        Problem(ctx,
                "the client could not read its state file " + Client_Path(home, kClientStateName) +
                    " whole at a start and kept its text at " + broken +
                    ", so what it lacked started afresh: its log names what, and a lost user is bound again on the app's page",
                Removal_Command(kind, broken) + " # once you have read it");
}
