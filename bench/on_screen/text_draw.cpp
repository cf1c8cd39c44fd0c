// text_draw: how fast the toolkit itself draws a file's text in the terminal's grid, as a floor for the
// pane benchmark. Each line of the file is cut into rows of `columns` characters (a character with the
// marks that follow it counts as one), the way a terminal of that width wraps it, and the rows are drawn
// screen after screen into an image of the window's size with QPainter::drawText in the benchmarks'
// fixed font, every row laid out and shaped by the toolkit anew. Prints the seconds the drawing took
// (the cutting into rows is not timed) and the bytes of the file. No emulation, no pseudo-terminal:
// what drawing the same characters costs the toolkit, which no terminal built on it goes below.
//
//     text_draw FILE [columns] [rows]        (defaults 120 and 40)

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cstdio>
#include <cstdlib>

namespace {

// The rows a line takes at `columns` characters a row.
void cutIntoRows(const QString& line, int columns, QList<QString>& rows)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype rowStart = 0;
    int characters = 0;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        if (++characters == columns) {
            rows.append(line.sliced(rowStart, at - rowStart));
            rowStart = at;
            characters = 0;
        }
    }
    if (rowStart < line.size() || line.isEmpty()) {
        rows.append(line.sliced(rowStart));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: text_draw FILE [columns] [rows]\n");
        return 2;
    }
    const int columns = argc > 2 ? std::atoi(argv[2]) : 120;
    const int screenRows = argc > 3 ? std::atoi(argv[3]) : 40;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "text_draw: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray bytes = file.readAll();
    QList<QString> rows;
    for (const QByteArray& line : bytes.split('\n')) {
        cutIntoRows(QString::fromUtf8(line).remove(QLatin1Char('\r')), columns, rows);
    }

    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const int rowHeight = metrics.height();
    QImage image(columns * metrics.horizontalAdvance(QLatin1Char('M')), screenRows * rowHeight,
                 QImage::Format_RGB32);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype first = 0; first < rows.size(); first += screenRows) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const qsizetype end = std::min<qsizetype>(first + screenRows, rows.size());
        for (qsizetype row = first; row < end; ++row) {
            painter.drawText(0, int(row - first) * rowHeight + metrics.ascent(), rows.at(row));
        }
    }
    std::printf("%.6f %lld\n", double(timer.nsecsElapsed()) / 1e9, static_cast<long long>(bytes.size()));
    return 0;
}
