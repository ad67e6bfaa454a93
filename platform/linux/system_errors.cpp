/*
 * Turns Linux errno values into the program's Windows-style error codes and turns those codes into
 * their message text. Both errno mappers end in a catch-all, so every errno yields some code,
 * while SystemErrorText returns text only for the codes it lists.
 */
#include "linux/system_errors.h"

#include <cerrno>

#include "platform/platform.h"
#include "platform/wire.h"

namespace platform::linux_backend {

// Error code for a failed open. Busy becomes a sharing violation, the listed permission, medium
// and memory errors take the same code as for I/O, and every other errno counts as a missing file.
std::uint32_t OpenErrorFromErrno(int error) {
  switch (error) {
    // The literal 32 is matched by case 32 in SystemErrorText, which returns the sharing-violation
    // text.
    case EBUSY:
      return 32;  // sharing violation
    // These cases are delegated so an open and a later I/O call report the same code for the same
    // errno.
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOMEDIUM:
    case ENOMEM:
      return IoErrorFromErrno(error);
    default:
      return kErrorFileNotFound;  // ENOENT, ENODEV, ENXIO: no such device
  }
}

// Error code for a failed read, write or ioctl. Unsupported-operation errors become invalid
// function, and anything unlisted becomes a generic device I/O error.
std::uint32_t IoErrorFromErrno(int error) {
  switch (error) {
    case EINVAL:
    case ENOTTY:
    case EOPNOTSUPP:
    case ENOSYS:
      return kErrorInvalidFunction;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorAccessDenied;
    case ENOMEDIUM:
      return kErrorNotReady;
    case ETIMEDOUT:
      return kErrorSemTimeout;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EFAULT:
      return kErrorInvalidParameter;
    case ENODEV:
    case ENXIO:
      return kErrorGenFailure;
    default:
      return kErrorIoDevice;
  }
}

// Message text for a code. Any code without a case, including unknown ones, returns an empty
// string, so callers must handle empty text.
std::wstring SystemErrorText(std::uint32_t code) {
  switch (code) {
    case kErrorSuccess: return L"The operation completed successfully.";
    case kErrorInvalidFunction: return L"Incorrect function.";
    case kErrorFileNotFound: return L"The system cannot find the file specified.";
    case kErrorPathNotFound: return L"The system cannot find the path specified.";
    case kErrorAccessDenied: return L"Access is denied.";
    case kErrorInvalidHandle: return L"The handle is invalid.";
    case kErrorNotEnoughMemory: return L"Not enough memory resources are available to process this command.";
    case kErrorInvalidData: return L"The data is invalid.";
    case kErrorNotReady: return L"The device is not ready.";
    case kErrorCrc: return L"Data error (cyclic redundancy check).";
    case kErrorGenFailure: return L"A device attached to the system is not functioning.";
    case 32: return L"The process cannot access the file because it is being used by another process.";
    case kErrorNotSupported: return L"The request is not supported.";
    case kErrorInvalidParameter: return L"The parameter is incorrect.";
    case kErrorSemTimeout: return L"The semaphore timeout period has expired.";
    case kErrorInsufficientBuffer: return L"The data area passed to a system call is too small.";
    case wire::kErrorMoreData: return L"More data is available.";
    case kErrorNoMediaInDrive: return L"There is no media in the drive.";
    case kErrorIoDevice: return L"The request could not be performed because of an I/O device error.";
    default: return {};
  }
}

}  // namespace platform::linux_backend
