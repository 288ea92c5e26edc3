/*
 * Translates errno values to Windows-style codes and those codes to English sentences. The two
 * functions are independent tables without shared state, meant to be chained for a failed system
 * call: ENOSPC becomes 112, which becomes the text about disk space. A code added to one table
 * needs a matching entry in the other for that chain to end in a text.
 */
#include "platform/error_text.h"

#include <cerrno>

namespace orvane::error_text {

// Expects Windows codes, not errno values: 5 means access denied here, while on Linux errno 5 is
// EIO. Pass an errno value through CodeFromErrno first.
std::string SystemMessage(int code) {
    switch (code) {
    case 0:
        return "The operation completed successfully.";
    case 1:
        return "Incorrect function.";
    case 2:
        return "The system cannot find the file specified.";
    case 3:
        return "The system cannot find the path specified.";
    case 4:
        return "The system cannot open the file.";
    case 5:
        return "Access is denied.";
    case 6:
        return "The handle is invalid.";
    case 8:
        return "Not enough memory resources are available to process this command.";
    case 13:
        return "The data is invalid.";
    case 15:
        return "The system cannot find the drive specified.";
    case 19:
        return "The media is write protected.";
    case 21:
        return "The device is not ready.";
    case 29:
        return "The system cannot write to the specified device.";
    case 30:
        return "The system cannot read from the specified device.";
    case 31:
        return "A device attached to the system is not functioning.";
    case 32:
        return "The process cannot access the file because it is being used by another process.";
    case 55:
        return "The specified network resource or device is no longer available.";
    case 80:
        return "The file exists.";
    case 87:
        return "The parameter is incorrect.";
    case 112:
        return "There is not enough space on the disk.";
    case 123:
        return "The filename, directory name, or volume label syntax is incorrect.";
    case 183:
        return "Cannot create a file when that file already exists.";
    case 193:
        return "The program is not a valid application.";
    case 206:
        return "The filename or extension is too long.";
    case 995:
        return "The I/O operation has been aborted because of either a thread exit or an application "
               "request.";
    case 1167:
        return "The device is not connected.";
    case 1460:
        return "This operation returned because the timeout period expired.";
    default:
        // An empty result lets the caller tell that there is no text and show the bare number
        // instead.
        return {};
    }
}

int CodeFromErrno(int error) {
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        return 2;
    // A component in the middle of the path is not a folder, so the path is reported rather than
    // the file.
    case ENOTDIR:
        return 3;
    // The limit of open files for the process and the one for the whole system share a code.
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
        return 5;
    case EBADF:
        return 6;
    case ENOMEM:
        return 8;
    case EROFS:
        return 19;
    // errno does not say whether a read or a write failed, so the general 31 is used instead of 29
    // or 30.
    case EIO:
        return 31;
    case EBUSY:
    // ETXTBSY arises when a running program's file is opened for writing, which is also a file in
    // use.
    case ETXTBSY:
        return 32;
    case ENODEV:
    case ENXIO:
        return 55;
    case EEXIST:
        return 80;
    case EINVAL:
        return 87;
    case ENOSPC:
    // A used-up quota counts as a full disk, even if the disk itself has room.
    case EDQUOT:
        return 112;
    case ENOEXEC:
        return 193;
    case ENAMETOOLONG:
        return 206;
    case ECANCELED:
        return 995;
    case ETIMEDOUT:
        return 1460;
    default:
        return error;
    }
}

} // namespace orvane::error_text
