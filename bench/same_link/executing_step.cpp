// Same work as orvane's "executing_step": the CGI agent, the session, "act",
// the step and the DHCP answer, and the reply written with printf and
// Put_Json_Text. No JSON object and no dispatch: the calls that the action
// cannot leave out.
#include <cstdio>

#include "json_text.h"
#include "o_cgi_agent.h"
#include "ondrel.h"

int main() {
    O_APP_CGI_AGENT agent;
    if (agent.Revive_Session(0, "orvane") != 0 || !agent.Get_Param("act")) return 1;
    const char* step = Orvane_Get_Flow_Status();
    const char* dhcp = Orvane_Is_Used_Dhcp() != 0 ? "true" : "false";
    fputs("{ \"success\": true, \"executing_step\": ", stdout);
    Put_Json_Text(step ? step : "");
    printf(", \"is_dhcp\": %s }\n", dhcp);
    return 0;
}
