#pragma once

#include "FileSystemApplication/FileSystemService.h"
#include "FileSystemDomain/FileSystemCommand.h"
#include "FileSystemDomain/FileSystemCommandResult.h"

#include <memory>

namespace kestrova {

// Carries out file-system commands against one service: one service call per command, whose
// outcome fills exactly one list of the result. Errors of the service reach the caller unchanged.
// Synchronous, on the caller's thread, with no locking of its own.
class FileSystemCommandBus {
public:
    explicit FileSystemCommandBus(std::shared_ptr<const FileSystemService> service);

    const std::shared_ptr<const FileSystemService>& service() const { return m_service; }

    FileSystemCommandResult execute(const FileSystemCommand& command) const;

private:
    std::shared_ptr<const FileSystemService> m_service;
};

} // namespace kestrova
