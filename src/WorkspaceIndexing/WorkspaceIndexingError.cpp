/*
 * Builds the indexing error and its printable text. The constructor renders the description once,
 * and quotedStringLiteral escapes the path in it one code point at a time.
 */
#include "WorkspaceIndexing/WorkspaceIndexingError.h"

namespace kestrova {

WorkspaceIndexingError::WorkspaceIndexingError(Case errorCase, QString rootPath)
    : m_case(errorCase), m_rootPath(std::move(rootPath))
{
    // Stored as a member because what() returns a bare pointer, which has to stay valid as long as
    // the exception does.
    m_what = description().toUtf8();
}

WorkspaceIndexingError WorkspaceIndexingError::cannotEnumerateWorkspace(QString rootPath)
{
    return WorkspaceIndexingError(Case::cannotEnumerateWorkspace, std::move(rootPath));
}

QString WorkspaceIndexingError::description() const
{
    return QStringLiteral("cannotEnumerateWorkspace(") + quotedStringLiteral(m_rootPath) + QLatin1Char(')');
}

QString quotedStringLiteral(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t code = text[i].unicode();
        // A surrogate pair becomes one code point: D83D followed by DE00 gives 1F600, and the
        // extra step skips the second half.
        if (QChar::isHighSurrogate(code) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        switch (code) {
        case U'"':
            out += QStringLiteral("\\\"");
            // `continue` moves on to the next character, while the default case's `break` leads to
            // the printable test below.
            continue;
        case U'\'':
            out += QStringLiteral("\\'");
            continue;
        case U'\\':
            out += QStringLiteral("\\\\");
            continue;
        case U'\0':
            out += QStringLiteral("\\0");
            continue;
        case U'\t':
            out += QStringLiteral("\\t");
            continue;
        case U'\n':
            out += QStringLiteral("\\n");
            continue;
        case U'\r':
            out += QStringLiteral("\\r");
            continue;
        default:
            break;
        }
        const bool printable = QChar::isPrint(code) && !QChar::isSurrogate(code);
        if (printable) {
            out += QString::fromUcs4(&code, 1);
        } else {
            out += QStringLiteral("\\u{") + QString::number(static_cast<uint>(code), 16).toUpper() + QLatin1Char('}');
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace kestrova
