#pragma once

#include "GitInfrastructure/GitProcessRunner.h"
#include "GitInfrastructure/LocalGitService.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

// The runs every operation of LocalGitService is made of, shared by the files that make them up.
namespace kestrova::localgit {

using Context = LocalGitService::Context;
using Access = LocalGitService::Access;
constexpr Access kReads = Access::readOnly;
constexpr Access kWrites = Access::writes;

// Runs git and answers how it ended.
QCoro::Task<GitProcessOutcome> runForOutcome(Context context, QStringList arguments, Access access);
// Runs git and answers its standard output as bytes.
QCoro::Task<QByteArray> runForBytes(Context context, QStringList arguments, Access access);
QCoro::Task<QString> run(Context context, QStringList arguments, Access access);
// The output, or none when git failed.
QCoro::Task<std::optional<QString>> outputOrNone(QCoro::Task<QString> running);
// git ends a printed path with one line feed; the path itself may end in spaces.
QString withoutFinalLineFeed(QString text);
// The filter drivers the repository's configuration and its submodules' define, as overrides that
// turn each off: the commands they name are the repositories', and nobody asked to run them.
QCoro::Task<QList<std::pair<QByteArray, QByteArray>>> filterOverridesIn(Context context);

} // namespace kestrova::localgit
