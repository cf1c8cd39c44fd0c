/*
 * Checks the look of the glass surfaces and hairlines and the dragging of the resize dividers,
 * mostly by painting into images and comparing pixels. Surface tests set appearance and scheme on
 * a host, from which the surfaces inherit them, and compare layers painted one by one with the
 * same layers painted as a single fill. The banded painting tests run one list of paint cases
 * whole and in bands: once for equal pixels, and once with the global thread pool blocked, to see
 * which paints depend on it.
 */
#include "Shell/ShellAppearance.h"
#include "Shell/ShellBandedPaint.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellPanelResizeDivider.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QMouseEvent>
#include <QSemaphore>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrova;
using Tone = ShellGlassSurface::Tone;

namespace {

// Renders a widget and its children without a window on screen. DrawChildren alone leaves out the
// window background, so the backdrop stays visible wherever the widgets paint nothing or paint
// translucently.
QImage renderOver(QWidget* widget, QColor backdrop)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The colour that painting a translucent colour over an opaque backdrop should give, per channel.
// Black at 0.10 over 128 gives 128 * 0.9 = 115.2, so 115; white at 0.16 gives 40.8 + 107.5, so
// 148.
QColor blend(QColor top, QColor backdrop)
{
    const double a = top.alphaF();
    const auto mix = [&](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
    return QColor(mix(top.red(), backdrop.red()), mix(top.green(), backdrop.green()), mix(top.blue(), backdrop.blue()));
}

// Allows a small difference per channel, because the painter's 8-bit arithmetic may round
// differently from the floating point in blend.
void expectNear(QColor actual, QColor expected, int tolerance = 1)
{
    const auto text = [](QColor c) { return c.name().toStdString(); };
    EXPECT_LE(std::abs(actual.red() - expected.red()), tolerance) << text(actual) << " vs " << text(expected);
    EXPECT_LE(std::abs(actual.green() - expected.green()), tolerance) << text(actual) << " vs " << text(expected);
    EXPECT_LE(std::abs(actual.blue() - expected.blue()), tolerance) << text(actual) << " vs " << text(expected);
}

// Counts the environment-change events a widget receives.
class ChangeCounter : public QWidget {
public:
    using QWidget::QWidget;
    int changes = 0;

protected:
    bool event(QEvent* event) override
    {
        // The event is counted and still passed on, so the widget reacts to it as it would without
        // the counter.
        if (event->type() == ShellEnvironment::changeEventType()) {
            ++changes;
        }
        return QWidget::event(event);
    }
};

// `button` is the one that changed and `buttons` those held after the event: a move has no button
// but the left one held, a release the reverse. The event goes straight to the receiver, so a move
// reaches a divider even when its position lies outside it.
void sendMouse(QWidget* receiver, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local = receiver->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

struct BandedPaintCase {
    const char* name;
    std::function<void(QPainter&, bool banded)> paint;
};

// Fills of every kind of brush (a translucent colour, a gradient, a blend mode without a fast path),
// outlines, antialiased or not, and a translucent picture, over an area that does not start or end
// on a band's edge, one inside a clip of the caller's.
std::vector<BandedPaintCase> bandedPaintCases()
{
    // The ends are fixed points of the picture, not of a band. A fill that began the gradient
    // again in each band would show up as differing pixels.
    QLinearGradient gradient(QPointF(3, 5), QPointF(211, 290));
    gradient.setColorAt(0, QColor(255, 255, 255, 40));
    gradient.setColorAt(1, QColor(10, 132, 255, 90));
    // Covers columns 3 to 211 and rows 5 to 291, inside the 220 by 300 image, so pixels painted
    // past its edges would be noticed too.
    const QRect area(3, 5, 209, 287);
    return {
        {"translucent colour",
         [=](QPainter& p, bool banded) {
             banded ? bandedpaint::fillRect(p, area, QColor(0, 0, 0, 61)) : p.fillRect(area, QColor(0, 0, 0, 61));
         }},
        {"gradient in overlay mode",
         [=](QPainter& p, bool banded) {
             // The mode stays set on the painter. That is harmless to the other cases because each
             // paint gets a painter of its own.
             p.setCompositionMode(QPainter::CompositionMode_Overlay);
             banded ? bandedpaint::fillRect(p, area, gradient) : p.fillRect(area, gradient);
         }},
        {"one-pixel column",
         [=](QPainter& p, bool banded) {
             const QRect column(7, 1, 1, 297);
             banded ? bandedpaint::fillRect(p, column, QColor(255, 0, 0, 99)) : p.fillRect(column, QColor(255, 0, 0, 99));
         }},
        {"antialiased outline in a clip",
         [=](QPainter& p, bool banded) {
             // The clip keeps rows 40 to 239 and so cuts off the outline's top and bottom edges.
             // They would appear if banding replaced the caller's clip instead of narrowing it.
             p.setClipRect(QRect(0, 40, 300, 200));
             p.setRenderHint(QPainter::Antialiasing);
             QPen pen(QColor(10, 132, 255, 64));
             pen.setWidthF(0.75);
             p.setPen(pen);
             // 0.375 is half the pen's width of 0.75, so the stroke stays wholly inside the area
             // that is handed to the bands.
             const auto outline = [&] { p.drawRect(QRectF(area).adjusted(0.375, 0.375, -0.375, -0.375)); };
             banded ? bandedpaint::inBands(p, area, bandedpaint::kOutlineRows, outline) : outline();
         }},
        {"translucent image at an opacity",
         [area](QPainter& p, bool banded) {
             QImage shadow(area.size(), QImage::Format_ARGB32_Premultiplied);
             shadow.fill(QColor(0, 0, 0, 90));
             // The opacity multiplies the picture's own alpha: 90 * 0.36 is about 32 of 255, so
             // every covered pixel is a true blend.
             p.setOpacity(0.36);
             const auto draw = [&] { p.drawImage(area.topLeft(), shadow); };
             banded ? bandedpaint::inBands(p, area, bandedpaint::kFillRows, draw) : draw();
         }},
    };
}

// The regions a paint device may let a paint reach (a widget's repainted region): none, several
// rectangles (a window's repainted parts), a ring (a masked widget's border).
struct SystemClipCase {
    const char* name;
    QRegion region;
};

std::vector<SystemClipCase> systemClipCases()
{
    const QRect image(0, 0, 220, 300);
    // The second region starts at row 41 and has a 50 by 50 hole, which breaks it into several
    // rectangles. The thread test below picks this entry by its index, so the order of the list
    // matters.
    return {
        {"no region", QRegion()},
        {"several rectangles", QRegion(image) - QRegion(0, 0, 220, 41) - QRegion(60, 120, 50, 50)},
        {"a ring", QRegion(image) - QRegion(image.adjusted(1, 1, -1, -1))},
    };
}

QImage paintedBandedCase(const BandedPaintCase& c, const QRegion& systemClip, bool banded)
{
    QImage image(220, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(120, 130, 140));
    // The clip has to be on the engine before the painter begins. It stands in for the region Qt
    // sets during a widget's repaint, which a painter's own clip can only narrow.
    image.paintEngine()->setSystemClip(systemClip);
    {
        // The block ends the painter before the clip is taken off the engine and the image is
        // returned.
        QPainter painter(&image);
        c.paint(painter, banded);
    }
    image.paintEngine()->setSystemClip(QRegion());
    return image;
}

// How many pixels differ, with the first described.
::testing::AssertionResult samePixels(const QImage& whole, const QImage& banded)
{
    // Compares exactly, without a tolerance, and takes the size from the first image, so both must
    // be equally large.
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            // The counter grows only when the pixels differ, and its old value is 0 just once, so
            // `first` keeps the first difference in row order.
            if (whole.pixel(x, y) != banded.pixel(x, y) && differing++ == 0) {
                first = QPoint(x, y);
            }
        }
    }
    if (differing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
        << differing << " pixels differ, the first at " << first.x() << "," << first.y() << ": "
        << QColor::fromRgba(whole.pixel(first)).name(QColor::HexArgb).toStdString() << " painted whole, "
        << QColor::fromRgba(banded.pixel(first)).name(QColor::HexArgb).toStdString() << " in bands";
}

// A widget that paints one case, for the road through a window's repaint.
class BandedCaseWidget final : public QWidget {
public:
    BandedCaseWidget(BandedPaintCase paintCase, bool banded, QWidget* parent)
        : QWidget(parent), m_case(std::move(paintCase)), m_banded(banded)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Here the reachable region comes from Qt's own repaint and the painter is shifted by the
        // widget's place in the window, unlike in paintedBandedCase.
        QPainter painter(this);
        m_case.paint(painter, m_banded);
    }

private:
    BandedPaintCase m_case;
    bool m_banded;
};

// Every thread of the global pool kept busy until the hold ends: a paint that hands the pool a piece
// cannot finish meanwhile.
class GlobalPoolHold {
public:
    // Starts as many tasks as the pool may have threads and returns only once all of them are
    // running, so from then on no thread is free. Work already in the pool would delay this until
    // it ends.
    GlobalPoolHold() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            // The tasks use this object's semaphores, so the object must outlive them; the
            // destructor waits for every m_finished release to make sure.
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_released.acquire();
                m_finished.release();
            });
        }
        m_started.acquire(m_threads);
    }

    // Its tasks are over before the semaphores they wait on go.
    ~GlobalPoolHold()
    {
        release();
        m_finished.acquire(m_threads);
    }

    // May be called more than once: the flag keeps the destructor from releasing the permits again
    // after an early call. The flag is a plain bool, so calls belong on the thread that owns the
    // hold.
    void release()
    {
        if (!m_done) {
            m_done = true;
            m_released.release(m_threads);
        }
    }

