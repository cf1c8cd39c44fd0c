/*
 * Words and shows the question put before an area or window closes over running programs, and
 * hands the user's choice to a callback. The text is built separately from the box, so it can be
 * had without any widget. Two signals of the box lead to one shared reply, and the first of them
 * to fire decides.
 */
#include "Kestrova/KestrovaRunningProgramsDialog.h"

#include "Shell/ShellPlainText.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <utility>

namespace kestrova {

namespace {

constexpr qsizetype kListedPrograms = 10;

} // namespace

QString runningProgramsQuestion(const KestrovaRunningPrograms& running)
{
    // With 13 programs the list shows ten names and "and 3 more"; with exactly ten, no extra line
    // is added.
    QStringList listed = running.programs.mid(0, kListedPrograms);
    if (running.programs.size() > kListedPrograms) {
        listed.append(QStringLiteral("and %1 more").arg(running.programs.size() - kListedPrograms));
    }
    const QString what = running.areaTitle.isNull() ? QStringLiteral("this window")
                                                    : QStringLiteral("\u201c%1\u201d").arg(running.areaTitle);
    if (running.programs.size() == 1) {
        return QStringLiteral("\u201c%1\u201d is still running in %2.\n\nClose %2 and end it?").arg(listed.first(), what);
    }
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside a title or program name stays as it is.
    return QStringLiteral("These programs are still running in %1:\n\n%2\n\nClose %1 and end them?")
        .arg(what, listed.join(QLatin1Char('\n')));
}

QMessageBox* askAboutRunningPrograms(QWidget* parent, const KestrovaRunningPrograms& running,
                                     std::function<void(bool)> answer)
{
    // Program and area names are the user's words: shown as they are.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Close?"),
                                shellplaintext::forDisplay(runningProgramsQuestion(running)), QMessageBox::NoButton,
                                parent);
    box->setObjectName(QStringLiteral("runningProgramsQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    QPushButton* close = box->addButton(QStringLiteral("Close"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);

    // Each connection below copies the reply, so the flag is shared through a pointer: the box
    // deletes itself after finishing, and its destruction must not answer a second time.
    auto answered = std::make_shared<bool>(false);
    const auto reply = [answered, answer = std::move(answer)](bool endThem) {
        if (!std::exchange(*answered, true) && answer) {
            answer(endThem);
        }
    };
    QObject::connect(box, &QMessageBox::finished, box, [box, close, reply] { reply(box->clickedButton() == close); });
    // Covers a box deleted without finishing, as when its parent goes away. The callback may then
    // run while the parent is being torn down.
    QObject::connect(box, &QObject::destroyed, [reply] { reply(false); });
    box->open();
    return box;
}

} // namespace kestrova
