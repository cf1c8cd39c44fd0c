/*
 * Bytes given to feed() go straight into the view's emulator, and what the emulator sends back
 * collects in output until a test clears it. Painting happens later, from the event loop, so
 * grab() lets the loop run before it renders the host. cellColor() then reads that image in host
 * coordinates, while cellCenter() gives view coordinates for mouse events.
 */
#pragma once

// A terminal view shown in a host window of its own, and the helpers its window tests share.

#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <chrono>
#include <string>

namespace kestrova::terminal_view_tests {

using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

// Appears wherever the view leaves a pixel transparent, which tells an unpainted background from a
// painted one.
inline const QColor hostColor(255, 0, 255);

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Returning true would swallow the event, and the view would not paint.
        return false;
    }
};

// A view inside a host window with a solid magenta background, shown, active and focused, with
// everything the program would receive recorded.
struct ViewFixture {
    explicit ViewFixture(QSize size = QSize(640, 320))
    {
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, hostColor);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new TerminalEmulatorView;
        // The layout makes the view a child of host, which deletes it.
        layout->addWidget(view);
        host.resize(size);
        QObject::connect(&view->emulator(), &TerminalEmulator::output,
                         [this](const QByteArray& bytes) { output += bytes; });
        view->installEventFilter(&counter);
        host.show();
        QApplication::setActiveWindow(&host);
        view->setFocus();
        // Keys sent before focus arrives could be lost, and a late first paint would disturb tests
        // that compare paint counts.
        waitUntil([&] { return view->hasFocus() && counter.paints > 0; });
    }

    void feed(const std::string& bytes)
    {
        // Passing the length keeps a NUL inside the string as data.
        view->emulator().receive(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }

    // Waits until the view has painted everything pending.
    void settle()
    {
        processEvents(std::chrono::milliseconds(60));
    }

    QImage grab()
    {
        settle();
        return host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The colour in the middle of a cell of the view's screen.
    QColor cellColor(const QImage& image, int column, int row)
    {
        const QRect grid = view->gridRect();
        const QSize cell = view->cellSize();
        // With 8x16 cells and the grid at the view's origin, column 2, row 1 gives (20, 24), which
        // mapTo() then shifts to the host.
        const QPoint center = view->mapTo(&host, QPoint(grid.left() + column * cell.width() + cell.width() / 2,
                                                        grid.top() + row * cell.height() + cell.height() / 2));
        return image.pixelColor(center);
    }

    QPoint cellCenter(int column, int row) const
    {
        const QRect grid = view->gridRect();
        const QSize cell = view->cellSize();
        return QPoint(grid.left() + column * cell.width() + cell.width() / 2,
                      grid.top() + row * cell.height() + cell.height() / 2);
    }

    QWidget host;
    TerminalEmulatorView* view = nullptr;
    PaintCounter counter;
    QByteArray output;
};

// Qt counts angleY in eighths of a degree, so one usual wheel notch is 120.
inline void sendWheel(QWidget* widget, QPoint position, int angleY, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(position, widget->mapToGlobal(position), QPoint(), QPoint(0, angleY), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

inline std::string numberedLines(int count)
{
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        bytes += "line " + std::to_string(i) + "\r\n";
    }
    return bytes;
}

} // namespace kestrova::terminal_view_tests
