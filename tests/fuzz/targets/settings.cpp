// The VANTOREL_* settings: the input is an environment, one NAME=value per
// line.
#include <map>
#include <string>
#include <vector>
#include "platform/host/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> vars;
  std::vector<std::string> entries;
  size_t start = 0;
  // The bound is <= because the last line needs no newline: end then becomes text.size() and start
  // text.size() + 1, which ends the loop. Empty input makes one pass over an empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      // The split is at the first equals sign, so A=b=c gives A the value b=c. For a repeated name
      // the map keeps the last value, while entries holds both lines.
      vars[line.substr(0, equals)] = line.substr(equals + 1);
      entries.push_back(line);
    }
    start = end + 1;
  }
  host::Settings settings;
  std::string error;
  const host::EnvLookup env = [&vars](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
  // A refusal is one line naming the variable.
  if (!host::ReadSettings(env, &settings, &error) &&
      (error.empty() || error.find('\n') != std::string::npos || error.rfind("VANTOREL_", 0) != 0))
    __builtin_trap();
  std::vector<const char*> environment;
  // These pointers lead into entries, which must not change from here on.
  for (const std::string& e : entries) environment.push_back(e.c_str());
  environment.push_back(nullptr);
  error.clear();
  if (!host::CheckPortNames(environment.data(), &error) && error.empty()) __builtin_trap();
  return 0;
}