private:
    int m_threads;
    bool m_done = false;
    QSemaphore m_started;
    QSemaphore m_released;
    QSemaphore m_finished;
};

// Whether `paint` finished on a thread of its own while the global pool was held, waiting at most
// `limit` for it.
bool finishesWhilePoolIsHeld(const std::function<void()>& paint, std::chrono::milliseconds limit)
{
    // Taken before the painting thread starts, so the paint cannot slip a piece into a thread that
    // is still free.
    GlobalPoolHold hold;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // A paint that waits for the pool would block its caller for good if it ran here, since this
    // thread is the one that lets the pool go.
    std::thread painting([&] {
        paint();
        // Setting the flag under the mutex keeps the waiting side from checking it and then
        // missing the notification.
        const std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    bool finishedInTime = false;
    {
        // The lock must be gone before the join below: a paint that ends late still needs the
        // mutex to set `done`, and would otherwise never finish.
        std::unique_lock lock(mutex);
        finishedInTime = finished.wait_for(lock, limit, [&] { return done; });
    }
    // Release comes before join, because a paint stuck on the pool can end only now. The result
    // was taken earlier, so a late finish still counts as not finished.
    hold.release();
    painting.join();
    return finishedInTime;
}

} // namespace

TEST(ShellAppearanceUiTest, AppearanceFlowsDownAndEqualValuesChangeNothing)
{
    ChangeCounter window;
    auto* leaf = new ChangeCounter(&window);
    EXPECT_EQ(ShellEnvironment::appearance(leaf), ShellAppearance::translucent());

    // Setting the value the tree already has by default counts as no change, even though it was
    // not set on this window before.
    ShellEnvironment::setAppearance(&window, ShellAppearance::translucent());
    EXPECT_EQ(leaf->changes, 0);
    ShellEnvironment::setAppearance(&window, ShellAppearance::solid());
    EXPECT_EQ(leaf->changes, 1);
    EXPECT_EQ(ShellEnvironment::appearance(leaf), ShellAppearance::solid());
    ShellEnvironment::setAppearance(&window, ShellAppearance::solid());
    EXPECT_EQ(leaf->changes, 1);

    // A material that differs in one value is a new appearance: the widgets hear of it and
    // repaint; the same presentation with the standard material again is one more change.
    ShellAppearance dimmer = ShellAppearance::solid();
    dimmer.material.dividerDarkOpacity = ShellMaterial::standard().dividerDarkOpacity + 0.1;
    ShellEnvironment::setAppearance(&window, dimmer);
    EXPECT_EQ(leaf->changes, 2);
    EXPECT_EQ(ShellEnvironment::appearance(leaf), dimmer);
    ShellEnvironment::setAppearance(&window, ShellAppearance::solid());
    EXPECT_EQ(leaf->changes, 3);

    // Theme modes: light and dark fix the scheme, system follows the desktop again.
    ShellEnvironment::setThemeMode(&window, ShellThemeMode::dark);
    EXPECT_EQ(ShellEnvironment::colorScheme(leaf), ShellColorScheme::dark);
    ShellEnvironment::setThemeMode(&window, ShellThemeMode::light);
    EXPECT_EQ(ShellEnvironment::colorScheme(leaf), ShellColorScheme::light);
    ShellEnvironment::setThemeMode(&window, ShellThemeMode::system);
    // The system mode leaves no preference at all behind, so the scheme is open again instead of
    // being pinned to the desktop's value of the moment.
    EXPECT_FALSE(ShellEnvironment::preferredColorScheme(leaf).has_value());
}

TEST(ShellGlassSurfaceTest, LayersPerToneSchemeAndPresentation)
{
    const QColor accent(10, 120, 240);
    const ShellMaterial material = ShellMaterial::standard();
    struct Row {
        Tone tone;
        ShellColorScheme scheme;
        bool effect;
        double base;
        double white;
        QPainter::CompositionMode mode;
        double overlay;
    };
    // The window tone has the stronger base, 0.08 against 0.04, and alone carries an effect
    // material. The sheen's mode and white and the overlay's strength follow the scheme, not the
    // tone.
    const Row rows[] = {
        {Tone::window, ShellColorScheme::light, true, 0.08, 0.12, QPainter::CompositionMode_Overlay, 0.58},
        {Tone::window, ShellColorScheme::dark, true, 0.08, 0.018, QPainter::CompositionMode_Screen, 0.46},
        {Tone::toolbar, ShellColorScheme::light, false, 0.04, 0.12, QPainter::CompositionMode_Overlay, 0.58},
        {Tone::panel, ShellColorScheme::dark, false, 0.04, 0.018, QPainter::CompositionMode_Screen, 0.46},
        {Tone::terminal, ShellColorScheme::light, false, 0.04, 0.12, QPainter::CompositionMode_Overlay, 0.58},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.tone) * 10 + int(row.scheme));
        const auto layers = ShellGlassSurface::layers(row.tone, row.scheme, ShellAppearance::translucent(), accent);
        const QColor schemeColor = material.solidColor(row.scheme);
        EXPECT_EQ(layers.effectMaterial.has_value(), row.effect);
        // rgb() leaves the alpha out, so this compares the colour alone; the strength is checked
        // on the next line.
        EXPECT_EQ(layers.base.rgb(), schemeColor.rgb());
        // One 8-bit alpha step is about 0.0039, so 0.002 lets through a value rounded to 8 bits:
        // 0.08 becomes 20 / 255 = 0.0784.
        EXPECT_NEAR(layers.base.alphaF(), row.base, 0.002);
        EXPECT_NEAR(layers.sheenWhite.alphaF(), row.white, 0.002);
        EXPECT_NEAR(layers.sheenAccent.alphaF(), 0.03, 0.002);
        EXPECT_EQ(layers.sheenMode, row.mode);
        EXPECT_EQ(layers.overlay.rgb(), schemeColor.rgb());
        EXPECT_NEAR(layers.overlay.alphaF(), row.overlay, 0.002);

        // Solid: no material layer, every colour opaque.
        const auto solid = ShellGlassSurface::layers(row.tone, row.scheme, ShellAppearance::solid(), accent);
        EXPECT_FALSE(solid.effectMaterial.has_value());
        EXPECT_EQ(solid.overlay, schemeColor);
        EXPECT_EQ(solid.base, schemeColor);
    }

    // The material reaches only translucent window surfaces.
    ShellAppearance sidebar = ShellAppearance::translucent();
    sidebar.material.effectMaterial = ShellEffectMaterial::sidebar;
    EXPECT_EQ(ShellGlassSurface::layers(Tone::window, ShellColorScheme::light, sidebar, accent).effectMaterial,
              ShellEffectMaterial::sidebar);
    // Whole layer sets are compared, so a changed effect material must leave no trace anywhere in
    // a panel's layers.
    EXPECT_EQ(ShellGlassSurface::layers(Tone::panel, ShellColorScheme::light, sidebar, accent),
              ShellGlassSurface::layers(Tone::panel, ShellColorScheme::light, ShellAppearance::translucent(), accent));
}

