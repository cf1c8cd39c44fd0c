#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestrova {

// Times a keystroke from the moment its key event arrives until the paint that shows it has ended,
// and writes it as the timing line "editor.keystroke" in the editor views' performance category
// (`lcEditorUIPerformance`, an info line). A key that changes nothing a paint would show (the text,
// the selection or the scroll position) is not timed. Keys arriving before the paint of an earlier
// one count from the earliest. Main thread only.
class BasicEditorKeystrokeTiming {
public:
    using Clock = std::chrono::steady_clock;

    // What a paint would show of the view, compared before and after the key.
    struct Signature {
        quint64 revision = 0;
        qint64 length = 0;
        qint64 anchor = 0;
        qint64 caret = 0;
        double scrollX = 0;
        double scrollY = 0;
        bool operator==(const Signature&) const = default;
    };

    // Told the time from key to painted for every timed keystroke.
    std::function<void(std::chrono::nanoseconds)> painted;

    void keyArrived(const Signature& before);
    void keyHandled(const Signature& after, const QString& key);
    // The end of a paint of the view.
    void paintEnded(qint64 lineCount);
    bool isPending() const { return m_pending.has_value(); }

private:
    std::optional<Clock::time_point> m_pending;
    std::optional<Clock::time_point> m_arrived;
    Signature m_before;
    QString m_key;
};

} // namespace kestrova
