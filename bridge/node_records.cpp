/*
 * Two fixed-layout records are filled in for the door, field by field, at the offsets and with the
 * text sizes that the field namespaces give. The node configuration comes from the sysop's
 * settings, the directories and the COM port; the door info comes mainly from the drop file, with
 * three switches from the settings. Both are returned by value and nothing is written to disk
 * here.
 */
#include "bridge/node_records.h"

#include <cstdio>

#include "bridge/record_image.h"

namespace bridge {

NodeConfigRecord MakeNodeConfig(const SysopSettings& s, const NodeDirectories& dirs, int com_port) {
  namespace F = NodeConfigField;
  NodeConfigRecord r;
  uint8_t* b = r.bytes;
  SetText(b, F::DoorDirectory, F::DoorDirectoryRoom, dirs.door);
  SetText(b, F::CaptureDirectory, F::CaptureDirectoryRoom, dirs.capture);
  SetU8(b, F::UartIrq, static_cast<uint8_t>(s.uart_irq));
  // The vector is stored as decimal text, while the base below is hexadecimal with a dollar sign:
  // 0x3F8 becomes "$3F8", and 0 becomes a plain "0".
  SetText(b, F::UartVectorText, F::UartVectorTextRoom, std::to_string(s.uart_vector));
  char base[16];
  if (s.uart_base == 0)
    std::snprintf(base, sizeof base, "0");
  else
    std::snprintf(base, sizeof base, "$%X", static_cast<unsigned>(s.uart_base));
  SetText(b, F::UartBaseText, F::UartBaseTextRoom, base);
  // The casts to uint8_t keep only the low eight bits, so 256 would be stored as 0; values must
  // fit a byte before they get here.
  SetU8(b, F::FossilSendFlag, static_cast<uint8_t>(s.send_flag));
  SetU8(b, F::ComPortNumber, static_cast<uint8_t>(com_port));
  SetI32(b, F::FossilRequired, s.fossil_required ? 1 : 0);
  SetU8(b, F::LineParity, static_cast<uint8_t>(s.parity));
  SetU8(b, F::LineDataBits, static_cast<uint8_t>(s.data_bits));
  SetU8(b, F::LineStopBits, static_cast<uint8_t>(s.stop_bits));
  SetU8(b, F::BarForeground, static_cast<uint8_t>(s.bar_foreground));
  SetU8(b, F::BarBackground, static_cast<uint8_t>(s.bar_background));
  SetU8(b, F::BarHighlight, static_cast<uint8_t>(s.bar_highlight));
  SetFlag(b, F::IgnoreLocalColour, s.ignore_local_colour);
  SetFlag(b, F::PagerTones, s.pager_tones);
  // Macro i starts at SysopMacros plus i strides. The loop follows the settings' own count, so
  // that must not exceed the slots in the record.
  for (size_t i = 0; i < s.macros.size(); ++i)
    SetText(b, F::SysopMacros + F::SysopMacroStride * i, F::SysopMacroRoom, s.macros[i]);
  return r;
}

DoorInfoRecord MakeDoorInfo(const DropInfo& drop, const SysopSettings& s) {
  namespace F = DoorInfoField;
  DoorInfoRecord r;
  uint8_t* b = r.bytes;
  SetText(b, F::UserName, F::UserNameRoom, drop.user_name);
  SetText(b, F::SecondName, F::SecondNameRoom, drop.second_name);
  // The drop-file readers have already limited this to 0 to 255, so the cast loses nothing.
  SetU8(b, F::SecurityLevel, static_cast<uint8_t>(drop.security));
  SetI32(b, F::UploadCount, drop.upload_count);
  SetI32(b, F::DownloadCount, drop.download_count);
  SetI32(b, F::SecondsLeft, drop.seconds_left);
  SetFlag(b, F::ChatAvailable, s.chat_available);
  SetFlag(b, F::StatusBarOn, s.status_bar);
  SetFlag(b, F::CaptureOn, s.capture);
  SetText(b, F::Graphics, F::GraphicsRoom, drop.ansi ? "ANS" : "ASC");
  // The same condition makes ChooseLink return no link, so the record and the environment agree.
  SetFlag(b, F::LocalSession, drop.line == CallerLine::Local);
  SetI32(b, F::ConnectRate, drop.connect_rate);
  return r;
}

}  // namespace bridge
