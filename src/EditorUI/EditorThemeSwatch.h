#pragma once

#include "EditorUI/EditorThemeMode.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <array>

class QPainter;

namespace kestrova {

// A small strip previewing a theme mode: the theme's background, keyword, string and function
// colours side by side in a 34 x 14 rounded frame. The theme is computed anew on every paint
// (with no colour scheme given), so the `system` swatch follows the desktop's current setting.
class EditorThemeSwatch final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSizeF kSize{34.0, 14.0};
    static constexpr double kCornerRadius = 3.0;
    static constexpr double kStrokeWidth = 0.5;
    static constexpr double kStrokeOpacity = 0.16;

    explicit EditorThemeSwatch(EditorThemeMode mode, QWidget* parent = nullptr);

    EditorThemeMode mode() const { return m_mode; }
    void setMode(EditorThemeMode mode);

    // The four fills from left to right: background, keyword, string, function, read now.
    static std::array<QColor, 4> colors(EditorThemeMode mode);

    // Draws the swatch of the mode centred in `bounds`, framed with `strokeColor` at the stroke
    // opacity. Used by the widget and by lists that show swatches as item images.
    static void paint(QPainter& painter, const QRectF& bounds, EditorThemeMode mode, QColor strokeColor);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    EditorThemeMode m_mode;
};

} // namespace kestrova