TEST(ShellGlassSurfaceUiTest, SolidSurfacesPaintExactlyTheSchemeColour)
{
    for (ShellColorScheme scheme : {ShellColorScheme::light, ShellColorScheme::dark}) {
        for (Tone tone : {Tone::window, Tone::toolbar, Tone::panel, Tone::terminal}) {
            QWidget host;
            ShellEnvironment::setAppearance(&host, ShellAppearance::solid());
            ShellEnvironment::setPreferredColorScheme(&host, scheme);
            auto* surface = new ShellGlassSurface(tone, &host);
            host.resize(90, 60);
            surface->setGeometry(host.rect());
            // Magenta is far from both scheme colours, so any translucency left in a solid surface
            // would shift the pixels.
            const QImage image = renderOver(&host, QColor(255, 0, 255));
            const QRgb expected = scheme == ShellColorScheme::dark ? qRgb(14, 15, 19) : qRgb(235, 237, 245);
            // Two opposite corners and the centre: a sheen still running across the surface would
            // make them differ from one another.
            for (const QPoint& point : {QPoint(0, 0), QPoint(45, 30), QPoint(89, 59)}) {
                EXPECT_EQ(image.pixel(point), expected) << int(scheme) << " " << int(tone);
            }
        }
    }
}

TEST(ShellGlassSurfaceUiTest, TranslucentPanelShowsWhatLiesBeneath)
{
    // A panel surface lets the window beneath show through its tint; a window surface in a window
    // nothing composites shows the canvas under its tint.
    const QColor backdrop(200, 30, 30);
    QWidget host;
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::dark);
    auto* panel = new ShellGlassSurface(Tone::panel, &host);
    auto* window = new ShellGlassSurface(Tone::window, &host);
    host.resize(200, 50);
    panel->setGeometry(0, 0, 100, 50);
    window->setGeometry(100, 0, 100, 50);
    const QImage image = renderOver(&host, backdrop);
    const QColor dark = ShellMaterial::standard().solidDarkColor;
    // The dark tint has a red of only 14, so a red above 60 must come from the backdrop. Base and
    // overlay alone give about 110: 200 becomes 193 under 0.04 of tint, then 110 under 0.46.
    EXPECT_GT(image.pixelColor(50, 25).red(), 60);
    // Base and overlay over the canvas, in that order and without a sheen, which is why the far
    // corner is read: the gradient has faded out there. The tolerance of 3 also covers the alphas
    // cut to whole steps, 0.46 * 255 = 117.3 to 117.
    expectNear(image.pixelColor(199, 49),
               blend(QColor(dark.red(), dark.green(), dark.blue(), int(0.46 * 255)),
                     blend(QColor(dark.red(), dark.green(), dark.blue(), int(0.08 * 255)),
                           ShellTheme::canvas().resolve(ShellColorScheme::dark))),
               3);
}

