/*
 * Builds the environment of a CGI request around a session made in a scratch store, runs orvane
 * with it, and spells out the replies that tests compare against. The constructor makes the store
 * and token first, and the request builders then pass both on to the child.
 */
#include "cgi_request.h"

#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>

#include "session_store.h"

Cgi_Session::Cgi_Session(Temp_Dir::Reach reach) : dir_(reach), store_(dir_.file("sessions")) {
    // Session_Create runs in this process and finds the store through its environment, so the
    // variable must be set before the call.
    setenv("NAS_SESSION_STORE", store_.c_str(), 1);
    if (Session_Create("admin", {"orvane"}, 3600, token_) != 0) throw std::runtime_error("cannot create session");
}

void Cgi_Session::Share_With(const std::string& group) const {
    const ::group* entry = getgrnam(group.c_str());
    if (!entry || chmod(dir_.path().c_str(), 0755) != 0 ||
        Run_Process({"/bin/chgrp", "-R", group, store_}, {}).exit_status != 0)
        throw std::runtime_error("cannot share the session store with " + group);
}

Env Cgi_Session::Get_Raw(const std::string& query) const {
    return {{"NAS_SESSION_STORE", store_}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
}

Env Cgi_Session::Get(const std::string& query) const {
    return Get_Raw("sid=" + token_ + (query.empty() ? "" : "&" + query));
}

Run_Result Run_Orvane(const Env& env, const Run_Options& options) { return Run_Process({ORVANE_BIN}, env, options); }

std::string Error_Line(int code, const std::string& message) {
    return "{ \"success\": false, \"error_code\": " + std::to_string(code) + ", \"error_msg\": \"" + message + "\" }\n";
}

std::string Conf_File_Name() {
    std::string path = ORVANE_CONF_PATH;
    return path.substr(path.rfind('/') + 1);
}

std::string Client_Message(int result) {
    // strerror needs the positive number: -110 gives "Connection timed out (-110)" on Linux.
    return std::string(strerror(std::abs(result))) + " (" + std::to_string(result) + ")";
}
