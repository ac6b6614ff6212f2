// The records tool's text: the first byte picks the kind of record and what
// is read (record bytes shown as TOML, a TOML document made into records, a
// FIELD=VALUE assignment), the rest is the input. A refusal is a SetupError.
// Records made from a document show as a text that makes the same records;
// a document the nesting limit lets through is never deeper than the limit.
#include <string>
#include <vector>
#include "bridge/records_text.h"
#include "bridge/setup_error.h"
#include "tests/fuzz/fuzz_session.h"
#include "tests/fuzz/fuzz_toml_depth.h"

namespace {

std::string Joined(const std::vector<std::string>& records) {
  std::string all;
  for (const std::string& r : records) all += r;
  return all;
}

}  // namespace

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
        fuzz::CheckTomlLimitsHold(text);
        const std::string made = Joined(bridge::RecordsFromToml(kind, text, "records.toml"));
        const std::string shown = bridge::ShowRecords(kind, made, "made.bin");
        std::string again;
        try {
          again = Joined(bridge::RecordsFromToml(kind, shown, "shown.toml"));
        } catch (const bridge::SetupError&) {
          __builtin_trap();  // what show writes is always read back
        }
        if (bridge::ShowRecords(kind, again, "made.bin") != shown) __builtin_trap();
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
