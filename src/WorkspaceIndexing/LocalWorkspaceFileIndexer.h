#pragma once

#include "WorkspaceIndexing/WorkspaceFileIndexingService.h"
#include "WorkspaceIndexing/WorkspaceSymbolScanCache.h"

#include <functional>
#include <memory>
#include <vector>

namespace kestrova {

// One listed file waiting for its symbols, with what the walk read of it.
struct WorkspaceSymbolScanCandidate {
    WorkspaceIndexedFile file;
    WorkspaceSymbolFileSignature signature;
};

// What the walk of one workspace found, in walk order.
struct WorkspaceFileEnumeration {
    QList<WorkspaceIndexedFile> files;
    std::vector<WorkspaceSymbolScanCandidate> candidates;
    qint64 excludedDirectoryCount = 0;
    // Every folder the walk went into, the root first, as absolute paths.
    QStringList folders;
    // The walk ended at the file limit on an eligible file it could not list.
    bool reachedFileLimit = false;
};

// Indexes a folder of the local file system. The walk goes depth first, never follows symbolic
// links, leaves out hidden entries (names beginning with a dot) and directories named in the
// configuration, and lists regular files with an included extension, within the size limit, of a
// known language, until the file limit is reached. Unreadable folders and files that vanish are
// passed over. Symbols come from the cache when a file's size, modification time and language are
// unchanged, otherwise from `symbolScanner`, with at most the configured number of scans at once.
//
// Copies share the cache. Safe to use from several threads and for several workspaces at once.
class LocalWorkspaceFileIndexer : public WorkspaceFileIndexingService {
public:
    using SymbolScanner = std::function<QList<WorkspaceIndexedSymbol>(const WorkspaceIndexedFile&)>;

    // The regular-expression scanner and a new cache of 5000 files.
    LocalWorkspaceFileIndexer();

    // Runs on the shared thread pool; the caller's thread only awaits.
    QCoro::Task<WorkspaceIndexSnapshot> index(WorkspaceDescriptor workspace, WorkspaceIndexingConfiguration configuration,
                                              std::stop_token cancellation = {}) override;

    // The same run on the calling thread.
    WorkspaceIndexSnapshot indexBlocking(const WorkspaceDescriptor& workspace,
                                         const WorkspaceIndexingConfiguration& configuration,
                                         const std::stop_token& cancellation = {}) const;

    // The walk alone. Throws WorkspaceIndexingError when the root cannot be opened as a folder.
    static WorkspaceFileEnumeration enumerateFiles(const WorkspaceDescriptor& workspace,
                                                   const WorkspaceIndexingConfiguration& configuration,
                                                   const std::stop_token& cancellation = {});

    SymbolScanner symbolScanner;
    std::shared_ptr<WorkspaceSymbolScanCache> symbolCache;
};

} // namespace kestrova
