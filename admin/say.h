// The program's lines: every line starts with "orvane: ". Problems and
// refusals go to standard error, results of status and check to standard
// output, as the init script's callers read them.
#ifndef ORVANE_ADMIN_SAY_H
#define ORVANE_ADMIN_SAY_H

#include <string>

// "orvane: TEXT" on standard error.
void Say_To_Stderr(const std::string& text);
// "orvane: TEXT" on standard output.
void Say_To_Stdout(const std::string& text);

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

// The one rule for every text that root prints and did not write itself (a
// path others may name, a program's name from /proc, a log line, a step's
// output, a client's text): a text of only letters, digits and
// "/._+,=@%:-", at most kQuoteMost characters, stays as it is; any other is
// marked as a quote, in double quotes, where a backslash, a double quote,
// every C0 and C1 control and DEL, the bidi controls, the line and
// paragraph separators and the other invisible code points are shown as
// escapes (\n, \t, \r, \e, \xHH, \u{HHHH}), each byte of invalid UTF-8
// as \xHH, and the colon of "fix:" and "orvane:" as \x3a, so that nothing
// in it reads as root's own line or fix. A longer text is cut at kQuoteMost
// characters and says how long it was.
enum { kQuoteMost = 300 };
std::string Quoted(const std::string& text);

// A word as a shell reads it back: quoted only when it must be, so a
// printed fix pastes into root's shell.
std::string Shell_Quote(const std::string& word);

#endif
