#pragma once

#include <QString>
#include <QStringList>

namespace kestrova {

// Puts a pane's two directory sources in one order. The shell integration writes the tracking file
// and then prints the OSC 7 report, so the file is read ahead of the terminal's output, which may
// still hold reports the shell printed before that write: taken as they come, `cd a` could show
// `a`, then the folder it left, then `a` again. Here a report from the output is taken only when
// it is news: not a directory the file already gave (the output is catching up to it) and not the
// one the output left behind while the file moved on. A report the shell did not print (a job
// in the pane that is in a folder of its own) names neither and is taken. The file counts only when its text
// changed, so a file the shell could not rewrite (a full disk) does not take the directory back.
// When the output has caught up with everything the file said, the directory is the one both name:
// whatever was taken on the way (a report older than those remembered, a directory the file moved
// past before it was read) gives way to it.
//
// Paths are compared as `TerminalPTYSession::comparablePath` gives them.
class TerminalDirectorySources {
public:
    // The shell starts in `path`: neither source has said anything else yet.
    void restart(const QString& path)
    {
        m_filePath = path;
        m_outputPath = path;
        m_taken = path;
        m_fileAhead.clear();
    }

    // The tracking file says `path`. True when it is to be taken over.
    bool fromTrackingFile(const QString& path)
    {
        if (path == m_filePath) {
            return false;
        }
        m_filePath = path;
        // Where the output says it already, it has nothing to catch up with.
        if (!m_fileAhead.isEmpty() || path != m_outputPath) {
            m_fileAhead.append(path);
        }
        // Bounded: output that never catches up (the reports are filtered out on the way) must not
        // keep old directories here for good.
        while (m_fileAhead.size() > maximumAhead) {
            m_fileAhead.removeFirst();
        }
        m_taken = path;
        return true;
    }

    // The terminal's output reports `path`. True when it is to be taken over.
    bool fromOutput(const QString& path)
    {
        const QString left = m_outputPath;
        m_outputPath = path;
        // The same again: the shell reports at every prompt, and late output is still where it was.
        if (path == left) {
            return false;
        }
        if (const qsizetype index = m_fileAhead.indexOf(path); index >= 0) {
            m_fileAhead.remove(0, index + 1);
            // Caught up: the file's last word and the output's are the same directory.
            if (!m_fileAhead.isEmpty() || path == m_taken) {
                return false;
            }
        }
        m_taken = path;
        return true;
    }

private:
    static constexpr qsizetype maximumAhead = 64;

    QString m_filePath;
    QString m_outputPath;
    // The directory last taken over, whichever source gave it.
    QString m_taken;
    // What the file said, oldest first, that the output has not reported yet.
    QStringList m_fileAhead;
};

} // namespace kestrova
