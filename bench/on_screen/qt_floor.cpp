// qt_floor: the least a Qt Widgets terminal does before its first prompt shows, as a floor for the
// start-up benchmark. It makes the application object and a window of the size Kestrova opens with,
// starts bash on a pseudo-terminal the way xterm does (interactive, not a login shell) before anything
// else, so the shell starts while the libraries and the window are made, and draws what
// the shell prints as plain text in the system's fixed font, one row per line, with no emulation: a
// background colour set by SGR 48;5;201 (the benchmark's prompt) is the only sequence it follows, so
// the prompt's cells show in magenta. Whatever Kestrova takes beyond this program is its own; whatever
// this program takes beyond xterm is the toolkit's. Keys typed into the window go to the shell as
// their text (BackSpace as DEL), so a key's echo can be timed in it too: the toolkit's floor for the
// key-echo benchmark.
//
//     qt_floor        (SHELL and HOME as for any terminal)

#include <QApplication>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QWidget>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kPromptColour[] = "\x1b[48;5;201m";
constexpr char kReset[] = "\x1b[0m";

class FloorWindow : public QWidget
{
public:
    FloorWindow(int master, pid_t child)
        : m_master(master)
        , m_child(child)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (m_child > 0) {
            m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] { readShell(); });
        }
    }

    ~FloorWindow() override
    {
        if (m_child > 0) {
            kill(m_child, SIGHUP);
            waitpid(m_child, nullptr, 0);
            ::close(m_master);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setFont(m_font);
        const QFontMetrics metrics(m_font);
        const int rowHeight = metrics.height();
        const int cellWidth = metrics.horizontalAdvance(QLatin1Char('M'));
        int y = 0;
        for (const QByteArray& line : m_text.split('\n')) {
            int x = 0;
            qsizetype at = 0;
            bool prompt = false;
            while (at < line.size()) {
                const qsizetype escape = line.indexOf('\x1b', at);
                const QByteArray run = line.mid(at, escape < 0 ? -1 : escape - at);
                const QString text = QString::fromUtf8(run).remove(QLatin1Char('\r'));
                const int width = cellWidth * int(text.size());
                if (prompt) {
                    painter.fillRect(x, y, width, rowHeight, QColor(255, 0, 255));
                }
                painter.setPen(Qt::black);
                painter.drawText(x, y + metrics.ascent(), text);
                x += width;
                if (escape < 0) {
                    break;
                }
                if (line.mid(escape).startsWith(kPromptColour)) {
                    prompt = true;
                    at = escape + qsizetype(sizeof kPromptColour) - 1;
                } else if (line.mid(escape).startsWith(kReset)) {
                    prompt = false;
                    at = escape + qsizetype(sizeof kReset) - 1;
                } else {
                    at = escape + 1;
                }
            }
            y += rowHeight;
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const QByteArray bytes = event->key() == Qt::Key_Backspace ? QByteArray("\x7f") : event->text().toUtf8();
        if (m_child > 0 && !bytes.isEmpty()) {
            (void)::write(m_master, bytes.constData(), size_t(bytes.size()));
        }
    }

private:
    void readShell()
    {
        char buffer[65536];
        const ssize_t got = read(m_master, buffer, sizeof buffer);
        if (got <= 0) {
            m_notifier->setEnabled(false);
            return;
        }
        m_text.append(buffer, got);
        update();
    }

    QFont m_font;
    QByteArray m_text;
    QSocketNotifier* m_notifier = nullptr;
    int m_master = -1;
    pid_t m_child = -1;
};

} // namespace

int main(int argc, char** argv)
{
    int master = -1;
    struct winsize size = {40, 120, 0, 0};
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        const char* shell = "/bin/bash";
        execl(shell, shell, "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    QApplication application(argc, argv);
    FloorWindow window(master, child);
    window.resize(1280, 800);
    window.show();
    return application.exec();
}
