#pragma once

#include "WorkspacePanelDomain/WorkspacePanelItemID.h"

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrova {

// One workspace folder shown as a top-level folder of the panel's tree.
//
// The URL is kept standardised ("." and ".." resolved, repeated and trailing "/" dropped). The display
// name defaults to the folder's last path component. Serialised with the keys "id", "url" (the
// absolute, percent-encoded URL string) and "displayName".
class WorkspacePanelRootDescriptor {
public:
    WorkspacePanelRootDescriptor(WorkspacePanelItemID id, const QUrl& url,
                                 std::optional<QString> displayName = std::nullopt);

    const WorkspacePanelItemID& id() const { return m_id; }
    const QUrl& url() const { return m_url; }
    const QString& displayName() const { return m_displayName; }

    JsonValue toJson() const;
    static WorkspacePanelRootDescriptor fromJson(const QJsonValue& value);

    bool operator==(const WorkspacePanelRootDescriptor&) const = default;

    // The URL with its path cleaned; URLs that are not local files come back unchanged. Names that are
    // not UTF-8 keep their exact percent-encoded bytes.
    static QUrl standardizedURL(const QUrl& url);
    // The last component of the URL's path ("/" for the file-system root).
    static QString lastPathComponent(const QUrl& url);

private:
    WorkspacePanelItemID m_id;
    QUrl m_url;
    QString m_displayName;
};

inline size_t qHash(const WorkspacePanelRootDescriptor& root, size_t seed = 0)
{
    return qHashMulti(seed, root.id(), root.url(), root.displayName());
}

} // namespace kestrova
