/*
 * Turns one CGI request into a list of decoded parameters and answers look-ups from it. The
 * constructor does all the input: it writes the response header, decodes the query string, then
 * reads and decodes a form body, appending both to one list. Get_Param only searches that list,
 * and Revive_Session takes its token through Get_Param before handing it to the session store.
 */
#include "o_cgi_agent.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "cgi_environment.h"
#include "form_decode.h"
#include "monotonic_ms.h"
#include "session_store.h"

namespace {

// Reads exactly length bytes from standard input within the time bound.
bool Read_Body(long length, std::string& body) {
    body.resize(size_t(length));
    // The deadline is fixed once, so a sender that trickles bytes gets this time for the whole
    // body, not for each read.
    long long deadline = Monotonic_Ms() + NAS_CGI_BODY_TIMEOUT_MS;
    size_t got = 0;
    while (got < body.size()) {
        long long left = deadline - Monotonic_Ms();
        if (left <= 0) return false;
        pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = read(STDIN_FILENO, &body[got], body.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 means the input ended before length bytes came; the part already read is
        // then not used.
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

}  // namespace

O_CGI_AGENT::O_CGI_AGENT() {
    // A web server that stops reading (its client went away) must not turn
    // the reply into a death by SIGPIPE: the request still ends normally.
    signal(SIGPIPE, SIG_IGN);
    if (getenv("GATEWAY_INTERFACE")) {
        fputs("Content-Type: application/json\r\nCache-Control: no-store\r\n\r\n", stdout);
    }
    std::vector<Form_Pair> pairs;
    if (const char* query = getenv("QUERY_STRING")) Parse_Form(query, pairs);
    if (Cgi_Is_Form_Post(getenv("REQUEST_METHOD"), getenv("CONTENT_TYPE"))) {
        long length = Cgi_Body_Length(getenv("CONTENT_LENGTH"));
        std::string body;
        if (length > 0 && Read_Body(length, body)) Parse_Form(body, pairs);
    }
    for (Form_Pair& pair : pairs) params_.push_back({std::move(pair.name), std::move(pair.value), pair.valid});
}

O_CGI_AGENT::~O_CGI_AGENT() = default;

const char* O_CGI_AGENT::Get_Param(const char* name) const {
    if (!name) return nullptr;
    for (const Param& param : params_)
        if (param.name == name) return param.valid ? param.value.c_str() : nullptr;
    return nullptr;
}

O_APP_CGI_AGENT::O_APP_CGI_AGENT() = default;

O_APP_CGI_AGENT::~O_APP_CGI_AGENT() = default;

int O_APP_CGI_AGENT::Revive_Session(int source, const char* app) {
    if (source != 0 || !app) return -EINVAL;
    const char* token = Get_Param("sid");
    // A missing "sid" and an undecodable one both give null, so both end as -ENOENT, while each
    // failure of the store becomes -EACCES.
    if (!token) return -ENOENT;
    return Session_Revive(token, app) == 0 ? 0 : -EACCES;
}