TEST(ShellGlassSurfaceUiTest, OneFillOverAnOpaqueBottomLooksLikeTheLayers)
{
    // Every combination with an opaque bottom layer (the canvas standing in for the material, or a
    // solid base), painted as one fill, against the same layers painted one by one.
    for (ShellColorScheme scheme : {ShellColorScheme::light, ShellColorScheme::dark}) {
        const QColor canvas = ShellTheme::canvas().resolve(scheme);
        for (const ShellAppearance& appearance : {ShellAppearance::translucent(), ShellAppearance::solid()}) {
            for (Tone tone : {Tone::window, Tone::terminal}) {
                const ShellGlassSurface::Layers layers =
                    ShellGlassSurface::layers(tone, scheme, appearance, QColor(10, 132, 255));
                // The canvas takes the place of the material for layers that ask for one; the
                // others get a transparent effect, which adds nothing.
                const QColor effect = layers.effectMaterial ? canvas : QColor(Qt::transparent);
                // Skips the translucent terminal, whose base has an alpha of 0.04 and no effect
                // below it. The solid surfaces and the translucent window remain.
                if (effect.alpha() != 255 && layers.base.alpha() != 255) {
                    continue;
                }
                const QRect area(0, 0, 301, 157);
                QImage layered(area.size(), QImage::Format_RGB32);
                QImage flat(area.size(), QImage::Format_RGB32);
                // The two images start from different colours. An opaque bottom layer must hide
                // both, so anything shining through would show as a large difference.
                layered.fill(QColor(255, 0, 255));
                flat.fill(QColor(0, 255, 0));
                {
                    QPainter painter(&layered);
                    // The sheen is built here for the layered picture only; paintFlattened gets no
                    // brush and has to work it out from the layers.
                    QLinearGradient sheen(area.topLeft(), area.bottomRight());
                    sheen.setColorAt(0.0, layers.sheenWhite);
                    sheen.setColorAt(0.5, layers.sheenAccent);
                    sheen.setColorAt(1.0, QColor(Qt::transparent));
                    ShellGlassSurface::paintLayers(painter, area, layers, effect, sheen);
                }
                {
                    QPainter painter(&flat);
                    ShellGlassSurface::paintFlattened(painter, area, layers, effect);
                }
                // Holds the largest difference found in any one channel. Up to 2 steps are
                // accepted, because layers painted in turn are rounded to 8 bits after each one.
                int worst = 0;
                for (int y = 0; y < area.height(); ++y) {
                    for (int x = 0; x < area.width(); ++x) {
                        const QRgb a = layered.pixel(x, y);
                        const QRgb b = flat.pixel(x, y);
                        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b))});
                    }
                }
                EXPECT_LE(worst, 2) << int(scheme) << " " << int(appearance.presentation) << " " << int(tone);
            }
        }
    }
}

