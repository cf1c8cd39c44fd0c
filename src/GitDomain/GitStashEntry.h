#pragma once

#include <QString>

#include <optional>

namespace kestrova {

// One stash, identified by git's name for it ("stash@{0}").
struct GitStashEntry {
    QString name;
    std::optional<QString> branch; // when the stash subject names the branch it was made on
    QString message;

    const QString& id() const { return name; }
    bool operator==(const GitStashEntry&) const = default;
};

} // namespace kestrova
