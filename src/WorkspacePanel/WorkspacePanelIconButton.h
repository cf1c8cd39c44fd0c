#pragma once

#include <QAbstractButton>

namespace kestrova {

// A borderless button of the panel views that shows only a symbol, centred in a square frame, in
// the secondary label colour; a faint rounded background shows while it is pressed, and a disabled
// button is drawn faded and takes no clicks. It never takes keyboard focus. The help text is its
// tooltip.
class WorkspacePanelIconButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspacePanelIconButton(const QString& symbolName, int symbolSize, int side, const QString& help,
                             QWidget* parent = nullptr);

    const QString& symbolName() const { return m_symbolName; }
    QSize sizeHint() const override { return QSize(m_side, m_side); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbolName;
    int m_symbolSize;
    int m_side;
};

} // namespace kestrova
