#pragma once

// The search path a git run is started with, and what a failed run says of the programs it could not
// start because the folder holding them was left out of it.

#include "GitInfrastructure/GitProcessRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestrova::gitrunpath {

// The environment a run is started with: its PATH only the folders no other user could have put a
// program in or could change one in (trustedSearchPath), judged at this start. git finds there what
// it starts by name: ssh, gpg, a credential helper, an editor, a shell command's programs. A run
// limited to git alone executes nothing it finds there, and keeps the PATH it was given.
void keepSearchPathTrusted(std::vector<QByteArray>& environment);

// Why each program a failed run could not start by name was not taken from the search path it was
// given: the first folder there holding it was left out, with the judgment's reason. Empty when no
// left-out folder holds one.
QString searchPathRefusals(const GitProcessRequest& request, const GitProcessOutcome& outcome, bool searchPathCut);

} // namespace kestrova::gitrunpath
