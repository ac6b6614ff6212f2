// vantorel-records: the door's records as text, for sysops and BBS authors:
// show a KVDOOR or CONFIG file as TOML, make one from field values, change
// fields of one in place.
#include <csignal>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "bridge/input_file.h"
#include "bridge/record_file.h"
#include "bridge/records_text.h"
#include "bridge/setup_error.h"
#include "bridge/toml_limits.h"
#include "platform/host/terminal_line.h"

namespace {

using bridge::RecordKind;
using bridge::SetupError;

// Used by show alone. The set command reads through bridge::RecordFile instead, because its read
// has to happen under the same lock as its write. Both stop at kRecordFileLimit.
std::string ReadRecordFile(const std::string& path) {
  return bridge::ReadInputFile(path, "the record file", bridge::kRecordFileLimit);
}

// Any other text, the empty one of an absent --as included, gives nullopt, which KindOfFile takes
// as "not told".
std::optional<RecordKind> KindOption(const std::string& text) {
  if (text == "door") return RecordKind::Door;
  if (text == "config") return RecordKind::Config;
  return std::nullopt;
}

// An explicit --as wins and the file's name and size are then not looked at. Without it both go to
// RecordKindOfFile, and a file it cannot place ends in a SetupError, which main turns into the
// exit code kSetupErrorExit.
RecordKind KindOfFile(const std::string& path, const std::string& as, size_t size) {
  if (auto k = KindOption(as)) return *k;
  auto kind = bridge::RecordKindOfFile(path, size);
  if (!kind) throw SetupError(path + ": neither door records nor a configuration record (give --as door|config)");
  return *kind;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit makes a write fail, which is reported, rather than
  // killing the tool half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"The Vantorel door's records (KVDOOR.node, CONFIG.node) as text.", "vantorel-records"};
  app.set_version_flag("--version", std::string("vantorel-records ") + VANTOREL_VERSION);
  // Exactly one subcommand must be given, so once the show and make branches below have returned,
  // what remains can only be set.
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
  // Not required, so make with a KIND and an output alone is valid and writes a record of unset
  // fields.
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

  try {
    // Help and version requests arrive as exceptions too. Their classes derive from ParseError, so
    // they have to be caught before it, or asking for help would be reported as a mistake.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vantorel-records: %s (see --help)\n", host::EscapedForTerminal(e.what()).c_str());
    return bridge::kSetupErrorExit;
  }

  try {
    if (show->parsed()) {
      std::string bytes = ReadRecordFile(show_file);
      RecordKind kind = KindOfFile(show_file, show_as, bytes.size());
      std::cout << bridge::ShowRecords(kind, bytes, show_file);
      std::cout.flush();
      // The flush comes before this test because a failed write, to a full disk for instance, may
      // show only when the buffer is emptied. The exit status then tells a script that the text is
      // incomplete.
      return std::cout ? 0 : 1;
    }
    if (make->parsed()) {
      // The dereference relies on the IsMember check on KIND, which lets through just the two
      // words KindOption knows. A kind added to one must be added to the other.
      RecordKind kind = *KindOption(make_kind);
      std::vector<bridge::Assignment> assignments;
      // Parsed before --from is read, so a mistyped field ends the command before any file is
      // opened.
      for (const std::string& a : make_fields) assignments.push_back(bridge::ParseAssignment(kind, a));
      std::optional<std::string> from;
      if (!make_from.empty()) from = bridge::ReadInputFile(make_from, "the TOML file", bridge::kTomlSizeLimit);
      // The view points into `from`, which therefore has to outlive this call. Also without --from
      // at least one record must come back, since front() is taken below.
      std::vector<std::string> records = bridge::RecordsFromToml(
          kind, from ? std::optional<std::string_view>(*from) : std::nullopt, make_from);
      // Values on the command line go to the first record.
      bridge::Apply(&records.front(), assignments);
      // Records are joined with nothing between them. The output file is touched last, so an error
      // in the fields or the TOML leaves an existing one as it was.
      std::string out;
      for (const std::string& r : records) out += r;
      bridge::RecordFile(make_out).Replace(out);
      return 0;
    }
    // Read, changed and replaced under the lock, so that changes made at
    // the same time are all kept.
    bridge::RecordFile file(set_file);
    // A missing file is an error here, as set changes records and make creates them.
    if (!file.Exists()) throw SetupError(set_file + ": cannot open the record file: " + std::strerror(ENOENT));
    std::string bytes = file.Read(bridge::kRecordFileLimit);
    RecordKind kind = KindOfFile(set_file, set_as, bytes.size());
    size_t size = bridge::RecordSize(kind);
    // A whole first record is needed for the cut and the replacement below. A longer file passes,
    // whatever follows that record.
    if (bytes.size() < size)
      throw SetupError(set_file + ": shorter than one " + std::string(bridge::RecordKindName(kind)) + " record");
    std::vector<bridge::Assignment> assignments;
    for (const std::string& a : set_fields) assignments.push_back(bridge::ParseAssignment(kind, a));
    // The change is made on a copy of the first record, which then takes the place of the same
    // bytes. In a file of three records the second and third go back exactly as read.
    std::string first = bytes.substr(0, size);
    bridge::Apply(&first, assignments);
    bytes.replace(0, size, first);
    file.Replace(bytes);
    return 0;
  } catch (const SetupError& e) {
    std::fprintf(stderr, "vantorel-records: %s\n", host::EscapedForTerminal(e.what()).c_str());
    return bridge::kSetupErrorExit;
  }
}
