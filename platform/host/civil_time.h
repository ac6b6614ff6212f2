// Local dates and times without a time zone: parsing the form
// YYYY-MM-DDTHH:MM:SS and moving a date and time on by elapsed time.
#pragma once
#include <cstdint>
#include <string>
#include "platform/pc/host_interfaces.h"

namespace host {

// False when the text is not a valid date and time of the years 1980-2099
// (the dates DOS can hold).
bool ParseCivilTime(const std::string& text, pc::CivilTime* out);

// `start` moved on by `micros` microseconds, weekday and hundredths included.
pc::CivilTime AddMicros(const pc::CivilTime& start, uint64_t micros);

// Day of the week of a date, 0 = Sunday.
int Weekday(int year, int month, int day);

}  // namespace host
