// The door records as TOML text and back, for the records tool.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/record_fields.h"

namespace bridge {

// The kind of a record file: by its name (KVDOOR.*, CONFIG.*), else by its
// size (whole door records, or at least one configuration record).
std::optional<RecordKind> RecordKindOfFile(std::string_view path, size_t size);

// Every record of the file's bytes as TOML: [[door]] tables, or [config].
// Throws SetupError when the bytes hold no whole record.
std::string ShowRecords(RecordKind kind, std::string_view bytes, const std::string& file);

// A FIELD=VALUE argument (FIELD may be SysopMacros.N).
struct Assignment {
  const RecordField* field;
  int macro = 0;
  FieldValue value;
};
Assignment ParseAssignment(RecordKind kind, const std::string& text);

// Records from a TOML document (as `show` writes it, or the fields at the
// top level), each unset field 0 and each text empty; `source` names the
// document in messages. No document: one empty record.
std::vector<std::string> RecordsFromToml(RecordKind kind, std::optional<std::string_view> toml,
                                         const std::string& source);

// Apply assignments to a record's bytes; throws SetupError naming the field.
void Apply(std::string* record, const std::vector<Assignment>& assignments);

}  // namespace bridge
