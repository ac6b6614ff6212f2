/*
 * Converts between calendar dates and a count of days since 1970-01-01, and builds time arithmetic
 * on that count. Parsing checks the text's shape, then its ranges, and takes the weekday from the
 * day count. Moving a time on turns the start into seconds, adds the elapsed time and splits the
 * sum back into date and time. Nothing is kept between calls.
 */
#include "platform/host/civil_time.h"

#include <cstdio>

namespace host {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years run from March here, so a leap day is the last day of its year and needs no special
  // case.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Taking the leap days out first lets the division by 365 give the year; the last term keeps day
  // 146096 in year 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

int Weekday(int year, int month, int day) {
  const int64_t days = DaysFromCivil(year, month, day);  // 1970-01-01 was a Thursday
  // The remainder is negative before 1970, hence the + 7: day -1 gives -1 + 7 + 4 = 10, so 3, a
  // Wednesday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

bool ParseCivilTime(const std::string& text, pc::CivilTime* out) {
  int y, mo, d, h, mi, s, end = 0;
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':')
    return false;
  // sscanf alone would take blanks and signs, such as "+9" for a day.
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 4 && i != 7 && i != 10 && i != 13 && i != 16 && (text[i] < '0' || text[i] > '9'))
      return false;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &end) != 6 ||
      end != 19)
    return false;
  // The month is tested before DaysInMonth uses it as an index.
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 ||
      mi > 59 || s > 59)
    return false;
  pc::CivilTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.hundredths = 0;
  t.weekday = Weekday(y, mo, d);
  *out = t;
  return true;
}

pc::CivilTime AddMicros(const pc::CivilTime& start, uint64_t micros) {
  const int64_t start_seconds = DaysFromCivil(start.year, start.month, start.day) * 86400 +
                                start.hour * 3600 + start.minute * 60 + start.second;
  const uint64_t start_centis = static_cast<uint64_t>(start.hundredths);
  // Hundredths carry into seconds: 99 plus 25000 microseconds makes 101, one second and 1
  // hundredth. Less than a hundredth is dropped.
  const uint64_t centis = start_centis + micros / 10000;
  const int64_t seconds = start_seconds + static_cast<int64_t>(centis / 100);
  pc::CivilTime t;
  // Rounds down before 1970 too: second -1 is day -1, second 86399 of it.
  const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t of_day = seconds - days * 86400;
  CivilFromDays(days, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(of_day / 3600);
  t.minute = static_cast<int>(of_day / 60 % 60);
  t.second = static_cast<int>(of_day % 60);
  t.hundredths = static_cast<int>(centis % 100);
  t.weekday = Weekday(t.year, t.month, t.day);
  return t;
}

}  // namespace host
