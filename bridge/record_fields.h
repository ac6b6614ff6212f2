// The fields of the two door records by name, for the records tool: where
// each lies comes from the door kit's own layout (door_records.h), its type
// and room from the record formats.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bridge {

enum class RecordKind { Door, Config };
enum class FieldType { Text, U8, Flag, I32, Real, Char, Macros };

struct RecordField {
  const char* name;
  size_t offset;
  FieldType type;
  size_t room;  // Text: character bytes
};

constexpr int kMacroCount = 20;

const std::vector<RecordField>& FieldsOf(RecordKind kind);
size_t RecordSize(RecordKind kind);
const char* RecordKindName(RecordKind kind);  // "door", "config"
// nullptr when the record has no such field.
const RecordField* FindField(RecordKind kind, std::string_view name);

// A field's value: a flag as bool, numbers as int64_t or double, texts (a
// LineParity character too) as UTF-8.
using FieldValue = std::variant<bool, int64_t, double, std::string>;

// Read a field; for SysopMacros, macro n (1 to 20).
FieldValue GetField(const uint8_t* image, const RecordField& field, int macro = 0);
// Change a field; throws SetupError with "NAME: problem" when the value does
// not fit (wrong type, out of range, longer than its room, not in CP437).
void SetField(uint8_t* image, const RecordField& field, const FieldValue& value, int macro = 0);
// A value written on a command line, as the field's type reads it.
FieldValue ParseFieldText(const RecordField& field, const std::string& text);

}  // namespace bridge
