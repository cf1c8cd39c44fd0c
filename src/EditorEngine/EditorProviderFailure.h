#pragma once

#include <QString>

#include <stdexcept>

namespace kestrova {

// A completion, definition or reference source that could not answer (its server did not answer in
// time, or stopped while the question waited), as opposed to one that answered with nothing. The
// message says so in the user's words ("clangd did not answer in 10 s") and is shown in place of
// an empty result.
class EditorProviderFailure : public std::runtime_error {
public:
    explicit EditorProviderFailure(QString message)
        : std::runtime_error(message.toStdString())
        , m_message(std::move(message))
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace kestrova
