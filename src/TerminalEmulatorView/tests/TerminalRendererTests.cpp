#include "TerminalEmulatorView/TerminalRenderer.h"

#include "TerminalEmulator/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

using namespace kestrova;

namespace {

const TerminalRenderColors colors{QColor(20, 20, 20), QColor(250, 250, 250), QColor(0, 0, 200), QColor(255, 255, 255),
                                  QColor(200, 200, 255)};

QImage paintScreen(TerminalRenderer& renderer, const TerminalEmulator& emulator)
{
    const QSize cell = renderer.cellSize();
    QImage image(emulator.columns() * cell.width(), emulator.rows() * cell.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TerminalRenderFrame frame;
    frame.rows = emulator.rows();
    frame.showCaret = false;
    renderer.paint(painter, emulator, colors, frame, image.rect());
    return image;
}

// Pixels whose colours differ by more than rounding: ink that overlaps a neighbour's (a mark
// reaching into the row above) blends a level apart when drawn in another order.
int pixelsApart(const QImage& a, const QImage& b)
{
    int apart = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            apart += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2;
        }
    }
    return apart;
}

} // namespace

// Clusters new to a frame are shaped together, and the ones the font has glyphs for are drawn with
// the plain characters: the screen must come out as it does with every cluster shaped on its own,
// whatever a cluster's neighbours in that shaping, and again the same from the shapes kept. Each
// cluster has a blank cell after it, so a mark set in the next cell would show.
TEST(TerminalRendererTest, ClustersShapedTogetherAreDrawnAsEachAlone)
{
    std::vector<std::u32string> clusters = {
        U"e\u0301",                    // composed by the font
        U"e\u0301\u0308",              // composed, and a mark with no place on the base
        U"x\u20dd",                    // an enclosing mark wider than its letter
        U"a\u0300\u0301",              // two marks over a letter
        U"d\u030c",                    // a mark the font sets beside a tall letter
        U"A\u0332\u0333",              // marks below
        U"\u05d0\u05b8",               // a right-to-left letter and its point
        U"\u0915\u093f",               // a sign that goes before its letter
        U"\u4e2d\u0301",               // a wide letter from a substitute font
        U" \u0301",                    // a mark on a space
        U"g\u0300\u0301\u0302\u0303",  // more marks than three characters hold
        U"\u00e9\u0301",               // a composed letter and a mark
        U"\u03b1\u0301\u0345",         // a Greek letter, its accent and iota below
        U"d\u030c\u0300",              // a composed letter whose ink reaches past its advance, and a
                                      // mark set over the middle of that
    };
    // And distinct letters with two marks each, as a program's output brings them.
    for (char32_t n = 0; n < 400; ++n) {
        const char32_t k = n * 37;
        clusters.push_back({k % 52 < 26 ? U'a' + k % 52 : U'A' + k % 52 - 26, static_cast<char32_t>(0x300 + (k / 52) % 112),
                            static_cast<char32_t>(0x300 + (k / 52 / 112 + n) % 112)});
    }
    const int columns = 80;
    TerminalEmulator emulator(columns, static_cast<int>(clusters.size()) * 3 / columns + 2);
    std::string bytes;
    int column = 0;
    for (const std::u32string& cluster : clusters) {
        bytes += QString::fromUcs4(cluster.data(), static_cast<qsizetype>(cluster.size())).toStdString() + " ";
        column += 2 + (cluster[0] == U'\u4e2d' ? 1 : 0);
        if (column >= columns - 3) {
            bytes += "\r\n";
            column = 0;
        }
    }
    emulator.receive(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));

    TerminalRenderer together;
    const QImage image = paintScreen(together, emulator);
    EXPECT_EQ(paintScreen(together, emulator), image);
    TerminalRenderer apart;
    apart.setClustersShapedTogether(false);
    const QImage reference = paintScreen(apart, emulator);
    const QSize cell = together.cellSize();
    for (int row = 0; row < emulator.rows(); ++row) {
        const QRect band(0, row * cell.height(), image.width(), cell.height());
        EXPECT_EQ(pixelsApart(image.copy(band), reference.copy(band)), 0) << "row " << row << ": " << emulator.line(row).text().toStdString();
    }
}
