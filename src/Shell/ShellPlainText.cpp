// The one gate between text the application did not write and Qt's rich-text rendering.

#include "Shell/ShellPlainText.h"

#include "Shell/ShellPopupTheme.h"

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
        // Shown here, so no later watcher of the request colours it: in the scheme of the widget it explains.
        ShellPopupTheme::applyToToolTips(widget);
        QToolTip::showText(help->globalPos(), forDisplay(tip), widget, QRect(), widget->toolTipDuration());
        return true;
    }
};

} // namespace

namespace {

const QString paragraphStart = QStringLiteral("<p style=\"white-space:pre-wrap\">");
const QString paragraphEnd = QStringLiteral("</p>");

// A paragraph as `paragraph` makes them: nothing between its two tags that could open another.
bool isParagraph(const QString& text)
{
    if (!text.startsWith(paragraphStart) || !text.endsWith(paragraphEnd)
        || text.size() < paragraphStart.size() + paragraphEnd.size()) {
        return false;
    }
    const QStringView inside = QStringView(text).sliced(paragraphStart.size(), text.size() - paragraphStart.size() - paragraphEnd.size());
    return !inside.contains(QLatin1Char('<')) && !inside.contains(QLatin1Char('>'));
}

} // namespace

QString paragraph(const QString& text)
{
    // Rich text with nothing in it but characters: line breaks and runs of spaces stay as they were
    // written, and long lines wrap.
    return paragraphStart + text.toHtmlEscaped() + paragraphEnd;
}

QString forDisplay(const QString& text)
{
    if (!Qt::mightBeRichText(text) || isParagraph(text)) {
        return text;
    }
    return paragraph(text);
}

void showToolTip(const QPoint& globalPosition, const QString& text, QWidget* widget)
{
    ShellPopupTheme::applyToToolTips(widget);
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
