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
    if (documents.size() == 1) {
        const EditorWorkbenchUnsavedDocument& document = documents.first();
        text = saveFailed ? QStringLiteral("\u201c%1\u201d could not be saved. Try again before closing?")
                                .arg(document.fileName)
                          : QStringLiteral("Save your edits to \u201c%1\u201d before closing?").arg(document.fileName);
        details = document.problem.message;
    } else {
        text = saveFailed ? QStringLiteral("%1 documents could not be saved. Try again before closing?").arg(documents.size())
                          : QStringLiteral("Save your edits to %1 documents before closing?").arg(documents.size());
        QStringList lines;
        for (const EditorWorkbenchUnsavedDocument& document : documents) {
            lines.append(QStringLiteral("\u2022 ") + document.problem.message);
        }
        details = lines.join(QLatin1Char('\n'));
    }
    details += QStringLiteral("\n\nSave writes the editor\u2019s text over the file. If you don\u2019t save, your edits are lost.");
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
    QPushButton* save = box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box->addButton(QStringLiteral("Don\u2019t Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);

    auto answered = std::make_shared<bool>(false);
    const auto reply = [answered, answer](EditorWorkbenchUnsavedEditsChoice choice) {
        if (!std::exchange(*answered, true) && answer) {
            answer(choice);
        }
    };
    QObject::connect(box, &QMessageBox::finished, box, [box, save, discard, reply] {
        const QAbstractButton* clicked = box->clickedButton();
        reply(clicked == save      ? EditorWorkbenchUnsavedEditsChoice::save
              : clicked == discard ? EditorWorkbenchUnsavedEditsChoice::discard
                                   : EditorWorkbenchUnsavedEditsChoice::cancel);
    });
    QObject::connect(box, &QObject::destroyed, [reply] { reply(EditorWorkbenchUnsavedEditsChoice::cancel); });
    box->open();
    return box;
}

} // namespace kestrova
