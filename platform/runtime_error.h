// Run-time errors with the classic error numbers, thrown where a failure happens and caught by
// each program's single error handler.
#pragma once
#include <stdexcept>
#include <string>

namespace vpc {

namespace err {
constexpr int kIllegalCall = 5;      // argument out of range, or no command interpreter
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;
constexpr int kDeviceTimeout = 24;   // the printer reported a time-out
constexpr int kDeviceFault = 25;     // the printer reported an I/O error
constexpr int kOutOfPaper = 27;
constexpr int kFileNotFound = 53;
constexpr int kDeviceIo = 57;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kTooManyFiles = 67;
constexpr int kDeviceUnavailable = 68;
constexpr int kWriteProtected = 70;
constexpr int kDiskNotReady = 71;
constexpr int kMediaError = 72;
constexpr int kAccessDenied = 75;
constexpr int kPathNotFound = 76;
}  // namespace err

class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(int code, const std::string& what = {});
  int code() const { return code_; }

 private:
  int code_;
};

// The error number for a failed host file operation (errno), with `missing` choosing between
// "file not found" and "path not found" for ENOENT.
int error_from_errno(int errno_value, bool parent_missing);

}  // namespace vpc
