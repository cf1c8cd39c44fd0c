#pragma once

#include "GitDomain/GitStatusSnapshot.h"
#include "GitInfrastructure/LocalGitService.h"

#include <QCoro/QCoroTask>

namespace kestrova::localgit {

// The status of the context's repository: its top folder and HEAD, the filter drivers to turn off,
// then status and the line counts of each changed row from diff --numstat. Decoding, parsing and
// going over the rows happen off the awaiting thread. A file larger than kLargestCountedFileBytes
// (on either side) gets no counts and costs git no counting: a path whose work-tree file is that large
// is left out of the counting runs by name (the diff started beside status is stopped and run again
// without it), and a blob that large in HEAD or the index is taken as binary from its size.
QCoro::Task<GitStatusSnapshot> readStatus(LocalGitService::Context context);

constexpr qint64 kLargestCountedFileBytes = 8 * 1024 * 1024;

} // namespace kestrova::localgit
