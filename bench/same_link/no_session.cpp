// Same work as orvane's "no session" reply: the CGI agent is built, the
// session is not revived, and the fixed line is written. Nothing else.
#include <cstdio>

#include "o_cgi_agent.h"

int main() {
    O_APP_CGI_AGENT agent;
    if (agent.Revive_Session(0, "orvane") != 0) puts("{ \"success\": false, \"error_code\": 5000 }");
    return 0;
}
