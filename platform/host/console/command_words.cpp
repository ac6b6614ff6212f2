/*
 * Splits a line in one pass from left to right, gathering characters into a word that a blank, a
 * tab or the end of the line completes. Quoted and plain pieces that touch join into one word: a'b
 * c'd gives "ab cd".
 */
#include "platform/host/console/command_words.h"

namespace host::console {

bool SplitCommandWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::string word;
  // Kept apart from word's content, so that '' still yields an empty argument.
  bool in_word = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words->push_back(word);
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) {
        *error = "a single quote is not closed";
        return false;
      }
      word.append(line, i + 1, end - i - 1);
      i = end + 1;
    } else if (c == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) {
          *error = "a double quote is not closed";
          return false;
        }
        if (line[i] == '"') break;
        // Before any other character the backslash stays in the word.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word.push_back(line[i++]);
      }
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= line.size()) {
        *error = "the line ends with a backslash";
        return false;
      }
      word.push_back(line[i + 1]);
      i += 2;
    } else {
      word.push_back(c);
      ++i;
    }
  }
  if (in_word) words->push_back(word);
  if (words->empty()) {
    *error = "no command";
    return false;
  }
  return true;
}

}  // namespace host::console
