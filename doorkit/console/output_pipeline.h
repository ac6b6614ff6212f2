// Every text for the caller, the capture file and the local screen.
#pragma once
#include <cstdint>
#include "doorkit/console/text.h"

void SendText(const Text& text);
void WriteAnsi(const Text& text);
void WriteAnsiLn(const Text& text);
void WriteRaw(const Text& text);
void EraseChars(uint8_t count);
void PlaceCursor(uint8_t col, uint8_t row);
// The attribute of all local output: TextAttribute and the window's together.
void SetTextAttribute(uint8_t attribute);

// After a clear of the local window: the tracked cursor goes to column 1 of
// the window's first row (screen row 3 while the status bar is on, else 1).
void HomeTrackedCursor();
