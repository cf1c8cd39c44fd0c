#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova {

// One commit as the log shows it. Identified by `hash`; equality covers every field, dates compared
// as points in time.
struct GitCommit {
    QString hash;
    QStringList parents; // git's order; empty for a root commit
    QString authorName;
    QString authorEmail;
    std::optional<QDateTime> date;
    QString subject;
    QStringList refs;
    qint64 filesChanged = 0;
    qint64 additions = 0;
    qint64 deletions = 0;

    const QString& id() const { return hash; }
    bool operator==(const GitCommit&) const = default;
};

} // namespace kestrova

// Lists of these grow by moving bytes: every member is a Qt value or an optional of one.
Q_DECLARE_TYPEINFO(kestrova::GitCommit, Q_RELOCATABLE_TYPE);
