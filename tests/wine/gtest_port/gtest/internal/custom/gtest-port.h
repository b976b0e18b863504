// GoogleTest customisation for the Windows build. MinGW's win32 thread model
// (the one the module is built with, so that it needs no threading DLL) has
// no std::mutex, which GoogleTest's own Notification uses. Notification only
// serves GoogleTest's thread helpers, which these single-threaded tests never
// start, so a flag read with acquire ordering is all it needs.
#ifndef ZOR_GTEST_CUSTOM_PORT_H
#define ZOR_GTEST_CUSTOM_PORT_H

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : notified_(false) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { __atomic_store_n(&notified_, true, __ATOMIC_RELEASE); }
  void WaitForNotification() {
    while (!__atomic_load_n(&notified_, __ATOMIC_ACQUIRE)) {
    }
  }

 private:
  bool notified_;
};

}  // namespace internal
}  // namespace testing

#endif  // ZOR_GTEST_CUSTOM_PORT_H
