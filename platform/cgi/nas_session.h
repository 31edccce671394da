// Session store: stands in for the NAS login. Used inside the CGI agent
// library and by the nas-session command; not exported.
//
// Location: the directory named by the environment variable
// NAS_SESSION_STORE when it holds an absolute path (set by the web server's
// or the shell's environment, never by a request), otherwise the compiled-in
// NAS_SESSION_STORE_DEFAULT. The directory is mode 0700 and every file in it
// 0600.
//
// A token is 48 lower-case hex digits (192 bits from getrandom). A session is
// one file named after the SHA-256 digest of its token in hex (its "id"), so
// the store holds no token. The file holds three "key=value" lines:
//   user=<name>
//   expires=<seconds since the epoch, UTC>
//   apps=<name>[,<name>...]
// Names are 1 to 64 characters of [A-Za-z0-9._-].
#ifndef NAS_SESSION_H
#define NAS_SESSION_H

#include <string>
#include <string_view>
#include <vector>

enum { NAS_SESSION_TOKEN_HEX = 48 };

struct Session_Record {
    std::string id;
    std::string user;
    long long expires = 0;
    std::vector<std::string> apps;
};

std::string Session_Store_Dir();
bool Session_Token_Is_Well_Formed(std::string_view token);
bool Session_Name_Is_Valid(std::string_view name);

// 0 when token is well formed, known, unexpired and its session may use app;
// -EINVAL for a malformed token, -ENOENT for an unknown one (a missing store
// included), -EKEYEXPIRED for an expired one, -EACCES when app is not among
// its applications, -EIO when its file can't be read or parsed.
int Session_Revive(std::string_view token, std::string_view app);

// Creates a session that lasts ttl_seconds (1 second to 10 years) and sets
// token; 0, -EINVAL for a bad name or lifetime, or another negative errno.
int Session_Create(const std::string& user, const std::vector<std::string>& apps,
                                   long long ttl_seconds, std::string& token);

// Reads every session in the store; 0 or a negative errno.
int Session_List(std::vector<Session_Record>& sessions);

// Removes the session given by its id (64 hex digits) or its token;
// 0, -ENOENT when there is none, -EINVAL for anything else.
int Session_Revoke(std::string_view id_or_token);

#endif
