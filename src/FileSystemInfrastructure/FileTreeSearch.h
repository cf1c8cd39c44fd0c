#pragma once

#include "FileSystemApplication/FileSystemService.h"
#include "FileSystemDomain/FileSystemSearchResult.h"
#include "FileSystemInfrastructure/FileContentSearch.h"
#include "FileSystemInfrastructure/GitIgnoreMatcher.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <string>
#include <vector>

#include <dirent.h>

// The walk and the file reading behind LocalFileSystemService::search, and the folder reading it
// shares with listings.
namespace kestrova::fileTreeSearch {

inline constexpr const char* kSearchableExtensions[] = {
    "swift", "md",  "mdx", "ts",  "tsx", "js",   "jsx",  "mjs",  "cjs", "py",  "kt",   "kts",  "java",
    "cs",    "c",   "h",   "cpp", "hpp", "html", "css",  "scss", "yml", "yaml", "json", "plist", "txt",
};

// Whether the extension after the last ".", lower-cased, is one of kSearchableExtensions.
bool hasSearchableExtension(const char* name);

struct DirectoryEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// The entries of an open folder except hidden ones (names beginning with "."); takes ownership of
// `fd`. `error` receives the errno of a failed read, or 0.
std::vector<DirectoryEntry> readEntries(int fd, int& error);

// Whether the entry is a folder itself (a link to a folder is not).
bool isFolderEntry(int folderFd, const DirectoryEntry& entry);

// Walks `root` depth first, each folder's entries in byte order of their names, never entering
// hidden folders, folders named in `ignoredNames`, ignored folders or links. Candidates are the
// regular files (or links to them) with a searchable extension below 500,000 bytes; FIFOs, devices
// and sockets are never opened for reading. Stops once `maxFiles` candidates (at least one) have
// been taken or `maxResults` lines found. Files are read by several threads; the results are those
// of reading them one after another.
//
// Whether the search was cut is settled without reading on: one more matching line of the file it
// stopped in, a file already read alongside, or else the entries still listed of the folders it is
// in, up to the next candidate (its type and size checked, the file not opened) or the next folder
// it would have walked (not opened, and taken to hold more).
FileSystemSearchOutcome search(const QByteArray& root, const QSet<QByteArray>& ignoredNames,
                               const GitIgnoreMatcher& matcher, qint64 maxFiles, qsizetype maxResults,
                               const fileContentSearch::Needle& needle);

} // namespace kestrova::fileTreeSearch
