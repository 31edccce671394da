/*
 * Builds the environment of a logged-in CGI request and the texts a test compares the reply with.
 * The session's constructor creates a store in its scratch folder and keeps the token; Get puts
 * that token in front of a query and leaves the rest of the environment to Get_Raw.
 */
#include "cgi_request.h"

#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "session_store.h"

Cgi_Session::Cgi_Session(Temp_Dir::Reach reach) : dir_(reach), store_(dir_.file("sessions")) {
    // Set before Session_Create, which runs in this process and is given no path.
    setenv("NAS_SESSION_STORE", store_.c_str(), 1);
    if (Session_Create("admin", {"orvane"}, 3600, token_) != 0) throw std::runtime_error("cannot create session");
}

void Cgi_Session::Share_With(const std::string& group) const {
    const ::group* entry = getgrnam(group.c_str());
    // The scratch folder starts as 0700, so the group could not pass through it to the store
    // without the 0755.
    if (!entry || chmod(dir_.path().c_str(), 0755) != 0 ||
        Run_Process({"/bin/chgrp", "-R", group, store_}, {}).exit_status != 0)
        throw std::runtime_error("cannot share the session store with " + group);
}

Env Cgi_Session::Get_Raw(const std::string& query) const {
    return {{"NAS_SESSION_STORE", store_}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
}

Env Cgi_Session::Get(const std::string& query) const {
    // Token "abc" and query "a=1" give "sid=abc&a=1"; an empty query gives "sid=abc" with no
    // trailing "&".
    return Get_Raw("sid=" + token_ + (query.empty() ? "" : "&" + query));
}

Run_Result Run_Orvane(const Env& env, const Run_Options& options) { return Run_Process({ORVANE_BIN}, env, options); }

// The message goes in unescaped, so it must hold no quote or backslash.
std::string Error_Line(int code, const std::string& message) {
    return "{ \"success\": false, \"error_code\": " + std::to_string(code) + ", \"error_msg\": \"" + message + "\" }\n";
}

std::string Conf_File_Name() {
    std::string path = ORVANE_CONF_PATH;
    // Without a slash, rfind gives npos, and npos + 1 is 0: the whole path is the name.
    return path.substr(path.rfind('/') + 1);
}

std::string Client_Message(int result) {
    // On Linux, -13 gives "Permission denied (-13)".
    return std::string(strerror(std::abs(result))) + " (" + std::to_string(result) + ")";
}

std::string Make_Shared_Nas_Folders(const Temp_Dir& dir, const Cgi_Session& session) {
    const struct {
        const char* name;
        mode_t mode;
    } folders[] = {{"settings", 02775}, {"client", 02770}};
    const passwd* web = geteuid() == 0 ? getpwnam(kWebUser) : nullptr;
    if (geteuid() == 0 && !web) return std::string("no user ") + kWebUser;
    if (web) session.Share_With(kWebUser);
    for (const auto& folder : folders) {
        const std::string path = dir.file(folder.name);
        // The umask may cut this mode, so the chmod below sets it in full. A folder that exists
        // already is a failure.
        if (mkdir(path.c_str(), folder.mode) != 0) return "cannot make " + path;
        if (web && chown(path.c_str(), 0, web->pw_gid) != 0) return "cannot give " + path + " to " + kWebUser;
        // After the chown, which clears the set-group-ID bit.
        if (chmod(path.c_str(), folder.mode) != 0) return "cannot set the mode of " + path;
    }
    return "";
}
