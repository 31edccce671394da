// A logged-in CGI request to orvane: a private session store with one
// session for "orvane", and the environment a web server would set.
#ifndef TEST_CGI_REQUEST_H
#define TEST_CGI_REQUEST_H

#include <string>

#include "process.h"

class Cgi_Session {
public:
    // A store that the web server's user must reach needs a Shared folder.
    explicit Cgi_Session(Temp_Dir::Reach reach = Temp_Dir::Private);
    const std::string& token() const { return token_; }
    const std::string& store() const { return store_; }
    std::string path(const std::string& name) const { return dir_.file(name); }
    // Lets the members of group revive the session, as the web server's
    // group may: the store and its files become that group's.
    void Share_With(const std::string& group) const;
    // GET request with "sid=<token>&" + query (query may be empty).
    Env Get(const std::string& query) const;
    // GET request with exactly this query string.
    Env Get_Raw(const std::string& query) const;

private:
    Temp_Dir dir_;
    std::string store_;
    std::string token_;
};

// The folders of a scratch NAS in dir that the package and the web server
// share: settings/ (2775) and client/ (2770, the client's home); run by
// root, they get the web server's group, and the session's store is shared
// with it too. "" when done, else what failed.
std::string Make_Shared_Nas_Folders(const Temp_Dir& dir, const Cgi_Session& session);

Run_Result Run_Orvane(const Env& env, const Run_Options& options = {});

// "error_msg" for a client result: the C library's message for its
// magnitude and the result in parentheses.
std::string Client_Message(int result);

// The file name of the compiled-in settings path ("orvane.conf").
std::string Conf_File_Name();

// The error reply line for a code and message, as json-c writes it.
std::string Error_Line(int code, const std::string& message);

#endif
