// Time stamps: DOS times, the calendar, comparisons and the conversions
// between local stamps and UTC file times.
#include "platform/file_stamp.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

namespace {

// Fraction holds the ticks within a second, 0 to 9999999, as the round-trip test checks with t %
// kTicksPerSecond.
const uint64_t kTicksPerSecond = 10000000;
// File time of 1970-01-01 00:00:00 UTC.
const uint64_t kUnixEpoch = 116444736000000000ULL;

// Unix seconds plus extra ticks as a file time. A negative count wraps through the unsigned cast,
// and the addition wraps back, so FromUnix(-1) is one second before the epoch.
uint64_t FromUnix(int64_t seconds, uint64_t ticks = 0) {
  return kUnixEpoch + static_cast<uint64_t>(seconds) * kTicksPerSecond + ticks;
}

// Omitted time parts default to zero, and the last two fields, the day-of-week and day-of-year,
// start at zero.
FileStamp Stamp(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0,
                int32_t second = 0, int32_t fraction = 0) {
  FileStamp s = {year, month, day, hour, minute, second, fraction, 0, 0};
  return s;
}

// Text for failure messages, with the fraction padded to seven digits.
std::string Show(const FileStamp& s) {
  char text[96];
  snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%07d", s.Year, s.Month, s.Day,
           s.Hour, s.Minute, s.Second, s.Fraction);
  return text;
}

struct DosCase {
  uint32_t dos;
  FileStamp stamp;
};

TEST(FileStampTest, DosTimeRoundTrips) {
  const DosCase cases[] = {
      {0x00210000, Stamp(1980, 1, 1)},
      {0x56616DBD, Stamp(2023, 3, 1, 13, 45, 58)},
      {0xFF9FBF7D, Stamp(2107, 12, 31, 23, 59, 58)},
  };
  for (const DosCase& c : cases) {
    SCOPED_TRACE(Show(c.stamp));
    // Every field is preset to junk. FromDosTime must set Fraction, because IsSame compares it
    // against the case's 0, but must leave the two day fields alone.
    FileStamp s;
    s.Fraction = 123;
    s.DayOfWeek = 77;
    s.DayOfYear = 88;
    s.FromDosTime(c.dos);
    EXPECT_TRUE(FileStamp::IsSame(s, c.stamp)) << Show(s);
    EXPECT_EQ(s.DayOfWeek, 77);   // the DOS form has neither
    EXPECT_EQ(s.DayOfYear, 88);
    // The conversion also runs the other way, stamp to DOS value.
    EXPECT_EQ(c.stamp.AsDosTime(), c.dos);
  }
}

// DOS times keep seconds in two-second units, so 59 reads back as 58 without touching the minute.
TEST(FileStampTest, DosTimeLosesOddSeconds) {
  FileStamp s = Stamp(2001, 2, 3, 4, 5, 59);
  FileStamp back;
  back.FromDosTime(s.AsDosTime());
  EXPECT_EQ(back.Second, 58);
  EXPECT_EQ(back.Minute, 5);
}

TEST(FileStampTest, LeapYears) {
  const struct {
    int32_t year;
    bool leap;
  } cases[] = {{2000, true}, {1900, false}, {2024, true}, {2023, false},
               {2100, false}, {2400, true}, {1600, true}, {1601, false}};
  // Divisible by 4 is a leap year, except centuries, except those divisible by 400. So 1900 and
  // 2100 are not leap years, while 1600, 2000 and 2400 are.
  for (const auto& c : cases) EXPECT_EQ(FileStamp::IsLeapYear(c.year), c.leap) << c.year;
}

struct CalendarCase {
  FileStamp local;
  int32_t dayOfYear;
  int32_t dayOfWeek;
};

// Each stamp goes local to file time and back. DayOfYear counts from 0: 1 March is 59 in 2023 and
// 60 in leap 2024. DayOfWeek counts Sunday as 0: 2023-01-01 gives 0.
TEST(FileStampTest, FromFileTimeFillsTheCalendarFields) {
  const CalendarCase cases[] = {
      {Stamp(2023, 3, 1, 12), 59, 3},   {Stamp(2024, 3, 1, 12), 60, 5},
      {Stamp(2024, 2, 29, 12), 59, 4},  {Stamp(2023, 1, 1, 12), 0, 0},
      {Stamp(2024, 12, 31, 12), 365, 2}, {Stamp(2000, 3, 1, 12), 60, 3},
      {Stamp(1900, 3, 1, 12), 59, 4},
  };
  for (const CalendarCase& c : cases) {
    SCOPED_TRACE(Show(c.local));
    FileStamp s;
    s.FromFileTime(c.local.ToFileTime());
    EXPECT_TRUE(FileStamp::IsSame(s, c.local)) << Show(s);
    EXPECT_EQ(s.DayOfYear, c.dayOfYear);
    EXPECT_EQ(s.DayOfWeek, c.dayOfWeek);
  }
}

