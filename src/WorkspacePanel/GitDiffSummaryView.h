#pragma once

#include "WorkspacePanelDomain/GitPanelState.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace kestrova {

// One file of the diff preview, as the rows it draws: a header row (status letter, path, full
// counts), then for at most the first 2 hunks the hunk's range line and at most its first 16 lines.
// Nothing marks what was left out.
class GitDiffFilePreview {
public:
    static constexpr int maxHunks = 2;
    static constexpr int maxLinesPerHunk = 16;

    struct Row {
        enum class Kind { fileHeader, hunkHeader, line };
        Kind kind = Kind::line;
        // The status letter of a header row, the prefix of a line row.
        QString prefix;
        // The path, the range line, or a line's content (a single space when it is empty).
        QString text;
        // A header row's "+N -M".
        QString counts;
        GitChangeStatus status = GitChangeStatus::modified;
        GitDiffLineKind lineKind = GitDiffLineKind::context;
    };

    explicit GitDiffFilePreview(GitDiffFile file);

    const GitDiffFile& file() const { return m_file; }
    const QList<Row>& rows() const { return m_rows; }

    static QString countsText(const GitDiffFile& file);

private:
    GitDiffFile m_file;
    QList<Row> m_rows;
};

class GitDiffFilesView;

// The diff preview of the single-repository layout: a "Diff" header naming the selected file, then
// either the files of the loaded diff in a scrolling list at most 180 high, or a hint. It only
// shows the state it is given.
class GitDiffSummaryView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxListHeight = 180;
    static const QString noSelectionHint;
    static const QString noDiffHint;

    explicit GitDiffSummaryView(QWidget* parent = nullptr);

    void setState(const GitPanelState& state);

    // What is shown now: the file name in the header, the hint (empty while the list shows), and
    // the file previews of the list.
    const QString& fileName() const { return m_fileName; }
    QString hint() const;
    const QList<GitDiffFilePreview>& files() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    GitDiffFilesView* filesView() const { return m_filesView; }

    // The name of the selected resource of the primary snapshot, if it is there.
    static QString selectedFileName(const GitPanelState& state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_fileName;
    QLabel* m_hint;
    QScrollArea* m_scroll;
    GitDiffFilesView* m_filesView;
};

// The painted list of file previews inside the diff preview's scroll area. Rows are laid out for
// the width and painted only where exposed.
class GitDiffFilesView : public QWidget {
    Q_OBJECT
public:
    explicit GitDiffFilesView(QWidget* parent = nullptr);

    void setFiles(QList<GitDiffFilePreview> files);
    const QList<GitDiffFilePreview>& files() const { return m_files; }

    // Row geometry for the current width, in file order then row order.
    QList<QRect> rowRects() const;
    static int lineRowHeight();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placed {
        int file;
        int row;
        QRect rect;
    };
    QList<Placed> layoutFor(int width) const;

    QList<GitDiffFilePreview> m_files;
    QList<Placed> m_placed;
};

} // namespace kestrova
