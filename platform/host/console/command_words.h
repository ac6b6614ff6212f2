// A command line split into its program and arguments without a shell, for
// the page alert (VANTOREL_ON_PAGE). Words are separated by blanks and tabs;
// 'single quotes' keep everything up to the next single quote as it stands;
// "double quotes" do the same, except that \" and \\ stand for " and \;
// outside quotes a backslash keeps the next character as it stands. Nothing
// else is special: no $, no backquotes, no wildcards, no ; or |, no ~.
#pragma once
#include <string>
#include <vector>

namespace host::console {

// False (and *error says why) for an unfinished quote or a trailing
// backslash, or a line with no word.
bool SplitCommandWords(const std::string& line, std::vector<std::string>* words, std::string* error);

}  // namespace host::console
