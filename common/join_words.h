// Join_Words: words as one text, with between (a space unless given)
// between each two, as a line lists names, pids or versions.
#ifndef ORVANE_JOIN_WORDS_H
#define ORVANE_JOIN_WORDS_H

#include <string>
#include <vector>

// "" for no words; the words as they are, none skipped.
std::string Join_Words(const std::vector<std::string>& words, const std::string& between = " ");

#endif
