#pragma once

#include "Shell/ShellTheme.h"

#include <QString>
#include <QWidget>

class QPainter;

namespace kestrova {

// One platform-style symbol (by its symbol name, e.g. "terminal.fill") drawn at `pointSize` in a
// theme colour, centred in the widget. Takes no clicks.
class KestrovaSymbolView : public QWidget {
    Q_OBJECT

public:
    KestrovaSymbolView(QString symbolName, double pointSize, ShellThemeColor color, QWidget* parent = nullptr);

    const QString& symbolName() const { return m_symbolName; }
    void setSymbolName(const QString& name);
    const ShellThemeColor& color() const { return m_color; }
    void setColor(const ShellThemeColor& color);

    // Paints the symbol fitted and centred in `target`; nothing when the symbol is unknown.
    static void paintSymbol(QPainter& painter, const QString& symbolName, const QRectF& target, const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbolName;
    double m_pointSize;
    ShellThemeColor m_color;
};

} // namespace kestrova
