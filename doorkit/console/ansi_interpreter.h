// The local ANSI interpreter: the caller's escape sequences on the local window.
#pragma once
#include <cstdint>

void AnsiFeed(uint8_t ch);
