#pragma once

#include <QColor>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>

#include <functional>
#include <optional>

namespace kestrova {

// Holds one pane's content and gives it the whole pane. It asks for no minimum size of its own, so
// a pane can be made smaller than its content would like; the split view's own limits decide.
class ShellSplitHostingView : public QWidget {
    Q_OBJECT
public:
    explicit ShellSplitHostingView(QWidget* rootView, QWidget* parent = nullptr);

    QWidget* rootView() const { return m_rootView; }
    // Replaces (and deletes) the content shown; the hosting view itself stays.
    void setRootView(QWidget* rootView);

    QSize minimumSizeHint() const override { return QSize(0, 0); }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_rootView;
};

// Two panes side by side (`horizontal`) or one above the other (`vertical`) with a 1-pixel divider
// between them. A drag of the divider keeps the leading pane (left or top) at least `minLeading`
// long and the trailing pane at least `minTrailing`; where both cannot hold, `minLeading` wins.
// The initial ratio (the leading pane's share, clamped to 0.15 ... 0.85) is applied once, at the
// first resize or show that gives the split a usable length, and never again. Until then nothing
// is scheduled: a split that never gets a size costs nothing. A resize that leaves a pane below its
// least length, where the split could hold both, moves the divider to give it back. The divider is
// a hairline in the colour scheme's divider colour at the appearance's divider opacity.
class ShellSplitView : public QSplitter {
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };

    static constexpr double minimumRatio = 0.15;
    static constexpr double maximumRatio = 0.85;
    static constexpr int dividerThickness = 1;

    // Takes ownership of both views (either may be null for an empty pane).
    ShellSplitView(Axis axis, double minLeading, double minTrailing, double initialRatio, QWidget* leading,
                   QWidget* trailing, QWidget* parent = nullptr);

    Axis axis() const { return m_axis; }
    double minLeading() const { return m_minLeading; }
    double minTrailing() const { return m_minTrailing; }
    double initialRatio() const { return m_initialRatio; }
    // New limits apply to the next drag. A new ratio counts only until the first application.
    void setMinLeading(double length) { m_minLeading = length; }
    void setMinTrailing(double length) { m_minTrailing = length; }
    void setInitialRatio(double ratio);

    ShellSplitHostingView* leadingHost() const { return m_leadingHost; }
    ShellSplitHostingView* trailingHost() const { return m_trailingHost; }
    // Replace the content of a pane, keeping its hosting view.
    void setLeadingView(QWidget* view) { m_leadingHost->setRootView(view); }
    void setTrailingView(QWidget* view) { m_trailingHost->setRootView(view); }

    bool didApplyInitialRatio() const { return m_didApplyInitial; }
    // The split's length along its axis (width for horizontal, height for vertical).
    double length() const;
    // The leading pane's length now.
    int dividerPosition() const;

    // Applies the initial ratio when it has not been applied yet and the split has a usable length.
    void applyInitialRatioIfNeeded();

    // The leading pane's length that the initial ratio gives for an available length (the
    // split's length less the divider).
    static double initialPosition(double available, double minLeading, double minTrailing, double ratio);
    // Where a divider drag proposed at `proposed` ends up, for a split of `length` (divider
    // included).
    static double constrainedPosition(double proposed, double length, double minLeading, double minTrailing);
    // After a resize: the leading pane's new length when either pane is below its least length and
    // `available` (both panes, divider excluded) holds both least lengths; none when nothing moves.
    static std::optional<int> positionKeepingMinimums(int leading, int available, double minLeading,
                                                      double minTrailing);

    QColor dividerColor() const { return m_dividerColor; }

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class ShellSplitHandle;

    void refreshDividerColor();
    void restoreMinimumLengths();

    Axis m_axis;
    double m_minLeading;
    double m_minTrailing;
    double m_initialRatio;
    bool m_didApplyInitial = false;
    bool m_isApplying = false;
    QColor m_dividerColor;
    ShellSplitHostingView* m_leadingHost;
    ShellSplitHostingView* m_trailingHost;
};

// The divider: paints the hairline on a whole pixel and constrains drags to the split's limits.
// Its grab area is a few pixels wider than the line.
class ShellSplitHandle : public QSplitterHandle {
    Q_OBJECT
public:
    ShellSplitHandle(Qt::Orientation orientation, ShellSplitView* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int pick(const QPoint& point) const;

    ShellSplitView* m_split;
    int m_pressOffset = 0;
    bool m_dragging = false;
};

} // namespace kestrova
