// caret_floor: the least a Qt Widgets window does while it sits idle with a blinking caret, as the
// floor of the idle benchmark: one window of the size the benchmark gives Kestrova, holding a text
// file in the toolkit's own plain text field with the keyboard focus, and nothing else. What it uses
// while left alone is the toolkit's (the caret's blink and what the window system asks); whatever
// Kestrova uses beyond it is its own.
//
//     caret_floor FILE

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QPlainTextEdit field;
    field.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (file.open(QIODevice::ReadOnly)) {
            field.setPlainText(QString::fromUtf8(file.readAll()));
        }
    }
    field.setWindowTitle(QStringLiteral("caret_floor"));
    field.resize(1000, 1000);
    field.show();
    field.setFocus();
    return application.exec();
}
