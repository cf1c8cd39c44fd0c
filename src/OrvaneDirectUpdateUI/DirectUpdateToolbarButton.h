#pragma once

#include "OrvaneDirectUpdateUI/DirectUpdateStatus.h"
#include "Shell/ShellTheme.h"

#include <QAbstractButton>
#include <QTimer>

namespace kestrova {

// The toolbar's update button. It shows the last status the update manager posted and, when
// clicked (in available and failed only), posts an install request. In idle it is hidden and takes
// no room, yet it keeps listening, so a later status makes it appear. Statuses posted before the
// button existed are not seen.
class DirectUpdateToolbarButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int spinnerIntervalMs = 80;

    DirectUpdateToolbarButton(double size, ShellThemeColor accent, ShellThemeColor failedColor,
                              QWidget* parent = nullptr);

    const DirectUpdateStatus& status() const { return m_status; }
    // Replaces the status with the one a notification carries.
    void applyStatus(const QVariantMap& userInfo);
    // Posts "DirectUpdateInstallRequested".
    void requestInstall();

    // The spinner turns while a spinner status is shown.
    bool isSpinning() const { return m_spinner.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    double m_size;
    ShellThemeColor m_accent;
    ShellThemeColor m_failedColor;
    DirectUpdateStatus m_status;
    QTimer m_spinner;
    int m_spinnerStep = 0;
};

} // namespace kestrova
