// Line editing and the chat's word wrap.
#pragma once
#include <cstdint>
#include "doorkit/console/text.h"

Text EditKey(const Text& line, uint8_t key, uint8_t max_length);
Text ReadLine(uint8_t max_length);
bool WrapWord(Text& line);