namespace {

// The largest difference in any colour channel; alpha is not compared. The loops run over the
// first image's size, so the second must not be smaller.
int worstChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

// A window's glass painted over the canvas, as the window paints it.
QImage windowGlass(QSize size, qreal ratio, ShellColorScheme scheme, QColor accent)
{
    // The image is sized in device pixels, 840 by 520 for a window of 420 by 260 at ratio 2.
    // Setting the ratio before the painter opens lets the painting go on in window coordinates.
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    ShellGlassSurface::paintFlattened(painter, QRect(QPoint(), size),
                                      ShellGlassSurface::layers(Tone::window, scheme, ShellAppearance::translucent(), accent),
                                      ShellTheme::canvas().resolve(scheme));
    return image;
}

// The terminal's layers painted one by one over `image` in `area`.
void paintTerminalLayers(QImage& image, const QRect& area, const ShellGlassSurface::Layers& layers)
{
    QPainter painter(&image);
    QLinearGradient sheen(area.topLeft(), area.bottomRight());
    sheen.setColorAt(0.0, layers.sheenWhite);
    sheen.setColorAt(0.5, layers.sheenAccent);
    sheen.setColorAt(1.0, QColor(Qt::transparent));
    // The terminal has no effect material, so a transparent effect is passed and the picture
    // already in the image shows through.
    ShellGlassSurface::paintLayers(painter, area, layers, QColor(Qt::transparent), sheen);
}

// Gives the one colour that stands for the window beneath a pane. The layers are painted into a
// single pixel over the canvas with a transparent sheen, so the gradient drops out and base and
// overlay remain.
QColor windowWithoutSheen(ShellColorScheme scheme, QColor accent)
{
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    QPainter painter(&pixel);
    ShellGlassSurface::paintLayers(
        painter, pixel.rect(), ShellGlassSurface::layers(Tone::window, scheme, ShellAppearance::translucent(), accent),
        ShellTheme::canvas().resolve(scheme), QBrush(Qt::transparent));
    // The painter is still in scope, so it is ended by hand before its result is read.
    painter.end();
    return pixel.pixelColor(0, 0);
}

} // namespace

