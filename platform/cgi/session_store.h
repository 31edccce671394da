// Session store: stands in for the NAS login. Used inside the CGI agent
// library and by the nas-session command; not exported.
//
// Location: the directory named by the environment variable
// NAS_SESSION_STORE (set by the web server's or the shell's environment,
// never by a request), or the compiled-in NAS_SESSION_STORE_DEFAULT when it
// is unset. A set but empty or relative NAS_SESSION_STORE is an error
// (-EINVAL from every call), never replaced by the default.
//
// Who may read it: the store folder belongs to root or to whoever runs
// nas-session; neither its group nor others may write it, and its group may
// read it (it is made 0750). Every session file is 0640 with the folder's
// group, so the members of that group (the web server's) can revive
// sessions. Every call trusts only what root or the calling process's own
// user (its effective uid) owns: reviving refuses a store folder that is a
// link, that its group or others may write, or that belongs to another
// user, and a session file that is not a regular file (opening it never
// blocks), that its group or others may write, or that belongs to anyone
// but root or the caller. So a store that another ordinary user made, in
// /tmp say, never lets that user forge a session.
//
// A token is 48 lower-case hex digits (192 bits from getrandom). A session is
// one file named after the SHA-256 digest of its token in hex (its "id"), so
// the store holds no token. The file holds three "key=value" lines:
//   user=<name>
//   expires=<seconds since the epoch, UTC>
//   apps=<name>[,<name>...]
// Names are 1 to 64 characters of [A-Za-z0-9._-].
#ifndef SESSION_STORE_H
#define SESSION_STORE_H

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

// The store's path; 0, or -EINVAL when NAS_SESSION_STORE is empty or relative.
int Session_Store_Dir(std::string& dir);

bool Session_Token_Is_Well_Formed(std::string_view token);
bool Session_Name_Is_Valid(std::string_view name);

// Parses the text of a session file into record: 0 when it has a valid
// user, a decimal expiry and a list of valid application names; -EIO
// otherwise (record then partly filled).
int Session_Parse_Record(std::string_view text, Session_Record& record);

// 0 when token is well formed, known, unexpired and its session may use app;
// -EINVAL for a malformed token, -ENOENT for an unknown one (a missing store
// included), -EKEYEXPIRED for an expired one, -EACCES when app is not among
// its applications, -EIO when its file can't be read or parsed or is not a
// regular file, -EPERM for a store or session file that is too open or
// belongs to neither root nor the caller, -ENOTDIR for a store that is not a folder, -EINVAL for an empty
// or relative NAS_SESSION_STORE.
int Session_Revive(std::string_view token, std::string_view app);

// Makes the missing folders above the store dir, each 0755 whatever the
// umask; 0 or a negative errno.
int Session_Make_Parents(const std::string& dir);

// Creates a session that lasts ttl_seconds (1 second to 10 years) and sets
// token; 0, -EINVAL for a bad name or lifetime, -ENOTDIR for a store that
// is not a folder or is a link, -EPERM for one that its group or others may
// write or that belongs to neither the caller nor root, or another negative
// errno. Makes the store (0750, less the umask) and its parents when they
// are missing.
int Session_Create(const std::string& user, const std::vector<std::string>& apps,
                                   long long ttl_seconds, std::string& token);

// Reads every session in the store; 0 or a negative errno.
int Session_List(std::vector<Session_Record>& sessions);

// Removes the session given by its id (64 hex digits) or its token;
// 0, -ENOENT when there is none, -EINVAL for anything else.
int Session_Revoke(std::string_view id_or_token);

#endif
