/*
 * Keeps the double's script and call log in one scratch folder and points a child's environment at
 * both. The folder goes with the object, so call Calls() while it lives.
 */
#include "client_double.h"

Client_Double::Client_Double(const std::string& script) {
    Write_File(dir_.file("script"), script);
    Write_File(dir_.file("calls"), "");
}

Env Client_Double::Apply(Env env, Preload preload) const {
    std::string libs = ONDREL_DOUBLE;
    if (preload.json_fail) libs += std::string(" ") + JSON_FAIL_SHIM;
    if (preload.sleep_record) libs += std::string(" ") + SLEEP_SHIM;
    env["LD_PRELOAD"] = libs;
    env["ONDREL_DOUBLE_SCRIPT"] = dir_.file("script");
    env["ORVANE_CALL_LOG"] = dir_.file("calls");
    return env;
}

std::string Client_Double::Calls() const { return Read_File(dir_.file("calls")); }
