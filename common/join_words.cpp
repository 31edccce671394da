/*
 * Puts between in front of each word except the first, so none trails.
 */
#include "join_words.h"

std::string Join_Words(const std::vector<std::string>& words, const std::string& between) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : between) + words[i];
    return text;
}
