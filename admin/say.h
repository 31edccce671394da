// The program's lines: every line starts with "orvane: ". Problems and
// refusals go to standard error, results of status and check to standard
// output, as the init script's callers read them.
#ifndef ORVANE_ADMIN_SAY_H
#define ORVANE_ADMIN_SAY_H

#include <string>

// "orvane: TEXT" on standard error.
void Say(const std::string& text);
// "orvane: TEXT" on standard output.
void Tell(const std::string& text);

// Thrown by Fail, caught once in main: the action ends with status 1 (or
// the status given) after its line was said.
struct Action_Failed {
    int status;
};
[[noreturn]] void Fail(const std::string& text, int status = 1);
// A cause that makes every failure after it moot (an upgrade's stage
// removed under it, say): while set, Fail says what it returns, when not
// empty, in place of its own line.
void Set_Fail_Cause(std::string (*cause)());

// A word as a shell reads it back: quoted only when it must be, so a
// printed fix pastes into root's shell.
std::string Shell_Quote(const std::string& word);

#endif
