#pragma once

#include "GitDomain/GitRepositoryID.h"
#include "WorkspacePanel/GitPanelStore.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace kestrova {

// A status text in the secondary colour: wrapped at the width, up to kMaximumLines lines, the last
// cut with an ellipsis when more would follow; the tooltip holds the whole text.
class WorkspacePanelStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePanelStatusLine(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    // The text wraps at word boundaries, up to kMaximumLines lines; the tooltip holds the whole text.
    int heightForWidth(int width) const override;

    static constexpr int kMaximumLines = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The message editor of a commit box. The store's text is written back only when it differs from
// what the editor holds, so typing keeps the cursor where it is; edits the user makes reach the
// owner through `edited`, never the write-backs.
class GitCommitMessageEditor : public QWidget {
    Q_OBJECT
public:
    explicit GitCommitMessageEditor(QWidget* parent = nullptr);

    QPlainTextEdit* textEdit() const { return m_edit; }
    void setMessage(const QString& text);
    QString message() const;

signals:
    void edited(const QString& text);

private:
    QPlainTextEdit* m_edit;
    bool m_writingBack = false;
};

// Whether a commit message has something left after trimming white space and line breaks.
bool hasCommitMessageText(const QString& message);

// The commit box of the single-repository layout: "Amend", the message editor over the state's
// commit message, the status text when there is one (as many lines as it needs, up to the status
// line's limit: the box grows to hold them), and "Commit", enabled while the
// trimmed message is not empty and no git work is pending.
class GitCommitBoxView : public QWidget {
    Q_OBJECT
public:
    explicit GitCommitBoxView(GitPanelStore* store, QWidget* parent = nullptr);

    QCheckBox* amendToggle() const { return m_amend; }
    QPlainTextEdit* messageEdit() const;
    WorkspacePanelStatusLine* statusLine() const { return m_status; }
    QPushButton* commitButton() const { return m_commit; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void fitStatusLine();

    QPointer<GitPanelStore> m_store;
    QCheckBox* m_amend;
    GitCommitMessageEditor* m_editor;
    WorkspacePanelStatusLine* m_status;
    QPushButton* m_commit;
};

// The commit box at the end of one repository's section: the message remembered for that
// repository and "Commit", which selects the repository and commits its message. There is no amend
// toggle here, so these commits never amend. The selected repository's box also shows the status
// text, so that a failed commit does not look like a successful one.
class GitRepositoryCommitBoxView : public QWidget {
    Q_OBJECT
public:
    static constexpr int editorHeight = 64;

    GitRepositoryCommitBoxView(GitPanelStore* store, GitRepositoryID repositoryID, QWidget* parent = nullptr);

    const GitRepositoryID& repositoryID() const { return m_repositoryID; }
    QPlainTextEdit* messageEdit() const;
    WorkspacePanelStatusLine* statusLine() const { return m_status; }
    QPushButton* commitButton() const { return m_commit; }

    QSize sizeHint() const override;
    // The box's height at a width: the status line's wrapped lines included while it shows.
    int heightFor(int width) const;

signals:
    // The box's height changed (the status line came, went, or took more or fewer lines).
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A press on the box around its field (its margins, the status line, a disabled button) stays
    // with the box: the list the box lies over would take it as a press on a row, and the keys.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void render();

    QPointer<GitPanelStore> m_store;
    GitRepositoryID m_repositoryID;
    GitCommitMessageEditor* m_editor;
    WorkspacePanelStatusLine* m_status;
    QPushButton* m_commit;
};

} // namespace kestrova
