#pragma once

#include <QAbstractButton>

namespace kestrova {

// A tab button of the panel's tab bars: one symbol, in the accent colour on a rounded accent
// background (radius 6, 0.16) while checked, else in the secondary colour on nothing. The help text
// is its tooltip. It never takes keyboard focus.
class WorkspacePanelTabButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspacePanelTabButton(const QString& symbolName, const QString& help, int side, int symbolSize,
                            QWidget* parent = nullptr);

    const QString& symbolName() const { return m_symbolName; }
    QSize sizeHint() const override { return QSize(m_side, m_side); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbolName;
    int m_side;
    int m_symbolSize;
};

} // namespace kestrova
