/*
 * Builds the question about deleting items for good and awaits its answer as a coroutine. The
 * message box's signals settle a shared promise, and the coroutine resumes with the value of that
 * promise's future. Opening the box returns at once, so the event loop has to keep running for an
 * answer to arrive.
 */
#include "Kestrova/KestrovaPermanentDeleteDialog.h"

#include "Shell/ShellPlainText.h"

#include <QFuture>
#include <QMessageBox>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <memory>

namespace kestrova {

namespace {

constexpr qsizetype kListedNames = 10;

} // namespace

QString permanentDeleteQuestion(const QStringList& names)
{
    if (names.size() == 1) {
        return QStringLiteral("\u201C%1\u201D can\u2019t be moved to the Trash.\n\nDelete it permanently? This can\u2019t be undone.")
            .arg(names.first());
    }
    QStringList listed = names.mid(0, kListedNames);
    // Twelve names give ten lines and then “and 2 more”.
    if (names.size() > kListedNames) {
        listed.append(QStringLiteral("and %1 more").arg(names.size() - kListedNames));
    }
    return QStringLiteral("These items can\u2019t be moved to the Trash:\n\n%1\n\nDelete them permanently? This can\u2019t be undone.")
        .arg(listed.join(QLatin1Char('\n')));
}

QCoro::Task<bool> askToDeletePermanently(QPointer<QWidget> parent, QStringList names)
{
    if (!parent) {
        co_return false;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete Permanently?"),
                                shellplaintext::forDisplay(permanentDeleteQuestion(names)), QMessageBox::Yes | QMessageBox::No, parent->window());
    box->setObjectName(QStringLiteral("permanentDeleteQuestion"));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);

    // Settled once: by the answer, or with no when the box goes away unanswered.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const auto settle = [promise](bool answer) {
        // The box deletes itself on close, so its destroyed signal follows finished; this check
        // stops that later “no” from reaching a promise that already holds the user's answer.
        if (promise->future().isFinished()) {
            return;
        }
        promise->addResult(answer);
        promise->finish();
    };
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, settle](int) { settle(box->standardButton(box->clickedButton()) == QMessageBox::Yes); });
    // The signal comes while the box is being destroyed, so the lambda touches only the promise it
    // shares and never the box.
    QObject::connect(box, &QObject::destroyed, [settle] { settle(false); });
    QFuture<bool> answer = promise->future();
    box->open();
    const bool confirmed = co_await answer;
    co_return confirmed;
}

} // namespace kestrova