TEST(ShellGlassSurfaceUiTest, OneTranslucentFillOverTheWindowLooksLikeTheLayers)
{
    // A terminal's or a panel's translucent layers as one fill over the window's glass (a gradient,
    // not one colour), against the layers painted one by one there; saturated accents too, and a
    // doubled pixel ratio. The pane sits off the window's origin so the two gradients run apart.
    const QSize windowSize(420, 260);
    // A window corner and a pane corner at the same point would start both gradients together; the
    // offset of (37, 21) and the other size make them cross at differing strengths.
    const QRect pane(37, 21, 301, 197);
    for (Tone tone : {Tone::terminal, Tone::panel})
    for (ShellColorScheme scheme : {ShellColorScheme::light, ShellColorScheme::dark}) {
        for (const QColor& accent : {QColor(10, 132, 255), QColor(255, 59, 48), QColor(52, 199, 89), QColor(255, 0, 255)}) {
            for (qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(testing::Message() << int(tone) << " " << int(scheme) << " " << accent.name().toStdString()
                                                << " " << ratio);
                const auto layers = ShellGlassSurface::layers(tone, scheme, ShellAppearance::translucent(), accent);
                // Guards the point of the test: an opaque base would hide the window and make the
                // comparison pass for the wrong reason.
                ASSERT_LT(layers.base.alpha(), 255);
                QImage layered = windowGlass(windowSize, ratio, scheme, accent);
                // Both ways start from the same glass. QImage shares its data until one copy is
                // painted on, so the two paints stay apart.
                QImage copied = layered;
                paintTerminalLayers(layered, pane, layers);
                {
                    QPainter painter(&copied);
                    // Only one backdrop colour is passed, although the pixels below carry the
                    // window's sheen. The result must still stay within 2 steps of the true layers
                    // across the whole gradient.
                    ShellGlassSurface::paintOverBackdrop(painter, pane, layers, windowWithoutSheen(scheme, accent));
                }
                EXPECT_LE(worstChannelDifference(layered, copied), 2);
            }
        }
    }
}

TEST(ShellGlassSurfaceUiTest, TerminalSurfaceFollowsTheLookAndTheSize)
{
    // The surfaces are handed no accent in this test, so the expected picture uses the
    // application's highlight colour.
    const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    QWidget host;
    // Made before the terminal, so that it lies below it: later siblings are stacked on top.
    auto* window = new ShellGlassSurface(Tone::window, &host);
    auto* terminal = new ShellGlassSurface(Tone::terminal, &host);
    host.resize(300, 200);
    window->setGeometry(host.rect());
    // Builds the expected picture from nothing at each step, so it carries over no state from the
    // look or size before.
    const auto expected = [&](ShellColorScheme scheme, const QRect& area) {
        QImage image = windowGlass(host.size(), 1.0, scheme, accent);
        paintTerminalLayers(image, area, ShellGlassSurface::layers(Tone::terminal, scheme, ShellAppearance::translucent(), accent));
        return image;
    };
    const auto rendered = [&] {
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };

    struct Step {
        ShellColorScheme scheme;
        QRect area;
    };
    // First only the scheme changes, then only the area, on the same two widgets. Something kept
    // from the earlier look or size and not worked out again would show as a difference.
    for (const Step& step : {Step{ShellColorScheme::light, QRect(20, 10, 200, 150)},
                             Step{ShellColorScheme::dark, QRect(20, 10, 200, 150)},
                             Step{ShellColorScheme::dark, QRect(30, 40, 250, 120)}}) {
        SCOPED_TRACE(testing::Message() << int(step.scheme) << " " << step.area.width());
        ShellEnvironment::setPreferredColorScheme(&host, step.scheme);
        terminal->setGeometry(step.area);
        EXPECT_LE(worstChannelDifference(rendered(), expected(step.scheme, step.area)), 2);
    }

    // A solid look paints one colour.
    ShellEnvironment::setAppearance(&host, ShellAppearance::solid());
    // The scheme is still dark from the last step, and (100, 100) lies inside the terminal's last
    // area.
    EXPECT_EQ(rendered().pixel(100, 100), ShellMaterial::standard().solidColor(ShellColorScheme::dark).rgb());
}

TEST(ShellGlassSurfaceUiTest, RepaintingPartsGivesThePixelsOfAWholePaint)
{
    // A repaint fills only its own rectangles, from what the surface worked out for its whole size:
    // the gradients run across the whole surface, so parts painted one at a time, in any order, join
    // up to the picture one paint of everything gives, in every tone and look (within the rounding of
    // rendering a part through a buffer of its own).
    const QSize size(360, 240);
    // The parts tile the 360 by 240 surface without overlapping, since a translucent pixel painted
    // twice would come out too strong. The middle column comes before the left one, so the order
    // is not simply left to right.
    const QList<QRegion> parts{QRegion(0, 0, 360, 17), QRegion(100, 17, 30, 223), QRegion(QRect(0, 17, 100, 223)),
                               QRegion(130, 17, 230, 223)};
    for (Tone tone : {Tone::window, Tone::toolbar, Tone::panel, Tone::terminal}) {
        for (ShellColorScheme scheme : {ShellColorScheme::light, ShellColorScheme::dark}) {
            for (const ShellAppearance& appearance : {ShellAppearance::translucent(), ShellAppearance::solid()}) {
                SCOPED_TRACE(testing::Message() << int(tone) << " " << int(scheme) << " "
                                                << (appearance == ShellAppearance::solid() ? "solid" : "translucent"));
                QWidget host;
                host.resize(size);
                ShellEnvironment::setPreferredColorScheme(&host, scheme);
                ShellEnvironment::setAppearance(&host, appearance);
                auto* surface = new ShellGlassSurface(tone, &host);
                surface->setGeometry(host.rect());
                const QImage whole = renderOver(&host, QColor(30, 90, 60));
                QImage pieced(size, QImage::Format_ARGB32_Premultiplied);
                pieced.fill(QColor(30, 90, 60));
                for (const QRegion& part : parts) {
                    // render puts the region's top left corner at the given offset, so each part
                    // needs its own corner there to land where it belongs.
                    host.render(&pieced, part.boundingRect().topLeft(), part, QWidget::DrawChildren);
                }
                EXPECT_LE(worstChannelDifference(pieced, whole), 2);
            }
        }
    }
}

