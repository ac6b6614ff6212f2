// The sysop's password for the web console, kept only as an argon2id hash
// (libsodium's crypto_pwhash_str) in a file of mode 0600.
#pragma once
#include <string>

namespace web {

// Hashes `password` and writes the hash to `path` (replacing it whole).
bool WritePasswordFile(const std::string& path, const std::string& password, std::string* error);
// The hash the file holds; false and *error when it cannot be read or is
// not a hash.
bool ReadPasswordFile(const std::string& path, std::string* hash, std::string* error);
bool PasswordMatches(const std::string& hash, const std::string& password);

}  // namespace web
