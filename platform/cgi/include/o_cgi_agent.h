// CGI agent library: the request's parameters and the caller's login
// session. Stand-in for the NAS platform's library of the same shape.
//
// Request decoding (done once, when the agent is built):
// - the query string (QUERY_STRING), then, for REQUEST_METHOD POST with
//   CONTENT_TYPE application/x-www-form-urlencoded, a body of exactly
//   CONTENT_LENGTH bytes read from standard input. A body longer than
//   NAS_CGI_MAX_BODY bytes, a CONTENT_LENGTH that is not a plain decimal
//   number, or a body that ends early or does not arrive within
//   NAS_CGI_BODY_TIMEOUT_MS is not used at all.
// - "name=value" pairs separated by '&'; '+' decodes to a blank and %XX to
//   the byte XX. A pair whose name holds a malformed escape or decodes to a
//   NUL byte is dropped. A pair whose value does is kept as invalid:
//   Get_Param gives null for it, and it still shadows later pairs of the
//   same name.
// - When a name appears more than once, the first occurrence wins, and the
//   query string comes before the body.
//
// Response header: when run by a web server (GATEWAY_INTERFACE is set), the
// constructor writes "Content-Type: application/json" and
// "Cache-Control: no-store" and the blank line to standard output, so that
// whatever the program writes next is the response body. Run by hand, it
// writes nothing.
#ifndef O_CGI_AGENT_H
#define O_CGI_AGENT_H

#include <string>
#include <utility>
#include <vector>

#define NAS_CGI_API __attribute__((visibility("default")))

enum { NAS_CGI_MAX_BODY = 65536, NAS_CGI_BODY_TIMEOUT_MS = 5000 };

class NAS_CGI_API O_CGI_AGENT {
public:
    O_CGI_AGENT();
    virtual ~O_CGI_AGENT();
    O_CGI_AGENT(const O_CGI_AGENT&) = delete;
    O_CGI_AGENT& operator=(const O_CGI_AGENT&) = delete;

    // The decoded value of the first parameter called name, or null when the
    // request has none or its first one is invalid. The text belongs to the
    // agent and lives as long as the agent.
    const char* Get_Param(const char* name) const;

private:
    struct Param {
        std::string name;
        std::string value;
        bool valid;
    };
    std::vector<Param> params_;
};

class NAS_CGI_API O_APP_CGI_AGENT : public O_CGI_AGENT {
public:
    O_APP_CGI_AGENT();
    ~O_APP_CGI_AGENT() override;

    // Revives the caller's login session for the application app.
    // source selects where the session token is taken from: 0, the only
    // source defined, is the request parameter "sid" (query or form body);
    // any other value fails. Returns 0 only for a well-formed, known,
    // unexpired token whose session may use app; non-zero otherwise (see
    // session_store.h for the store and the token's form).
    int Revive_Session(int source, const char* app);
};

#endif
