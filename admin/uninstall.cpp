// uninstall [--purge]: stops the client and removes the package, keeping
// etc/orvane.conf, the install's kept settings (conf/install-settings) and
// the client's home (its state and log), and leaves at the app's address a
// page that says it is not installed, in conf/ the web servers' snippets,
// which the servers' configurations include, so that they still start, and
// in place of the init script one that does nothing at boot and whose
// `uninstall --purge` removes what was kept (uninstalled_script.h); --purge
// removes those too, page, snippets, script and all, and names the lines
// that include the snippets. Either names the links of the rc folders to
// the init script, which the owner removes. In a folder that others than
// root may write (etc/, the home), the web server's user does the removing.
#include <cstring>
#include <unistd.h>

#include "actions.h"
#include "file_kind.h"
#include "folder_fd.h"
#include "kept_settings.h"
#include "platform_contract.h"
#include "prepare.h"
#include "rc_links.h"
#include "remove_tree.h"
#include "say.h"
#include "uninstalled_page.h"
#include "uninstalled_script.h"
#include "web_servers.h"
#include "web_step.h"

namespace {

enum { kRemoveMs = 30000 };

bool Removed_As_Needed(const Admin_Settings& settings, const std::string& folder, const std::function<int()>& remove) {
    if (Only_Root_Writes(folder)) return remove() == 0;
    return Run_Web_Step(Web_User_Or_Fail(settings), kRemoveMs, remove).Ok();
}

}  // namespace

int Uninstall_Action(const Admin_Settings& settings, const std::vector<std::string>& args) {
    bool purge = false;
    if (args.size() == 1 && args[0] == "--purge") purge = true;
    else if (!args.empty()) return Usage(settings);
    if (Stop_Action(settings) != 0) Fail("uninstall: the download client did not stop, so nothing was removed");
    // The CGI program first, so that no request starts the client again;
    // then whatever a request started meanwhile is stopped too.
    unlink((settings.package + "/web/cgi-bin/orvane").c_str());
    if (Stop_Action(settings) != 0) Fail("uninstall: the download client did not stop");
    const std::string etc = settings.package + "/etc";
    const std::string& home = settings.client_home;
    const std::string script = settings.package + "/init/orvane.sh";
    // Found while the script is there to lead to.
    const std::vector<std::string> rc_links = Rc_Links_To(script);
    // Folders that a umask let others write become root's first, so that
    // nothing is planted in them while they are removed.
    std::string what;
    if (int rc = Set_Package_Folders(settings, what); rc != 0)
        Fail("cannot give " + what + " to root, mode 0755 (" + strerror(-rc) + "), so nothing more was removed");
    const std::string conf = settings.package + "/conf";
    // Without --purge, the install's kept settings stay in conf/ (root's) too.
    bool keeps_settings = !purge && Kind_Of(Kept_Settings_Path(settings.package)) == File_Kind::File;
    std::vector<std::string> kept = purge ? std::vector<std::string>{} : Kept_Web_Files();
    if (keeps_settings) kept.push_back(kKeptSettingsName);
    if (Remove_Inside(settings.package, {"etc", "conf"}) != 0 ||
        (Kind_Of(conf) == File_Kind::Folder && Remove_Inside(conf, kept) != 0))
        Fail("cannot remove what " + settings.package + " holds");
    if (purge) {
        if (Kind_Of(conf) == File_Kind::Folder && rmdir(conf.c_str()) != 0) Fail("cannot remove " + conf);
        if (Kind_Of(conf) != File_Kind::Missing && unlink(conf.c_str()) != 0) Fail("cannot remove " + conf);
        if (Kind_Of(etc) == File_Kind::Folder) {
            if (!Removed_As_Needed(settings, etc, [&] { return Remove_Inside(etc); }) || rmdir(etc.c_str()) != 0)
                Fail("cannot remove " + etc);
        }
        if ((Kind_Of(etc) != File_Kind::Missing && unlink(etc.c_str()) != 0) || rmdir(settings.package.c_str()) != 0)
            Fail("cannot remove " + settings.package);
        if (Kind_Of(home) == File_Kind::Folder) {
            if (!Removed_As_Needed(settings, home, [&] { return Remove_Inside(home); }) || rmdir(home.c_str()) != 0)
                Fail("cannot remove the client's home " + home);
        } else if (Kind_Of(home) != File_Kind::Missing && unlink(home.c_str()) != 0) {
            Fail("cannot remove the client's home " + home);
        }
        Say_To_Stdout("removed " + settings.package + " and the client's home " + home);
        // The web server's configuration is the NAS's: the line that
        // includes the snippet is its owner's to take out.
        Say_To_Stdout("take out of the web server's configuration the line that names the package's snippet, now gone:");
        for (const Web_Server& server : Web_Servers())
            Say_To_Stdout("  " + std::string(server.name) + ": " + Snippet_Line(server, settings.package));
        for (const std::string& link : rc_links)
            Say_To_Stdout(link + " links to the removed " + script + ", and fails at boot; fix: rm " + Shell_Quote(link));
        return 0;
    }
    if (Kind_Of(etc) == File_Kind::Folder &&
        !Removed_As_Needed(settings, etc, [&] { return Remove_Inside(etc, {"orvane.conf"}); }))
        Fail("cannot empty " + etc);
    if (Kind_Of(home) == File_Kind::Folder &&
        !Removed_As_Needed(settings, home, [&] {
            return Remove_Names(home, {kClientSocketName, kClientPidName, kClientStartLockName});
        }))
        Fail("cannot remove the client's socket, pid file and start lock in " + home);
    // What could not be left: said, the rest done, and the action fails.
    std::string failed;
    if (int rc = Leave_Uninstalled_Page(settings.package); rc != 0) {
        Say_To_Stderr("cannot leave the page that says the app is not installed in " + settings.package + "/web: " +
            strerror(-rc));
        failed = "the page that says the app is not installed";
    }
    Say_To_Stdout("removed " + settings.package + ", keeping " + etc + "/orvane.conf, " +
         (keeps_settings ? "the install's settings " + Kept_Settings_Path(settings.package) + ", " : "") +
         "the client's home " + home + " and the web servers' snippets in " + conf +
         ", which serve a page that says the app is not installed");
    std::string snippet_lines;
    for (const Web_Server& server : Web_Servers())
        snippet_lines += "  " + std::string(server.name) + ": " + Snippet_Line(server, settings.package) + "\n";
    if (int rc = Leave_Uninstalled_Script(settings.package, home, snippet_lines); rc != 0) {
        Say_To_Stderr("cannot leave " + script + ", which would remove what was kept (" + strerror(-rc) + "); to remove it: rm -r " +
            Shell_Quote(settings.package) + " " + Shell_Quote(home));
        failed += (failed.empty() ? "" : " and ") + std::string("the script that would remove what was kept");
    } else {
        Say_To_Stdout(script + " stays: it does nothing at boot, and " + Shell_Quote(script) +
             " uninstall --purge removes what was kept");
    }
    for (const std::string& link : rc_links)
        Say_To_Stdout(link + " links to " + script + "; once the package is not to come back: rm " + Shell_Quote(link));
    if (failed.empty()) return 0;
    Say_To_Stderr("uninstall failed part way: the package was removed as said above, but " + failed + " could not be left");
    return 1;
}
