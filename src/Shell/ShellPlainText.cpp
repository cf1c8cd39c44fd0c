// The one gate between text the application did not write and Qt's rich-text rendering.

#include "Shell/ShellPlainText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace kestrova::shellplaintext {

namespace {

class ToolTipGate final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        const QString tip = widget->toolTip();
        if (tip.isEmpty() || !Qt::mightBeRichText(tip)) {
            return false;
        }
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), forDisplay(tip), widget, QRect(), widget->toolTipDuration());
        return true;
    }
};

} // namespace

QString forDisplay(const QString& text)
{
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    // Kept as rich text with nothing in it but characters: line breaks and runs of spaces stay as
    // they were written.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void showToolTip(const QPoint& globalPosition, const QString& text, QWidget* widget)
{
    QToolTip::showText(globalPosition, forDisplay(text), widget);
}

void installToolTipGate(QApplication& application)
{
    static QPointer<ToolTipGate> installed;
    if (installed) {
        return;
    }
    installed = new ToolTipGate(&application);
    application.installEventFilter(installed);
}

} // namespace kestrova::shellplaintext