TEST(FileStampTest, FileTimeRoundTripKeepsTheFraction) {
  const uint64_t cases[] = {
      FromUnix(1709251200, 1234567),   // 2024-03-01
      FromUnix(1626350400, 9999999),   // 2021-07-15 12:00, last tick of the second
      FromUnix(315532800),             // 1980-01-01
      FromUnix(1626350400, 1),
      kTicksPerSecond * 86400 * 2 + 5,   // 1601-01-03: near the start of the range
  };
  for (uint64_t t : cases) {
    SCOPED_TRACE(std::to_string(t));
    FileStamp s;
    s.FromFileTime(t);
    // Year 0 marks an absent time, which a valid file time must never produce.
    ASSERT_NE(s.Year, 0);
    EXPECT_EQ(static_cast<uint64_t>(s.Fraction), t % kTicksPerSecond);
    EXPECT_EQ(s.ToFileTime(), t);
    // For a present stamp, ToFileTimeValue agrees with ToFileTime.
    EXPECT_EQ(s.ToFileTimeValue(), t);
  }
}

TEST(FileStampTest, TimesOutsideTheRangeBecomeAbsent) {
  FileStamp s = Stamp(2020, 1, 1);
  // The stamp had 2020. A time that cannot be converted must clear the year rather than keep the
  // old value.
  s.FromFileTime(0xFFFFFFFFFFFFFFFFULL);
  EXPECT_EQ(s.Year, 0);
  EXPECT_EQ(s.ToFileTimeValue(), 0u);
}

TEST(FileStampTest, ImpossibleDatesConvertToZero) {
  // Stamps come from archive headers; none of these may turn into a time,
  // least of all by a year wrapping round the system's 16-bit field.
  const FileStamp cases[] = {
      Stamp(2023, 13, 1),       Stamp(2023, 0, 1),         Stamp(2023, 2, 29),
      Stamp(2023, 4, 31),       Stamp(2023, 1, 0),         Stamp(2023, 1, 1, 24),
      Stamp(2023, 1, 1, 0, 60), Stamp(2023, 1, 1, 0, 0, 60), Stamp(2023, 1, 1, -1),
      Stamp(67137, 1, 1),       Stamp(1600, 12, 31),       Stamp(-5, 1, 1),
  };
  for (const FileStamp& s : cases) {
    // Each case must also fail to be later than Stamp(0, 0, 0), which is an absent stamp, so it
    // behaves as absent too.
    EXPECT_EQ(s.ToFileTime(), 0u) << Show(s);
    EXPECT_FALSE(FileStamp::IsLater(s, Stamp(0, 0, 0))) << Show(s);
  }
}

struct CompareCase {
  const char* what;
  FileStamp a, b;
  bool later, same, laterOrSame;
};

// Comparisons ignore the two day fields but include Fraction. A present stamp is later than an
// absent one (year 0). Two absent stamps count as the same only when their other fields match, and
// neither is ever later.
TEST(FileStampTest, ComparisonRules) {
  FileStamp base = Stamp(2022, 5, 6, 7, 8, 9, 100);
  FileStamp otherDays = base;
  otherDays.DayOfWeek = 3;
  otherDays.DayOfYear = 200;
  FileStamp tickLater = base;
  tickLater.Fraction += 1;
  // Base's fields with year 0, so only the year makes it absent.
  FileStamp absent = Stamp(0, 5, 6, 7, 8, 9, 100);
  FileStamp otherAbsent = Stamp(0, 12, 31, 23, 59, 59, 0);
  const CompareCase cases[] = {
      {"itself", base, base, false, true, true},
      {"day fields ignored", base, otherDays, false, true, true},
      {"one tick later", tickLater, base, true, false, true},
      {"one tick earlier", base, tickLater, false, false, false},
      {"a year earlier", Stamp(2021, 12, 31, 23, 59, 59), Stamp(2022, 1, 1), false, false, false},
      {"present vs absent", base, absent, true, false, true},
      {"absent vs present", absent, base, false, false, false},
      {"absent vs itself", absent, absent, false, true, true},
      {"absent vs other absent", absent, otherAbsent, false, false, false},
      {"other absent vs absent", otherAbsent, absent, false, false, false},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FileStamp::IsLater(c.a, c.b), c.later);
    EXPECT_EQ(FileStamp::IsSame(c.a, c.b), c.same);
    EXPECT_EQ(FileStamp::IsLaterOrSame(c.a, c.b), c.laterOrSame);
  }
}

#ifndef ZOR_WIN32
// The POSIX build follows the C library's time-zone rules; pin a zone with
// daylight saving time so that both offsets are exercised.
class FileStampZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any existing TZ is saved so TearDown can restore it, or remove TZ if there was none. tzset
    // makes the C library reread the variable after each change.
    const char* old = getenv("TZ");
    hadZone = old != nullptr;
    if (hadZone) oldZone = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (hadZone) {
      setenv("TZ", oldZone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool hadZone = false;
  std::string oldZone;
};

// FromFileTime turns UTC into local time and ToFileTime turns it back. Each uses the offset in
// force on that date.
TEST_F(FileStampZoneTest, LocalTimeFollowsTheZoneRules) {
  const struct {
    uint64_t utc;
    FileStamp local;
  } cases[] = {
      {FromUnix(1705312800, 42), Stamp(2024, 1, 15, 11, 0, 0, 42)},   // winter: UTC+1
      {FromUnix(1719828000), Stamp(2024, 7, 1, 12, 0, 0)},            // summer: UTC+2
      {FromUnix(-1), Stamp(1970, 1, 1, 0, 59, 59)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.local));
    FileStamp s;
    s.FromFileTime(c.utc);
    EXPECT_TRUE(FileStamp::IsSame(s, c.local)) << Show(s);
    EXPECT_EQ(c.local.ToFileTime(), c.utc);
  }
}
#endif

}  // namespace
