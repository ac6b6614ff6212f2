// The door's one way of taking input.
#pragma once
#include <cstdint>

uint8_t GetKey();
