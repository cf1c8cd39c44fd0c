#include "Shell/ShellWindowBuffer.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace kestrova;

namespace {

// A widget in one colour that keeps the window's pixels of `area` from each of its paints.
class Source final : public QWidget {
public:
    explicit Source(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

    QRect area{4, 4, 6, 10};
    std::optional<ShellBufferPixels> kept;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(20, 120, 220));
        painter.fillRect(area.adjusted(2, 0, 0, 0), QColor(250, 200, 10));
        kept = shellwindowbuffer::take(this, painter.paintEngine()->paintDevice(), painter.deviceTransform(), area);
    }
};

QImage windowPixels(QWidget& window)
{
    const auto* image = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
    return image != nullptr ? image->copy() : QImage();
}

// Paints the buffer's pixels of `area` (window coordinates) over, as a stale picture would lie there.
void scribble(QWidget& window, const QRect& area)
{
    auto* image = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
    ASSERT_NE(image, nullptr);
    QPainter painter(image);
    painter.fillRect(area, Qt::magenta);
}

} // namespace

// Pixels taken in a paint go back where they were, with what `over` draws on them, only while nothing
// changed around them: moved, hidden, or with a widget over them, they are refused and nothing is drawn.
// A widget over them only by its bounds (a ring masked to its border) does not refuse them.
TEST(ShellWindowBufferUiTest, PixelsGoBackOnlyWhereNothingLiesOverOrMovedThem)
{
    struct Case {
        const char* name;
        std::function<void(QWidget& window, Source& source, QWidget& sibling)> change;
        bool putBack;
    };
    const std::vector<Case> cases{
        {"nothing changed", [](QWidget&, Source&, QWidget&) { }, true},
        {"a sibling over the area",
         [](QWidget&, Source& source, QWidget& sibling) {
             sibling.setGeometry(QRect(source.mapToParent(source.area.center()), QSize(30, 30)));
             sibling.show();
         },
         false},
        {"a ring around it, masked to its border",
         [](QWidget&, Source& source, QWidget& sibling) {
             sibling.setGeometry(source.geometry().adjusted(-2, -2, 2, 2));
             sibling.setMask(QRegion(sibling.rect()) - QRegion(sibling.rect().adjusted(2, 2, -2, -2)));
             sibling.show();
         },
         true},
        {"a child of its own over the area",
         [](QWidget&, Source& source, QWidget&) {
             auto* child = new QWidget(&source);
             child->setGeometry(source.area.translated(1, 1));
             child->show();
         },
         false},
        {"moved in the window", [](QWidget&, Source& source, QWidget&) { source.move(source.pos() + QPoint(7, 0)); },
         false},
        {"hidden", [](QWidget&, Source& source, QWidget&) { source.hide(); }, false},
    };
    for (const Case& item : cases) {
        QWidget window;
        window.resize(200, 120);
        auto* source = new Source(&window);
        source->setGeometry(30, 20, 80, 60);
        auto* sibling = new QWidget(&window);
        sibling->setAutoFillBackground(true);
        sibling->hide();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << item.name;
        source->repaint();
        ASSERT_TRUE(source->kept.has_value()) << item.name;
        const ShellBufferPixels kept = *source->kept;
        const QImage painted = windowPixels(window);

        item.change(window, *source, *sibling);
        QApplication::processEvents();
        const QRect area = kept.area.translated(kept.origin);
        scribble(window, area);
        const QImage before = windowPixels(window);
        const bool put = shellwindowbuffer::put(source, kept, [](QPainter& painter) {
            painter.fillRect(QRect(5, 4, 1, 10), Qt::black);
        });
        EXPECT_EQ(put, item.putBack) << item.name;
        const QImage after = windowPixels(window);
        if (item.putBack) {
            QImage expected = painted.copy(area);
            QPainter(&expected).fillRect(QRect(1, 0, 1, 10), Qt::black);
            EXPECT_EQ(after.copy(area), expected) << item.name;
        } else {
            EXPECT_EQ(after, before) << item.name << ": drew although refused";
        }
    }
}

// A paint that does not go to the window's buffer (a grab into a picture) keeps nothing.
TEST(ShellWindowBufferUiTest, AGrabKeepsNothing)
{
    QWidget window;
    window.resize(200, 120);
    auto* source = new Source(&window);
    source->setGeometry(30, 20, 80, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    source->repaint();
    ASSERT_TRUE(source->kept.has_value());
    (void)source->grab();
    EXPECT_FALSE(source->kept.has_value());
}
