/*
 * Words the notices about the workspace panel's file operations and finds or makes the notices
 * object that belongs to a panel model. Deletion and workspace notices share one helper, which
 * picks a singular or plural template by the number of names; the other two put a fixed prefix
 * before the reason they are given.
 */
#include "Kestrova/KestrovaPanelNotices.h"

namespace kestrova {

namespace {

// "“name”" for one; the count and the first few names for more.
QString noticeFor(const QStringList& names, const QString& one, const QString& many)
{
    if (names.size() == 1) {
        return one.arg(QStringLiteral("\u201C%1\u201D").arg(names.first()));
    }
    constexpr qsizetype kNamed = 3;
    QString listed = names.mid(0, kNamed).join(QStringLiteral(", "));
    if (names.size() > kNamed) {
        // Five names give the first three followed by “and 2 more”.
        listed += QStringLiteral(" and %1 more").arg(names.size() - kNamed);
    }
    // The count fills %1 and the list then fills %2; the list goes in last, so a file name that
    // contains a place marker stays as it is.
    return many.arg(names.size()).arg(listed);
}

} // namespace

KestrovaPanelNotices* KestrovaPanelNotices::of(QObject* model)
{
    if (model == nullptr) {
        return nullptr;
    }
    // Direct children only, so an object belonging to a nested model is not taken for this one's.
    if (auto* existing = model->findChild<KestrovaPanelNotices*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new KestrovaPanelNotices(model);
}

QString KestrovaPanelNotices::trashedNotice(const QStringList& names)
{
    return noticeFor(names, QStringLiteral("Moved %1 to the Trash"), QStringLiteral("Moved %1 items to the Trash: %2"));
}

QString KestrovaPanelNotices::deletedNotice(const QStringList& names)
{
    return noticeFor(names, QStringLiteral("Deleted %1 permanently"), QStringLiteral("Deleted %1 items permanently: %2"));
}

QString KestrovaPanelNotices::outsideWorkspaceNotice(const QStringList& names)
{
    return noticeFor(names, QStringLiteral("Left %1 alone: its folder no longer lies in the workspace folder"),
                     QStringLiteral("Left %1 items alone: their folders no longer lie in the workspace folder: %2"));
}

QString KestrovaPanelNotices::ignoreFileRefusedNotice(const QString& refusal)
{
    return QStringLiteral("Ignore rules not applied: ") + refusal;
}

QString KestrovaPanelNotices::notRevealedNotice(const QString& problem)
{
    return QStringLiteral("Not shown in a file manager: ") + problem;
}

} // namespace kestrova
