#pragma once

#include "FocusManagement/FocusRegistry.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

namespace kestrova {

// The title strip of a panel view: icon, upper-cased title, a hairline along the bottom.
class PanelHeaderStandIn : public QWidget {
    Q_OBJECT
public:
    PanelHeaderStandIn(const QString& title, const QString& systemImage, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_systemImage;
};

// Registers a panel view as a focus target while it is shown.
class PanelFocusRegistrationStandIn : public QObject, public FocusableTarget {
    Q_OBJECT
public:
    PanelFocusRegistrationStandIn(QWidget* host, FocusRegistry* registry, std::optional<FocusTargetID> targetID,
                                  std::function<void()> onFocus);
    ~PanelFocusRegistrationStandIn() override;

    void receiveFocus(const FocusRequest& request) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusRegistry* m_registry;
    std::optional<FocusTargetID> m_targetID;
    std::function<void()> m_onFocus;
    bool m_registered = false;
};

class FileTreePanelStore;

// The Files tab: the tree's visible rows as plain text.
class FileTreePanelStandIn : public QWidget {
    Q_OBJECT
public:
    FileTreePanelStandIn(FileTreePanelStore* store, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FileTreePanelStore* m_store;
};

} // namespace kestrova
