/*
 * Carries out a command by visiting its variant: the payload's type selects one branch at compile
 * time, that branch calls the service, and what comes back lands in one list of a fresh result.
 * The bus holds no state besides the shared service pointer, so calls to execute don't affect one
 * another here.
 */
#include "FileSystemApplication/FileSystemCommandBus.h"

#include <stdexcept>

namespace kestrova {

FileSystemCommandBus::FileSystemCommandBus(std::shared_ptr<const FileSystemService> service)
    : m_service(std::move(service))
{
    // The member is tested, not the parameter, which has been moved from by now. Refusing null
    // here lets execute dereference without a check.
    if (!m_service) {
        throw std::invalid_argument("FileSystemCommandBus needs a service");
    }
}

FileSystemCommandResult FileSystemCommandBus::execute(const FileSystemCommand& command) const
{
    const FileSystemService& service = *m_service;
    FileSystemCommandResult result;
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            // The chain has no final else: a new alternative without its own branch would compile
            // and return an empty result.
            if constexpr (std::is_same_v<T, FileSystemCommand::LoadRoot>) {
                result.rootItems = service.loadRoot();
            } else if constexpr (std::is_same_v<T, FileSystemCommand::LoadChildren>) {
                result.children = service.loadChildren(payload.id);
            } else if constexpr (std::is_same_v<T, FileSystemCommand::Search>) {
                result.searchResults = service.search(payload.query);
            } else if constexpr (std::is_same_v<T, FileSystemCommand::CreateFile>) {
                result.affectedIDs = {service.createFile(payload.request).id};
            } else if constexpr (std::is_same_v<T, FileSystemCommand::CreateFolder>) {
                result.affectedIDs = {service.createFolder(payload.request).id};
            } else if constexpr (std::is_same_v<T, FileSystemCommand::Rename>) {
                result.affectedIDs = {service.rename(payload.request)};
            } else if constexpr (std::is_same_v<T, FileSystemCommand::Delete>) {
                service.deleteItems(payload.ids);
                // deleteItems returns nothing, so the requested ids are reported, in the set's
                // order; a throw skips this.
                result.affectedIDs = QList<FileSystemNodeID>(payload.ids.begin(), payload.ids.end());
            } else if constexpr (std::is_same_v<T, FileSystemCommand::Move>) {
                result.affectedIDs = service.move(payload.request);
            }
        },
        command.value);
    return result;
}

} // namespace kestrova
