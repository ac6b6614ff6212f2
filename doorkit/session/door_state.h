// The door kit's global state for the run.
#pragma once
#include <cstdint>
#include "doorkit/console/text.h"
#include "doorkit/session/door_records.h"
#include "platform/pc/dos_files.h"

struct PortRecord;  // the UART build's open port (serial/port)

enum class AnsiStates : uint8_t { Idle, Escape, Sequence };

struct DoorState {
  // start-up
  uint8_t NodeNumber = 0;
  Text BbsPath;
  NodeConfigRecord NodeConfig;
  DoorInfoRecord DoorInfo;
  PortRecord* ComPort = nullptr;
  uint8_t PortIndex = 0;
  uint16_t OpenStatus = 0;
  // session clock
  uint32_t SessionStartTicks = 0;
  uint32_t LastKeyTicks = 0;
  uint32_t StatusRefreshTicks = 0;
  bool TimeWarningShown = false;
  // output pipeline
  uint8_t CursorCol = 1;
  uint8_t CursorRow = 1;
  uint8_t LastRow = 25;
  uint8_t TextAttribute = 0x07;  // mirrors the window attribute
  pc::TextFile CaptureFile;
  // local ANSI interpreter
  AnsiStates AnsiState = AnsiStates::Idle;
  Text AnsiParams;
  uint8_t SavedCol = 0;
  uint8_t SavedRow = 0;
  // colour codes
  Text GraphicsMode;
  uint8_t LastBackground = 0;
  uint8_t VisibleCount = 0;
  // key input
  bool LastKeyLocal = false;
  bool SysopKeyHandled = false;
  bool KeyUp = false, KeyDown = false, KeyLeft = false, KeyRight = false, KeyHome = false,
       KeyEnd = false;
  // sysop chat
  bool ChatActive = false;
  // text helpers
  int16_t ConvertError = 0;
};

extern DoorState Door;

// Back to the start state (tests).
void ResetDoorState();
