/*
 * Turns record fields into typed values and back by way of one table per record kind. FindField
 * picks a row from a name, GetField decodes the bytes that row points at, and SetField checks a
 * value before encoding it, so a refused value throws with the image unchanged. ParseFieldText
 * gives a command-line word its type and leaves range and room to SetField. Images are plain
 * pointers without a length, so the caller must supply a whole record of the row's kind.
 */
#include "bridge/record_fields.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "bridge/cp437_text.h"
#include "bridge/drop_lines.h"
#include "bridge/record_image.h"
#include "bridge/setup_error.h"
#include "doorkit/session/door_records.h"

namespace bridge {
namespace {

namespace D = DoorInfoField;
namespace C = NodeConfigField;

// Records are shown in the order of these rows. Room is 0 outside the texts because only the text
// paths read it. Documents and arguments must spell the names exactly, so renaming one breaks
// them.
const std::vector<RecordField> kDoorFields = {
    {"UserName", D::UserName, FieldType::Text, D::UserNameRoom},
    {"SecondName", D::SecondName, FieldType::Text, D::SecondNameRoom},
    {"ConferenceAccess", D::ConferenceAccess, FieldType::Text, D::ConferenceAccessRoom},
    {"SecurityLevel", D::SecurityLevel, FieldType::U8, 0},
    {"UploadCount", D::UploadCount, FieldType::I32, 0},
    {"DownloadCount", D::DownloadCount, FieldType::I32, 0},
    {"UploadAmount", D::UploadAmount, FieldType::Real, 0},
    {"DownloadAmount", D::DownloadAmount, FieldType::Real, 0},
    {"SecondsLeft", D::SecondsLeft, FieldType::I32, 0},
    {"SysopChatted", D::SysopChatted, FieldType::Flag, 0},
    {"CarrierLost", D::CarrierLost, FieldType::Flag, 0},
    {"FlagS", D::FlagS, FieldType::Flag, 0},
    {"ChatAvailable", D::ChatAvailable, FieldType::Flag, 0},
    {"StatusBarOn", D::StatusBarOn, FieldType::Flag, 0},
    {"CaptureOn", D::CaptureOn, FieldType::Flag, 0},
    {"FlagF", D::FlagF, FieldType::Flag, 0},
    {"PagePending", D::PagePending, FieldType::Flag, 0},
    {"Graphics", D::Graphics, FieldType::Text, D::GraphicsRoom},
    {"LocalSession", D::LocalSession, FieldType::Flag, 0},
    {"ConnectRate", D::ConnectRate, FieldType::I32, 0},
};

const std::vector<RecordField> kConfigFields = {
    {"DoorDirectory", C::DoorDirectory, FieldType::Text, C::DoorDirectoryRoom},
    {"CaptureDirectory", C::CaptureDirectory, FieldType::Text, C::CaptureDirectoryRoom},
    {"UartIrq", C::UartIrq, FieldType::U8, 0},
    {"UartVectorText", C::UartVectorText, FieldType::Text, C::UartVectorTextRoom},
    {"UartBaseText", C::UartBaseText, FieldType::Text, C::UartBaseTextRoom},
    {"FossilSendFlag", C::FossilSendFlag, FieldType::U8, 0},
    {"ComPortNumber", C::ComPortNumber, FieldType::U8, 0},
    {"FossilRequired", C::FossilRequired, FieldType::I32, 0},
    {"LineParity", C::LineParity, FieldType::Char, 0},
    {"LineDataBits", C::LineDataBits, FieldType::U8, 0},
    {"LineStopBits", C::LineStopBits, FieldType::U8, 0},
    {"BarForeground", C::BarForeground, FieldType::U8, 0},
    {"BarBackground", C::BarBackground, FieldType::U8, 0},
    {"BarHighlight", C::BarHighlight, FieldType::U8, 0},
    {"IgnoreLocalColour", C::IgnoreLocalColour, FieldType::Flag, 0},
    {"PagerTones", C::PagerTones, FieldType::Flag, 0},
    {"SysopMacros", C::SysopMacros, FieldType::Macros, C::SysopMacroRoom},
};

[[noreturn]] void Bad(const RecordField& f, int macro, const std::string& problem) {
  std::string name = f.name;
  if (f.type == FieldType::Macros) name += "." + std::to_string(macro);
  throw SetupError(name + ": " + problem);
}

// A bool is refused, not read as 0 or 1, since it is another alternative of the variant. The
// result lies within min and max, which lets callers narrow it: for a U8 field 255 passes and 256
// throws.
int64_t WholeOf(const RecordField& f, int macro, const FieldValue& v, int64_t min, int64_t max) {
  int64_t n = 0;
  if (auto* i = std::get_if<int64_t>(&v))
    n = *i;
  else
    Bad(f, macro, "expected a whole number");
  if (n < min || n > max)
    Bad(f, macro, "out of range " + std::to_string(min) + " to " + std::to_string(max));
  return n;
}

}  // namespace

const std::vector<RecordField>& FieldsOf(RecordKind kind) {
  return kind == RecordKind::Door ? kDoorFields : kConfigFields;
}

size_t RecordSize(RecordKind kind) {
  return kind == RecordKind::Door ? DoorInfoRecord::kSize : NodeConfigRecord::kSize;
}

const char* RecordKindName(RecordKind kind) { return kind == RecordKind::Door ? "door" : "config"; }

const RecordField* FindField(RecordKind kind, std::string_view name) {
  // Case counts, so "username" finds nothing. The pointer leads into a table that lasts as long as
  // the program, so an Assignment may keep it.
  for (const RecordField& f : FieldsOf(kind))
    if (name == f.name) return &f;
  return nullptr;
}

FieldValue GetField(const uint8_t* image, const RecordField& f, int macro) {
  switch (f.type) {
    case FieldType::Text: return Cp437ToUtf8Text(GetText(image, f.offset, f.room).View());
    case FieldType::Macros:
      // Macros are numbered from 1: macro 3 starts two strides past the row's offset. This type
      // needs a number from 1 to 20; the default 0 suits the other types only.
      return Cp437ToUtf8Text(
          GetText(image, f.offset + C::SysopMacroStride * static_cast<size_t>(macro - 1), f.room).View());
    case FieldType::U8: return static_cast<int64_t>(GetU8(image, f.offset));
    case FieldType::Flag: return GetFlag(image, f.offset);
    case FieldType::I32: return static_cast<int64_t>(GetI32(image, f.offset));
    case FieldType::Real: return GetReal(image, f.offset);
    case FieldType::Char: return Cp437ToUtf8Text(std::string(1, static_cast<char>(GetU8(image, f.offset))));
  }
  return false;
}

void SetField(uint8_t* image, const RecordField& f, const FieldValue& v, int macro) {
  switch (f.type) {
    case FieldType::Text:
    case FieldType::Macros:
    case FieldType::Char: {
      auto* s = std::get_if<std::string>(&v);
      if (!s) Bad(f, macro, "expected a text");
      // Conversion comes before the length checks because room counts CP437 bytes: "é" takes two
      // bytes in UTF-8 but one here, so it also passes as a single character.
      auto bytes = Utf8ToCp437(*s);
      if (!bytes) Bad(f, macro, "holds a character that code page 437 does not have");
      if (f.type == FieldType::Char) {
        if (bytes->size() != 1) Bad(f, macro, "expected one character");
        SetU8(image, f.offset, static_cast<uint8_t>((*bytes)[0]));
        return;
      }
      if (bytes->size() > f.room) Bad(f, macro, "longer than its room of " + std::to_string(f.room));
      size_t offset = f.offset;
      if (f.type == FieldType::Macros) {
        if (macro < 1 || macro > kMacroCount) Bad(f, macro, "a macro is numbered 1 to 20");
        offset += C::SysopMacroStride * static_cast<size_t>(macro - 1);
      }
      SetText(image, offset, f.room, *bytes);
      return;
    }
    case FieldType::U8: SetU8(image, f.offset, static_cast<uint8_t>(WholeOf(f, macro, v, 0, 255))); return;
    case FieldType::Flag:
      // A flag also takes a number from 0 to 255, which is stored as that very byte instead of as
      // on or off.
      if (auto* b = std::get_if<bool>(&v))
        SetFlag(image, f.offset, *b);
      else
        SetU8(image, f.offset, static_cast<uint8_t>(WholeOf(f, macro, v, 0, 255)));
      return;
    case FieldType::I32:
      SetI32(image, f.offset,
             static_cast<int32_t>(WholeOf(f, macro, v, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max())));
      return;
    case FieldType::Real:
      // A whole number is accepted too, so 5 and 5.0 store the same double. NaN and infinities
      // pass here.
      if (auto* d = std::get_if<double>(&v))
        SetReal(image, f.offset, *d);
      else if (auto* i = std::get_if<int64_t>(&v))
        SetReal(image, f.offset, static_cast<double>(*i));
      else
        Bad(f, macro, "expected a number");
      return;
  }
}

FieldValue ParseFieldText(const RecordField& f, const std::string& text) {
  switch (f.type) {
    case FieldType::Text:
    case FieldType::Macros:
    case FieldType::Char: return text;
    // The words match in lower case only. Other text falls through to the number rule, so "1"
    // becomes the number 1 and "Yes" throws.
    case FieldType::Flag:
      if (text == "true" || text == "on" || text == "yes") return true;
      if (text == "false" || text == "off" || text == "no") return false;
      [[fallthrough]];
    case FieldType::U8:
    case FieldType::I32: {
      // The comparison with Trim refuses surrounding blanks. Range is not checked yet: "300"
      // parses for a U8 field and is turned down by SetField.
      auto n = ParseWhole(text);
      if (!n || Trim(text) != text) Bad(f, 1, "not a number: \"" + text + "\"");
      return *n;
    }
    case FieldType::Real: {
      char* end = nullptr;
      double d = std::strtod(text.c_str(), &end);
      // Empty text needs its own test, since strtod then stops at the terminator as if all was
      // read. "1.5x" fails on the leftover x, "1e999" on overflow to infinity.
      if (text.empty() || *end != '\0' || !std::isfinite(d)) Bad(f, 1, "not a number: \"" + text + "\"");
      return d;
    }
  }
  return text;
}

}  // namespace bridge
