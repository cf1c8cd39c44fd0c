#include "EditorWorkbench/EditorWorkbenchUnsavedEditsDialog.h"

#include "Shell/ShellPlainText.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>

namespace kestrova {

QMessageBox* askAboutUnsavedEdits(QWidget* parent, const QList<EditorWorkbenchUnsavedDocument>& documents,
                                  EditorWorkbenchUnsavedEditsAnswer answer)
{
    QString text;
    QString details;
    // Asked again after the Save chosen here failed: the question says so, the details say why.
    const bool saveFailed = std::any_of(documents.cbegin(), documents.cend(),
                                        [](const EditorWorkbenchUnsavedDocument& d) { return d.saveFailedOnClosing; });
    // A file that now leads outside the workspace refuses every save: Save is not offered for it,
    // only keeping its text for recovery (when that can be done) or letting it go.
    QStringList unsavable;
    bool unsavableNotKept = false;
    for (const EditorWorkbenchUnsavedDocument& document : documents) {
        if (document.cannotBeSaved) {
            unsavable.append(QStringLiteral("\u201c%1\u201d").arg(document.fileName));
            unsavableNotKept = unsavableNotKept || !document.problem.notKept.isEmpty();
        }
    }
    const bool noneSavable = unsavable.size() == documents.size();
    // Those whose last save found the disk full: Save may fail again until space is freed, so keeping
    // every text for recovery is offered first, where each can be kept.
    QStringList mayFail;
    for (const EditorWorkbenchUnsavedDocument& document : documents) {
        if (document.saveMayFail && !document.cannotBeSaved) {
            mayFail.append(QStringLiteral("\u201c%1\u201d").arg(document.fileName));
        }
    }
    const bool allKeepable = std::all_of(documents.cbegin(), documents.cend(), [](const EditorWorkbenchUnsavedDocument& d) {
        return d.problem.notKept.isEmpty();
    });
    const bool keepFirst = !noneSavable && !mayFail.isEmpty() && allKeepable;
    // Why none of several can be saved: the one reason they share, else each says its own below.
    const bool allOutside = std::all_of(documents.cbegin(), documents.cend(), [](const EditorWorkbenchUnsavedDocument& d) {
        return d.whyNotSavable == EditorWorkbenchUnsavedDocument::ledOutside();
    });
    const QString why = allOutside ? QStringLiteral("they now lead outside the workspace")
                                   : QStringLiteral("none can be written where it is");
    if (documents.size() == 1) {
        const EditorWorkbenchUnsavedDocument& document = documents.first();
        if (document.cannotBeSaved) {
            text = unsavableNotKept
                ? QStringLiteral("\u201c%1\u201d cannot be saved (%2) or kept for recovery. Close it and lose your edits?")
                      .arg(document.fileName, document.whyNotSavable)
                : QStringLiteral("\u201c%1\u201d cannot be saved: %2. Keep its text for recovery before closing?")
                      .arg(document.fileName, document.whyNotSavable);
        } else if (keepFirst) {
            text = QStringLiteral("\u201c%1\u201d could not be saved: %2. Keep its text for recovery before closing?")
                       .arg(document.fileName, document.whyNotSavable);
        } else {
            text = saveFailed ? QStringLiteral("\u201c%1\u201d could not be saved. Try again before closing?")
                                    .arg(document.fileName)
                              : QStringLiteral("Save your edits to \u201c%1\u201d before closing?").arg(document.fileName);
        }
        // The question says why already when the disk was full (or the quota used up); the save's
        // message would say it again.
        if (!keepFirst) {
            details = document.problem.message;
        }
    } else {
        if (noneSavable) {
            text = unsavableNotKept
                ? QStringLiteral("%1 documents cannot be saved (%2), and not all can be kept for recovery. Close "
                                 "them and lose your edits?")
                      .arg(QString::number(documents.size()), why)
                : QStringLiteral("%1 documents cannot be saved: %2. Keep their texts for recovery before closing?")
                      .arg(QString::number(documents.size()), why);
        } else {
            text = saveFailed
                ? QStringLiteral("%1 documents could not be saved. Try again before closing?").arg(documents.size())
                : QStringLiteral("Save your edits to %1 documents before closing?").arg(documents.size());
        }
        QStringList lines;
        for (const EditorWorkbenchUnsavedDocument& document : documents) {
            lines.append(QStringLiteral("\u2022 ") + document.problem.message);
        }
        details = lines.join(QLatin1Char('\n'));
    }
    if (noneSavable && unsavableNotKept) {
        details += QStringLiteral("\n\nDon\u2019t Save closes and lets your edits go; Cancel keeps them open (Edit "
                                  "Anyway in the bar writes a file where it now leads).");
    } else if (noneSavable) {
        details += QStringLiteral("\n\nKeep for Recovery closes and keeps the editor\u2019s text, offered when the "
                                  "file opens again. If you don\u2019t save, your edits are lost.");
    } else if (keepFirst) {
        // Why the save failed was said once, in the question or in the document's line: what each
        // answer does is all that is left to say.
        const QString save = documents.size() == 1
            ? QStringLiteral("Save writes the editor\u2019s text over the file, once space is freed.")
            : mayFail.size() == documents.size()
            ? QStringLiteral("Save writes the editor\u2019s texts over the files, once space is freed.")
            : QStringLiteral("Save writes the editor\u2019s texts over the files; for %1 it needs space freed first.")
                  .arg(mayFail.join(QStringLiteral(", ")));
        details += QStringLiteral("\n\nKeep for Recovery closes and keeps the editor\u2019s %1, offered when %2 again. "
                                  "%3%4 If you don\u2019t save, your edits are lost.")
                       .arg(documents.size() == 1 ? QStringLiteral("text") : QStringLiteral("texts"),
                            documents.size() == 1 ? QStringLiteral("the file opens") : QStringLiteral("each file opens"),
                            save,
                            unsavable.isEmpty()
                                ? QString()
                                : QStringLiteral(" %1 cannot be saved and %2 kept for recovery instead.")
                                      .arg(unsavable.join(QStringLiteral(", ")),
                                           unsavable.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")));
    } else if (!unsavable.isEmpty()) {
        details += QStringLiteral("\n\nSave writes the editor\u2019s text over the file of each that can be saved; "
                                  "%1 cannot be saved and %2 kept for recovery instead. If you don\u2019t save, your "
                                  "edits are lost.")
                       .arg(unsavable.join(QStringLiteral(", ")),
                            unsavable.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    } else {
        details += QStringLiteral("\n\nSave writes the editor\u2019s text over the file. If you don\u2019t save, your "
                                  "edits are lost.");
    }
    // What follows a question that said it all starts on the first line.
    while (details.startsWith(QLatin1Char('\n'))) {
        details.remove(0, 1);
    }
    // Texts kept nowhere but in the editor: lost with it, at a crash as much as on "Don't Save".
    QStringList atRisk;
    for (const EditorWorkbenchUnsavedDocument& document : documents) {
        if (!document.problem.notKept.isEmpty()) {
            atRisk.append(QStringLiteral("\u201c%1\u201d").arg(document.fileName));
        }
    }
    if (!atRisk.isEmpty()) {
        details += QStringLiteral("\n\nNot kept for recovery either, so held by the editor only: %1.")
                       .arg(atRisk.join(QStringLiteral(", ")));
    }

    // File names are the project's words: shown as they are.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), shellplaintext::forDisplay(text), QMessageBox::NoButton,
                                parent);
    box->setObjectName(QStringLiteral("unsavedEditsQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->setInformativeText(shellplaintext::forDisplay(details));
    QPushButton* save = nullptr;
    QPushButton* keepForRecovery = nullptr;
    if (!noneSavable) {
        save = box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    }
    if ((noneSavable && !unsavableNotKept) || keepFirst) {
        keepForRecovery = box->addButton(QStringLiteral("Keep for Recovery"), QMessageBox::AcceptRole);
    }
    QPushButton* discard = box->addButton(QStringLiteral("Don\u2019t Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(keepForRecovery != nullptr ? keepForRecovery : save != nullptr ? save : cancel);
    box->setEscapeButton(cancel);

    auto answered = std::make_shared<bool>(false);
    const auto reply = [answered, answer](EditorWorkbenchUnsavedEditsChoice choice) {
        if (!std::exchange(*answered, true) && answer) {
            answer(choice);
        }
    };
    QObject::connect(box, &QMessageBox::finished, box, [box, save, keepForRecovery, discard, reply] {
        const QAbstractButton* clicked = box->clickedButton();
        if (clicked == nullptr) {
            reply(EditorWorkbenchUnsavedEditsChoice::cancel);
        } else if (clicked == save) {
            reply(EditorWorkbenchUnsavedEditsChoice::save);
        } else if (clicked == keepForRecovery) {
            reply(EditorWorkbenchUnsavedEditsChoice::keepForRecovery);
        } else if (clicked == discard) {
            reply(EditorWorkbenchUnsavedEditsChoice::discard);
        } else {
            reply(EditorWorkbenchUnsavedEditsChoice::cancel);
        }
    });
    QObject::connect(box, &QObject::destroyed, [reply] { reply(EditorWorkbenchUnsavedEditsChoice::cancel); });
    box->open();
    return box;
}

} // namespace kestrova
