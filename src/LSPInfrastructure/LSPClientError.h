#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace kestrova {

// The language-server client's own failures.
// - requestFailed: a request timed out ("<method> timed out") or the server answered with an error;
// - invalidMessage: a frame header that cannot be used (not UTF-8, no usable "content-length:" line);
// - invalidResponse: a message body whose top-level JSON value is an array;
// - serverClosed: the server's output ended (or its transport went away).
class LSPClientError : public std::exception {
public:
    enum class Kind { requestFailed, invalidMessage, invalidResponse, serverClosed };

    static LSPClientError requestFailed(QString text) { return LSPClientError(Kind::requestFailed, std::move(text)); }
    static LSPClientError invalidMessage() { return LSPClientError(Kind::invalidMessage); }
    static LSPClientError invalidResponse() { return LSPClientError(Kind::invalidResponse); }
    static LSPClientError serverClosed() { return LSPClientError(Kind::serverClosed); }

    Kind kind() const { return m_kind; }
    // The text of `requestFailed`; empty for the other cases.
    const QString& text() const { return m_text; }

    // The case name, with the text of `requestFailed` as a quoted literal: requestFailed("…").
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const LSPClientError& other) const { return m_kind == other.m_kind && m_text == other.m_text; }

private:
    explicit LSPClientError(Kind kind, QString text = {});

    Kind m_kind;
    QString m_text;
    std::string m_what;
};

// A message body the client could not parse as JSON, or a request it could not serialise.
class LSPJSONError : public std::runtime_error {
public:
    explicit LSPJSONError(const QString& message) : std::runtime_error(message.toStdString()) { }
};

} // namespace kestrova
