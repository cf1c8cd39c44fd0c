#pragma once

#include "LSPApplication/LanguageServerClient.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace kestrova {

// The language-server client's own failures.
// - requestFailed: the server answered with an error, or the client gave up on it (the text says why);
// - timedOut: the server did not answer within the request's limit (the text is the method);
// - invalidMessage: a frame header that cannot be used (not UTF-8, no usable "content-length:" line);
// - invalidResponse: a message body whose top-level JSON value is an array;
// - serverClosed: the server's output ended (or its transport went away);
// - unreadableAnswer: the server's answer came but could not be used (the text says why); the
//   server goes on.
// Each also carries the server's name and, for timedOut, the limit, for what the user is told
// (`userText`); those are not part of equality.
class LSPClientError : public std::exception, public LanguageServerRequestFailure {
public:
    enum class Kind { requestFailed, timedOut, invalidMessage, invalidResponse, serverClosed, unreadableAnswer };

    static LSPClientError requestFailed(QString text) { return LSPClientError(Kind::requestFailed, std::move(text)); }
    static LSPClientError timedOut(QString method, QString server, qint64 limitMilliseconds)
    {
        LSPClientError error(Kind::timedOut, std::move(method));
        error.m_server = std::move(server);
        error.m_limitMilliseconds = limitMilliseconds;
        return error;
    }
    static LSPClientError invalidMessage() { return LSPClientError(Kind::invalidMessage); }
    static LSPClientError invalidResponse() { return LSPClientError(Kind::invalidResponse); }
    static LSPClientError serverClosed() { return LSPClientError(Kind::serverClosed); }
    static LSPClientError unreadableAnswer(QString reason)
    {
        return LSPClientError(Kind::unreadableAnswer, std::move(reason));
    }

    // The same error with the words of the server's answer (its error's "message"), told in place of the text.
    LSPClientError withDetail(QString detail) const
    {
        LSPClientError copy = *this;
        copy.m_detail = std::move(detail);
        return copy;
    }
    // The same error naming the server it came from.
    LSPClientError fromServer(QString server) const
    {
        LSPClientError copy = *this;
        copy.m_server = std::move(server);
        return copy;
    }

    Kind kind() const { return m_kind; }
    // The text of `requestFailed` and `unreadableAnswer`, the method of `timedOut`; empty for the other cases.
    const QString& text() const { return m_text; }
    const QString& server() const { return m_server; }
    qint64 limitMilliseconds() const { return m_limitMilliseconds; }

    // The case name, with the text of `requestFailed` and `timedOut` as a quoted literal: requestFailed("…").
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // "clangd did not answer in 10 s", "clangd stopped", "clangd: <error>".
    QString userText() const override;
    bool isUnanswered() const override { return m_kind != Kind::requestFailed; }

    bool operator==(const LSPClientError& other) const { return m_kind == other.m_kind && m_text == other.m_text; }

    // A limit in the user's words: "10 s", "0.3 s".
    static QString secondsText(qint64 milliseconds);

private:
    explicit LSPClientError(Kind kind, QString text = {});

    Kind m_kind;
    QString m_text;
    QString m_server;
    QString m_detail;
    qint64 m_limitMilliseconds = 0;
    std::string m_what;
};

// A message body the client could not parse as JSON, or a request it could not serialise.
class LSPJSONError : public std::runtime_error {
public:
    explicit LSPJSONError(const QString& message) : std::runtime_error(message.toStdString()) { }
};

// A message longer than a client takes: `receive` passed over its body, all but its first bytes
// (`head`, for the id of the request it answers). The server goes on.
class LSPMessageTooLarge : public std::runtime_error {
public:
    LSPMessageTooLarge(qint64 bytes, qint64 limit, QByteArray head)
        : std::runtime_error("language server message too large")
        , bytes(bytes)
        , limit(limit)
        , head(std::move(head))
    {
    }
    // "it was 110 MiB, more than the 64 MiB one message may take"
    QString reason() const;

    qint64 bytes;
    qint64 limit;
    QByteArray head;
};

} // namespace kestrova
