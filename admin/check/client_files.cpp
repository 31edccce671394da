// The files that the client keeps beside its own.
#include "client_parts.h"
#include "file_kind.h"
#include "platform_contract.h"

// What the client keeps beside its own files: where its log moves its
// older lines, which must not be a folder (a file moves over anything
// else), and the copy of a state file that it could not read whole.
void Check_Client_Files(Check_Context& ctx) {
    const std::string& home = ctx.settings.client_home;
    const std::string old_log = Client_Path(home, kClientLogName) + ".1";
    if (Kind_Of(old_log) == File_Kind::Folder)
        Problem(ctx,
                old_log + " is a folder, where the client's log moves its older lines, so the log is cut instead and " +
                    "they are lost",
                Removal_Command(File_Kind::Folder, old_log));
    const std::string broken = Client_Path(home, kClientBrokenStateName);
    File_Kind kind = Kind_Of(broken);
    if (kind != File_Kind::Missing)
        Problem(ctx,
                "the client could not read its state file " + Client_Path(home, kClientStateName) +
                    " whole at a start and kept its text at " + broken +
                    ", so what it lacked started afresh: its log names what, and a lost user is bound again on the app's page",
                Removal_Command(kind, broken) + " # once you have read it");
}
