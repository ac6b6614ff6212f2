// Small text helpers shared by the whole door kit.
#pragma once
#include <cstdint>
#include "doorkit/console/text.h"

Text PadLeft(const Text& text, int8_t width);
Text PadRight(const Text& text, int8_t width);
Text UpperCase(const Text& text);
bool FileExists(const Text& name);
Text IntToText(int32_t value);
// A text of the one character `ch`.
Text OneChar(uint8_t ch);
int32_t TextToInt(const Text& text);  // sets Door.ConvertError
void Toggle(uint8_t& flag);
// Join a file name to a directory with exactly one backslash between them.
Text JoinPath(const Text& directory, const Text& name);
