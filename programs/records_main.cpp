// vantorel-records: the door's records as text, for sysops and BBS authors:
// show a KVDOOR or CONFIG file as TOML, make one from field values, change
// fields of one in place.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "bridge/node_tree.h"
#include "bridge/records_text.h"
#include "bridge/setup_error.h"

namespace {

using bridge::RecordKind;
using bridge::SetupError;

// Binary mode keeps the record bytes exactly as stored. An empty file gives an empty string, not
// an error; callers judge the size themselves.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SetupError(path + ": cannot open");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw SetupError(path + ": cannot read");
  return bytes;
}

// Any other text, the empty string of an omitted --as included, gives nullopt. KindOfFile relies
// on that to go on to the file's name and size.
std::optional<RecordKind> KindOption(const std::string& text) {
  if (text == "door") return RecordKind::Door;
  if (text == "config") return RecordKind::Config;
  return std::nullopt;
}

// An explicit --as wins over what the path and size suggest. When neither settles the kind, the
// SetupError tells the user to give --as.
RecordKind KindOfFile(const std::string& path, const std::string& as, size_t size) {
  if (auto k = KindOption(as)) return *k;
  auto kind = bridge::RecordKindOfFile(path, size);
  if (!kind) throw SetupError(path + ": neither door records nor a configuration record (give --as door|config)");
  return *kind;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The Vantorel door's records (KVDOOR.node, CONFIG.node) as text.", "vantorel-records"};
  app.set_version_flag("--version", std::string("vantorel-records ") + VANTOREL_VERSION);
  // Exactly one subcommand must be given, which is why the code after the show and make branches
  // can take it that set was chosen.
  app.require_subcommand(1);

  std::string show_file, show_as;
  CLI::App* show = app.add_subcommand("show", "every record of a file as TOML");
  show->add_option("FILE", show_file, "a KVDOOR or CONFIG file")->required()->type_name("FILE");
  show->add_option("--as", show_as, "the file's kind when its name does not tell")
      ->check(CLI::IsMember({"door", "config"}));

  std::string make_kind, make_from, make_out;
  std::vector<std::string> make_fields;
  CLI::App* make = app.add_subcommand("make", "a record file from field values (unset fields 0, texts empty)");
  make->add_option("KIND", make_kind, "door or config")->required()->check(CLI::IsMember({"door", "config"}));
  make->add_option("FIELD=VALUE", make_fields, "field values, over those of --from")->type_name("");
  make->add_option("--from", make_from, "a TOML file, as show writes it")->type_name("FILE.toml");
  make->add_option("-o,--output", make_out, "the file to write")->required()->type_name("FILE");

  std::string set_file, set_as;
  std::vector<std::string> set_fields;
  CLI::App* set = app.add_subcommand("set", "change fields of a file's first record, every other byte kept");
  set->add_option("FILE", set_file, "a KVDOOR or CONFIG file")->required()->type_name("FILE");
  set->add_option("FIELD=VALUE", set_fields, "the fields to change")->required()->type_name("");
  set->add_option("--as", set_as, "the file's kind when its name does not tell")
      ->check(CLI::IsMember({"door", "config"}));

  // The help and version exceptions are ParseErrors in CLI11, so their handlers have to stand
  // before the general one, which turns the rest into kSetupErrorExit.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vantorel-records: %s (see --help)\n", e.what());
    return bridge::kSetupErrorExit;
  }

  try {
    if (show->parsed()) {
      std::string bytes = ReadWhole(show_file);
      RecordKind kind = KindOfFile(show_file, show_as, bytes.size());
      std::cout << bridge::ShowRecords(kind, bytes, show_file);
      // Flushing before the test brings a failed write, such as one to a full disk, into the
      // stream's state, so the exit code is 1 instead of 0.
      std::cout.flush();
      return std::cout ? 0 : 1;
    }
    if (make->parsed()) {
      // The dereference relies on KIND being required and limited by IsMember to the two words
      // KindOption knows.
      RecordKind kind = *KindOption(make_kind);
      std::vector<bridge::Assignment> assignments;
      // The fields are parsed before the output is written, so a SetupError from one of them
      // leaves an existing output file as it was.
      for (const std::string& a : make_fields) assignments.push_back(bridge::ParseAssignment(kind, a));
      std::optional<std::string> from;
      if (!make_from.empty()) from = ReadWhole(make_from);
      // The view points into from, which must stay alive through this call. At least one record
      // has to come back, even without --from, because front() is used on the result.
      std::vector<std::string> records = bridge::RecordsFromToml(
          kind, from ? std::optional<std::string_view>(*from) : std::nullopt, make_from);
      // Values on the command line go to the first record.
      bridge::Apply(&records.front(), assignments);
      std::string out;
      for (const std::string& r : records) out += r;
      bridge::WriteFileAtomically(make_out, out.data(), out.size(), 0644);
      return 0;
    }
    std::string bytes = ReadWhole(set_file);
    RecordKind kind = KindOfFile(set_file, set_as, bytes.size());
    size_t size = bridge::RecordSize(kind);
    // Without this check a short file would give a partial first record to edit. A file of exactly
    // one record passes.
    if (bytes.size() < size)
      throw SetupError(set_file + ": shorter than one " + std::string(bridge::RecordKindName(kind)) + " record");
    std::vector<bridge::Assignment> assignments;
    for (const std::string& a : set_fields) assignments.push_back(bridge::ParseAssignment(kind, a));
    std::string first = bytes.substr(0, size);
    bridge::Apply(&first, assignments);
    // Only the first record's range is replaced. If a record took 100 bytes, a file of 250 would
    // have bytes 0 to 99 edited and the other 150 written back as read, provided Apply keeps the
    // record's length.
    bytes.replace(0, size, first);
    struct stat st;
    // The mask drops the file type and keeps the permission bits, so a regular file's 0100640
    // becomes 0640. If stat fails, 0644 is used.
    unsigned mode = stat(set_file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bridge::WriteFileAtomically(set_file, bytes.data(), bytes.size(), mode);
    return 0;
  } catch (const SetupError& e) {
    std::fprintf(stderr, "vantorel-records: %s\n", e.what());
    return bridge::kSetupErrorExit;
  }
}