TEST(ShellGlassSurfaceUiTest, DividersAreOnePixelHairlines)
{
    QWidget row;
    auto* rowLayout = new QVBoxLayout(&row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* horizontal = new ShellSurfaceDivider(ShellSurfaceDivider::Axis::horizontal);
    rowLayout->addWidget(horizontal);
    // The stretch takes the space left over, so the divider gets no more than the thickness it
    // asks for.
    rowLayout->addStretch();
    row.resize(300, 100);
    row.show();
    EXPECT_EQ(horizontal->size(), QSize(300, 1));

    QWidget column;
    auto* columnLayout = new QHBoxLayout(&column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    auto* vertical = new ShellSurfaceDivider(ShellSurfaceDivider::Axis::vertical);
    columnLayout->addWidget(vertical);
    columnLayout->addStretch();
    column.resize(100, 500);
    column.show();
    EXPECT_EQ(vertical->size(), QSize(1, 500));

    // A dark line on light surfaces and a light one on dark surfaces, in either appearance, over a
    // grey that shows both; the pixel below the line is the backdrop's.
    struct Look {
        ShellColorScheme scheme;
        QColor line;
    };
    const QColor backdrop(128, 128, 128);
    for (const Look& look : {Look{ShellColorScheme::light, QColor::fromRgbF(0, 0, 0, 0.10f)},
                             Look{ShellColorScheme::dark, QColor::fromRgbF(1, 1, 1, 0.16f)}}) {
        for (const ShellAppearance& appearance : {ShellAppearance::translucent(), ShellAppearance::solid()}) {
            SCOPED_TRACE(testing::Message() << int(look.scheme) << " " << int(appearance.presentation));
            ShellEnvironment::setPreferredColorScheme(&row, look.scheme);
            ShellEnvironment::setAppearance(&row, appearance);
            const QImage image = renderOver(&row, backdrop);
            // Over the grey of 128 the line should come out near 115 on a light surface and 148 on
            // a dark one. The row below must be the backdrop exactly, so the line may not bleed
            // over.
            expectNear(image.pixelColor(150, 0), blend(look.line, backdrop));
            EXPECT_EQ(image.pixelColor(150, 1), backdrop);
        }
    }
}

TEST(ShellPanelResizeDividerUiTest, ReportsTotalMovementSinceThePress)
{
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto* vertical = new ShellPanelResizeDivider(ShellPanelResizeDivider::Axis::vertical, &window);
    vertical->setGeometry(100, 0, 6, 300);
    auto* horizontal = new ShellPanelResizeDivider(ShellPanelResizeDivider::Axis::horizontal, &window);
    horizontal->setGeometry(0, 200, 400, 6);
    window.show();

    QList<double> reports;
    int ends = 0;
    for (auto* divider : {vertical, horizontal}) {
        divider->onDrag = [&](double delta) { reports << delta; };
        divider->onDragEnded = [&] { ++ends; };
    }
    // Positions are global, as the divider itself may move during a drag and local ones would
    // shift with it.
    const QPointF press = vertical->mapToGlobal(QPointF(3, 150));
    sendMouse(vertical, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    sendMouse(vertical, QEvent::MouseMove, press + QPointF(30, 7), Qt::NoButton, Qt::LeftButton);
    sendMouse(vertical, QEvent::MouseMove, press + QPointF(20, -4), Qt::NoButton, Qt::LeftButton);
    sendMouse(vertical, QEvent::MouseButtonRelease, press + QPointF(20, -4), Qt::LeftButton, Qt::NoButton);
    // The second report is 20, the distance from the press, and not -10, the step since the last
    // move. The vertical divider ignores the movement in y.
    EXPECT_EQ(reports, (QList<double>{30, 20}));
    EXPECT_EQ(ends, 1);

    reports.clear();
    const QPointF bottom = horizontal->mapToGlobal(QPointF(200, 3));
    sendMouse(horizontal, QEvent::MouseButtonPress, bottom, Qt::LeftButton, Qt::LeftButton);
    sendMouse(horizontal, QEvent::MouseMove, bottom + QPointF(9, -50), Qt::NoButton, Qt::LeftButton);
    sendMouse(horizontal, QEvent::MouseButtonRelease, bottom + QPointF(9, -50), Qt::LeftButton, Qt::NoButton);
    // Moving up by 50 is reported as 50, so for the horizontal divider upwards is positive; the 9
    // pixels sideways do not count.
    EXPECT_EQ(reports, (QList<double>{50}));
    EXPECT_EQ(ends, 2);

    // Press and release without moving: no report, one end. A move without a press: nothing.
    reports.clear();
    sendMouse(vertical, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    sendMouse(vertical, QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(ends, 3);
    // The button is held according to the event, but the drag ended with the release before it, so
    // the divider must go by the press it saw.
    sendMouse(vertical, QEvent::MouseMove, press + QPointF(40, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(reports.isEmpty());

    EXPECT_EQ(vertical->cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(horizontal->cursor().shape(), Qt::SplitVCursor);
}

TEST(ShellPanelResizeDividerUiTest, DrawsAOnePixelHairlineInTheSchemeColour)
{
    const QColor backdrop(255, 255, 255);
    QWidget host;
    auto* divider = new ShellPanelResizeDivider(ShellPanelResizeDivider::Axis::vertical, &host);
    host.resize(6, 40);
    divider->setGeometry(host.rect());
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::light);
    EXPECT_EQ(divider->lineColor(), QColor::fromRgbF(0, 0, 0, 0.10f));
    QImage image = renderOver(&host, backdrop);
    for (int x = 0; x < 6; ++x) {
        // The line sits at 6 / 2 = 3, with backdrop on both sides. Checking rows 0 and 39 shows
        // that it runs the full height.
        const QColor expected = x == 3 ? blend(QColor::fromRgbF(0, 0, 0, 0.10f), backdrop) : backdrop;
        expectNear(image.pixelColor(x, 0), expected, 1);
        expectNear(image.pixelColor(x, 39), expected, 1);
    }
    ShellEnvironment::setPreferredColorScheme(&host, ShellColorScheme::dark);
    EXPECT_EQ(divider->lineColor(), QColor::fromRgbF(1, 1, 1, 0.16f));
}

// Painting in bands gives the pixels of one paint, for every case, whatever region the paint device
// lets it reach, and on the road through a window's repaint of a few parts, where the painting
// widget lies away from the window's corner.
TEST(ShellBandedPaintTest, BandsGiveThePixelsOfOnePaint)
{
    for (const BandedPaintCase& c : bandedPaintCases()) {
        for (const SystemClipCase& clip : systemClipCases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + clip.name);
            // Both pictures are made under the same region, so a difference can only come from the
            // banding.
            EXPECT_TRUE(samePixels(paintedBandedCase(c, clip.region, false), paintedBandedCase(c, clip.region, true)));
        }
        SCOPED_TRACE(std::string(c.name) + ", a window's repaint of a few parts");
        const auto repainted = [&](bool banded) {
            QWidget window;
            window.resize(260, 340);
            // At (17, 23) the widget's coordinates differ from the window's, so bands that mixed
            // up the two would miss their rows.
            auto* widget = new BandedCaseWidget(c, banded, &window);
            widget->setGeometry(17, 23, 220, 300);
            QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(120, 130, 140));
            // The three parts cut through the widget at its top, middle and bottom, which gives
            // the repaint a region of several rectangles.
            window.render(&image, QPoint(), QRegion(0, 0, 260, 90) + QRegion(40, 150, 120, 60) + QRegion(0, 250, 90, 90),
                          QWidget::DrawChildren);
            return image;
        };
        EXPECT_TRUE(samePixels(repainted(false), repainted(true)));
    }
}

// The raster engine hands a blend over many rows to the global thread pool, and any blend under a
// region of more than one rectangle, however few rows it covers: painted in bands, every case stays
// on its own thread whatever the region. The same paints made whole wait for the pool (without which
// this test could not fail).
TEST(ShellBandedPaintTest, BandsKeepEveryBlendOnThePaintingThread)
{
    const std::vector<SystemClipCase> clips = systemClipCases();
    for (const BandedPaintCase& c : bandedPaintCases()) {
        for (const SystemClipCase& clip : clips) {
            SCOPED_TRACE(std::string(c.name) + ", " + clip.name);
            // The 20 seconds are only an upper limit for slow machines; the wait ends as soon as
            // the paint does.
            EXPECT_TRUE(finishesWhilePoolIsHeld([&] { paintedBandedCase(c, clip.region, true); }, std::chrono::seconds(20)));
        }
    }
    // The counterpart made whole: the first case under the region of several rectangles must still
    // be waiting after half a second. Changing the order of either list would change what is
    // tested here.
    const BandedPaintCase translucentFill = bandedPaintCases().front();
    EXPECT_FALSE(finishesWhilePoolIsHeld([&] { paintedBandedCase(translucentFill, clips[1].region, false); },
                                         std::chrono::milliseconds(500)));
}
