#pragma once

#include <QWidget>

namespace kestrova {

// The header bar of a terminal panel: the window colour in full screen, else transparent, with an
// optional hairline along its bottom edge in the label colour at `hairlineOpacity`.
class TerminalPanelHeader : public QWidget {
    Q_OBJECT

public:
    TerminalPanelHeader(bool isFullScreen, double hairlineHeight, double hairlineOpacity, QWidget* parent = nullptr);

    bool isFullScreen() const { return m_isFullScreen; }
    void setFullScreen(bool isFullScreen);
    // The background painted now.
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isFullScreen;
    double m_hairlineHeight;
    double m_hairlineOpacity;
};

} // namespace kestrova
