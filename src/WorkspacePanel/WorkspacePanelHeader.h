#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace kestrova {

class WorkspacePanelIconButton;

// The header strip of every panel view: the panel's symbol and upper-cased title, then the New File
// and New Folder buttons when their actions are given. 34 high, with a hairline along its bottom, all
// in the secondary colour.
class WorkspacePanelHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 34;

    WorkspacePanelHeader(QString title, QString systemImage, std::function<void()> onCreateFile = {},
                         std::function<void()> onCreateFolder = {}, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    // The title as shown.
    QString displayedTitle() const { return m_title.toUpper(); }
    const QString& systemImage() const { return m_systemImage; }
    // Present only when the action was given.
    WorkspacePanelIconButton* newFileButton() const { return m_newFile; }
    WorkspacePanelIconButton* newFolderButton() const { return m_newFolder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_systemImage;
    WorkspacePanelIconButton* m_newFile = nullptr;
    WorkspacePanelIconButton* m_newFolder = nullptr;
};

} // namespace kestrova
