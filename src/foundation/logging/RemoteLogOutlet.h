#pragma once

#include "foundation/logging/LogLevel.h"

#include <optional>
#include <string>

namespace orvanta {

// Where the log manager hands records bound for the remote log collector. The manager decides
// which records qualify (release build, shouldWriteLogs on, level high enough); the outlet keeps
// the buffer and runs the upload policy.
class RemoteLogOutlet {
public:
    virtual ~RemoteLogOutlet() = default;

    // Called on the log manager's "logEventsSerialQueue", one record at a time, in order.
    virtual void append(const std::string& timestamp, LogLevel level, const std::string& line,
                        const std::string& message) = 0;
    // The first initialize() of the log manager: the brand and sub-context of every later event.
    virtual void start(const std::string& brandID, const std::optional<std::string>& subContext) = 0;
    // Memory warning: cancel the uploads.
    virtual void cancelUploads() = 0;
};

}  // namespace orvanta
