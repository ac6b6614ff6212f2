// The records tool's text: the first byte picks the kind of record and what
// is read (record bytes shown as TOML, a TOML document made into records, a
// FIELD=VALUE assignment), the rest is the input. A refusal is a SetupError.
#include <string>
#include <vector>
#include "bridge/records_text.h"
#include "bridge/setup_error.h"
#include "tests/fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t choice = input.Byte();
  const bridge::RecordKind kind = (choice & 1) ? bridge::RecordKind::Config : bridge::RecordKind::Door;
  const std::string text = input.Rest();
  try {
    switch ((choice >> 1) % 3) {
      case 0:
        bridge::ShowRecords(kind, text, "records.bin");
        break;
      case 1: {
        std::vector<std::string> records = bridge::RecordsFromToml(kind, text, "records.toml");
        // What was made from the text shows again.
        std::string all;
        for (const std::string& r : records) all += r;
        if (!all.empty()) bridge::ShowRecords(kind, all, "made.bin");
        break;
      }
      default: {
        const bridge::Assignment a = bridge::ParseAssignment(kind, text);
        std::vector<std::string> records = bridge::RecordsFromToml(kind, std::nullopt, "empty");
        bridge::Apply(&records.front(), {a});
        break;
      }
    }
  } catch (const bridge::SetupError&) {
  }
  return 0;
}
