// "executing_step" against the client double.
#include <gtest/gtest.h>

#include "cgi_request.h"
#include "client_double.h"

namespace {

// Any DHCP answer but 0 counts as true, so -1 is not taken for an error. A null step pointer gives
// the same empty text as an empty step. Quotes, backslashes and slashes must come out escaped, the
// slash as "\/".
TEST(ExecutingStep, RepliesTable) {
    Cgi_Session session;
    const struct {
        const char* script;
        std::string line;
    } cases[] = {
        {"flow=waiting_for_bind\ndhcp=0\n",
         "{ \"success\": true, \"executing_step\": \"waiting_for_bind\", \"is_dhcp\": false }\n"},
        {"flow=ready\ndhcp=1\n", "{ \"success\": true, \"executing_step\": \"ready\", \"is_dhcp\": true }\n"},
        {"flow=ready\ndhcp=2\n", "{ \"success\": true, \"executing_step\": \"ready\", \"is_dhcp\": true }\n"},
        {"flow=ready\ndhcp=-1\n", "{ \"success\": true, \"executing_step\": \"ready\", \"is_dhcp\": true }\n"},
        {"flow=\ndhcp=0\n", "{ \"success\": true, \"executing_step\": \"\", \"is_dhcp\": false }\n"},
        {"flow=say \"hi\" a\\b c/d\ndhcp=0\n",
         "{ \"success\": true, \"executing_step\": \"say \\\"hi\\\" a\\\\b c\\/d\", \"is_dhcp\": false }\n"},
        {"flow_null=1\ndhcp=1\n", "{ \"success\": true, \"executing_step\": \"\", \"is_dhcp\": true }\n"},
    };
    for (const auto& c : cases) {
        Client_Double client(c.script);
        Run_Result r = Run_Orvane(client.Apply(session.Get("act=executing_step")));
        EXPECT_EQ(r.out, c.line) << c.script;
        EXPECT_EQ(r.exit_status, 0) << c.script;
        // The order matters as well as the names: the step is asked for first, then DHCP, once
        // each.
        EXPECT_EQ(client.Calls(), "flow\ndhcp\n") << c.script;
    }
}

// The log places the failure: the step has already been fetched when the object can't be created,
// and DHCP has not been asked yet. The client's good answers don't soften the reply, which is the
// error line alone.
TEST(ExecutingStep, CreationFailureAsksForTheStepOnly) {
    Cgi_Session session;
    Client_Double client("flow=ready\ndhcp=1\n");
    Run_Result r = Run_Orvane(client.Apply(session.Get("act=executing_step"), {.json_fail = true}));
    EXPECT_EQ(r.out, Error_Line(5402, "Can't create the json object."));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(client.Calls(), "flow\n");
}

}  // namespace
