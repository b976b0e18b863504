// Broken-down local time stamps and their conversions to file times.
#include "platform/file_stamp.h"

#include "platform/sys_file.h"

namespace {

const int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The calendar range of the system's time conversions (its 16-bit years).
const int32_t kFirstYear = 1601;
const int32_t kLastYear = 30827;

// Stamps come from archive headers, i.e. from anyone: check every field
// before it is narrowed to the system's 16-bit form, so that a year of
// 67137 cannot wrap round to a valid 1601.
bool IsValidCalendarTime(const FileStamp& s) {
  if (s.Year < kFirstYear || s.Year > kLastYear || s.Month < 1 || s.Month > 12) return false;
  int32_t days = kDaysInMonth[s.Month - 1] + (s.Month == 2 && FileStamp::IsLeapYear(s.Year) ? 1 : 0);
  return s.Day >= 1 && s.Day <= days && s.Hour >= 0 && s.Hour <= 23 && s.Minute >= 0 &&
         s.Minute <= 59 && s.Second >= 0 && s.Second <= 59;
}

void Clear(FileStamp* s) {
  s->Year = s->Month = s->Day = s->Hour = s->Minute = s->Second = 0;
  s->Fraction = s->DayOfWeek = s->DayOfYear = 0;
}

}  // namespace

// A time that cannot be converted (past the system's range) gives Year 0,
// i.e. an absent time, rather than fields the caller would take at face value.
void FileStamp::FromFileTime(uint64_t utcFileTime) {
  uint64_t local;
  sys::SystemTime st;
  if (!sys::FileTimeToLocal(utcFileTime, &local) || !sys::FileTimeToSystemTime(local, &st)) {
    Clear(this);
    return;
  }
  Year = st.Year;
  Month = st.Month;
  Day = st.Day;
  Hour = st.Hour;
  Minute = st.Minute;
  Second = st.Second;
  DayOfWeek = st.DayOfWeek;
  DayOfYear = Day - 1;
  for (int32_t m = 1; m < Month; ++m) DayOfYear += kDaysInMonth[m - 1];
  if (Month > 2 && IsLeapYear(Year)) ++DayOfYear;
  // The split drops everything below the millisecond; measure the whole
  // remainder against the start of the same second instead.
  st.Milliseconds = 0;
  uint64_t wholeSecond;
  Fraction = sys::SystemTimeToFileTime(st, &wholeSecond) ? static_cast<int32_t>(local - wholeSecond) : 0;
}

// An invalid calendar date gives 0, the value of an absent time, so that
// comparisons treat it as absent and SetTimes leaves that time alone.
uint64_t FileStamp::ToFileTime() const {
  if (!IsValidCalendarTime(*this)) return 0;
  sys::SystemTime st;
  st.Year = static_cast<uint16_t>(Year);
  st.Month = static_cast<uint16_t>(Month);
  st.DayOfWeek = 0;
  st.Day = static_cast<uint16_t>(Day);
  st.Hour = static_cast<uint16_t>(Hour);
  st.Minute = static_cast<uint16_t>(Minute);
  st.Second = static_cast<uint16_t>(Second);
  st.Milliseconds = 0;
  uint64_t local, utc;
  if (!sys::SystemTimeToFileTime(st, &local)) return 0;
  local += static_cast<uint64_t>(static_cast<int64_t>(Fraction));
  if (!sys::LocalToFileTime(local, &utc)) return 0;
  return utc;
}

uint64_t FileStamp::ToFileTimeValue() const { return Year == 0 ? 0 : ToFileTime(); }

uint32_t FileStamp::AsDosTime() const {
  // Unsigned arithmetic: a year before 1980 must not shift a negative number.
  return static_cast<uint32_t>(Second / 2) | (static_cast<uint32_t>(Minute) << 5) |
         (static_cast<uint32_t>(Hour) << 11) | (static_cast<uint32_t>(Day) << 16) |
         (static_cast<uint32_t>(Month) << 21) | (static_cast<uint32_t>(Year - 1980) << 25);
}

void FileStamp::FromDosTime(uint32_t dosTime) {
  Second = static_cast<int32_t>(dosTime & 0x1F) * 2;
  Minute = static_cast<int32_t>((dosTime >> 5) & 0x3F);
  Hour = static_cast<int32_t>((dosTime >> 11) & 0x1F);
  Day = static_cast<int32_t>((dosTime >> 16) & 0x1F);
  Month = static_cast<int32_t>((dosTime >> 21) & 0x0F);
  Year = static_cast<int32_t>(dosTime >> 25) + 1980;
  Fraction = 0;
}

bool FileStamp::IsLater(const FileStamp& a, const FileStamp& b) {
  return static_cast<int64_t>(a.ToFileTimeValue()) > static_cast<int64_t>(b.ToFileTimeValue());
}

bool FileStamp::IsSame(const FileStamp& a, const FileStamp& b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
         a.Minute == b.Minute && a.Second == b.Second && a.Fraction == b.Fraction;
}

bool FileStamp::IsLaterOrSame(const FileStamp& a, const FileStamp& b) {
  return IsLater(a, b) || IsSame(a, b);
}

bool FileStamp::IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
