// Broken-down local date and time, and its conversions.
#pragma once
#include "platform/types.h"

struct FileStamp {
  int32_t Year;       // 0: the time is absent
  int32_t Month;      // 1..12
  int32_t Day;        // 1..31
  int32_t Hour;
  int32_t Minute;
  int32_t Second;
  int32_t Fraction;   // 100-ns units within the second
  int32_t DayOfWeek;  // 0 = Sunday; only FromFileTime fills it
  int32_t DayOfYear;  // 0-based; only FromFileTime fills it

  // t is a UTC Windows file time (100-ns units since 1601-01-01).
  void FromFileTime(uint64_t utcFileTime);
  uint64_t ToFileTime() const;
  uint64_t ToFileTimeValue() const;   // 0 when Year is 0
  uint32_t AsDosTime() const;
  void FromDosTime(uint32_t dosTime);

  static bool IsLater(const FileStamp& a, const FileStamp& b);
  static bool IsSame(const FileStamp& a, const FileStamp& b);
  static bool IsLaterOrSame(const FileStamp& a, const FileStamp& b);
  static bool IsLeapYear(int32_t year);
};
